// The window commands on the framework's windows.
#include "src/main/commands/window.hpp"

#include "framework/app.hpp"
#include "src/main/init_script.hpp"

namespace tavlo {

fw::Status tavlo_window_ctl(fw::Window& w, const std::string& op, std::optional<double> width,
                            std::optional<double> height) {
    auto parsed = parse_window_op(op);
    if (!parsed) return tavlo::err(std::string("tavlo_window_ctl: unknown op"));
    return apply_window_op(w, *parsed, width, height);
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
