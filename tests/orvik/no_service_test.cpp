// Runs with DBUS_SESSION_BUS_ADDRESS pointing at nothing: every store call fails with
// a text, the sign-out reports no-vault and raises no marker.
#include <gtest/gtest.h>

#include "orvik/src/context.hpp"
#include "orvik/src/marker.hpp"
#include "orvik/src/signout.hpp"
#include "orvik/src/store.hpp"
#include "tests/orvik/test_util.hpp"

namespace {

TEST(NoSecretService, EveryCallFailsWithAText) {
    auto spec = orvik::signin_entry_spec();
    auto loaded = orvik::load_shared_record(spec);
    // An unreachable service must come back as an error, not as a successful load that found no
    // record. The assertion stops the test before error() is asked of a success.
    ASSERT_FALSE(loaded.ok());
    EXPECT_FALSE(loaded.error().empty());
    auto stored = orvik::store_shared_record(spec, "[1,\"u\",\"0123456789abcdef\"]");
    ASSERT_FALSE(stored.ok());
    EXPECT_FALSE(stored.error().empty());
    EXPECT_FALSE(orvik::delete_shared_record(spec).ok());
}

TEST(NoSecretService, SignOutIsNoVaultAndLeavesTheMarker) {
    orvik_test::TempDir tmp;
    orvik::SigninContext ctx{orvik::signin_entry_spec(), tmp / "signin", std::chrono::milliseconds(0), nullptr};
    auto r = orvik::sign_out_everywhere(ctx);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(orvik::signin_error_word(r.error()), "no-vault");
    // An absent marker reads as 0, so a failed sign-out has recorded nothing that a later reader
    // could take for a completed one. No lock file is left in the folder either.
    EXPECT_EQ(orvik::read_signed_out_at(ctx.directory), 0);
    EXPECT_FALSE(std::filesystem::exists(ctx.directory / "device.lock"));
}

}  // namespace
