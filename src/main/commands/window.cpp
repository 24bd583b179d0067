// The window commands on the framework's windows.
#include "src/main/commands/window.hpp"

#include <chrono>
#include <thread>

#include "framework/app.hpp"
#include "src/main/init_script.hpp"

namespace tavlo {
namespace {

// Polls a state of the window until it holds, or gives up after a while.
template <class Pred>
void settle(Pred holds) {
    const auto deadline = std::chrono::steady_clock::now() + WINDOW_STATE_SETTLE;
    while (!holds() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(WINDOW_STATE_POLL);
}

bool is_on(const fw::Fallible<bool>& state) { return state && state.value(); }

// The window manager leaves full screen or maximized some time after the request, and
// puts back the geometry the window had before: a size and position set in between
// would be overwritten. So these two steps wait until the state is off. The commands
// run on the worker pool, so the wait holds up no window.
struct SettlingWindow {
    fw::Window& w;

    fw::Status set_fullscreen(bool on) {
        const bool was = is_on(w.is_fullscreen());
        auto status = w.set_fullscreen(on);
        if (status && was && !on) settle([this] { return !is_on(w.is_fullscreen()) && frame_known(); });
        return status;
    }
    // A full-screen window has no frame; centring before the window manager has
    // given it back would place the window by its inner size alone.
    bool frame_known() {
        if (!is_on(w.is_decorated())) return true;
        auto inner = w.inner_size();
        auto outer = w.outer_size();
        return !inner || !outer || outer.value().height > inner.value().height;
    }
    fw::Status unmaximize() {
        const bool was = is_on(w.is_maximized());
        auto status = w.unmaximize();
        if (status && was) settle([this] { return !is_on(w.is_maximized()); });
        return status;
    }
    fw::Status set_inner_size(fw::Size s) { return w.set_inner_size(s); }
    fw::Status center() { return w.center(); }
    fw::Status show() { return w.show(); }
    fw::Status set_focus() { return w.set_focus(); }
    fw::Status close() { return w.close(); }
    fw::Status set_decorations(bool on) { return w.set_decorations(on); }
    fw::Status maximize() { return w.maximize(); }
};

}  // namespace

fw::Status tavlo_window_ctl(fw::Window& w, const std::string& op, std::optional<double> width,
                            std::optional<double> height) {
    auto parsed = parse_window_op(op);
    if (!parsed) return tavlo::err(std::string("tavlo_window_ctl: unknown op"));
    SettlingWindow settling{w};
    return apply_window_op(settling, *parsed, width, height);
}

fw::Status tavlo_open_window(fw::App& app, const std::string& url, std::optional<double> width,
                             std::optional<double> height, std::optional<std::string> label,
                             std::optional<std::string> title) {
    auto config = open_window_config(url, width, height, label, title, shell::window_init_script());
    if (!config) return tavlo::err(std::move(config).error());

    // An open window under the label is only brought to the front: not navigated,
    // resized or retitled.
    if (auto existing = app.get_window(config.value().label)) {
        (void)existing->show();
        (void)existing->set_focus();
        return {};
    }
    auto created = app.create_window(std::move(config).value());
    if (!created) return tavlo::err(window_error_text(created.error()));
    (void)created.value().set_focus();
    return {};
}

}  // namespace tavlo
