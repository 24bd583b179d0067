#pragma once
// The application: builder, event loop on the main thread, exit, windows by label,
// managed state, events to pages, worker and blocking pools.
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "framework/context.hpp"
#include "framework/invoke.hpp"
#include "framework/json.hpp"
#include "framework/window.hpp"

namespace fw {

// The framework's own version, as plugin:app|framework_version gives it.
inline constexpr std::string_view FRAMEWORK_VERSION = "0.1.0";
// Where the embedded front end is served: a page "index.html" is LOCAL_ORIGIN + "/index.html".
inline constexpr std::string_view LOCAL_SCHEME = "tavlo";
inline constexpr std::string_view LOCAL_ORIGIN = "tavlo://localhost";
// The global object the framework puts into every page.
inline constexpr std::string_view GLOBAL_OBJECT = "__TAVLO_FW__";

class App;
// The shell's command handler: true when it took the call (answered it, or handed it
// to a task that will); false leaves it to the framework's not-found answer.
using CommandHandler = std::function<bool(Invoke&& call)>;
// Runs once on the main thread when the loop is ready, before any window exists.
using SetupHook = std::function<Status(App& app)>;

struct AppImpl;

class App {
public:
    explicit App(AppImpl* impl) : impl_(impl) {}

    const AppContext& context() const;

    // Asks the event loop to end; the process exits with code. Any thread. False when
    // the request cannot reach the loop (it has not started or has already ended).
    bool exit(int code);
    // What must happen before a process that ends without its event loop's help
    // exits: buffered output written out. Any thread; touches no window.
    static void cleanup_before_exit();

    std::optional<Window> get_window(std::string_view label) const;
    std::vector<Window> windows() const;
    // Any thread: creation runs on the main thread and the caller waits for it. A label
    // that is taken fails with the framework's creation error.
    Fallible<Window> create_window(WindowConfig config);

    // Managed state, one value per type; a type already registered keeps its value.
    template <class T>
    bool manage(T value) {
        std::lock_guard lock(state_mutex());
        auto& slot = state_map()[std::type_index(typeid(T))];
        if (slot) return false;
        slot = std::make_shared<T>(std::move(value));
        return true;
    }
    template <class T>
    T* state() const {
        std::lock_guard lock(state_mutex());
        auto it = state_map().find(std::type_index(typeid(T)));
        return it == state_map().end() ? nullptr : static_cast<T*>(it->second.get());
    }

    // Events: to every web view's listeners and to native listeners. Any thread.
    Status emit(const std::string& event, const Json& payload);
    Status emit_to(const std::string& window_label, const std::string& event, const Json& payload);
    std::uint64_t listen(const std::string& event, std::function<void(const Json& payload)> handler);
    void unlisten(std::uint64_t id);

    // Work for asynchronous commands (worker pool) and their blocking jobs.
    void spawn(std::function<void()> task);
    void spawn_blocking_raw(std::function<void()> job);
    template <class F>
    auto spawn_blocking(F job) -> std::future<decltype(job())> {
        using R = decltype(job());
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(job));
        auto fut = task->get_future();
        spawn_blocking_raw([task] { (*task)(); });
        return fut;
    }

    // Runs fn on the main thread and waits for it (directly when already there).
    void run_on_main(std::function<void()> fn);
    void post_to_main(std::function<void()> fn);  // does not wait
    static bool on_main_thread();

    AppImpl* impl() const { return impl_; }

private:
    std::mutex& state_mutex() const;
    std::unordered_map<std::type_index, std::shared_ptr<void>>& state_map() const;
    AppImpl* impl_;
};

class AppBuilder {
public:
    AppBuilder& invoke_handler(CommandHandler handler);
    AppBuilder& setup(SetupHook hook);
    // Builds the application and runs its event loop on the calling (main) thread.
    // Gives the exit code when the loop ends, or the error that kept it from starting
    // (no window system, no web view). A failed setup hook ends the process itself.
    Fallible<int> run(AppContext context);

private:
    CommandHandler handler_;
    SetupHook setup_;
};

}  // namespace fw
