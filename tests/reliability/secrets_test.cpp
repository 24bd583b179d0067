// Every sign-in path run with recognisable token values: none of them may show in
// standard output or error, the marker, the lock file or any error text.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "orvik/src/record.hpp"
#include "orvik/src/signin_error.hpp"
#include "tavlo/settings.hpp"
#include "tests/reliability/sandbox_fixture.hpp"

namespace reliability {
namespace {

// All share one recognisable stem, so a piece of any of them is found too.
const std::string T_REFRESH = "SeCrEtStEm-refresh-0001";
const std::string T_ROTATED = "SeCrEtStEm-rotated-0002";
const std::string T_ACCESS = "SeCrEtStEm-access-0003";
const std::string T_TICKET = "SeCrEtStEm-ticket-00004";
const std::string BAD_ROTATED = "SeCrEtStEm rotated with a blank";
const std::string STEM = "SeCrEtStEm";

std::string record_of(const std::string& token) {
    return R"({"v":1,"user_id":"u-1","refresh_token":")" + token + R"(","updated_at":1})";
}

class Secrets : public SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        if (IsSkipped()) return;
        FakeService& s = start_service();
        // Looks at the lock file while the exchange holds it.
        auto peek = [this](Reply r) {
            return [this, r](const tavlo::test::RecordedRequest&) {
                std::lock_guard lock(m);
                lock_contents.push_back(read_file(signin / orvik::DEVICE_LOCK_NAME));
                return r;
            };
        };
        s.on("POST", REFRESH, peek(Reply::json(200, R"({"token":")" + T_ACCESS + R"(","refreshToken":")" +
                                                                   T_ROTATED + "\"}")));
        s.on("POST", TICKET, peek(Reply::json(200, R"({"ticket":")" + T_TICKET + "\"}")));
        s.on("POST", LOGOUT, peek(Reply::json(200, "{}")));
    }

    void expect_clean(const std::string& what, const std::string& text) {
        EXPECT_EQ(text.find(STEM), std::string::npos) << what << ": " << text;
    }
    void expect_run_clean(const std::string& what, const Outcome& r) {
        expect_clean(what + " stdout", r.out);
        expect_clean(what + " stderr", r.err);
        expect_clean(what + " marker", read_file(signin / orvik::SIGNED_OUT_MARKER_NAME));
    }

    std::mutex m;
    std::vector<std::string> lock_contents;
};

TEST_F(Secrets, NoSigninPathShowsAToken) {
    const std::string url(tavlo::settings::PANEL_START_URL);
    const std::string address = (work.path() / "address").string();

    // Start-up: the hand-off, then each way it falls back.
    store(record_of(T_REFRESH));
    expect_run_clean("start, hand-off", worker({"start", url, address}, "handoff"));
    EXPECT_NE(read_file(address).find(T_TICKET), std::string::npos) << "the ticket goes only into the address";

    service->on("POST", TICKET, Reply::json(403, R"({"error":")" + T_ACCESS + "\"}"));
    store(record_of(T_REFRESH));
    expect_run_clean("start, ticket refused", worker({"start", url, address}, "refused"));

    service->on("POST", REFRESH, Reply::json(500, R"({"echo":")" + T_REFRESH + "\"}"));
    store(record_of(T_REFRESH));
    expect_run_clean("start, service failing", worker({"start", url, address}, "offline"));

    service->on("POST", REFRESH,
                Reply::json(200, R"({"token":")" + T_ACCESS + R"(","refreshToken":")" + BAD_ROTATED + "\"}"));
    expect_run_clean("start, unusable rotated token", worker({"start", url, address}, "no-vault"));

    service->on("POST", REFRESH, Reply::json(200, R"({"token":")" + T_ACCESS + R"(","refreshToken":1})"));
    expect_run_clean("start, bad reply", worker({"start", url, address}, "bad-reply"));

    // The command-line modes, with a record and without.
    expect_run_clean("state", worker({"state"}, "state"));
    expect_run_clean("sign-out", worker({"signout"}, "signout"));
    expect_run_clean("sign-out again", worker({"signout"}, "signout2"));
    expect_run_clean("state, signed out", worker({"state"}, "state2"));
    auto held = orvik::acquire_device_lock(signin, 0ms);
    ASSERT_TRUE(held.ok());
    store(record_of(T_REFRESH));
    expect_run_clean("sign-out, busy", worker({"signout"}, "busy"));

    ASSERT_FALSE(lock_contents.empty());
    for (const std::string& c : lock_contents) expect_clean("lock file", c);
    EXPECT_GE(service->requests_to(LOGOUT).size(), 1u);
}

TEST_F(Secrets, ErrorTextsCarryNoToken) {
    // A record too long for the store is refused with a text of its own.
    const std::string huge = STEM + std::string(1300, 'x');
    auto refused = orvik::store_shared_record(entry, record_of(huge));
    ASSERT_FALSE(refused.ok());
    expect_clean("store error", refused.error());
    // Every word a sign-in failure can show.
    for (auto e : {orvik::SigninError::busy(), orvik::SigninError::refused(), orvik::SigninError::no_vault(),
                   orvik::SigninError::word("unavailable"), orvik::SigninError::word("bad-reply"),
                   orvik::SigninError::word("bad-token"), orvik::SigninError::word("bad-ticket")})
        expect_clean("word", orvik::signin_error_word(e));
}

}  // namespace
}  // namespace reliability
