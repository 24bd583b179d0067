// Many page commands in flight at once: a burst of calls from the main window, none
// awaited before the next is sent, must each settle exactly once with its own
// command's answer, while sign-in jobs queue on the device lock, window opens race on
// the same labels and the shell answers its quick commands in between.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/commands/page_test.hpp"

namespace tavlo::e2e {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const fs::path PAGES_DIR = COMMANDS_PAGES_DIR;
const std::string TITLE_EN = "Ad Network";
constexpr int PRIVATE_WINDOWS = 5;
// The page gives up on the burst after this long, so a lost answer shows as a report.
constexpr int PAGE_LIMIT_MS = 25000;

// What one call may give: any of these outcomes ({ok, value} or {ok, error}).
struct Call {
    std::string id;
    std::string command;
    json args;
    std::vector<json> allowed;
};

json resolved(json value = nullptr) { return {{"ok", true}, {"value", std::move(value)}}; }
json rejected(const std::string& text) { return {{"ok", false}, {"error", text}}; }

// The burst: each kind of call several times, dealt round-robin so that kinds mix.
std::vector<Call> burst() {
    std::vector<std::vector<Call>> kinds;
    auto kind = [&](int n, auto make) {
        std::vector<Call> calls;
        for (int i = 0; i < n; ++i) calls.push_back(make(i));
        kinds.push_back(std::move(calls));
    };
    kind(20, [](int i) {
        return Call{"state-" + std::to_string(i), "tavlo_signin_state", json::object(),
                    {resolved({{"signed_in", false}}), resolved({{"signed_in", true}})}};
    });
    kind(20, [](int i) {
        return Call{"mint-blank-" + std::to_string(i), "tavlo_signin_mint", {{"access", i % 2 ? "" : " \t "}},
                    {rejected("bad-token")}};
    });
    // Half of them wait 200 ms for their ticket while holding the device lock.
    kind(16, [](int i) {
        const std::string access = (i % 2 ? "acc-slow-" : "acc-fast-") + std::to_string(i);
        return Call{"mint-" + std::to_string(i), "tavlo_signin_mint", {{"access", access}},
                    {resolved(true), rejected("busy")}};
    });
    kind(8, [](int i) {
        return Call{"forget-" + std::to_string(i), "tavlo_signin_forget", json::object(),
                    {resolved(true), resolved(false), rejected("busy")}};
    });
    kind(16, [](int i) {
        return Call{"front-" + std::to_string(i), "tavlo_window_ctl", {{"op", "front"}}, {resolved()}};
    });
    kind(16, [](int i) {
        return Call{"bad-op-" + std::to_string(i), "tavlo_window_ctl", {{"op", "spin"}},
                    {rejected("tavlo_window_ctl: unknown op")}};
    });
    // Five calls per label, close together: one opens the window, the others find it
    // open, except that calls racing for a new label may all miss the lookup, and then
    // every creation but the first is refused.
    kind(25, [](int i) {
        const std::string label = "private-" + std::to_string(i / PRIVATE_WINDOWS + 1);
        return Call{"open-" + std::to_string(i), "tavlo_open_window",
                    {{"url", PANEL + "?w=" + label}, {"label", label}, {"title", "w-" + label}},
                    {resolved(), rejected("a window with the label `" + label + "` already exists")}};
    });
    kind(25, [](int i) { return Call{"ready-" + std::to_string(i), "tavlo_app_ready", json::object(), {resolved()}}; });
    kind(25, [](int i) {
        return Call{"title-" + std::to_string(i), "plugin:window|title", json::object(), {resolved(TITLE_EN)}};
    });
    kind(29, [](int i) {
        return Call{"unknown-" + std::to_string(i), "tavlo_no_such_command", json::object(),
                    {rejected("Command tavlo_no_such_command not allowed by ACL")}};
    });

    std::vector<Call> out;
    for (std::size_t round = 0; out.size() < 200; ++round) {
        for (auto& calls : kinds) {
            if (round < calls.size()) out.push_back(calls[round]);
        }
    }
    return out;
}

// Sends every call before any answer can arrive, counts each promise's settlements by
// call id, reports once all have settled (or the limit passes), then waits for the
// test's go-ahead and makes one last call.
std::string burst_script(const std::vector<Call>& calls) {
    json list = json::array();
    for (const Call& c : calls) list.push_back({c.id, c.command, c.args});
    std::ostringstream s;
    s << "var CALLS = " << list.dump() << ";\nvar LIMIT_MS = " << PAGE_LIMIT_MS << ";\n";
    s << R"JS(
(async function () {
  var fw = window.__TAVLO_FW__;
  var counts = {}, results = {}, settled = 0, thrown = {};
  function note(id, outcome) {
    counts[id] = (counts[id] || 0) + 1;
    if (counts[id] === 1) results[id] = outcome;
    settled++;
  }
  var promises = CALLS.map(function (c) {
    var p;
    try { p = fw.invoke(c[1], c[2]); } catch (e) { thrown[c[0]] = String(e); return Promise.resolve(); }
    p.then(function (v) { note(c[0], { ok: true, value: v === undefined ? null : v }); },
           function (e) { note(c[0], { ok: false, error: typeof e === "string" ? e : "not a text: " + String(e) }); });
    return p;
  });
  var allDone = Promise.allSettled(promises).then(function () { return false; });
  var limit = new Promise(function (r) { setTimeout(function () { r(true); }, LIMIT_MS); });
  var late = await Promise.race([allDone, limit]);
  // Settlement handlers run in order of attachment: one more turn lets the last note in.
  await new Promise(function (r) { setTimeout(r, 0); });
  __e2eReport({ name: "burst", href: location.href, late: late, settled: settled, counts: counts,
                results: results, thrown: thrown });
  for (;;) {
    var go = await fetch("/e2e-go", { cache: "no-store" })
      .then(function (r) { return r.ok; }, function () { return false; });
    if (go) break;
    await new Promise(function (r) { setTimeout(r, 50); });
  }
  __e2eRun("final", [["ready", "tavlo_app_ready", function () { return {}; }]]);
})();
)JS";
    return s.str();
}

