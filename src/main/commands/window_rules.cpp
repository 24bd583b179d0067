// The window commands' rules, apart from the windows themselves.
#include <algorithm>

#include "common/weburl.hpp"
#include "src/main/commands/window.hpp"
#include "src/main/platform/process.hpp"
#include "tavlo/settings.hpp"

namespace tavlo {

fw::Size clamp_size(std::optional<double> width, std::optional<double> height, const SizeBounds& b) {
    // std::max/std::min in this order: the lower bound first, the upper one second.
    const double w = std::min(b.max_width, std::max(b.min_width, width.value_or(b.default_width)));
    const double h = std::min(b.max_height, std::max(b.min_height, height.value_or(b.default_height)));
    return {w, h};
}

std::string clean_window_label(const std::optional<std::string>& label) {
    std::string_view from = label && !label->empty() ? std::string_view(*label) : DEFAULT_WINDOW_LABEL;
    std::string kept;
    for (char c : from) {
        if (kept.size() == MAX_WINDOW_LABEL) break;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
            kept += c;
    }
    return kept.empty() ? std::string(DEFAULT_WINDOW_LABEL) : kept;
}

std::string default_window_title(const std::optional<std::string>& title) {
    return title ? *title : std::string(DEFAULT_WINDOW_TITLE);
}

std::string window_error_text(const std::string& framework_error) { return framework_error; }

fw::Fallible<fw::WindowConfig> open_window_config(const std::string& url, std::optional<double> width,
                                                  std::optional<double> height, const std::optional<std::string>& label,
                                                  const std::optional<std::string>& title, std::string init_script) {
    auto panel = parse_web_url(settings::PANEL_START_URL);
    if (!panel) return tavlo::err(std::string("tavlo_open_window: no panel address"));
    auto target = parse_web_url(url);
    if (!target) return tavlo::err(std::string("tavlo_open_window: bad address"));
    if (target->scheme != "https" || !target->has_host || target->host != panel->host)
        return tavlo::err(std::string("tavlo_open_window: foreign host refused"));

    fw::WindowConfig config;
    config.label = clean_window_label(label);
    config.kind = fw::WindowConfig::Kind::External;
    config.url = target->serialized;
    config.title = default_window_title(title);
    config.inner_size = clamp_size(width, height, NEW_WINDOW_BOUNDS);
    config.focused = true;
    config.init_script = std::move(init_script);
    return config;
}

fw::Fallible<std::string> app_window_argument(const std::string& url) {
    auto panel = parse_web_url(settings::PANEL_START_URL);
    if (!panel) return tavlo::err(std::string("tavlo_open_app_window: no panel address"));
    auto target = parse_web_url(url);
    if (!target) return tavlo::err(std::string("bad address"));
    if (target->scheme != "https" || !target->has_host || target->host != panel->host)
        return tavlo::err(std::string("foreign host refused"));
    return target->serialized;
}

std::optional<WindowOp> parse_window_op(std::string_view op) {
    if (op == "size") return WindowOp::Size;
    if (op == "front") return WindowOp::Front;
    if (op == "close") return WindowOp::Close;
    if (op == "framed") return WindowOp::Framed;
    if (op == "frameless") return WindowOp::Frameless;
    if (op == "maximize") return WindowOp::Maximize;
    if (op == "fullscreen") return WindowOp::Fullscreen;
    return std::nullopt;
}

fw::Status tavlo_open_app_window(const std::string& url) {
    auto argument = app_window_argument(url);
    if (!argument) return tavlo::err(std::move(argument).error());
    auto exe = platform::current_executable();
    if (!exe) return tavlo::err(std::move(exe).error());
    platform::ProcessSpec spec;  // standard streams inherited, no creation flags
    spec.program = exe.value();
    spec.args = {argument.value()};
    return platform::spawn_detached(spec);
}

}  // namespace tavlo
