#pragma once
// The one road from other threads to the main thread. Tasks are kept here rather
// than in wx's own queue so that a task posted after the loop has ended is refused
// at once and a waiting caller learns that, instead of waiting forever.
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace fw::detail {

class MainQueue {
public:
    // wake asks the event loop to call drain() soon; it must be callable from any thread.
    void open(std::function<void()> wake);
    // Drops every pending task (waiting callers see it as "not run") and refuses new ones.
    void close();
    bool post(std::function<void()> task);
    void drain();  // main thread

private:
    std::mutex mutex_;
    bool open_ = false;
    bool wake_pending_ = false;
    std::function<void()> wake_;
    std::deque<std::function<void()>> tasks_;
};

void set_main_thread(std::thread::id id);
bool is_main_thread();
MainQueue& main_queue();

// Runs fn on the main thread and gives its result; gone when the task could not run
// (the loop has ended). Runs directly when already on the main thread.
template <class R, class F>
std::optional<R> call_on_main(F&& fn) {
    if (is_main_thread()) return std::optional<R>(fn());
    // Only the task holds the promise, so a task dropped unrun breaks it.
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    if (!main_queue().post([promise = std::move(promise), fn = std::forward<F>(fn)]() mutable {
            promise->set_value(fn());
        }))
        return std::nullopt;
    try {
        return future.get();
    } catch (const std::future_error&) {
        return std::nullopt;  // the task was dropped unrun
    }
}

}  // namespace fw::detail
