// tavlo_window_ctl on real windows, and the main window's own size settings: what the
// window manager shows, and what the framework reports to the page.
#include <cmath>

#include "tests/e2e/window_commands/shell_fixture.hpp"

namespace tavlo::e2e {
namespace {

using nlohmann::json;

constexpr int CENTRE_TOLERANCE = 4;  // px: wx's estimate of the frame extents

class WindowCtl : public ShellTest {
protected:
    // A further window on the driven page of channel "ctl": it has no minimum size.
    std::optional<WindowInfo> ctl_window(Process& shell) {
        if (!main_window(shell)) return std::nullopt;
        auto opened = open_window("ctl", {{"label", "tavlo-battle-ctl"}, {"title", "Ctl"}});
        EXPECT_TRUE(opened.ok) << opened;
        if (!wait_page("ctl")) {
            ADD_FAILURE() << "the ctl page did not load";
            return std::nullopt;
        }
        return until("Ctl", [](const WindowInfo& w) { return w.mapped; });
    }

    std::optional<WindowInfo> until(const std::string& title, const std::function<bool(const WindowInfo&)>& pred) {
        auto w = wait_shell_window(*shell_, title, pred);
        if (!w.satisfied) {
            ADD_FAILURE() << "window \"" << title << "\" never reached the state; last seen: " << describe(w.window);
            return std::nullopt;
        }
        return w.window;
    }

    PageResult ctl(const std::string& channel, json args) { return invoke(channel, "tavlo_window_ctl", args); }

