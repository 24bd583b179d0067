// The page's sign-in commands: their results and words, who may call them, and two
// calls at once serialising on the device lock.
#include <string>
#include <vector>

#include "tests/e2e/signin/signin_fixture.hpp"

namespace tavlo::e2e {
namespace {

using nlohmann::json;

// Calls the sign-in commands from the page of a running shell and checks each answer along with
// what it leaves behind: requests recorded by the test service, the stored record, the lock file
// and the sign-in log lines. The two helpers build the expected answers, which are compared whole.
// The fixture starts a shell for every test and waits for its start line, so a test can then store
// a record or call a command without disturbing the start. Service replies have to be registered
// before the call that uses them. The parameterised race reuses the fixture and tells its two
// callers apart by access value.
json resolved(const json& value) { return json{{"ok", true}, {"value", value}}; }
json rejected(const std::string& word) { return json{{"ok", false}, {"error", word}}; }

// Tests begin with a loaded page, no record and one log line already written, which is why the
// expected log lists open with the start line.
class SigninCommands : public SigninTest {
protected:
    void SetUp() override {
        SigninTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone; without this check
        // the shell would start on a half-built fixture.
        if (HasFatalFailure()) return;
        shell_ = start_shell();
        ASSERT_NE(shell_, nullptr);
        ASSERT_TRUE(wait_head_after(0)) << "no page";
        // Waiting here ensures that the start looked for a record while there was none, so one
        // stored later by a test cannot alter the start.
        ASSERT_TRUE(wait_log(*shell_, "start: own sign-in (no-record)"));
    }
    // Adds up ticket and client-session requests over the whole test. For one command's share,
    // callers take a difference: 3 before and 5 after means 2.
    std::size_t exchanges() const {
        auto& s = const_cast<SigninCommands*>(this)->svc();
        return s.requests_to("/api/sso/ticket").size() + s.requests_to("/api/sso/client-session").size();
    }
    // Set in SetUp and used to read the log; the tests do not delete it.
    Process* shell_ = nullptr;
};

// One failing call: cmd is invoked with a single argument, key set to secret, and must answer with
// the error word.
struct WordCase {
    const char* what;
    std::string cmd, key, secret;
    // Path and reply pairs, registered for POST before the call; empty where the value is turned
    // down without a request.
    std::vector<std::pair<std::string, test::Reply>> replies;
    std::string word;
    std::size_t exchanges;  // requests that reach the service
};

// The cases share one shell and run in table order, so a record or lock left by one would spoil
// the next, and their log lines add up.
TEST_F(SigninCommands, FailuresGiveTheirWordLeaveNoRecordAndAreNeverLogged) {
    const std::string huge(64 * 1024, 'h');
    // 3 + 204800 + 16 + 65536 = 270355 bytes. A ticket travels in a JSON body, where line breaks
    // are escaped, so even this one reaches the service.
    const std::string huge_ticket = "tk-" + std::string(200 * 1024, 'k') + "\r\nX-Injected: 1\n" + huge;
    const test::Reply good_ticket = ticket_reply("tk-good-0123456789");
    // The first five cases expect no request. Two of them have a good ticket reply ready, so
    // "unavailable" comes from the access value itself, which is sent in a header. A mint makes up
    // to two requests, ticket then client session, hence 2 for the missing user id; a share starts
    // at the client session, hence 1.
    const std::vector<WordCase> cases = {
        {"blank access", "tavlo_signin_mint", "access", " \t\u3000 ", {}, "bad-token", 0},
        {"empty access", "tavlo_signin_mint", "access", "", {}, "bad-token", 0},
        {"blank ticket", "tavlo_signin_share", "ticket", "\n  ", {}, "bad-ticket", 0},
        {"access with a line break", "tavlo_signin_mint", "access", "acc-line\r\nX-Injected: 1",
         {{"/api/sso/ticket", good_ticket}}, "unavailable", 0},
        {"huge access", "tavlo_signin_mint", "access", "acc-huge-" + huge, {{"/api/sso/ticket", good_ticket}},
         "unavailable", 0},
        {"ticket refused", "tavlo_signin_mint", "access", "acc-refused-1",
         {{"/api/sso/ticket", test::Reply::json(401, "{}")}}, "refused", 1},
        {"ticket server error", "tavlo_signin_mint", "access", "acc-500-1",
         {{"/api/sso/ticket", test::Reply::json(500, "{}")}}, "unavailable", 1},
        {"ticket too short", "tavlo_signin_mint", "access", "acc-short-1",
         {{"/api/sso/ticket", ticket_reply("tk-short")}}, "bad-reply", 1},
        {"client session without user id", "tavlo_signin_mint", "access", "acc-nouser-1",
         {{"/api/sso/ticket", good_ticket},
          {"/api/sso/client-session", test::Reply::json(200, R"({"user":{},"token":"t","refreshToken":"rt-x-0123456789abc"})")}},
         "bad-reply", 2},
        {"client session refused", "tavlo_signin_share", "ticket", "tk-share-refused-01",
         {{"/api/sso/client-session", test::Reply::json(403, "{}")}}, "refused", 1},
        {"rotated token breaks the record's alphabet", "tavlo_signin_share", "ticket", "tk-share-badrt-01",
         {{"/api/sso/client-session", client_session_reply("u-1", "rt with blanks 0123456789")}}, "no-vault", 1},
        {"huge ticket with line breaks", "tavlo_signin_share", "ticket", huge_ticket,
         {{"/api/sso/client-session", test::Reply::json(401, "{}")}}, "refused", 1},
    };
    for (const WordCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [path, reply] : c.replies) svc().on("POST", path, reply);
        // The service keeps the requests of earlier cases, so the count is taken as a difference
        // around the call.
        const std::size_t before = exchanges();
        EXPECT_EQ(invoke(c.cmd, {{c.key, c.secret}}), rejected(c.word));
        EXPECT_EQ(exchanges() - before, c.exchanges);
        // Checked even where the service answered well up to the last step: a record is written
        // only once the whole exchange has held.
        EXPECT_FALSE(stored_record());
        EXPECT_FALSE(lock_file_exists());
    }
    // The share request carries the ticket exactly as the page gave it.
    auto sessions = svc().requests_to("/api/sso/client-session");
    ASSERT_FALSE(sessions.empty());
    // back() is the huge ticket's request because that case is last in the table; a share case
    // added after it would break this. Parsing undoes the JSON escapes before the comparison.
    EXPECT_EQ(json::parse(sessions.back().body), (json{{"ticket", huge_ticket}}));

