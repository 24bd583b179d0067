// Windows: creation on the main thread, and every operation carried there.
#include "framework/window.hpp"

#include <wx/display.h>
#include <wx/frame.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/webview.h>

#include <algorithm>
#include <cmath>

#include "framework/detail/app_impl.hpp"
#include "framework/detail/frame_size.hpp"
#include "framework/detail/main_queue.hpp"

namespace fw {
namespace {

constexpr std::string_view WINDOW_NOT_FOUND = "window not found";
constexpr std::string_view APP_ENDED = "the application has ended";
// The event the framework's drop handling sends to the window's page.
constexpr std::string_view DRAG_DROP_EVENT = "fw://drag-drop";

wxString wx_text(const std::string& s) { return wxString::FromUTF8(s.data(), s.size()); }
std::string utf8(const wxString& s) {
    auto buf = s.utf8_str();
    return std::string(buf.data(), buf.length());
}

void* native_of(const WindowState& s) { return s.view ? s.view->GetNativeBackend() : nullptr; }

// Runs f(state) on the main thread while the window lives.
template <class R, class F>
Fallible<R> on_window(const std::shared_ptr<WindowState>& state, F&& f) {
    // A default-made Window has no state; it is answered here, without a trip to the main thread.
    if (!state) return tavlo::err(std::string(WINDOW_NOT_FOUND));
    // The lambda holds its own reference to the state, so the state outlasts the trip even if the
    // caller's handle does not.
    auto result = detail::call_on_main<Fallible<R>>([state, f = std::forward<F>(f)]() mutable -> Fallible<R> {
        // Checked on the main thread, where mark_gone() clears these fields. A check on the
        // calling thread could be out of date by the time f runs.
        if (!state->alive || !state->frame || !state->view) return tavlo::err(std::string(WINDOW_NOT_FOUND));
        return f(*state);
    });
    // Two layers of result: the outer one is empty when the call gave no answer, which is reported
    // as the application's end; the inner one carries the operation's own error.
    if (!result) return tavlo::err(std::string(APP_ENDED));
    return std::move(*result);
}

template <class F>
Status on_window_status(const std::shared_ptr<WindowState>& state, F&& f) {
    // Wraps an f that returns nothing: the bool only fills on_window's result type and is dropped
    // below.
    auto r = on_window<bool>(state, [f = std::forward<F>(f)](WindowState& s) mutable -> Fallible<bool> {
        f(s);
        return true;
    });
    if (!r) return tavlo::err(std::move(r).error());
    return {};
}

void fire(WindowState& s, WindowEventKind kind) {
    auto handlers = s.event_handlers;  // a handler may add handlers
    WindowEvent event{kind};
    for (auto& h : handlers) h(event);
}

// The window is gone for good: no further operation reaches it.
void mark_gone(AppImpl& app, const std::shared_ptr<WindowState>& s) {
    // Both the close and the destroy handler lead here. The first call does the work and the
    // second returns, so Destroyed is fired once.
    if (s->destroyed_sent) return;
    s->destroyed_sent = true;
    s->alive = false;
    {
        std::lock_guard lock(app.windows_mutex);
        // The entry is erased only if it still holds this very state; another window registered
        // under the same label keeps its place. The lock ends with this block, before any handler
        // runs.
        auto it = app.windows.find(s->label);
        if (it != app.windows.end() && it->second == s) app.windows.erase(it);
    }
    app.events.forget_window(s->label);
    // Cleared before Destroyed is fired, so a handler that operates on this window gets "window
    // not found" instead of reaching a dying frame.
    s->frame = nullptr;
    s->view = nullptr;
    fire(*s, WindowEventKind::Destroyed);
    // Handlers often hold a handle of their own window: drop them to free it.
    s->event_handlers.clear();
    s->navigation_failed = nullptr;
}

wxIcon make_icon(const Icon& icon) {
    wxIcon out;
    // Widened before multiplying, so large dimensions do not overflow a narrower type. The byte
    // count must fit exactly: a 32 by 32 icon needs 1024 * 4 = 4096 bytes. Anything else yields an
    // empty icon, which the caller skips through IsOk().
    const std::size_t pixels = std::size_t(icon.width) * icon.height;
    if (pixels == 0 || icon.rgba.size() != pixels * 4) return out;
    // The false leaves the pixels unset, since the loop writes each of them.
    wxImage image(icon.width, icon.height, false);
    image.InitAlpha();
    unsigned char* rgb = image.GetData();
    unsigned char* alpha = image.GetAlpha();
    // wxImage keeps colour and alpha in separate arrays, so the interleaved bytes are split: pixel
    // 2 reads rgba[8] to rgba[11] and writes rgb[6] to rgb[8] and alpha[2].
    for (std::size_t i = 0; i < pixels; ++i) {
        rgb[i * 3] = icon.rgba[i * 4];
        rgb[i * 3 + 1] = icon.rgba[i * 4 + 1];
        rgb[i * 3 + 2] = icon.rgba[i * 4 + 2];
        alpha[i] = icon.rgba[i * 4 + 3];
    }
    out.CopyFromBitmap(wxBitmap(image));
    return out;
}

// wxGTK turns a minimum client size into a frame minimum with the decorations it knows
// at the time, and gives the window manager that minimum less the decorations it knows
// later. Before the frame is first mapped it knows none, so the inner minimum came out
// smaller by the frame. Setting it again whenever the known decorations change keeps
// it exact (after mapping, and in and out of maximized and full screen).
struct MinClientSize {
    wxSize size;
    // The decorations for which size was last applied or queued.
    wxSize decor;
};

// What the frame adds around its client area: an outer 810 by 640 with a client area of 800 by 600
// gives 10 by 40.
wxSize decorations(const wxFrame* frame) { return frame->GetSize() - frame->GetClientSize(); }

// From size and show events. The call waits for the loop: a hint set inside the
// toolkit's size allocation never reaches the window manager.
void keep_min_client_size(wxFrame* frame, MinClientSize& min) {
    const wxSize decor = decorations(frame);
    if (decor == min.decor) return;
    // Recorded before the deferred call runs, so a series of size events with the same decorations
    // queues one call, and the events that call may cause end at the test above.
    min.decor = decor;
    // The size is captured by value, so the queued call does not depend on min. The call is queued
    // on the frame itself and is discarded if the frame is deleted first.
    frame->CallAfter([frame, size = min.size] { frame->SetMinClientSize(size); });
}

Fallible<Window> create_on_main(AppImpl& app, WindowConfig config) {
    // Both label checks come before anything is built, so a refusal leaves nothing to undo. The
    // check and the registration further down happen within one call on the main thread.
    if (config.label.empty()) return tavlo::err(std::string("a window label must not be empty"));
    if (detail::find_window(app, config.label))
        return tavlo::err("a window with the label `" + config.label + "` already exists");

    long style = wxDEFAULT_FRAME_STYLE;
    // is_resizable() later reads wxRESIZE_BORDER back from the frame's style.
    if (!config.resizable) style &= ~(wxRESIZE_BORDER | wxMAXIMIZE_BOX);
    auto* frame = new wxFrame(nullptr, wxID_ANY, wx_text(config.title), wxDefaultPosition, wxDefaultSize, style);
    frame->SetClientSize(wxSize(int(std::lround(config.inner_size.width)), int(std::lround(config.inner_size.height))));
    // Shared by the size and show handlers below, which keep it alive; it stays null when no
    // minimum is configured.
    std::shared_ptr<MinClientSize> min_client;
    if (config.min_inner_size) {
        min_client = std::make_shared<MinClientSize>();
        min_client->size =
            wxSize(int(std::lround(config.min_inner_size->width)), int(std::lround(config.min_inner_size->height)));
        min_client->decor = decorations(frame);
        frame->SetMinClientSize(min_client->size);
    }
    wxIcon icon = make_icon(app.context.default_window_icon);
    if (icon.IsOk()) frame->SetIcon(icon);

    wxWebView* view = wxWebView::New(frame, wxID_ANY, "about:blank", wxDefaultPosition, wxDefaultSize,
                                     wxWebViewBackendWebKit);
    if (!view) {
        // No smart pointer owns the frame; wx deletes top-level windows through Destroy().
        frame->Destroy();
        return tavlo::err(std::string("the web view cannot be created"));
    }

    auto state = std::make_shared<WindowState>();
    state->label = config.label;
    state->frame = frame;
    state->view = view;
    state->hooks = std::make_shared<detail::ViewHooks>();
    // The state owns the hooks, so a hook holding the state strongly would form a cycle and
    // neither would be freed. The frame's handlers take the weak pointer too.
    std::weak_ptr<WindowState> weak = state;
    // A plain pointer kept by the hooks and frame handlers, so the AppImpl must outlive its
    // windows.
    AppImpl* appp = &app;
    auto& hooks = *state->hooks;
    hooks.drop_handler = config.drag_drop_handler;
    hooks.on_message = [weak, appp](std::string_view message) {
        if (auto s = weak.lock()) detail::on_page_message(*appp, s, message);
    };
    // Reached only once on_navigation_failed() has set navigation_failure_handled. Returning
    // nullopt loads no page, yet report_failure() still stops WebKit's own error page.
    hooks.on_load_failed = [weak](int status, const std::string& uri) -> std::optional<std::string> {
        auto s = weak.lock();
        if (!s || !s->navigation_failed) return std::nullopt;
        return s->navigation_failed(NavigationFailure{status, uri});
    };
    // The page's listeners went with its document.
    hooks.on_committed = [appp, label = config.label] { appp->events.forget_window(label); };
    hooks.on_file_drop = [appp, label = config.label](const std::string& path) {
        (void)appp->app.emit_to(label, std::string(DRAG_DROP_EVENT), Json{{"paths", Json::array({path})}});
    };

    // The secret goes only into documents that the capability may admit; every other
    // top-level document gets the object without it.
    std::vector<detail::TopFrameScript> scripts;
    // The test for an empty list matters: attach_view() passes an empty allow list as null, which
    // WebKit reads as no restriction, so without it the secret would go into every top-level
    // document when the capability admits none.
    if (auto admitted = detail::admitted_documents(app.context.acl); !admitted.allow.empty())
        scripts.push_back(
            {detail::make_global_script(app.secret, config.drag_drop_handler, config.label), std::move(admitted)});
    // Empty lists match every top-level document, so this script is added for the admitted ones as
    // well, after the one with the secret. The configured init script comes last and finds the
    // object already in place.
    scripts.push_back({detail::make_global_script({}, config.drag_drop_handler, config.label), {}});
    if (!config.init_script.empty()) scripts.push_back({config.init_script, {}});
    // Must come before load_uri() below: the first page needs the scripts and signal handlers in
    // place, and load_uri() finds the hooks through the data attached here, without which a first
    // "file:" address would not be marked as allowed.
    detail::attach_view(view->GetNativeBackend(), scripts, state->hooks);

    frame->Bind(wxEVT_ACTIVATE, [weak](wxActivateEvent& e) {
        if (auto s = weak.lock(); s && s->alive)
            fire(*s, e.GetActive() ? WindowEventKind::Focused : WindowEventKind::Unfocused);
        e.Skip();
    });
    frame->Bind(wxEVT_SIZE, [weak, frame, min_client](wxSizeEvent& e) {
        if (min_client) keep_min_client_size(frame, *min_client);
        if (auto s = weak.lock(); s && s->alive) fire(*s, WindowEventKind::Resized);
        // Skip() lets wxFrame's own size handling run, which stretches the single child, the web
        // view, over the client area.
        e.Skip();
    });
    if (min_client)
        frame->Bind(wxEVT_SHOW, [frame, min_client](wxShowEvent& e) {
            keep_min_client_size(frame, *min_client);
            e.Skip();
        });
    frame->Bind(wxEVT_MOVE, [weak](wxMoveEvent& e) {
        if (auto s = weak.lock(); s && s->alive) fire(*s, WindowEventKind::Moved);
        e.Skip();
    });
    // CloseRequested is a notice, not a question: the event is never vetoed and the frame is
    // destroyed whatever the handlers do. The local s keeps the state alive while mark_gone()
    // removes it from the window map.
    frame->Bind(wxEVT_CLOSE_WINDOW, [weak, appp, frame](wxCloseEvent&) {
        if (auto s = weak.lock(); s && s->alive && !s->closing) {
            s->closing = true;  // a handler that closes the window again must not recurse
            fire(*s, WindowEventKind::CloseRequested);
            mark_gone(*appp, s);
        }
        frame->Destroy();
    });
    frame->Bind(wxEVT_DESTROY, [weak, appp, frame](wxWindowDestroyEvent& e) {
        // Destroy events of child windows, such as the web view, propagate up to the frame; only
        // the frame's own counts. This path covers a frame destroyed without a close event.
        if (e.GetEventObject() == frame)
            if (auto s = weak.lock()) mark_gone(*appp, s);
        e.Skip();
    });

    {
        std::lock_guard lock(app.windows_mutex);
        // The map's strong reference keeps the state alive when the caller drops its Window; the
        // hooks and handlers hold only weak ones. Registered before the first load, so the window
        // can be found by label once its page runs.
        app.windows.emplace(config.label, state);
    }

    // Done before the frame is shown, so it does not appear with a border first.
    if (!config.decorations) detail::set_decorated(frame->GetHandle(), false);
    if (config.maximized) frame->Maximize(true);
    const std::string first =
        config.kind == WindowConfig::Kind::Local ? detail::local_url(config.url) : config.url;
    // Loaded even when the window stays hidden, so a later show() can present a page that is
    // already there.
    detail::load_uri(view->GetNativeBackend(), first);
    if (config.visible) {
        if (config.focused) {
            frame->Show();
            frame->Raise();
        } else {
            frame->ShowWithoutActivating();
        }
    }
    return Window(std::move(state));
}

}  // namespace

Fallible<Window> App::create_window(WindowConfig config) {
    AppImpl* app = impl_;
    // The outer result tells whether the call was answered at all, the inner one whether
    // create_on_main() succeeded, as in on_window().
    auto r = detail::call_on_main<Fallible<Window>>(
        [app, config = std::move(config)]() mutable { return create_on_main(*app, std::move(config)); });
    if (!r) return tavlo::err(std::string(APP_ENDED));
    return std::move(*r);
}

const std::string& Window::label() const {
    // Gives an empty handle something lasting to refer to. Otherwise the reference points into the
    // state and is good only while something holds that state.
    static const std::string none;
    return state_ ? state_->label : none;
}

// Only a snapshot: the window may go right after, so callers still have to handle "window not
// found" from the operation itself.
bool Window::alive() const { return state_ && state_->alive; }

Fallible<std::string> Window::url() const {
    return on_window<std::string>(state_, [](WindowState& s) -> Fallible<std::string> {
        // Empty, not an error, when WebKit has no address for the view.
        return detail::current_uri(native_of(s));
    });
}

Fallible<std::string> Window::title() const {
    return on_window<std::string>(state_, [](WindowState& s) -> Fallible<std::string> {
        return utf8(s.frame->GetTitle());
    });
}

Status Window::show() { return on_window_status(state_, [](WindowState& s) { s.frame->Show(); }); }
Status Window::hide() { return on_window_status(state_, [](WindowState& s) { s.frame->Hide(); }); }
Status Window::set_focus() {
    return on_window_status(state_, [](WindowState& s) {
        if (!s.frame->IsShown()) s.frame->Show();
        s.frame->Raise();
    });
}
// Close(true) runs the close handler at once, so CloseRequested and Destroyed have been fired and
// the window unregistered by the time this returns.
Status Window::close() { return on_window_status(state_, [](WindowState& s) { s.frame->Close(true); }); }
Status Window::set_decorations(bool on) {
    return on_window_status(state_, [on](WindowState& s) { detail::set_decorated(s.frame->GetHandle(), on); });
}
Status Window::maximize() { return on_window_status(state_, [](WindowState& s) { s.frame->Maximize(true); }); }
Status Window::unmaximize() { return on_window_status(state_, [](WindowState& s) { s.frame->Maximize(false); }); }
Status Window::set_fullscreen(bool on) {
    return on_window_status(state_, [on](WindowState& s) { s.frame->ShowFullScreen(on); });
}
Status Window::set_inner_size(Size size) {
    // Written as !(x > 0) so that NaN is refused along with zero and negatives; infinity passes
    // that test and needs isfinite(). Checked before the trip to the main thread, so a bad size is
    // reported even for a window that is gone.
    if (!(size.width > 0) || !(size.height > 0) || !std::isfinite(size.width) || !std::isfinite(size.height))
        return tavlo::err(std::string("a window size must be positive"));
    return on_window_status(state_, [size](WindowState& s) {
        s.frame->SetClientSize(wxSize(int(std::lround(size.width)), int(std::lround(size.height))));
    });
}
// Centred in the work area of the window's display, from the frame's outer size.
// wxFrame::Centre() misplaces a frame larger than the screen by twice the overflow on
// GTK; such a frame is kept with its top-left corner, and so its title bar, on screen.
Status Window::center() {
    return on_window_status(state_, [](WindowState& s) {
        const wxRect area = wxDisplay(s.frame).GetClientArea();
        const wxSize outer = s.frame->GetSize();
        // In a work area 1920 wide, a frame of 800 gets an offset of (1920 - 800) / 2 = 560. One
        // of 2000 would get -40, which max() raises to 0. Adding area.x and area.y keeps it on its
        // own display and clear of panels.
        s.frame->Move(area.x + std::max(0, (area.width - outer.x) / 2), area.y + std::max(0, (area.height - outer.y) / 2));
    });
}
Status Window::set_title(const std::string& title) {
    return on_window_status(state_, [title](WindowState& s) { s.frame->SetTitle(wx_text(title)); });
}

// Each getter evaluates expr on the main thread with s as the live state. An expr with commas
// inside braces needs its own parentheses, or the preprocessor would split it into further
// arguments.
#define FW_GETTER(name, type, expr)                                                  \
    Fallible<type> Window::name() const {                                          \
        return on_window<type>(state_, [](WindowState& s) -> Fallible<type> { return expr; }); \
    }

// Sizes and positions below are multiplied by the scale factor: a client width of 800 at factor 2
// reads as 1600. set_inner_size() passes its numbers to wx unscaled.
FW_GETTER(is_maximized, bool, s.frame->IsMaximized())
FW_GETTER(is_minimized, bool, s.frame->IsIconized())
FW_GETTER(is_fullscreen, bool, s.frame->IsFullScreen())
FW_GETTER(is_focused, bool, s.frame->IsActive())
FW_GETTER(is_decorated, bool, detail::is_decorated(s.frame->GetHandle()))
FW_GETTER(is_visible, bool, s.frame->IsShown())
FW_GETTER(is_resizable, bool, s.frame->HasFlag(wxRESIZE_BORDER))
FW_GETTER(scale_factor, double, s.frame->GetContentScaleFactor())
FW_GETTER(inner_size, Size,
          (Size{detail::frame_client_size(s.frame).x * s.frame->GetContentScaleFactor(),
                detail::frame_client_size(s.frame).y * s.frame->GetContentScaleFactor()}))
FW_GETTER(outer_size, Size,
          (Size{detail::frame_outer_size(s.frame).x * s.frame->GetContentScaleFactor(),
                detail::frame_outer_size(s.frame).y * s.frame->GetContentScaleFactor()}))
FW_GETTER(inner_position, Position,
          (Position{s.frame->ClientToScreen(wxPoint(0, 0)).x * s.frame->GetContentScaleFactor(),
                    s.frame->ClientToScreen(wxPoint(0, 0)).y * s.frame->GetContentScaleFactor()}))
FW_GETTER(outer_position, Position,
          (Position{s.frame->GetPosition().x * s.frame->GetContentScaleFactor(),
                    s.frame->GetPosition().y * s.frame->GetContentScaleFactor()}))
#undef FW_GETTER

Status Window::navigate(const std::string& url) {
    if (url.empty()) return tavlo::err(std::string("an empty address cannot be opened"));
    // Success means the load was started; a failure later arrives through the handler of
    // on_navigation_failed(). For a "file:" address load_uri() also records it, so the policy
    // handler lets it through once.
    return on_window_status(state_, [url](WindowState& s) { detail::load_uri(native_of(s), url); });
}

Status Window::clear_browsing_data() {
    // WebKit clears the data asynchronously and no callback is given, so this returns before the
    // clearing is finished.
    return on_window_status(state_, [](WindowState& s) { detail::clear_website_data(native_of(s)); });
}

Status Window::eval(const std::string& script) {
    // Neither the script's value nor an exception it throws comes back; success means only that
    // the script was handed to WebKit.
    return on_window_status(state_, [script](WindowState& s) { detail::evaluate_script(native_of(s), script); });
}

Status Window::with_webview(std::function<void(void* native)> fn) {
    // fn runs on the main thread and must not keep the pointer, since the view can be destroyed at
    // any time after the call.
    return on_window_status(state_, [fn = std::move(fn)](WindowState& s) { fn(native_of(s)); });
}

Status Window::on_navigation_failed(std::function<std::optional<std::string>(const NavigationFailure&)> handler) {
    return on_window_status(state_, [handler = std::move(handler)](WindowState& s) mutable {
        // Holds a single handler, so a new one replaces the last. The flag below stays set even if
        // an empty handler is given: WebKit's error page is then suppressed with nothing shown in
        // its place.
        s.navigation_failed = std::move(handler);
        s.hooks->navigation_failure_handled = true;
    });
}

Status Window::on_event(std::function<void(const WindowEvent&)> handler) {
    return on_window_status(state_, [handler = std::move(handler)](WindowState& s) mutable {
        // Handlers add up and are called on the main thread in the order they were added; they go
        // all together when mark_gone() clears the list.
        s.event_handlers.push_back(std::move(handler));
    });
}

}  // namespace fw