    Process* shell_ = nullptr;
};

struct SizeCase {
    const char* name;
    json args;          // width and height, as the page passes them
    const char* from;   // the op that puts the window in the state "size" leaves; "" for none
    int width, height;  // the inner size that results
};

TEST_F(WindowCtl, SizeLeavesMaximizedOrFullScreenResizesWithinBoundsAndCentres) {
    shell_ = start_shell();
    ASSERT_NE(shell_, nullptr);
    ASSERT_TRUE(ctl_window(*shell_));

    // Sizes above the 1600x1000 screen: openbox lets a client be that large, and the
    // framework reports the size asked for. Such a window cannot be centred with its
    // title bar on the screen; it is kept where its top-left corner shows.
    const SizeCase cases[] = {
        {"no numbers", json::object(), "maximize", 1280, 800},
        {"below the bounds", {{"width", 100}, {"height", 100}}, "fullscreen", 320, 240},
        {"null width, given height", {{"width", nullptr}, {"height", 500}}, "maximize", 1280, 500},
        {"above the bounds", {{"width", 10000}, {"height", 10000}}, "maximize", 7680, 4320},
        {"within the bounds, from a plain window", {{"width", 900}, {"height", 700}}, "", 900, 700},
        {"larger than the screen, from a plain window", {{"width", 2000}, {"height", 1200}}, "", 2000, 1200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string from = c.from;
        if (!from.empty()) {
            ASSERT_TRUE(ctl("ctl", {{"op", from}}).ok);
            const bool full = from == "fullscreen";
            ASSERT_TRUE(until("Ctl", [&](const WindowInfo& w) {
                return full ? w.has_state("_NET_WM_STATE_FULLSCREEN") && w.width == 1600 && w.height == 1000
                            : w.maximized();
            }));
            EXPECT_EQ(invoke("ctl", full ? "plugin:window|is_fullscreen" : "plugin:window|is_maximized").value, true);
        }

        json args = c.args;
        args["op"] = "size";
        auto r = ctl("ctl", args);
        ASSERT_TRUE(r.ok) << r;
        EXPECT_EQ(r.value, nullptr);
        auto w = until("Ctl", [&](const WindowInfo& i) {
            return !i.maximized() && !i.has_state("_NET_WM_STATE_FULLSCREEN") && i.width == c.width &&
                   i.height == c.height;
        });
        ASSERT_TRUE(w);
        EXPECT_EQ(invoke("ctl", "plugin:window|inner_size").value, (json{{"width", c.width}, {"height", c.height}}));
        EXPECT_EQ(invoke("ctl", "plugin:window|is_maximized").value, false);
        EXPECT_EQ(invoke("ctl", "plugin:window|is_fullscreen").value, false);

        // The move that centres follows the resize: let the window manager place it.
        const ScreenSize screen = x_->screen();
        const bool fits = c.width < screen.width && c.height < screen.height;
        auto placed = [&](const WindowInfo& i) {
            const Frame f = frame_of(i.id);
            if (f.extents.size() != 4) return false;
            const double left = i.x - f.extents[0], top = i.y - f.extents[2];
            if (!fits) return left >= 0 && top >= 0;
            const double cx = left + (i.width + f.extents[0] + f.extents[1]) / 2.0;
            const double cy = top + (i.height + f.extents[2] + f.extents[3]) / 2.0;
            return std::abs(cx - screen.width / 2.0) <= CENTRE_TOLERANCE &&
                   std::abs(cy - screen.height / 2.0) <= CENTRE_TOLERANCE;
        };
        auto settled = wait_shell_window(*shell_, "Ctl", placed, 5s);
        EXPECT_TRUE(settled.satisfied) << (fits ? "not centred: " : "top-left corner off the screen: ")
                                       << describe(settled.window) << " frame " << [&] {
                                              std::string e;
                                              for (long v : frame_of(w->id).extents) e += std::to_string(v) + " ";
                                              return e;
                                          }();
    }
}

TEST_F(WindowCtl, FramelessAndFramedToggleTheDecorations) {
    shell_ = start_shell();
    ASSERT_NE(shell_, nullptr);
    auto main = main_window(*shell_);
    ASSERT_TRUE(main);
    ASSERT_TRUE(frame_of(main->id).decorated());

    ASSERT_TRUE(ctl("main", {{"op", "frameless"}}).ok);
    EXPECT_TRUE(wait_until([&] { return frame_of(main->id).undecorated(); }, WINDOW_TIMEOUT))
        << "extents and motif hints still show a frame";
    EXPECT_EQ(invoke("main", "plugin:window|is_decorated").value, false);

    ASSERT_TRUE(ctl("main", {{"op", "framed"}}).ok);
    EXPECT_TRUE(wait_until([&] { return frame_of(main->id).decorated(); }, WINDOW_TIMEOUT));
    EXPECT_EQ(invoke("main", "plugin:window|is_decorated").value, true);
}

TEST_F(WindowCtl, FrontShowsAndFocusesIgnoringSizeAndCloseEndsTheCallersWindow) {
    shell_ = start_shell();
    ASSERT_NE(shell_, nullptr);
    auto main = main_window(*shell_);
    ASSERT_TRUE(main);
    auto ctlw = ctl_window(*shell_);
    ASSERT_TRUE(ctlw);
    ASSERT_TRUE(wait_until([&] { return active_window() == ctlw->id; }, WINDOW_TIMEOUT))
        << "a new window is created focused";

    auto r = ctl("main", {{"op", "front"}, {"width", 300}, {"height", 300}});
    ASSERT_TRUE(r.ok) << r;
    EXPECT_TRUE(wait_until([&] { return active_window() == main->id; }, WINDOW_TIMEOUT));
    auto after = until(TITLE_EN, [](const WindowInfo& w) { return w.mapped; });
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->maximized()) << "front leaves the size alone: " << describe(after);
    EXPECT_EQ(after->width, main->width);

    // The closing page may never see its answer: do not wait for it.
    send_js("ctl", "return fw.invoke('tavlo_window_ctl', {op: 'close'});");
    EXPECT_TRUE(wait_until([&] {
        auto ws = shell_windows(*shell_);
        return ws.size() == 1 && ws[0].id == main->id;
    }, WINDOW_TIMEOUT));
    EXPECT_EQ(invoke("main", "plugin:window|get_all_windows").value, json::array({"main"}));
    EXPECT_EQ(shell_->poll(), std::nullopt) << "closing a further window ends the program";
}

TEST_F(WindowCtl, UnknownOpsAndBadArgumentsRejectAndChangeNothing) {
    shell_ = start_shell();
    ASSERT_NE(shell_, nullptr);
    auto main = main_window(*shell_);
    ASSERT_TRUE(main);

    for (const char* op : {"Size", "SIZE", "Front", "full screen", "", "restore"}) {
        auto r = ctl("main", {{"op", op}, {"width", 400}, {"height", 300}});
        EXPECT_FALSE(r.ok) << "op \"" << op << "\": " << r;
        EXPECT_EQ(r.error, "tavlo_window_ctl: unknown op") << "op \"" << op << "\"";
    }
    // The framework decodes the arguments: its text names the argument and the command.
    for (const json& args : {json::object(), json{{"op", 3}}, json{{"op", "size"}, {"width", "wide"}}}) {
        auto r = ctl("main", args);
        EXPECT_FALSE(r.ok) << args.dump() << ": " << r;
        EXPECT_NE(r.error.find("tavlo_window_ctl"), std::string::npos) << r;
        EXPECT_EQ(r.error.find("unknown op"), std::string::npos) << r;
    }
    auto now = until(TITLE_EN, [](const WindowInfo& w) { return w.mapped; });
    ASSERT_TRUE(now);
    EXPECT_TRUE(now->maximized());
    EXPECT_EQ(now->width, main->width);
    EXPECT_EQ(now->height, main->height);
}

// The main window's settings: opened maximized, 1280x800 when restored, never smaller
// than 480x360 inside.
TEST_F(WindowCtl, MainWindowRestoresTo1280x800AndKeepsItsMinimumSize) {
    shell_ = start_shell();
    ASSERT_NE(shell_, nullptr);
    auto main = main_window(*shell_);
    ASSERT_TRUE(main);

    request_unmaximize(main->id);  // as the title bar's button does
    auto restored = until(TITLE_EN, [](const WindowInfo& w) { return !w.maximized() && w.mapped; });
    ASSERT_TRUE(restored);
    EXPECT_TRUE(wait_until([&] {
        auto w = until(TITLE_EN, [](const WindowInfo&) { return true; });
        return w && w->width == 1280 && w->height == 800;
    }, WINDOW_TIMEOUT)) << describe(until(TITLE_EN, [](const WindowInfo&) { return true; }));

    // The command's own lower bound (320x240) is below the window's minimum.
    ASSERT_TRUE(ctl("main", {{"op", "size"}, {"width", 100}, {"height", 100}}).ok);
    auto small = until(TITLE_EN, [](const WindowInfo& w) { return w.width < 1280; });
    ASSERT_TRUE(small);
    wait_until([&] { return invoke("main", "plugin:window|inner_size").value.value("height", 0) < 800; }, 5s);
    EXPECT_EQ(invoke("main", "plugin:window|inner_size").value, (json{{"width", 480}, {"height", 360}}));
    EXPECT_EQ(small->width, 480);
    EXPECT_EQ(small->height, 360);
    EXPECT_EQ(min_size_hint(main->id), (std::pair{480, 360})) << "WM_NORMAL_HINTS minimum of the client";
}

}  // namespace
}  // namespace tavlo::e2e
