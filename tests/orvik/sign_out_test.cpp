// Runs against a real Secret Service (see with_keyring.sh) and a local fake service.
#include "orvik/src/signout.hpp"

#include <gtest/gtest.h>

#include "orvik/src/clock.hpp"
#include "orvik/src/lock.hpp"
#include "orvik/src/marker.hpp"
#include "orvik/src/net/http.hpp"
#include "orvik/src/record.hpp"
#include "tests/support/fake_service.hpp"

using namespace std::chrono_literals;

namespace {

constexpr const char* LOGOUT = "/api/auth/logout";
// Holds '/', '+' and '=', which must reach the request body unescaped: the body check below
// splices this text in as it stands.
const std::string TOKEN = "refresh/token+0123456789=";

class SignOut : public ::testing::Test {
protected:
    // The credential lives outside the process, so a leftover from an earlier run is deleted
    // before each test as well as after it. The client starts out null in ctx and is made here,
    // pointed at the fake service's address and given the test CA.
    void SetUp() override {
        ASSERT_TRUE(orvik::delete_shared_record(ctx.entry).ok());
        service.on("POST", LOGOUT, tavlo::test::Reply::json(200, "{}"));
        orvik::net::ClientOptions options = orvik::net::signin_client_options();
        options.base_url = service.base_url();
        options.ca_file = pki.ca_cert.string();
        ctx.client = orvik::net::make_http_client(options);
        ASSERT_TRUE(ctx.client);
    }
    void TearDown() override { (void)orvik::delete_shared_record(ctx.entry); }

    void store(const std::string& text) { ASSERT_TRUE(orvik::store_shared_record(ctx, text).ok()); }
    // Reads the raw secret rather than a record, so text that is not a valid record still counts
    // as stored. A failed read counts as stored too, so an EXPECT_FALSE on this cannot pass
    // because of an error.
    bool stored_anything() {
        auto entry = orvik::open_credential_entry(ctx.entry);
        auto raw = orvik::read_credential_secret(*entry);
        return !raw.ok() || raw->has_value();
    }

    // The order of these members matters: pki is written below tmp, service takes pki, and ctx
    // takes its folder from tmp.
    tavlo::test::TempDir tmp{"orvik-signout"};
    tavlo::test::TestPki pki = tavlo::test::make_test_pki(tmp.path() / "pki");
    tavlo::test::FakeService service{pki};
    orvik::SigninContext ctx{orvik::signin_entry_spec(), tmp.path() / "signin", 200ms, nullptr};
};

TEST_F(SignOut, NoRecordMakesNoRequestAndRaisesTheMarker) {
    auto before = orvik::now_ms();
    auto r = orvik::sign_out_everywhere(ctx);
    ASSERT_TRUE(r.ok());
    // False means that no usable record was found; the sign-out itself still succeeded.
    EXPECT_FALSE(*r);
    EXPECT_TRUE(service.requests().empty());
    EXPECT_GE(orvik::read_signed_out_at(ctx.directory), before);
    EXPECT_FALSE(std::filesystem::exists(ctx.directory / "device.lock"));
}

TEST_F(SignOut, RecordIsLoggedOutDeletedAndMarked) {
    auto record = orvik::make_shared_record("u1", TOKEN);
    store(orvik::shared_record_to_json(*record));
    auto r = orvik::sign_out_everywhere(ctx);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(*r);
    auto calls = service.requests_to(LOGOUT);
    ASSERT_EQ(calls.size(), 1u);
    // Comparing the whole text pins the order of the members and the lack of spaces.
    EXPECT_EQ(calls[0].body, "{\"everywhere\":true,\"refreshToken\":\"" + TOKEN + "\"}");
    EXPECT_FALSE(stored_anything());
    EXPECT_GT(orvik::read_signed_out_at(ctx.directory), 0);

    // A second sign-out right after still moves the marker on.
    auto first = orvik::read_signed_out_at(ctx.directory);
    // No record is left by now, so the marker moves without one. The strict comparison must hold
    // even if both calls fall in the same millisecond, when clock readings alone could be equal.
    ASSERT_TRUE(orvik::sign_out_everywhere(ctx).ok());
    EXPECT_GT(orvik::read_signed_out_at(ctx.directory), first);
}

TEST_F(SignOut, RefusedOrUnreachableServiceIsIgnored) {
    service.on("POST", LOGOUT, tavlo::test::Reply::json(403, "{}"));
    store(orvik::shared_record_to_json(*orvik::make_shared_record("u1", TOKEN)));
    auto r = orvik::sign_out_everywhere(ctx);
    ASSERT_TRUE(r.ok());
    // True tells that a record was there, not that the service accepted the logout.
    EXPECT_TRUE(*r);
    EXPECT_FALSE(stored_anything());

    // The build's own client: the test service name does not resolve here.
    ctx.client = orvik::net::signin_http_client();
    store(orvik::shared_record_to_json(*orvik::make_shared_record("u1", TOKEN)));
    auto marker = orvik::read_signed_out_at(ctx.directory);
    r = orvik::sign_out_everywhere(ctx);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(*r);
    EXPECT_FALSE(stored_anything());
    EXPECT_GT(orvik::read_signed_out_at(ctx.directory), marker);
}

TEST_F(SignOut, InvalidStoredTextIsDeletedWithoutARequest) {
    // Valid JSON with a token in it, yet not a record: the token must not be sent, and the result
    // is false as for an empty store.
    store("{\"v\":2,\"user_id\":\"u1\",\"refresh_token\":\"" + TOKEN + "\"}");
    auto r = orvik::sign_out_everywhere(ctx);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(*r);
    EXPECT_TRUE(service.requests().empty());
    EXPECT_FALSE(stored_anything());
    EXPECT_GT(orvik::read_signed_out_at(ctx.directory), 0);
}

TEST_F(SignOut, HeldLockIsBusyAndChangesNothing) {
    store(orvik::shared_record_to_json(*orvik::make_shared_record("u1", TOKEN)));
    // The lock is held until the test ends, which is why device.lock still exists at the last
    // check.
    auto held = orvik::acquire_device_lock(ctx.directory, 0ms);
    ASSERT_TRUE(held.ok());
    auto r = orvik::sign_out_everywhere(ctx);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), orvik::SigninError::busy());
    EXPECT_TRUE(service.requests().empty());
    EXPECT_TRUE(stored_anything());
    EXPECT_EQ(orvik::read_signed_out_at(ctx.directory), 0);
    EXPECT_TRUE(std::filesystem::exists(ctx.directory / "device.lock"));
}

}  // namespace
