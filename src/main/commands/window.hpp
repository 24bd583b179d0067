#pragma once
// Window commands of the page: controlling its own window, opening further panel
// windows, and starting a further instance of the program on a panel address.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "framework/window.hpp"

namespace fw {
class App;
}

namespace tavlo {

inline constexpr std::string_view DEFAULT_WINDOW_LABEL = "tavlo-game";
inline constexpr std::size_t MAX_WINDOW_LABEL = 48;
inline constexpr std::string_view DEFAULT_WINDOW_TITLE = "\u062A\u0627\u0648\u0644\u0648";  // the maker's name in Persian

// How long "size" waits for the window manager to take a window out of full screen or
// maximized before it resizes and centres it, and how often it looks.
inline constexpr std::chrono::milliseconds WINDOW_STATE_SETTLE{2000};
inline constexpr std::chrono::milliseconds WINDOW_STATE_POLL{10};

struct SizeBounds {
    double default_width, default_height;
    double min_width, max_width, min_height, max_height;
};
inline constexpr SizeBounds RESIZE_BOUNDS{1280, 800, 320, 7680, 240, 4320};      // tavlo_window_ctl "size"
inline constexpr SizeBounds NEW_WINDOW_BOUNDS{1280, 800, 480, 7680, 360, 4320};  // tavlo_open_window

// Defaulted, then the lower bound, then the upper bound.
fw::Size clamp_size(std::optional<double> width, std::optional<double> height, const SizeBounds& bounds);
// ASCII letters, digits, "_" and "-" of the label, at most 48; else "tavlo-game".
std::string clean_window_label(const std::optional<std::string>& label);
std::string default_window_title(const std::optional<std::string>& title);
// A failed window creation as the page sees it: the framework's display text.
std::string window_error_text(const std::string& framework_error);

// The settings of a further panel window, or the command's rejection of the address.
fw::Fallible<fw::WindowConfig> open_window_config(const std::string& url, std::optional<double> width,
                                                  std::optional<double> height, const std::optional<std::string>& label,
                                                  const std::optional<std::string>& title, std::string init_script);

// The one argument for a further instance: the address as the URL parser writes it,
// or "bad address" / "foreign host refused".
fw::Fallible<std::string> app_window_argument(const std::string& url);

enum class WindowOp { Size, Front, Close, Framed, Frameless, Maximize, Fullscreen };
std::optional<WindowOp> parse_window_op(std::string_view op);

// The steps of one op on any window type with fw::Window's operations.
template <class W>
fw::Status apply_window_op(W& w, WindowOp op, std::optional<double> width, std::optional<double> height) {
    switch (op) {
        case WindowOp::Size: {
            (void)w.set_fullscreen(false);
            (void)w.unmaximize();
            if (auto sized = w.set_inner_size(clamp_size(width, height, RESIZE_BOUNDS)); !sized) return sized;
            (void)w.center();
            return {};
        }
        case WindowOp::Front:
            (void)w.show();
            return w.set_focus();
        case WindowOp::Close: return w.close();
        case WindowOp::Framed: return w.set_decorations(true);
        case WindowOp::Frameless: return w.set_decorations(false);
        case WindowOp::Maximize: return w.maximize();
        case WindowOp::Fullscreen: return w.set_fullscreen(true);
    }
    return {};
}

fw::Status tavlo_window_ctl(fw::Window& w, const std::string& op, std::optional<double> width,
                            std::optional<double> height);
fw::Status tavlo_open_window(fw::App& app, const std::string& url, std::optional<double> width,
                             std::optional<double> height, std::optional<std::string> label,
                             std::optional<std::string> title);
fw::Status tavlo_open_app_window(const std::string& url);

}  // namespace tavlo