    std::vector<std::string> expected_lines{"start: own sign-in (no-record)"};
    // Each case logs one line in table order, and share is logged as "adopt": the first case gives
    // "mint: bad-token", the third "adopt: bad-ticket".
    for (const WordCase& c : cases)
        expected_lines.push_back((c.cmd == "tavlo_signin_mint" ? "mint: " : "adopt: ") + c.word);
    EXPECT_EQ(signin_lines(*shell_), expected_lines);
    const std::string err = shell_->stderr_text();
    // Short fragments also catch a secret that was cut or escaped before logging. "acc-" covers
    // all the non-blank access values, and the run of h covers the tails of both huge ones.
    for (const std::string& secret : {std::string("acc-"), std::string("tk-good"), std::string("tk-share"),
                                      std::string("tk-kkkk"), std::string("hhhhhhhh"), std::string("rt-x-0123"),
                                      std::string("X-Injected")})
        EXPECT_EQ(err.find(secret), std::string::npos) << secret << " was logged";
}

// One continuous story: each step works on the record left by the step before, so the steps cannot
// be reordered.
TEST_F(SigninCommands, StateMintShareAndForgetFollowTheRecord) {
    EXPECT_EQ(invoke("tavlo_signin_state"), resolved({{"signed_in", false}}));

    // An access value with blanks around it passes the blank test and is sent as given
    // (the trailing blank is optional white space to HTTP, which the service drops).
    svc().on("POST", "/api/sso/ticket", ticket_reply("tk-mint-0123456789"));
    svc().on("POST", "/api/sso/client-session", client_session_reply("u-mint", "rt-mint-0123456789"));
    EXPECT_EQ(invoke("tavlo_signin_mint", {{"access", " acc-spaced "}}), resolved(true));
    ASSERT_EQ(svc().requests_to("/api/sso/ticket").size(), 1u);
    // Two blanks: one follows the scheme, the other is the value's own leading blank.
    EXPECT_EQ(svc().requests_to("/api/sso/ticket")[0].header("Authorization"), "Bearer  acc-spaced");
    // The ticket from the first reply is what the second request hands in.
    EXPECT_EQ(svc().requests_to("/api/sso/client-session")[0].body, R"({"ticket":"tk-mint-0123456789"})");
    EXPECT_EQ(invoke("tavlo_signin_state"), resolved({{"signed_in", true}}));

    // Share replaces the record with the session the ticket opens.
    svc().on("POST", "/api/sso/client-session", client_session_reply("u-share", "rt-share-0123456789"));
    EXPECT_EQ(invoke("tavlo_signin_share", {{"ticket", "tk-from-page-0123"}}), resolved(true));
    auto record = stored_record();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->user_id, "u-share");
    EXPECT_EQ(record->refresh_token, "rt-share-0123456789");
    EXPECT_EQ(svc().requests_to("/api/sso/ticket").size(), 1u) << "share asks for no ticket";

