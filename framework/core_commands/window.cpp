// plugin:window|* and plugin:webview|*: getters and toggles on the calling window,
// or on the window named by a "label" argument. They run on the main thread.
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/settings.h>
#include <wx/utils.h>
#include <wx/webview.h>

#include "framework/detail/core.hpp"
#include "framework/detail/frame_size.hpp"

namespace fw::detail {
namespace {

// Fills the core table with handlers that report on windows, monitors and web views, plus two
// toggles. Handlers about one window are wrapped by on_target, which finds the window and answers
// the errors, so the wrapped function only turns a WindowState into JSON. The others take the call
// directly and answer it themselves. Window, view and monitor geometry is multiplied by the scale
// factor before it is sent, so a page gets scaled figures rather than wx's own.
Json size_json(double w, double h) { return Json{{"width", w}, {"height", h}}; }
Json point_json(double x, double y) { return Json{{"x", x}, {"y", y}}; }

// Both rectangles use this display's own factor: a 1920x1080 geometry at scale 2 is reported as
// 3840x2160. The work area is wx's client area, which leaves out space taken by taskbars and the
// like.
Json monitor_json(const wxDisplay& d) {
    wxRect g = d.GetGeometry(), work = d.GetClientArea();
    double scale = d.GetScaleFactor();
    return Json{{"name", std::string(d.GetName().utf8_str())},
                {"size", size_json(g.width * scale, g.height * scale)},
                {"position", point_json(g.x * scale, g.y * scale)},
                {"scaleFactor", scale},
                {"workArea", {{"position", point_json(work.x * scale, work.y * scale)},
                              {"size", size_json(work.width * scale, work.height * scale)}}}};
}

using WindowFn = std::function<Json(WindowState&)>;

// A getter or toggle of the target window.
CoreHandler on_target(WindowFn f) {
    return [f = std::move(f)](Invoke& c) {
        auto w = target_window(c);
        if (!w) return answer(c, tavlo::err(std::move(w).error()));
        answer(c, f(*w.value()));
    };
}

double scale_of(const WindowState& s) { return s.frame->GetContentScaleFactor(); }

// Registering the name makes core_dispatch find it, so an admitted call is rejected with the
// unsupported text instead of the not-found one. The text is built from the call's own command, so
// the handler need not keep the name view.
void add_unsupported(CoreTable& t, std::string_view name) {
    t[std::string(name)] = [](Invoke& c) { answer(c, tavlo::err(unsupported_text(c.command))); };
}

}  // namespace

void add_window_commands(CoreTable& t) {
    add_unsupported(t, "plugin:window|activity_name");
    add_unsupported(t, "plugin:window|scene_identifier");
    t["plugin:window|available_monitors"] = [](Invoke& c) {
        // Starts as an array so that having no displays answers [] rather than null.
        Json all = Json::array();
        for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) all.push_back(monitor_json(wxDisplay(i)));
        answer(c, all);
    };
    t["plugin:window|primary_monitor"] = [](Invoke& c) {
        for (unsigned i = 0; i < wxDisplay::GetCount(); ++i)
            if (wxDisplay(i).IsPrimary()) return answer(c, monitor_json(wxDisplay(i)));
        // No display calls itself primary: the answer is null, not an error.
        answer(c, Json());
    };
    t["plugin:window|current_monitor"] = on_target([](WindowState& s) -> Json {
        // The wxNOT_FOUND check must come before the cast, since a negative index would turn into
        // a huge unsigned one.
        int i = wxDisplay::GetFromWindow(s.frame);
        return i == wxNOT_FOUND ? Json() : monitor_json(wxDisplay(unsigned(i)));
    });
    t["plugin:window|monitor_from_point"] = [](Invoke& c) {
        auto x = args::optional_f64(c, "x");
        if (!x) return answer(c, tavlo::err(std::move(x).error()));
        auto y = args::optional_f64(c, "y");
        if (!y) return answer(c, tavlo::err(std::move(y).error()));
        // Reached only when neither argument failed to decode, so a wrongly typed y is reported
        // ahead of a missing x. With both missing, x is the one named.
        if (!x.value() || !y.value()) return answer(c, tavlo::err(missing_key(c, !x.value() ? "x" : "y")));
        // The casts cut fractions toward zero: 10.9 becomes 10.
        int i = wxDisplay::GetFromPoint(wxPoint(int(*x.value()), int(*y.value())));
        answer(c, i == wxNOT_FOUND ? Json() : monitor_json(wxDisplay(unsigned(i))));
    };
    t["plugin:window|cursor_position"] = [](Invoke& c) {
        wxPoint p = wxGetMousePosition();
        answer(c, point_json(p.x, p.y));
    };
    t["plugin:window|get_all_windows"] = [](Invoke& c) {
        Json labels = Json::array();
        for (const auto& w : c.app->windows()) labels.push_back(w.label());
        answer(c, labels);
    };
    // This is the system's appearance, the same for every window; a "label" argument is not read.
    t["plugin:window|theme"] = [](Invoke& c) {
        answer(c, Json(wxSystemSettings::GetAppearance().IsDark() ? "dark" : "light"));
    };
    t["plugin:window|title"] = on_target([](WindowState& s) -> Json {
        return std::string(s.frame->GetTitle().utf8_str());
    });
    // While the window is shown, the size comes from the window system, because wx's figure lags
    // behind a resize. 800x600 at scale 2 gives 1600x1200.
    t["plugin:window|inner_size"] = on_target([](WindowState& s) -> Json {
        wxSize z = frame_client_size(s.frame);
        return size_json(z.x * scale_of(s), z.y * scale_of(s));
    });
    // The current client size plus the border wx knows of. If the client area is now 800x600 while
    // wx still holds 640x480 inside 640x510, the result before scaling is 800x630.
    t["plugin:window|outer_size"] = on_target([](WindowState& s) -> Json {
        wxSize z = frame_outer_size(s.frame);
        return size_json(z.x * scale_of(s), z.y * scale_of(s));
    });
    // The screen position of the client area's top left corner, inside any title bar and borders;
    // outer_position gives the frame's own corner.
    t["plugin:window|inner_position"] = on_target([](WindowState& s) -> Json {
        wxPoint p = s.frame->ClientToScreen(wxPoint(0, 0));
        return point_json(p.x * scale_of(s), p.y * scale_of(s));
    });
    t["plugin:window|outer_position"] = on_target([](WindowState& s) -> Json {
        wxPoint p = s.frame->GetPosition();
        return point_json(p.x * scale_of(s), p.y * scale_of(s));
    });
    t["plugin:window|scale_factor"] = on_target([](WindowState& s) -> Json { return scale_of(s); });
    // A window without a resize border is left as it is, and the call still succeeds with null.
    t["plugin:window|internal_toggle_maximize"] = on_target([](WindowState& s) -> Json {
        if (s.frame->HasFlag(wxRESIZE_BORDER)) s.frame->Maximize(!s.frame->IsMaximized());
        return Json();
    });
    t["plugin:window|is_always_on_top"] = on_target([](WindowState& s) -> Json {
        return s.frame->HasFlag(wxSTAY_ON_TOP);
    });
    t["plugin:window|is_closable"] = on_target([](WindowState& s) -> Json { return s.frame->HasFlag(wxCLOSE_BOX); });
    // Asks the native window rather than wx's style flags, which the neighbouring getters read.
    t["plugin:window|is_decorated"] = on_target([](WindowState& s) -> Json {
        return is_decorated(s.frame->GetHandle());
    });
    t["plugin:window|is_enabled"] = on_target([](WindowState& s) -> Json { return s.frame->IsEnabled(); });
    t["plugin:window|is_focused"] = on_target([](WindowState& s) -> Json { return s.frame->IsActive(); });
    t["plugin:window|is_fullscreen"] = on_target([](WindowState& s) -> Json { return s.frame->IsFullScreen(); });
    // Needs both flags: a fixed-size window reports false even if it has a maximize box.
    t["plugin:window|is_maximizable"] = on_target([](WindowState& s) -> Json {
        return s.frame->HasFlag(wxMAXIMIZE_BOX) && s.frame->HasFlag(wxRESIZE_BORDER);
    });
    t["plugin:window|is_maximized"] = on_target([](WindowState& s) -> Json { return s.frame->IsMaximized(); });
    t["plugin:window|is_minimizable"] = on_target([](WindowState& s) -> Json {
        return s.frame->HasFlag(wxMINIMIZE_BOX);
    });
    t["plugin:window|is_minimized"] = on_target([](WindowState& s) -> Json { return s.frame->IsIconized(); });
    t["plugin:window|is_resizable"] = on_target([](WindowState& s) -> Json {
        return s.frame->HasFlag(wxRESIZE_BORDER);
    });
    t["plugin:window|is_visible"] = on_target([](WindowState& s) -> Json { return s.frame->IsShown(); });
}

void add_webview_commands(CoreTable& t) {
    t["plugin:webview|get_all_webviews"] = [](Invoke& c) {
        Json all = Json::array();
        // A window and its view share one label, so both fields carry the same text.
        for (const auto& w : c.app->windows()) all.push_back(Json{{"label", w.label()}, {"windowLabel", w.label()}});
        answer(c, all);
    };
    t["plugin:webview|internal_toggle_devtools"] = on_target([](WindowState& s) -> Json {
        // The hooks go along because the view's inspector_open flag is kept there between calls.
        toggle_inspector(s.view->GetNativeBackend(), *s.hooks);
        return Json();
    });
    // wx gives a child's position relative to its parent, so unlike inner_position this is not a
    // screen position.
    t["plugin:webview|webview_position"] = on_target([](WindowState& s) -> Json {
        wxPoint p = s.view->GetPosition();
        return point_json(p.x * scale_of(s), p.y * scale_of(s));
    });
    t["plugin:webview|webview_size"] = on_target([](WindowState& s) -> Json {
        wxSize z = s.view->GetClientSize();
        return size_json(z.x * scale_of(s), z.y * scale_of(s));
    });
}

}  // namespace fw::detail
