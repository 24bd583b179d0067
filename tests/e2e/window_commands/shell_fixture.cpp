#include "tests/e2e/window_commands/shell_fixture.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <ostream>
#include <regex>

namespace tavlo::e2e {

int PageScripts::push(const std::string& channel, std::string js) {
    std::lock_guard lock(mutex_);
    const int id = ++next_id_;
    queues_[channel].push_back(nlohmann::json{{"id", id}, {"js", std::move(js)}});
    return id;
}

std::optional<nlohmann::json> PageScripts::pop(const std::string& channel) {
    std::lock_guard lock(mutex_);
    auto it = queues_.find(channel);
    if (it == queues_.end() || it->second.empty()) return std::nullopt;
    nlohmann::json next = std::move(it->second.front());
    it->second.pop_front();
    return next;
}

std::ostream& operator<<(std::ostream& out, const PageResult& r) {
    if (!r.answered) return out << "(no answer)";
    if (r.ok) return out << "resolved " << r.value.dump();
    return out << "rejected \"" << r.error << "\"";
}

std::string page_url(const std::string& channel, int port) {
    std::string host = "https://app.tavlo.test";
    if (port != HTTPS_PORT) host += ":" + std::to_string(port);
    return host + "/app/adnetwork?ch=" + channel;
}

bool Frame::decorated() const {
    return extents.size() == 4 && extents[2] > 0 && motif_decorations.value_or(1) != 0;
}
bool Frame::undecorated() const {
    return extents.size() == 4 && extents[0] == 0 && extents[1] == 0 && extents[2] == 0 && extents[3] == 0 &&
           motif_decorations == 0;
}

std::string describe(const std::optional<WindowInfo>& w) {
    if (!w) return "no window";
    std::string states;
    for (const auto& s : w->state) states += " " + s;
    return "\"" + w->title + "\" " + std::to_string(w->width) + "x" + std::to_string(w->height) + " at " +
           std::to_string(w->x) + "," + std::to_string(w->y) + (w->mapped ? " mapped" : " unmapped") + states;
}

struct ShellTest::XProps {
    Display* display = nullptr;
    ~XProps() {
        if (display) XCloseDisplay(display);
    }
    std::vector<long> cardinals(unsigned long window, const char* name) {
        std::vector<long> out;
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False, AnyPropertyType,
                               &type, &format, &count, &after, &data) == Success &&
            data && format == 32) {
            auto* longs = reinterpret_cast<long*>(data);  // Xlib hands 32-bit items as longs
            out.assign(longs, longs + count);
        }
        if (data) XFree(data);
        return out;
    }
};

ShellTest::ShellTest() = default;
ShellTest::~ShellTest() = default;

void ShellTest::SetUp() {
    WindowTest::SetUp();
    if (HasFatalFailure()) return;
    serve_scripts(service_->main());
    xprops_ = std::make_unique<XProps>();
    xprops_->display = XOpenDisplay(nullptr);
    ASSERT_NE(xprops_->display, nullptr);
}

void ShellTest::TearDown() {
    WindowTest::TearDown();
    xprops_.reset();
}

void ShellTest::serve_scripts(test::FakeService& service) {
    service.on("GET", "/__next", [scripts = scripts_](const test::RecordedRequest& r) {
        auto next = scripts->pop(r.param("ch"));
        if (!next) {
            test::Reply none;
            none.status = 204;
            none.content_type = "text/plain";
            return none;
        }
        return test::Reply::json_of(200, *next);
    });
}

PageService::Options ShellTest::service_options() const {
    return {{HTTPS_PORT, ALT_HTTPS_PORT}, {"/app/adnetwork"}, WINDOW_PAGES_DIR};
}

Process* ShellTest::start_shell(std::vector<std::string> args) {
#ifdef TAVLO_SHELL_PATH
    return launch({TAVLO_SHELL_PATH, std::move(args), {{"LANG", "en_US.UTF-8"}}, {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}});
#else
    (void)args;
    return nullptr;
#endif
}

PageResult ShellTest::run_js(const std::string& channel, const std::string& js, std::chrono::milliseconds timeout) {
    const int id = scripts_->push(channel, js);
    PageResult result;
    auto report = service_->wait_report(channel + ":r" + std::to_string(id), timeout);
    if (!report) return result;
    result.answered = true;
    result.ok = report->value("ok", false);
    if (report->contains("value")) result.value = (*report)["value"];
    result.error = report->value("error", "");
    return result;
}