class InFlightTest : public PageCommandsTest {
protected:
    PageService::Options service_options() const override { return {{HTTPS_PORT}, {"/app/adnetwork"}, PAGES_DIR}; }
};

std::size_t count_lines(const std::string& text, const std::string& line) {
    std::size_t n = 0;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) n += l == line;
    return n;
}

// Lines that report an error or a critical warning (a dropped answer, a failed window,
// a toolkit assertion).
std::vector<std::string> error_lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        std::string lower = l;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (lower.find("error") != std::string::npos || lower.find("critical") != std::string::npos ||
            lower.find("dropped without an answer") != std::string::npos)
            out.push_back(l);
    }
    return out;
}

TEST_F(InFlightTest, TwoHundredCallsInFlightEachSettleOnceWithTheirOwnAnswer) {
    // A sign-out stamps the signed-out marker, and this app's own watcher then clears
    // the main window and loads it afresh, taking the burst's page with it. A folder in
    // the marker's place keeps the stamp from being written; the sign-out itself works.
    const char* signin_env = std::getenv("TAVLO_SIGNIN_DIR");
    ASSERT_TRUE(signin_env && *signin_env) << "run under the sandbox";
    const fs::path signin_dir = signin_env;
    fs::create_directories(signin_dir.parent_path());
    ASSERT_TRUE(::mkdir(signin_dir.c_str(), 0700) == 0 || errno == EEXIST);
    ASSERT_TRUE(fs::create_directory(signin_dir / "signed-out-at"));

    test::FakeService& svc = service_->main();
    svc.on("POST", "/api/sso/ticket", [](const test::RecordedRequest& req) {
        const std::string access = req.header("Authorization");
        const std::string ticket = "tk-" + access.substr(std::min(access.find("acc-"), access.size())) + "-0123456789";
        test::Reply reply = test::Reply::json_of(200, json{{"ticket", ticket}});
        if (access.find("acc-slow-") != std::string::npos) reply.head_delay = 200ms;
        return reply;
    });
    svc.on("POST", "/api/sso/client-session",
           test::Reply::json_of(200, json{{"user", {{"id", "u-burst"}}},
                                          {"token", "client-access-unused"},
                                          {"refreshToken", "rt-burst-0123456789"}}));
    svc.on("POST", "/api/auth/logout", test::Reply::json(200, "{}"));

    const std::vector<Call> calls = burst();
    ASSERT_EQ(calls.size(), 200u);
    test::Reply script;
    script.body = burst_script(calls);
    script.content_type = "text/javascript; charset=utf-8";
    script.headers = {{"Cache-Control", "no-store"}};
    svc.on("GET", "/case/burst.js", script);

    Process* shell =
        launch({SHELL, {PANEL + "?case=burst"}, {{"LANG", "en_US.UTF-8"}}, {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}});
    ASSERT_NE(shell, nullptr);
    const json r = report("burst", shell);
    ASSERT_TRUE(r.contains("results")) << r;
    EXPECT_EQ(r.value("href", ""), PANEL + "?case=burst") << "the page was replaced during the burst";
    EXPECT_EQ(r.value("late", true), false) << "not every call settled in time";
    EXPECT_EQ(r.value("settled", -1), 200);
    EXPECT_TRUE(r["thrown"].empty()) << r["thrown"];

    std::map<std::string, int> outcomes;  // "<command> <outcome>" -> how many
    std::map<std::string, int> opened;    // label -> opens that resolved
    for (const Call& c : calls) {
        SCOPED_TRACE("call " + c.id + " (" + c.command + ")");
        EXPECT_EQ(r["counts"].value(c.id, 0), 1) << "settlements";
        auto it = r["results"].find(c.id);
        if (it == r["results"].end()) {
            ADD_FAILURE() << "no outcome";
            continue;
        }
        EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), *it), c.allowed.end()) << *it;
        ++outcomes[c.command + " " + it->dump()];
        if (c.command == "tavlo_open_window" && *it == resolved()) ++opened[c.args["label"].get<std::string>()];
    }
    for (int n = 1; n <= PRIVATE_WINDOWS; ++n)
        EXPECT_GE(opened["private-" + std::to_string(n)], 1) << "no open of private-" << n << " resolved";
    for (const auto& [what, n] : outcomes) std::cout << "  " << n << " x " << what << "\n";

    // Natively: one log line per sign-in job, matching what the page got back.
    const std::string err = shell->stderr_text();
    auto got = [&](const std::string& cmd, const json& outcome) {
        return std::size_t(outcomes[cmd + " " + outcome.dump()]);
    };
    EXPECT_EQ(count_lines(err, "[tavlo-signin] mint: bad-token"), 20u) << err;
    EXPECT_EQ(count_lines(err, "[tavlo-signin] mint: busy") + count_lines(err, "[tavlo-signin] forget: busy"),
              got("tavlo_signin_mint", rejected("busy")) + got("tavlo_signin_forget", rejected("busy")))
        << err;
    EXPECT_EQ(count_lines(err, "[tavlo-signin] mint: shared record written"), got("tavlo_signin_mint", resolved(true)))
        << err;
    EXPECT_EQ(count_lines(err, "[tavlo-signin] forget: record removed"), got("tavlo_signin_forget", resolved(true)));
    EXPECT_EQ(count_lines(err, "[tavlo-signin] forget: no record"), got("tavlo_signin_forget", resolved(false)));
    EXPECT_GE(got("tavlo_signin_mint", resolved(true)), 1u) << "the lock let no mint through";
    EXPECT_EQ(err.find("signed out elsewhere"), std::string::npos) << err;
    EXPECT_EQ(error_lines(err), std::vector<std::string>{}) << err;

    // Exactly one window per private label, beside the main window.
    auto titles = [&] {
        std::multiset<std::string> out;
        for (const auto& w : x_->client_windows())
            if (w.pid == shell->pid()) out.insert(w.title);
        return out;
    };
    std::multiset<std::string> expected{TITLE_EN};
    for (int n = 1; n <= PRIVATE_WINDOWS; ++n) expected.insert("w-private-" + std::to_string(n));
    std::multiset<std::string> seen;
    EXPECT_TRUE(wait_until([&] { return (seen = titles()) == expected; }, 20s))
        << "windows: " << json(std::vector<std::string>(seen.begin(), seen.end()));

    // And the shell still answers.
    svc.on("GET", "/e2e-go", test::Reply::json(200, "{}"));
    const json fin = report("final", shell);
    EXPECT_EQ(fin.value("results", json::object()).value("ready", json()), resolved()) << fin;
    EXPECT_EQ(titles(), expected) << "windows came or went after the burst";
    EXPECT_EQ(shell->poll(), std::nullopt) << shell->stderr_text();
}

}  // namespace
}  // namespace tavlo::e2e
