// Faults of the service against the start-up hand-off and the command-line sign-out,
// through the build's own client: each ends in its word within the time-outs, the lock
// released, and the record as the rules say.
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "orvik/src/net/http.hpp"
#include "orvik/src/record.hpp"
#include "tavlo/settings.hpp"
#include "tests/reliability/sandbox_fixture.hpp"

namespace reliability {
namespace {

// Must stay above RECORD, which is built from it: constants in one file are initialized from top
// to bottom.
const std::string OLD_TOKEN = "stored-refresh-token-0001";
const std::string ROTATED = "rotated-refresh-token-0002";
const std::string RECORD =
    R"({"v":1,"user_id":"u-1","refresh_token":")" + OLD_TOKEN + R"(","updated_at":1700000000000})";
// The worst case of one run: the lock wait, then two exchanges of head and body.
constexpr auto WORST_CASE = std::chrono::seconds(3 + 2 * (8 + 8) + 5);

Reply good_refresh() { return Reply::json(200, R"({"token":"access-0003","refreshToken":")" + ROTATED + "\"}"); }
Reply good_ticket() { return Reply::json(200, R"({"ticket":"ticket-0123456789abcdef"})"); }

Reply late_head() {
    Reply r = good_refresh();
    r.head_delay = 9s;  // past the 8 s until the reply head
    return r;
}
// Takes the reply by value, so the same fault can be put on a refresh, ticket or logout reply
// without changing the original. The head delay is left as it was, which aims the case at the wait
// for the body, not the wait for the head.
Reply stalled_body(Reply r) {
    r.chunked = true;
    r.stall_after = 5;  // and never goes on
    return r;
}
Reply truncated() {
    Reply r = good_refresh();
    r.close_after = 12;
    return r;
}
// Well-formed JSON at any depth, for example "[[]]" for 2, so a refusal is not due to broken
// syntax.
Reply nested(int depth) { return Reply::json(200, std::string(depth, '[') + std::string(depth, ']')); }

// What the stored record must be after the run: the same text as before, absent, or holding the
// new refresh token for the same user.
enum class After { Unchanged, Deleted, Rotated };

// A case that sets refresh must set ticket too, since the test dereferences both once refresh is
// present. Both are empty only when no service is to be started.
struct StartCase {
    std::string name;
    std::optional<Reply> refresh;  // nothing: no service at all (connection refused)
    std::optional<Reply> ticket;
    std::string word;  // "" for the hand-off
    After record;
};

// Names, not bytes, in the test listing.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

// The refresh faults come with a good ticket reply, so only the first exchange can cause the
// outcome. A 401 or 403 in either exchange means "refused" and costs the record; the other faults
// mean "offline" and keep it. When the ticket step goes offline, the record must already hold the
// rotated token, because the refresh before it succeeded.
std::vector<StartCase> start_cases() {
    return {
        {"handoff", good_refresh(), good_ticket(), "", After::Rotated},
        {"refresh_connection_refused", std::nullopt, std::nullopt, "offline", After::Unchanged},
        {"refresh_head_late", late_head(), good_ticket(), "offline", After::Unchanged},
        {"refresh_body_stalls", stalled_body(good_refresh()), good_ticket(), "offline", After::Unchanged},
        {"refresh_401", Reply::json(401, "{}"), good_ticket(), "refused", After::Deleted},
        {"refresh_403", Reply::json(403, "{}"), good_ticket(), "refused", After::Deleted},
        {"refresh_404", Reply::json(404, "{}"), good_ticket(), "offline", After::Unchanged},
        {"refresh_500", Reply::json(500, "{}"), good_ticket(), "offline", After::Unchanged},
        {"refresh_truncated_json", truncated(), good_ticket(), "offline", After::Unchanged},
        {"refresh_nested_too_deep", nested(129), good_ticket(), "offline", After::Unchanged},
        {"refresh_huge_body", Reply::huge(orvik::net::MAX_REPLY_BODY + 4096), good_ticket(), "offline",
         After::Unchanged},
        {"ticket_403", good_refresh(), Reply::json(403, "{}"), "refused", After::Deleted},
        {"ticket_500", good_refresh(), Reply::json(500, "{}"), "offline", After::Rotated},
        {"ticket_body_stalls", good_refresh(), stalled_body(good_ticket()), "offline", After::Rotated},
        {"ticket_head_late", good_refresh(), [] { Reply r = good_ticket(); r.head_delay = 9s; return r; }(),
         "offline", After::Rotated},
    };
}

class StartUp : public SandboxTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartUp, EndsInItsWordWithTheLockReleased) {
    const StartCase& c = GetParam();
    store(RECORD);
    // Starts true and can only be cleared by a handler, so it stays true when no service runs. It
    // is atomic so that handlers may run on another thread than the test.
    std::atomic<bool> lock_held_during_exchanges{true};
    if (c.refresh) {
        FakeService& s = start_service();
        auto with_lock_check = [&](Reply r) {
            // The reply is captured by value because the handler is called after with_lock_check
            // has returned and its parameter is gone. The flag is captured by reference and
            // outlives the worker run.
            return [this, r, &lock_held_during_exchanges](const tavlo::test::RecordedRequest&) {
                if (!lock_file_exists()) lock_held_during_exchanges = false;
                return r;
            };
        };
        s.on("POST", REFRESH, with_lock_check(*c.refresh));
        s.on("POST", TICKET, with_lock_check(*c.ticket));
    }
    // The fragment shows that the start address travels whole: it reappears as %23frag inside next
    // on a hand-off, and unchanged when the worker falls back to its own sign-in.
    const std::string start_url = std::string(tavlo::settings::PANEL_START_URL) + "#frag";
    const Outcome r = worker({"start", start_url, (work.path() / "address").string()}, "start");
    const std::string address = read_file(work.path() / "address");

