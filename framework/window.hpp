#pragma once
// Windows with unique labels. A Window is a cheap handle; every operation may be
// called from any thread: it is carried to the main thread, and the caller waits
// for its result (run directly when already on the main thread). Operations on a
// window that is gone fail with a text.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace fw {

using Status = tavlo::Result<void, std::string>;
template <class T>
using Fallible = tavlo::Result<T, std::string>;

struct Size {
    double width = 0, height = 0;  // logical pixels
};
struct Position {
    double x = 0, y = 0;
};

struct WindowConfig {
    std::string label;
    // The first address: an external web address, or a page of the embedded front end.
    enum class Kind { External, Local } kind = Kind::External;
    std::string url;  // the serialised web address, or the local path ("index.html")
    std::string title;
    Size inner_size{800, 600};
    std::optional<Size> min_inner_size;
    bool maximized = false;
    bool visible = true;
    bool focused = true;
    bool resizable = true;
    bool decorations = true;
    // The framework's own file-drop handling: the page does not see file drops, and a
    // dropped file reaches the page as the event "fw://drag-drop" {"paths": [...]}.
    // Off: the page's own drop handling works. Either way a dropped file never
    // replaces the page.
    bool drag_drop_handler = true;
    std::string init_script;        // top-level document only, at document start
};

enum class WindowEventKind { Focused, Unfocused, CloseRequested, Destroyed, Resized, Moved };
struct WindowEvent {
    WindowEventKind kind;
};

// The web error status numbers the offline page shows (those of WebView2); the
// platform file maps its own network errors onto them.
struct NavigationFailure {
    int web_error_status = 0;
    std::string url;
};

struct WindowState;  // the framework's own

class Window {
public:
    Window() = default;
    explicit Window(std::shared_ptr<WindowState> state) : state_(std::move(state)) {}

    const std::string& label() const;
    bool valid() const { return state_ != nullptr; }
    bool alive() const;

    Fallible<std::string> url() const;  // the web view's current address
    Fallible<std::string> title() const;

    Status show();
    Status hide();
    Status set_focus();
    Status close();
    Status set_decorations(bool on);
    Status maximize();
    Status unmaximize();
    Status set_fullscreen(bool on);
    Status set_inner_size(Size s);
    Status center();
    Status set_title(const std::string& title);

    Fallible<bool> is_maximized() const;
    Fallible<bool> is_minimized() const;
    Fallible<bool> is_fullscreen() const;
    Fallible<bool> is_focused() const;
    Fallible<bool> is_decorated() const;
    Fallible<bool> is_visible() const;
    Fallible<bool> is_resizable() const;
    Fallible<Size> inner_size() const;  // physical pixels
    Fallible<Size> outer_size() const;
    Fallible<Position> inner_position() const;
    Fallible<Position> outer_position() const;
    Fallible<double> scale_factor() const;

    // Web view operations.
    Status navigate(const std::string& url);
    Status clear_browsing_data();  // cookies, storage, caches; completion not awaited
    Status eval(const std::string& script);

    // Runs fn with the platform web view (WebKitWebView* on GTK) on the main thread.
    Status with_webview(std::function<void(void* native)> fn);

    // Turns the web view's own error page off; after a failed top-level navigation the
    // handler may give a page to show in its place. It is called for cancelled loads
    // too (status 14, another load has taken over), and a page it gives for one of
    // those is not shown.
    Status on_navigation_failed(std::function<std::optional<std::string>(const NavigationFailure&)> handler);
    Status on_event(std::function<void(const WindowEvent&)> handler);

    const std::shared_ptr<WindowState>& state() const { return state_; }

private:
    std::shared_ptr<WindowState> state_;
};

}  // namespace fw
