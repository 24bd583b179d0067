// Start-up hand-off: a shared record left by an earlier run (or another app) opens the
// panel signed in through the service's hand-off address; every failure falls back to
// the start address with one log line that names the reason.
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/signin/signin_fixture.hpp"

namespace tavlo::e2e {
namespace {

using nlohmann::json;

// Starts the shell against prepared credentials and service replies and checks which address the
// page opens. The first test spans two runs: a mint in one leaves a record, which the next start
// refreshes, replaces with the rotated token and trades for a ticket placed in the hand-off
// address. The parameterised suite then breaks that chain at one point per case and checks the log
// line, the address, the request count and the record left behind. Whatever a start should find
// has to be set up before the shell is launched.
TEST_F(SigninTest, RecordMintedInOneRunOpensTheNextRunSignedInAndIsRotated) {
    const std::string page_access = "page-access-first-run";
    const std::string minted = "rt-minted-0123456789";
    const std::string rotated = "rt-rotated-abcdefghij~";
    const std::string access = "acc-refreshed-second-run";
    // The slash, plus and equals sign must be percent-encoded in an address, so a ticket pasted in
    // raw would show up below.
    const std::string ticket = "tk-2nd/0123456789+=";

    // First run: nothing stored; the page signs in by itself and shares its session.
    svc().on("POST", "/api/sso/ticket", ticket_reply("tk-first-run-0123456789"));
    svc().on("POST", "/api/sso/client-session", client_session_reply("u-42", minted));
    Process* first = start_shell();
    ASSERT_NE(first, nullptr);
    auto head = wait_head_after(0);
    ASSERT_TRUE(head) << "no page in the first run";
    EXPECT_EQ(head->value("href", ""), PANEL_URL);
    EXPECT_EQ(invoke("tavlo_signin_mint", {{"access", page_access}}), (json{{"ok", true}, {"value", true}}));
    auto record = stored_record();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->user_id, "u-42");
    EXPECT_EQ(record->refresh_token, minted);
    EXPECT_EQ(signin_lines(*first),
              (std::vector<std::string>{"start: own sign-in (no-record)", "mint: shared record written"}));
    // The first shell is stopped before the records are cleared, so what is counted afterwards
    // belongs to the second run.
    stop(*first);

    // Second run: the record is refreshed, rotated, and turned into a ticket hand-off.
    svc().clear_records();
    svc().on("POST", "/api/auth/refresh", refresh_reply(access, rotated));
    svc().on("POST", "/api/sso/ticket", ticket_reply(ticket));
    Process* second = start_shell();
    ASSERT_NE(second, nullptr);
    head = wait_head_after(0);
    ASSERT_TRUE(head) << "no page in the second run";
    // next is itself an address with a query, so its & is written as %26; left raw, it would end
    // the next parameter and sv would be lost from it.
    EXPECT_EQ(head->value("href", ""),
              "https://app.tavlo.test/api/sso/session?ticket=tk-2nd%2F0123456789%2B%3D"
              "&next=%2Fapp%2Fadnetwork%3Fstandalone%3D1%26sv%3D1.0.0.18");
    EXPECT_EQ(head->value("panelUrl", ""), PANEL_URL) << "the page globals keep the start address";
    EXPECT_TRUE(head->value("fw", false)) << "the hand-off page can call commands";

    auto refreshes = svc().requests_to("/api/auth/refresh");
    ASSERT_EQ(refreshes.size(), 1u);
    // The refresh spends the token minted in the first run, and its reply supplies the access
    // value for the ticket request below.
    EXPECT_EQ(refreshes[0].body, R"({"refreshToken":")" + minted + R"("})");
    auto tickets = svc().requests_to("/api/sso/ticket");
    ASSERT_EQ(tickets.size(), 1u);
    EXPECT_EQ(tickets[0].header("Authorization"), "Bearer " + access);
    EXPECT_EQ(tickets[0].body, R"({"panel":"lirk-desktop"})");
    auto landings = svc().requests_to("/api/sso/session");
    ASSERT_EQ(landings.size(), 1u);
    // The service sees the decoded value again: %2F, %2B and %3D are back to /, + and =.
    EXPECT_EQ(landings[0].param("ticket"), ticket);
    EXPECT_EQ(landings[0].param("next"), "/app/adnetwork?standalone=1&sv=1.0.0.18");

