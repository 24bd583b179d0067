// Signing out everywhere: from another process (within a period the watcher clears this
// app's cookies and sends the main window to its start address, once per stamp; gaining
// the focus checks at once), from the page
// (forget_here goes to the panel start address and does not fire its own watcher), and
// with shared sign-in off (no watcher and no focus check at all).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvik/src/clock.hpp"

#include "tests/e2e/signin/signin_fixture.hpp"

namespace tavlo::e2e {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A start address other than the panel start address, so the two targets differ. Same
// origin as the panel, since the capability admits the pages of that origin only.
const std::string START = "https://app.tavlo.test/app/adnetwork?standalone=1&from=arg";
// Two watcher periods and a margin: long enough for the watcher to have acted.
constexpr auto QUIET = 3500ms;
// One watcher period (1.5 s) and a margin for a loaded machine.
constexpr auto WITHIN_A_PERIOD = 2500ms;

class SignOut : public SigninTest {
protected:
    // Sets a persistent cookie on the page and gives document.cookie afterwards.
    std::string set_cookie() {
        auto r = js("document.cookie = 'sid=abc; Secure; Max-Age=3600; Path=/'; return document.cookie;");
        return r.value("value", json()).is_string() ? r["value"].get<std::string>() : "";
    }
    bool cookie_cleared() {
        return wait_until([&] { return js("return document.cookie;").value("value", json("?")) == ""; }, 20s);
    }
    // The shell's mapped top-level windows, in the window manager's order.
    std::vector<unsigned long> shell_windows(const Process& shell) {
        std::vector<unsigned long> ids;
        for (const auto& w : x_->client_windows())
            if (w.pid == shell.pid() && w.mapped) ids.push_back(w.id);
        return ids;
    }
    static bool activate(unsigned long window) {
        return std::system(("xdotool windowactivate --sync " + std::to_string(window) + " >/dev/null 2>&1").c_str()) == 0;
    }
    // Opens a further window (it takes the focus) and gives the main window's and its ids.
    std::optional<std::pair<unsigned long, unsigned long>> main_and_further_window(const Process& shell) {
        std::vector<unsigned long> before;
        if (!wait_until([&] { return (before = shell_windows(shell)).size() == 1; }, REPORT_TIMEOUT)) return {};
        invoke("tavlo_open_window", {{"url", "https://app.tavlo.test/app/adnetwork?rc=further"},
                                     {"label", "tavlo-battle-1"}});
        std::vector<unsigned long> after;
        if (!wait_until([&] { return (after = shell_windows(shell)).size() == 2; }, REPORT_TIMEOUT)) return {};
        const unsigned long further = after[0] == before[0] ? after[1] : after[0];
        return std::pair{before[0], further};
    }
    void write_marker(std::int64_t value) { std::ofstream(signin_dir() / "signed-out-at") << value << "\n"; }
};

TEST_F(SignOut, SignOutInAnotherProcessClearsCookiesAndReturnsToStartOncePerStamp) {
    // A sign-out stamped before this run is adopted at start and never acted on.
    auto before = run_cli("--tavlo-signout");
    EXPECT_EQ(before.status.code, 0) << before.err;
    EXPECT_EQ(before.out, "shared sign-in: signed out (no record)\n");

    Process* shell = start_shell({START});
    ASSERT_NE(shell, nullptr);
    auto head = wait_head_after(0);
    ASSERT_TRUE(head) << "no page";
    ASSERT_EQ(head->value("href", ""), START);
    ASSERT_EQ(set_cookie(), "sid=abc");
    EXPECT_FALSE(wait_log(*shell, SIGNED_OUT_ELSEWHERE, QUIET)) << "acted on a stamp older than the start";

    const std::size_t loads = heads().size();
    auto now = run_cli("--tavlo-signout");
    EXPECT_EQ(now.status.code, 0) << now.err;
    ASSERT_TRUE(wait_log(*shell, SIGNED_OUT_ELSEWHERE, WITHIN_A_PERIOD)) << "not within a watcher period\n"
                                                                         << shell->stderr_text();
    head = wait_head_after(loads);
    ASSERT_TRUE(head) << "the main window was not sent back";
    EXPECT_EQ(head->value("href", ""), START) << "the watcher goes to the run's start address";
    EXPECT_EQ(head->value("panelUrl", ""), START);
    EXPECT_TRUE(cookie_cleared()) << "the cookie survived the sign-out";

    // The same stamp never acts twice.
    EXPECT_FALSE(wait_until([&] { return count(shell->stderr_text(), SIGNED_OUT_ELSEWHERE) > 1; }, QUIET));
    EXPECT_EQ(heads().size(), loads + 1);
}

// Gaining the focus checks at once. The newer stamp stands only between two ticks of
// the watcher, then gives way to an older one, so that only a focus check can see it.
TEST_F(SignOut, GainingTheFocusChecksAtOnce) {
    Process* shell = start_shell({START});
    ASSERT_NE(shell, nullptr);
    ASSERT_TRUE(wait_head_after(0)) << "no page";
    auto windows = main_and_further_window(*shell);
    ASSERT_TRUE(windows) << "no further window";
    const auto [main_window, further] = *windows;
    ASSERT_TRUE(activate(further));

    // A stamp seen by the watcher tells when it ticks.
    write_marker(orvik::now_ms());
    ASSERT_TRUE(wait_log(*shell, SIGNED_OUT_ELSEWHERE, WITHIN_A_PERIOD)) << shell->stderr_text();
    const auto ticked = std::chrono::steady_clock::now();

    write_marker(orvik::now_ms() + 1);
    ASSERT_TRUE(activate(main_window));
    const bool seen = wait_until([&] { return count(shell->stderr_text(), SIGNED_OUT_ELSEWHERE) == 2; },
                                 std::chrono::duration_cast<std::chrono::milliseconds>(ticked + 1100ms -
                                                                                       std::chrono::steady_clock::now()));
    write_marker(1);
    EXPECT_TRUE(seen) << "gaining the focus did not check before the watcher's next tick";
}

TEST_F(SignOut, ForgetHereClearsCookiesGoesToPanelStartAndAdoptsItsOwnStamp) {
    Process* shell = start_shell({START});
    ASSERT_NE(shell, nullptr);
    ASSERT_TRUE(wait_head_after(0)) << "no page";
    ASSERT_TRUE(wait_log(*shell, "start: own sign-in (no-record)"));
    store_record("u-3", "rt-forget-0123456789");
    svc().on("POST", "/api/auth/logout", test::Reply::json(200, "{}"));
    ASSERT_EQ(set_cookie(), "sid=abc");

    // With the lock held elsewhere the sign-out fails: nothing is cleared, nothing moves.
    const std::size_t loads = heads().size();
    {
        std::ofstream(signin_dir() / "device.lock") << "4242\n";
        EXPECT_EQ(invoke("tavlo_signin_forget_here"), (json{{"ok", false}, {"error", "busy"}}));
        std::filesystem::remove(signin_dir() / "device.lock");
    }
    EXPECT_EQ(heads().size(), loads);
    EXPECT_EQ(js("return document.cookie;").value("value", json()), "sid=abc");
    EXPECT_TRUE(stored_record());
    EXPECT_TRUE(svc().requests_to("/api/auth/logout").empty());

    js_start("return await invoke('tavlo_signin_forget_here');");  // the page is gone before it answers
    auto head = wait_head_after(loads);
    ASSERT_TRUE(head) << "no navigation";
    EXPECT_EQ(head->value("href", ""), PANEL_URL) << "forget_here goes to the panel start address";
    EXPECT_EQ(head->value("panelUrl", ""), START) << "the page globals keep the start address";
    EXPECT_TRUE(cookie_cleared());
    EXPECT_FALSE(stored_record());
    auto logouts = svc().requests_to("/api/auth/logout");
    ASSERT_EQ(logouts.size(), 1u);
    EXPECT_EQ(logouts[0].body, R"({"everywhere":true,"refreshToken":"rt-forget-0123456789"})");

    EXPECT_FALSE(wait_log(*shell, SIGNED_OUT_ELSEWHERE, QUIET)) << "its own stamp fired the watcher";
    EXPECT_EQ(signin_lines(*shell), (std::vector<std::string>{"start: own sign-in (no-record)",
                                                              "forget: busy", "forget: record removed",
                                                              "forget: this app clears its cookies now"}));
    EXPECT_EQ(shell->stderr_text().find("rt-forget"), std::string::npos);
}

TEST_F(SignOut, SwitchedOffCommandsAnswerFalseAndNoWatcherRuns) {
    store_record("u-5", "rt-off-0123456789ab");
    Process* shell = start_shell({START}, {{"TAVLO_SHARED_SIGNIN", "0"}});
    ASSERT_NE(shell, nullptr);
    ASSERT_TRUE(wait_head_after(0)) << "no page";

    const json no_session{{"ok", true}, {"value", {{"signed_in", false}}}};
    const json off{{"ok", true}, {"value", false}};
    EXPECT_EQ(invoke("tavlo_signin_state"), no_session) << "a stored record is not looked at";
    EXPECT_EQ(invoke("tavlo_signin_mint", {{"access", "acc-off"}}), off);
    EXPECT_EQ(invoke("tavlo_signin_share", {{"ticket", "tk-off-0123456789"}}), off);
    EXPECT_EQ(invoke("tavlo_signin_forget"), off);
    EXPECT_TRUE(stored_record()) << "nothing was signed out";

    ASSERT_EQ(set_cookie(), "sid=abc");
    const std::size_t loads = heads().size();
    auto cli = run_cli("--tavlo-signout");
    EXPECT_EQ(cli.out, "shared sign-in: signed out (record removed)\n") << cli.err;
    EXPECT_FALSE(wait_log(*shell, SIGNED_OUT_ELSEWHERE, QUIET)) << "a watcher runs with shared sign-in off";
    EXPECT_EQ(heads().size(), loads);
    EXPECT_EQ(js("return document.cookie;").value("value", json()), "sid=abc");

    // forget_here still clears this app's data and goes to the panel start address.
    js_start("return await invoke('tavlo_signin_forget_here');");
    auto head = wait_head_after(loads);
    ASSERT_TRUE(head) << "no navigation";
    EXPECT_EQ(head->value("href", ""), PANEL_URL);
    EXPECT_TRUE(cookie_cleared());
    EXPECT_EQ(signin_lines(*shell),
              (std::vector<std::string>{"start: off", "forget: this app clears its cookies now"}));
    EXPECT_TRUE(svc().requests_to("/api/sso/ticket").empty());
    EXPECT_EQ(svc().requests_to("/api/auth/logout").size(), 1u) << "only the command-line run signs out";

    // Nor does gaining the focus check a newer stamp.
    auto windows = main_and_further_window(*shell);
    ASSERT_TRUE(windows) << "no further window";
    ASSERT_TRUE(activate(windows->second));
    write_marker(orvik::now_ms() + 1000);
    ASSERT_TRUE(activate(windows->first));
    EXPECT_FALSE(wait_log(*shell, SIGNED_OUT_ELSEWHERE, QUIET)) << "a focus check runs with shared sign-in off";
}

}  // namespace
}  // namespace tavlo::e2e
