#pragma once
// The framework's private state: the application, its windows, events and pools.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "framework/app.hpp"
#include "framework/detail/backend.hpp"

class wxFrame;
class wxWebView;

namespace fw {

// Owned by the main thread: every field but label and the atomic flag is touched
// there only.
struct WindowState {
    std::string label;
    std::atomic<bool> alive{true};
    wxFrame* frame = nullptr;
    wxWebView* view = nullptr;
    std::shared_ptr<detail::ViewHooks> hooks;
    std::vector<std::function<void(const WindowEvent&)>> event_handlers;
    std::function<std::optional<std::string>(const NavigationFailure&)> navigation_failed;
    bool closing = false;
    bool destroyed_sent = false;
};

namespace detail {

// Fixed worker threads for asynchronous commands.
class WorkerPool {
public:
    explicit WorkerPool(unsigned threads);
    void submit(std::function<void()> task);

private:
    void run();
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
};

// Threads for blocking jobs: one more whenever none is idle, up to a limit; a thread
// idle for a while ends.
class BlockingPool {
public:
    static constexpr unsigned MAX_THREADS = 64;
    static constexpr auto IDLE_TIMEOUT = std::chrono::seconds(10);
    void submit(std::function<void()> job);

private:
    void run();
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    unsigned threads_ = 0, idle_ = 0;
};

// Listeners of application events: pages (by window, with the page's callback id)
// and native handlers.
struct PageListener {
    std::uint64_t id;
    std::string event;
    std::string window_label;
    std::string callback;  // the page's own handle for its handler
};
struct NativeListener {
    std::uint64_t id;
    std::string event;
    std::function<void(const Json&)> handler;
};

class Emitter {
public:
    std::uint64_t listen_page(std::string event, std::string window_label, std::string callback);
    std::uint64_t listen_native(std::string event, std::function<void(const Json&)> handler);
    bool unlisten(std::uint64_t id);
    void forget_window(std::string_view label);
    // Page listeners to reach and native handlers to call; target empty = every window.
    void collect(std::string_view event, std::string_view target, std::vector<PageListener>& pages,
                 std::vector<std::function<void(const Json&)>>& natives) const;

private:
    mutable std::mutex mutex_;
    std::uint64_t next_ = 1;
    std::vector<PageListener> pages_;
    std::vector<NativeListener> natives_;
};

// Images and other objects that pages hold by number.
class ResourceTable {
public:
    std::uint64_t add(std::shared_ptr<void> value, std::type_index type);
    template <class T>
    std::shared_ptr<T> get(std::uint64_t id) const {
        std::lock_guard lock(mutex_);
        auto it = items_.find(id);
        if (it == items_.end() || it->second.type != std::type_index(typeid(T))) return nullptr;
        return std::static_pointer_cast<T>(it->second.value);
    }
    bool remove(std::uint64_t id);

private:
    struct Item {
        std::shared_ptr<void> value;
        std::type_index type;
    };
    mutable std::mutex mutex_;
    std::uint64_t next_ = 1;
    std::map<std::uint64_t, Item> items_;
};

}  // namespace detail

struct AppImpl {
    AppContext context;
    CommandHandler handler;
    SetupHook setup;
    std::string secret;  // 32 hex digits, known to the top-frame script only
    std::atomic<int> exit_code{0};

    mutable std::mutex windows_mutex;
    std::map<std::string, std::shared_ptr<WindowState>, std::less<>> windows;

    std::mutex state_mutex;
    std::unordered_map<std::type_index, std::shared_ptr<void>> state;

    detail::Emitter events;
    detail::ResourceTable resources;
    detail::WorkerPool workers;
    detail::BlockingPool blocking;
    App app{this};

    explicit AppImpl(unsigned worker_threads) : workers(worker_threads) {}
};

namespace detail {
AppImpl* current_app();  // the running application, or null
// Page scripts: the framework's global object, for the window `label`, and the drop policy.
std::string make_global_script(std::string_view secret, bool drop_handler, std::string_view label);
// A page address of the local front end ("index.html" -> "tavlo://localhost/index.html").
std::string local_url(std::string_view path);
bool is_local_url(std::string_view url);
// The window's state by label, or null.
std::shared_ptr<WindowState> find_window(AppImpl& app, std::string_view label);
// Hands a script message of a window's page to the invoke path (main thread).
void on_page_message(AppImpl& app, const std::shared_ptr<WindowState>& window, std::string_view message);
// Delivers an event to one page listener (any thread).
void deliver_to_page(AppImpl& app, const PageListener& listener, const std::string& event, const Json& payload);
}  // namespace detail

}  // namespace fw