    record = stored_record();
    ASSERT_TRUE(record);
    // The refresh reply is built without a user id, yet the rewritten record still has the one
    // from the first run.
    EXPECT_EQ(record->user_id, "u-42");
    EXPECT_EQ(record->refresh_token, rotated);
    EXPECT_EQ(signin_lines(*second), (std::vector<std::string>{"start: shared session \u2192 ticket hand-off"}));
    EXPECT_FALSE(lock_file_exists());
    // The page still works signed in: the state command sees the shared session.
    EXPECT_EQ(invoke("tavlo_signin_state"), (json{{"ok", true}, {"value", {{"signed_in", true}}}}));

    for (const Process* p : {first, second}) {
        const std::string err = p->stderr_text();
        // The prefix "tk-2nd" stops before the slash, so it also finds the ticket in its encoded
        // form within a logged address.
        for (const std::string& secret : {page_access, minted, rotated, access, std::string("tk-2nd"),
                                          std::string("tk-first-run")})
            EXPECT_EQ(err.find(secret), std::string::npos) << secret << " was logged";
    }
}

// What the credential store holds after a fallback.
enum class After { Nothing, Unchanged, Deleted, Rotated };

// One way for the start to fail: what is in place beforehand, what the service answers, and what
// must remain. The defaults describe a stored record that is left unchanged without a request.
struct FallbackCase {
    const char* name;
    bool record = true;
    bool fresh_lock = false;
    std::vector<std::pair<std::string, std::string>> env;
    // Left empty, no reply is registered for that path; the same goes for ticket.
    std::optional<test::Reply> refresh;
    std::optional<test::Reply> ticket;
    // The whole log line with its prefix, as wait_log looks for it.
    std::string line;
    After after = After::Unchanged;
    std::size_t exchanges = 0;  // requests that reach /api/auth/refresh and /api/sso/ticket
};

class StartFallback : public SigninTest, public ::testing::WithParamInterface<FallbackCase> {};

constexpr const char* STORED_TOKEN = "rt-stored-0123456789";
constexpr const char* ROTATED_TOKEN = "rt-rotated-0123456789";

// Seeds the state, starts the shell, waits for the expected line, then checks page, log, requests,
// lock and record in turn.
TEST_P(StartFallback, OpensStartAddressAndNamesTheReason) {
    const FallbackCase& c = GetParam();
    if (c.record) store_record("u-7", STORED_TOKEN);
    // Written just before the start, so the lock counts as fresh and held by someone else.
    if (c.fresh_lock) std::ofstream(signin_dir() / "device.lock") << "4242\n";
    if (c.refresh) svc().on("POST", "/api/auth/refresh", *c.refresh);
    if (c.ticket) svc().on("POST", "/api/sso/ticket", *c.ticket);

    Process* shell = start_shell({}, c.env);
    ASSERT_NE(shell, nullptr);
    ASSERT_TRUE(wait_log(*shell, c.line)) << shell->stderr_text();
    // Measured as soon as the line appears, before the wait for the page can add to it.
    const auto waited = std::chrono::steady_clock::now() - shell->started_at();
    auto head = wait_head_after(0);
    ASSERT_TRUE(head) << "no page";
    EXPECT_EQ(head->value("href", ""), PANEL_URL);
    EXPECT_EQ(head->value("panelUrl", ""), PANEL_URL);

    auto lines = signin_lines(*shell);
    ASSERT_FALSE(lines.empty());
    // signin_lines gives lines without the prefix, so it is put back for the comparison.
    EXPECT_EQ("[tavlo-signin] " + lines.front(), c.line);
    EXPECT_EQ(lines.size(), 1u) << "one start line, nothing else";
    EXPECT_EQ(svc().requests_to("/api/auth/refresh").size() + svc().requests_to("/api/sso/ticket").size(),
              c.exchanges);
    if (c.fresh_lock) {
        // 2900 ms leaves 100 ms of tolerance below the 3 s wait. Process start-up is included,
        // which can only lengthen the measured time.
        EXPECT_GE(waited, std::chrono::milliseconds(2900)) << "gave up before the 3 s lock wait";
        EXPECT_TRUE(lock_file_exists()) << "another holder's lock is left alone";
    } else {
        EXPECT_FALSE(lock_file_exists());
    }

    auto record = stored_record();
    switch (c.after) {
        // Both mean no record now; they differ in whether one was stored before the start.
        case After::Nothing:
        case After::Deleted: EXPECT_FALSE(record) << "record " << stored_text(); break;
        case After::Unchanged:
            ASSERT_TRUE(record);
            EXPECT_EQ(record->refresh_token, STORED_TOKEN);
            break;
        case After::Rotated:
            ASSERT_TRUE(record);
            EXPECT_EQ(record->refresh_token, ROTATED_TOKEN);
            break;
    }
    const std::string err = shell->stderr_text();
    EXPECT_EQ(err.find(STORED_TOKEN), std::string::npos);
    EXPECT_EQ(err.find(ROTATED_TOKEN), std::string::npos);
}

const test::Reply GOOD_REFRESH = refresh_reply("acc-0123", ROTATED_TOKEN);

// Fills in what all cases need; the list below then adjusts the newest entry through back(). The
// reason "off" gives the line "[tavlo-signin] start: off".
FallbackCase fallback(const char* name, const char* reason, After after, std::size_t exchanges) {
    FallbackCase c;
    c.name = name;
    c.line = std::string("[tavlo-signin] start: ") + reason;
    c.after = after;
    c.exchanges = exchanges;
    return c;
}

// The request count shows how far a start got: 0 stopped before the refresh, 1 at the refresh, 2
// at the ticket.
std::vector<FallbackCase> fallback_cases() {
    std::vector<FallbackCase> cases;
    cases.push_back(fallback("NoRecord", "own sign-in (no-record)", After::Nothing, 0));
    cases.back().record = false;
    cases.push_back(fallback("RefreshRefusedDeletesRecord", "own sign-in (refused)", After::Deleted, 1));
    cases.back().refresh = test::Reply::json(401, R"({"error":"expired"})");
    // A 200 without a new refresh token counts as offline, not refused, so the stored record is
    // kept.
    cases.push_back(fallback("RefreshWithoutRotatedTokenKeepsRecord", "own sign-in (offline)", After::Unchanged, 1));
    cases.back().refresh = test::Reply::json(200, R"({"token":"acc-0123"})");
    // A refusal at the ticket step deletes the record too, although the refresh before it
    // succeeded.
    cases.push_back(fallback("TicketRefusedDeletesRotatedRecord", "own sign-in (refused)", After::Deleted, 2));
    cases.back().refresh = GOOD_REFRESH;
    cases.back().ticket = test::Reply::json(403, "{}");
    // The ticket is 15 bytes long and is not accepted. The rotated token is kept all the same;
    // falling back to the old one would leave a token that the refresh has already replaced.
    cases.push_back(fallback("ShortTicketKeepsRotatedRecord", "own sign-in (offline)", After::Rotated, 2));
    cases.back().refresh = GOOD_REFRESH;
    cases.back().ticket = ticket_reply("only-15-bytes!!");
    cases.push_back(fallback("FreshLockElsewhereIsBusy", "own sign-in (busy)", After::Unchanged, 0));
    cases.back().fresh_lock = true;
    // A good reply is ready, so the count of 0 shows that the lock, not the service, stopped the
    // start.
    cases.back().refresh = GOOD_REFRESH;
    cases.push_back(fallback("SwitchedOff", "off", After::Unchanged, 0));
    // The blank and line break around the 0 check that the switch still reads as off.
    cases.back().env = {{"TAVLO_SHARED_SIGNIN", " 0\n"}};
    cases.back().refresh = GOOD_REFRESH;
    return cases;
}

// The case names become part of the test names, so they must be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Start, StartFallback, ::testing::ValuesIn(fallback_cases()),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavlo::e2e
