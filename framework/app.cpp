// The application: wx start-up on the calling thread, the setup hook, exit, events,
// managed state and the pools.
#include "framework/app.hpp"

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "framework/detail/app_impl.hpp"
#include "framework/detail/assets.hpp"
#include "framework/detail/main_queue.hpp"

namespace fw {
namespace detail {
namespace {

AppImpl* g_app = nullptr;

class FrameworkApp : public wxApp {
public:
    bool OnInit() override {
        wxInitAllImageHandlers();
        return true;  // no command line of its own: the shell reads it
    }
};

Fallible<std::string> random_secret() {
    unsigned char raw[16];
    std::ifstream in("/dev/urandom", std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(raw), sizeof raw)) return tavlo::err(std::string("cannot read /dev/urandom"));
    static constexpr char HEX[] = "0123456789abcdef";
    std::string s;
    for (unsigned char b : raw) {
        s += HEX[b >> 4];
        s += HEX[b & 15];
    }
    return s;
}

unsigned worker_count() {
    unsigned n = std::thread::hardware_concurrency();
    return n < 2 ? 2 : n;
}

void run_setup(AppImpl& app) {
    if (!app.setup) return;
    Status status = app.setup(app.app);
    if (!status) {
        std::cerr << "error while setting up the application: " << status.error() << std::endl;
        std::exit(1);
    }
}

void destroy_all_windows(AppImpl& app);

}  // namespace

AppImpl* current_app() { return g_app; }

std::shared_ptr<WindowState> find_window(AppImpl& app, std::string_view label) {
    std::lock_guard lock(app.windows_mutex);
    auto it = app.windows.find(label);
    return it == app.windows.end() ? nullptr : it->second;
}

namespace {
void destroy_all_windows(AppImpl& app) {
    std::vector<std::shared_ptr<WindowState>> all;
    {
        std::lock_guard lock(app.windows_mutex);
        for (auto& [label, w] : app.windows) all.push_back(w);
    }
    for (auto& w : all) (void)Window(w).close();
}
}  // namespace

}  // namespace detail

// ---- App ---------------------------------------------------------------------------

const AppContext& App::context() const { return impl_->context; }

std::mutex& App::state_mutex() const { return impl_->state_mutex; }
std::unordered_map<std::type_index, std::shared_ptr<void>>& App::state_map() const { return impl_->state; }

bool App::exit(int code) {
    impl_->exit_code = code;
    AppImpl* app = impl_;
    return detail::main_queue().post([app] {
        detail::destroy_all_windows(*app);
        if (wxTheApp) wxTheApp->ExitMainLoop();
    });
}

void App::cleanup_before_exit() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
}

std::optional<Window> App::get_window(std::string_view label) const {
    auto w = detail::find_window(*impl_, label);
    if (!w) return std::nullopt;
    return Window(std::move(w));
}

std::vector<Window> App::windows() const {
    std::lock_guard lock(impl_->windows_mutex);
    std::vector<Window> out;
    for (auto& [label, w] : impl_->windows) out.emplace_back(w);
    return out;
}

Status App::emit(const std::string& event, const Json& payload) {
    std::vector<detail::PageListener> pages;
    std::vector<std::function<void(const Json&)>> natives;
    impl_->events.collect(event, "", pages, natives);
    for (const auto& l : pages) detail::deliver_to_page(*impl_, l, event, payload);
    for (const auto& h : natives) h(payload);
    return {};
}

Status App::emit_to(const std::string& window_label, const std::string& event, const Json& payload) {
    if (!detail::find_window(*impl_, window_label)) return tavlo::err("window not found: " + window_label);
    std::vector<detail::PageListener> pages;
    std::vector<std::function<void(const Json&)>> natives;
    impl_->events.collect(event, window_label, pages, natives);
    for (const auto& l : pages) detail::deliver_to_page(*impl_, l, event, payload);
    return {};
}

std::uint64_t App::listen(const std::string& event, std::function<void(const Json& payload)> handler) {
    return impl_->events.listen_native(event, std::move(handler));
}

void App::unlisten(std::uint64_t id) { impl_->events.unlisten(id); }

void App::spawn(std::function<void()> task) { impl_->workers.submit(std::move(task)); }
void App::spawn_blocking_raw(std::function<void()> job) { impl_->blocking.submit(std::move(job)); }

void App::run_on_main(std::function<void()> fn) {
    (void)detail::call_on_main<bool>([fn = std::move(fn)] {
        fn();
        return true;
    });
}

void App::post_to_main(std::function<void()> fn) { (void)detail::main_queue().post(std::move(fn)); }

bool App::on_main_thread() { return detail::is_main_thread(); }

// ---- AppBuilder ----------------------------------------------------------------------

AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
    handler_ = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

Fallible<int> AppBuilder::run(AppContext context) {
    using namespace detail;
    if (g_app) return tavlo::err(std::string("the application is already running"));
    auto secret = random_secret();
    if (!secret) return tavlo::err(std::move(secret).error());

    // Lives as long as the process: pool threads, windows and resolvers point into it.
    auto* app = new AppImpl(worker_count());
    app->context = std::move(context);
    app->handler = std::move(handler_);
    app->setup = std::move(setup_);
    app->secret = std::move(secret).value();

    static char program[] = "tavlo";
    static char* argv[] = {program, nullptr};
    int argc = 1;
    wxApp::SetInstance(new FrameworkApp);
    bool started;
    {
        wxLogNull quiet;  // the reason goes back as the error value, not as a log line
        started = wxEntryStart(argc, argv);
    }
    // On failure app is left alone: its pool threads are already waiting on it.
    if (!started) return tavlo::err(std::string("cannot open display"));
    if (!wxTheApp->CallOnInit()) {
        wxEntryCleanup();
        return tavlo::err(std::string("the toolkit did not start"));
    }
    g_app = app;
    set_main_thread(std::this_thread::get_id());
    backend_init([app](std::string_view path) { return find_local_file(app->context.assets, path); });

    main_queue().open(wake_main_loop);
    wxTheApp->CallAfter([app] { run_setup(*app); });
    wxTheApp->OnRun();

    main_queue().close();
    destroy_all_windows(*app);
    wxTheApp->OnExit();
    wxEntryCleanup();
    g_app = nullptr;
    return app->exit_code.load();
}

}  // namespace fw