    // The exit code is 0 for the fallback as well; only the word on standard error and the written
    // address tell the outcomes apart.
    EXPECT_EQ(r.code, 0) << r.err;
    // The bound comes to 3 + 2 * (8 + 8) + 5 = 40 s, so a reply that stalls for good must be given
    // up by the client itself.
    EXPECT_LT(r.took, WORST_CASE);
    EXPECT_FALSE(lock_file_exists());
    EXPECT_TRUE(lock_held_during_exchanges);
    if (c.word.empty()) {
        EXPECT_EQ(r.err, "[tavlo-signin] start: shared session \u2192 ticket hand-off\n");
        EXPECT_EQ(address, std::string(tavlo::settings::SIGNIN_BASE_URL) +
                               "/api/sso/session?ticket=ticket-0123456789abcdef&next=%2Fapp%2Fadnetwork%3F"
                               "standalone%3D1%26sv%3D1.0.0.18%23frag");
    } else {
        EXPECT_EQ(r.err, "[tavlo-signin] start: own sign-in (" + c.word + ")\n");
        EXPECT_EQ(address, start_url);
    }
    const auto after = stored();
    switch (c.record) {
        case After::Unchanged: EXPECT_EQ(after, RECORD); break;
        case After::Deleted: EXPECT_EQ(after, std::nullopt); break;
        // Compared field by field after parsing, not as text, since only the user and the new
        // token are checked here and updated_at is left open.
        case After::Rotated: {
            ASSERT_TRUE(after);
            const auto rec = orvik::parse_shared_record(*after);
            ASSERT_TRUE(rec) << *after;
            EXPECT_EQ(rec->user_id, "u-1");
            EXPECT_EQ(rec->refresh_token, ROTATED);
            break;
        }
    }
    // No service exists in the connection-refused case. Otherwise exactly one refresh is allowed,
    // whatever the fault, so a retry with the old token would fail here. The size is asserted
    // first because the next check indexes the first request.
    if (service) {
        const auto refreshes = service->requests_to(REFRESH);
        ASSERT_EQ(refreshes.size(), 1u);
        EXPECT_EQ(refreshes[0].body, R"({"refreshToken":")" + OLD_TOKEN + "\"}");
    }
}

// Test names may hold only ASCII letters, digits and underscores and must be unique within the
// suite, so each case name has to keep to that.
INSTANTIATE_TEST_SUITE_P(Faults, StartUp, ::testing::ValuesIn(start_cases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(SandboxTest, StartUpWithTheLockHeldElsewhereIsBusyAndReadsNothing) {
    store(RECORD);
    FakeService& s = start_service();
    // Would answer with success if asked, so the empty request list below shows that the worker
    // stopped at the lock and not at a failed exchange.
    s.on("POST", REFRESH, good_refresh());
    // Held by the test process until the end of the scope, so the worker waits out its full
    // DEVICE_LOCK_WAIT and the lock file must still be there afterwards.
    auto held = orvik::acquire_device_lock(signin, 0ms);
    ASSERT_TRUE(held.ok());
    const Outcome r = worker({"start", std::string(tavlo::settings::PANEL_START_URL), (work.path() / "a").string()}, "start");
    EXPECT_EQ(r.err, "[tavlo-signin] start: own sign-in (busy)\n");
    EXPECT_GE(r.took, orvik::DEVICE_LOCK_WAIT);
    EXPECT_TRUE(s.requests().empty());
    EXPECT_EQ(stored(), RECORD);
    EXPECT_TRUE(lock_file_exists()) << "someone else's lock was deleted";
}

struct SignOutCase {
    std::string name;
    std::optional<Reply> logout;  // nothing: connection refused
};

void PrintTo(const SignOutCase& c, std::ostream* os) { *os << c.name; }

class SignOutFaults : public SandboxTest, public ::testing::WithParamInterface<SignOutCase> {};

// The logout's outcome never matters: the record goes, the marker rises, the lock is freed.
TEST_P(SignOutFaults, RecordGoesMarkerRisesLockFreed) {
    store(RECORD);
    // Without a reply no service is started, and the worker's logout request meets a refused
    // connection.
    if (GetParam().logout) start_service().on("POST", LOGOUT, *GetParam().logout);
    // Read before the worker runs, because the check below wants a strictly greater value, not
    // merely a marker that exists.
    const std::int64_t before = marker();
    const Outcome r = worker({"signout"}, "signout");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "shared sign-in: signed out (record removed)\n");
    // A failed logout must leave no trace on standard error: the output is the same for a 500, a
    // stalled body or no service.
    EXPECT_EQ(r.err, "");
    EXPECT_LT(r.took, WORST_CASE);
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_GT(marker(), before);
    EXPECT_FALSE(lock_file_exists());
    if (service) {
        // One attempt only, even when the reply is an error or comes too late.
        EXPECT_EQ(service->requests_to(LOGOUT).size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, SignOutFaults,
                         ::testing::Values(SignOutCase{"connection_refused", std::nullopt},
                                           SignOutCase{"head_late", [] {
                                                           Reply r = Reply::json(200, "{}");
                                                           // One second past the 8 s wait for the head, so the
                                                           // client gives up before this reply is sent.
                                                           r.head_delay = 9s;
                                                           return r;
                                                       }()},
                                           SignOutCase{"body_stalls", stalled_body(Reply::json(200, "{}"))},
                                           SignOutCase{"status_500", Reply::json(500, "{}")},
                                           SignOutCase{"status_401", Reply::json(401, "{}")}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace reliability