    // Forget signs out everywhere: logout with the stored token, record gone, marker raised,
    // and (since it does not adopt the marker) this app's own watcher then acts on it.
    svc().on("POST", "/api/auth/logout", test::Reply::json(200, "{}"));
    // Taken before the call, since the watcher may reload the window at any moment after the
    // sign-out.
    const std::size_t loads = heads().size();
    EXPECT_EQ(invoke("tavlo_signin_forget"), resolved(true));
    ASSERT_EQ(svc().requests_to("/api/auth/logout").size(), 1u);
    // The token is the one from the share, not the mint, so logout used the replaced record.
    EXPECT_EQ(svc().requests_to("/api/auth/logout")[0].body, R"({"everywhere":true,"refreshToken":"rt-share-0123456789"})");
    EXPECT_FALSE(stored_record());
    ASSERT_TRUE(wait_log(*shell_, SIGNED_OUT_ELSEWHERE));
    auto head = wait_head_after(loads);
    ASSERT_TRUE(head) << "the watcher sends the window back to the start address";
    EXPECT_EQ(head->value("href", ""), PANEL_URL);

    // The wait for the new page above matters here too, because this call runs in that page. With
    // the record gone the answer is false, not an error.
    EXPECT_EQ(invoke("tavlo_signin_forget"), resolved(false));
    EXPECT_EQ(svc().requests_to("/api/auth/logout").size(), 1u) << "no logout without a record";
    EXPECT_EQ(signin_lines(*shell_),
              (std::vector<std::string>{"start: own sign-in (no-record)", "mint: shared record written",
                                        "adopt: shared record written", "forget: record removed",
                                        std::string(SIGNED_OUT_ELSEWHERE.substr(SHARED_LOG.size())),
                                        "forget: no record"}));
}

// Pages that are not the main window on the panel host: the main window on another host
// of the service, and a further window on the panel host.
TEST_F(SigninCommands, OnlyTheMainPanelWindowMayCall) {
    // Stored after the start, so the start line still says no-record while a wrongly admitted
    // command would have something to change.
    store_record("u-9", "rt-kept-0123456789");
    const std::string kept = stored_text();
    // Good replies stand ready, so a mint or share that got past the caller check would succeed
    // and show in the counts and the record.
    svc().on("POST", "/api/sso/ticket", ticket_reply("tk-never-0123456789"));
    svc().on("POST", "/api/sso/client-session", client_session_reply("u-x", "rt-never-0123456789"));

    // The further window is opened while the main window is still on the panel host; the next step
    // takes it away from there.
    EXPECT_EQ(invoke("tavlo_open_window",
                     {{"url", "https://app.tavlo.test/app/adnetwork?rc=battle"}, {"label", "tavlo-battle-1"}}),
              resolved(nullptr));
    // Started without waiting for a result, as the navigation replaces the page that runs the
    // script.
    js_start("location.href = 'https://play.tavlo.test/app/adnetwork?rc=play';");
    ASSERT_TRUE(wait_until(
        [&] {
            // Pages are recognised by their rc value, because the two loads may arrive in either
            // order.
            for (const auto& h : heads())
                if (h.value("rc", "") == "play") return true;
            return false;
        },
        REPORT_TIMEOUT))
        << "the main window did not reach the other host";
    ASSERT_TRUE(wait_until(
        [&] {
            for (const auto& h : heads())
                if (h.value("rc", "") == "battle") return true;
            return false;
        },
        REPORT_TIMEOUT))
        << "no further window";

    // The rc value also selects the page that makes the call.
    for (const std::string rc : {"play", "battle"}) {
        SCOPED_TRACE(rc);
        EXPECT_EQ(invoke("tavlo_signin_state", json::object(), rc), rejected("no"));
        EXPECT_EQ(invoke("tavlo_signin_mint", {{"access", "acc-not-main"}}, rc), rejected("no"));
        EXPECT_EQ(invoke("tavlo_signin_share", {{"ticket", "tk-not-main-0123"}}, rc), rejected("no"));
        EXPECT_EQ(invoke("tavlo_signin_forget_here", json::object(), rc), rejected("no"));
    }
    EXPECT_EQ(exchanges(), 0u);
    EXPECT_TRUE(svc().requests_to("/api/auth/logout").empty());
    EXPECT_EQ(stored_text(), kept);
    // Refused calls add no log line, so the start line stands alone.
    EXPECT_EQ(signin_lines(*shell_), (std::vector<std::string>{"start: own sign-in (no-record)"}));
    EXPECT_EQ(shell_->stderr_text().find("acc-not-main"), std::string::npos);
}