int ShellTest::send_js(const std::string& channel, const std::string& js) { return scripts_->push(channel, js); }

PageResult ShellTest::invoke(const std::string& channel, const std::string& cmd, const nlohmann::json& args) {
    return run_js(channel, "return fw.invoke(" + nlohmann::json(cmd).dump() + ", " + args.dump() + ");");
}

PageResult ShellTest::open_window(const std::string& channel, nlohmann::json args) {
    args["url"] = page_url(channel);
    return invoke("main", "tavlo_open_window", args);
}

std::optional<nlohmann::json> ShellTest::wait_page(const std::string& channel, std::chrono::milliseconds timeout) {
    return service_->wait_report(channel + ":head", timeout);
}

std::vector<WindowInfo> ShellTest::shell_windows(const Process& shell) {
    std::vector<WindowInfo> out;
    for (auto& w : x_->client_windows())
        if (w.pid == shell.pid()) out.push_back(std::move(w));
    return out;
}

XSession::Wait ShellTest::wait_shell_window(const Process& shell, const std::string& title,
                                            const std::function<bool(const WindowInfo&)>& pred,
                                            std::chrono::milliseconds timeout) {
    XSession::Wait result;
    wait_until([&] {
        for (auto& w : shell_windows(shell)) {
            if (w.title != title) continue;
            result.window = w;
            if (pred(w)) return result.satisfied = true;
        }
        return false;
    }, timeout);
    return result;
}

std::optional<WindowInfo> ShellTest::main_window(const Process& shell) {
    if (!wait_page("main")) {
        ADD_FAILURE() << "the main window's page did not load";
        return std::nullopt;
    }
    auto w = wait_shell_window(shell, TITLE_EN, [](const WindowInfo& i) { return i.mapped && i.maximized(); });
    if (!w.satisfied) {
        ADD_FAILURE() << "no maximized main window; last seen: " << describe(w.window);
        return std::nullopt;
    }
    return w.window;
}

Frame ShellTest::frame_of(unsigned long window) {
    Frame f;
    XSync(xprops_->display, False);
    f.extents = xprops_->cardinals(window, "_NET_FRAME_EXTENTS");
    // flags, functions, decorations, input mode, status; bit 1 of flags: decorations given
    auto hints = xprops_->cardinals(window, "_MOTIF_WM_HINTS");
    if (hints.size() >= 3 && (hints[0] & 2)) f.motif_decorations = hints[2];
    return f;
}

unsigned long ShellTest::active_window() {
    Display* d = xprops_->display;
    XSync(d, False);
    auto v = xprops_->cardinals(DefaultRootWindow(d), "_NET_ACTIVE_WINDOW");
    return v.empty() ? 0 : static_cast<unsigned long>(v.front());
}

std::optional<std::pair<int, int>> ShellTest::min_size_hint(unsigned long window) {
    XSizeHints hints{};
    long supplied = 0;
    XSync(xprops_->display, False);
    if (!XGetWMNormalHints(xprops_->display, window, &hints, &supplied) || !(hints.flags & PMinSize))
        return std::nullopt;
    return std::pair{hints.min_width, hints.min_height};
}

void ShellTest::request_unmaximize(unsigned long window) {
    Display* d = xprops_->display;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 0;  // _NET_WM_STATE_REMOVE
    e.xclient.data.l[1] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    e.xclient.data.l[2] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    e.xclient.data.l[3] = 1;  // from a normal application
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(d);
}

std::string ShellTest::pixel(unsigned long window, int x, int y, const std::string& name) {
    const auto png = artifact_dir() / name;
    if (auto shot = screenshot(png, window); !shot.ok()) {
        ADD_FAILURE() << shot.error();
        return "";
    }
    auto p = Process::spawn({"convert", {png.string(), "-crop", "1x1+" + std::to_string(x) + "+" + std::to_string(y),
                                         "-depth", "8", "txt:-"}, {}, {}});
    if (!p.ok()) {
        ADD_FAILURE() << p.error();
        return "";
    }
    (*p)->wait_exit(30s);
    std::smatch m;
    const std::string text = (*p)->stdout_text();
    if (!std::regex_search(text, m, std::regex("#[0-9A-Fa-f]{6}"))) {
        ADD_FAILURE() << "no colour in: " << text << (*p)->stderr_text();
        return "";
    }
    return m.str();
}

}  // namespace tavlo::e2e
