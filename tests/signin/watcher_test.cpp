/*
 * Pins down two decisions of the signin watcher: which values of TAVLO_SHARED_SIGNIN switch shared
 * sign-in off, and which window events act on a signed-out stamp newer than
 * last_seen_signed_out_at. The focus test works on that one shared value, so its passes build on
 * each other and each raises a stamp of its own.
 */
#include "src/signin/watcher.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "orvik/src/marker.hpp"
#include "tests/orvik/test_util.hpp"
#include "tests/reliability/fake_window.hpp"

namespace {

using orvik_test::ScopedEnv;

TEST(SharedSigninSwitch, OnlyAZeroAmongWhiteSpaceTurnsItOff) {
    struct Case {
        std::optional<std::string> value;
        bool on;
    };
    // Some literals are split because a hex escape takes every hex digit that follows: "\xFF0"
    // would be one escape, not the byte FF and a zero.
    for (const Case& c : {
             Case{std::nullopt, true},
             Case{"", true},
             Case{"1", true},
             Case{"00", true},
             Case{"off", true},
             Case{"false", true},
             Case{"0x", true},
             Case{"0 0", true},
             Case{"\xE2\x80\x8B" "0", true},  // a zero-width space is no white space
             Case{"\xFF" "0", true},          // not Unicode
             Case{"0", false},
             Case{" 0 ", false},
             Case{"\n0\t", false},
             Case{"\r\v\f0\n", false},
             Case{"\xC2\xA0" "0\xE2\x80\x83", false},  // no-break space, em space
         }) {
        ScopedEnv env("TAVLO_SHARED_SIGNIN", c.value);
        EXPECT_EQ(tavlo::shared_signin_enabled(), c.on) << (c.value ? "\"" + *c.value + "\"" : "unset");
    }
}

// Each window event over a newer stamp: only gaining the focus acts on it.
TEST(FocusCheck, OnlyGainingTheFocusChecks) {
    orvik_test::TempDir tmp;
    const auto dir = tmp / "signin";
    ScopedEnv env("TAVLO_SIGNIN_DIR", dir.string());
    const std::string start = "https://app.tavlo.test/app?from=focus";
    using Kind = fw::WindowEventKind;
    for (Kind kind : {Kind::Unfocused, Kind::CloseRequested, Kind::Destroyed, Kind::Resized, Kind::Moved,
                      Kind::Focused}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const auto stamp = orvik::raise_signed_out_marker(dir);
        ASSERT_TRUE(stamp);
        const std::int64_t seen = tavlo::last_seen_signed_out_at.load();
        // Only a stamp above the seen value gives the event something to act on; otherwise the
        // zero counts below would prove nothing.
        ASSERT_GT(*stamp, seen);
        // A new window each pass keeps the counts at 0 or 1 instead of running totals.
        fw::Window window = reliability::make_fake_window();
        tavlo::on_main_window_focus(window, start, fw::WindowEvent{kind});
        const bool acts = kind == Kind::Focused;
        EXPECT_EQ(tavlo::last_seen_signed_out_at.load(), acts ? *stamp : seen);
        EXPECT_EQ(window.state()->clears, acts ? 1 : 0);
        EXPECT_EQ(window.state()->navigations, acts ? std::vector<std::string>{start} : std::vector<std::string>{});
    }
}

}  // namespace