// Two mints at once: the first holds the device lock across its two exchanges (its
// ticket reply is slow); the second waits for it, or gives up after 3 s.
struct RaceCase {
    const char* name;
    // Delay of the first ticket reply in milliseconds, to be set against the 3 s lock wait.
    int slow_ms;
    std::string second_outcome;  // "" for true
};

class MintRace : public SigninCommands, public ::testing::WithParamInterface<RaceCase> {};

// The first mint is held inside its ticket request while the second starts; the outcome then
// depends on whether the delay ends before the second stops waiting.
TEST_P(MintRace, SecondMintWaitsForTheFirstOnesLock) {
    const RaceCase& c = GetParam();
    const int slow_ms = c.slow_ms;
    svc().on("POST", "/api/sso/ticket", [slow_ms](const test::RecordedRequest& r) {
        const bool slow = r.header("Authorization") == "Bearer acc-slow";
        test::Reply reply = ticket_reply(slow ? "tk-slow-0123456789" : "tk-fast-0123456789");
        // Delaying the reply, not the request, lets the test see that the first mint has arrived
        // while it is still held.
        if (slow) reply.head_delay = std::chrono::milliseconds(slow_ms);
        return reply;
    });
    svc().on("POST", "/api/sso/client-session", [](const test::RecordedRequest& r) {
        // The ticket given out above marks which mint this second request belongs to.
        const bool slow = r.body.find("tk-slow") != std::string::npos;
        return client_session_reply(slow ? "u-slow" : "u-fast", slow ? "rt-slow-0123456789" : "rt-fast-0123456789");
    });

    const int first = js_start("return await invoke('tavlo_signin_mint', {access: 'acc-slow'});");
    // The first mint's request proves that it holds the lock. Starting the second without this
    // wait could let it take the lock first.
    ASSERT_TRUE(svc().wait_for_requests("/api/sso/ticket", 1, REPORT_TIMEOUT)) << "the first mint never asked";
    const int second = js_start("return await invoke('tavlo_signin_mint', {access: 'acc-fast'});");

    EXPECT_EQ(js_result(first), resolved(true));
    std::vector<std::string> order;
    if (c.second_outcome.empty()) {
        EXPECT_EQ(js_result(second), resolved(true));
        for (const auto& r : svc().requests()) {
            // substr(7) drops "Bearer ", so "Bearer acc-slow" becomes "acc-slow".
            if (r.path == "/api/sso/ticket") order.push_back("ticket " + r.header("Authorization").substr(7));
            if (r.path == "/api/sso/client-session") order.push_back(r.body);
        }
        // Both requests of the first mint come before any of the second; without the lock, "ticket
        // acc-fast" would come second in this list.
        EXPECT_EQ(order, (std::vector<std::string>{"ticket acc-slow", R"({"ticket":"tk-slow-0123456789"})",
                                                    "ticket acc-fast", R"({"ticket":"tk-fast-0123456789"})"}));
        auto record = stored_record();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->user_id, "u-fast") << "the later writer's record stays";
    } else {
        EXPECT_EQ(js_result(second), rejected(c.second_outcome));
        // The single ticket request is the first mint's own.
        EXPECT_EQ(svc().requests_to("/api/sso/ticket").size(), 1u) << "the second mint never reached the service";
        auto record = stored_record();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->user_id, "u-slow");
    }
    EXPECT_FALSE(lock_file_exists());
}

// At 1500 ms the first mint finishes within the second's 3 s wait, so both succeed. At 4500 ms the
// second gives up about 1.5 s before the first gets its ticket.
INSTANTIATE_TEST_SUITE_P(Lock, MintRace,
                         ::testing::Values(RaceCase{"Serialised", 1500, ""}, RaceCase{"BusyAfterThreeSeconds", 4500, "busy"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavlo::e2e
