// Runs against a real Secret Service (see with_keyring.sh).
#include "orvik/src/store.hpp"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "orvik/src/record.hpp"
#include "tavlo/settings.hpp"

namespace {

// What another program on the machine sees under the shared attributes.
std::optional<std::string> secret_tool_lookup(const orvik::SigninEntrySpec& spec) {
    std::string cmd = "secret-tool lookup service '" + spec.service + "' username '" + spec.user + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return std::nullopt;
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    if (rc != 0) return std::nullopt;
    return out;
}

// Another app storing the credential with just the two shared attributes.
void secret_tool_store(const orvik::SigninEntrySpec& spec, const std::string& secret) {
    std::string cmd = "secret-tool store --label=other service '" + spec.service + "' username '" + spec.user + "'";
    FILE* p = popen(cmd.c_str(), "w");
    ASSERT_TRUE(p);
    fwrite(secret.data(), 1, secret.size(), p);
    ASSERT_EQ(pclose(p), 0);
}

class Store : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(orvik::delete_shared_record(spec).ok()); }
    void TearDown() override { (void)orvik::delete_shared_record(spec); }
    orvik::SigninEntrySpec spec = orvik::signin_entry_spec();
};

TEST_F(Store, EntryIdentity) {
    EXPECT_EQ(spec.service, tavlo::settings::SIGNIN_SERVICE);
    EXPECT_EQ(spec.user, "shared");
    auto entry = orvik::open_credential_entry(spec);
    ASSERT_TRUE(entry.ok());
    EXPECT_EQ(entry->target, "shared." + std::string(tavlo::settings::SIGNIN_SERVICE));
    EXPECT_FALSE(orvik::open_credential_entry({"", "shared"}).ok());
}

TEST_F(Store, NoCredentialIsNoRecordAndDeletesFine) {
    auto loaded = orvik::load_shared_record(spec);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_FALSE(loaded->has_value());
    EXPECT_TRUE(orvik::delete_shared_record(spec).ok());
    EXPECT_TRUE(orvik::delete_shared_record(spec).ok());
}

TEST_F(Store, RoundTripReplaceAndDelete) {
    auto record = orvik::make_shared_record("user-1", "tok/en+value=0123~");
    ASSERT_TRUE(record);
    auto text = orvik::shared_record_to_json(*record);
    ASSERT_TRUE(orvik::store_shared_record(spec, text).ok());
    EXPECT_EQ(secret_tool_lookup(spec), text);

    auto loaded = orvik::load_shared_record(spec);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(loaded->value(), *record);

    auto second = orvik::make_shared_record("user-2", "another-refresh-token");
    ASSERT_TRUE(orvik::store_shared_record(spec, orvik::shared_record_to_json(*second)).ok());
    EXPECT_EQ(orvik::load_shared_record(spec)->value(), *second);

    ASSERT_TRUE(orvik::delete_shared_record(spec).ok());
    EXPECT_FALSE(orvik::load_shared_record(spec)->has_value());
    EXPECT_EQ(secret_tool_lookup(spec), std::nullopt);
}

TEST_F(Store, ReadsWhatAnotherAppStored) {
    secret_tool_store(spec, "[1,\"u9\",\"0123456789abcdef\",77]");
    auto loaded = orvik::load_shared_record(spec);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    ASSERT_TRUE(loaded->has_value());
    EXPECT_EQ(loaded->value(), (orvik::SharedRecord{1, "u9", "0123456789abcdef", 77}));

    // Bytes that are not text are a store failure, not a missing record.
    secret_tool_store(spec, "[1,\"u9\",\"0123456789abcdef\xff\"]");
    auto broken = orvik::load_shared_record(spec);
    ASSERT_FALSE(broken.ok());
    EXPECT_FALSE(broken.error().empty());
}

TEST_F(Store, InvalidTextIsNoRecordAndStaysStored) {
    ASSERT_TRUE(orvik::store_shared_record(spec, "not a record").ok());
    auto loaded = orvik::load_shared_record(spec);
    ASSERT_TRUE(loaded.ok());
    EXPECT_FALSE(loaded->has_value());
    EXPECT_EQ(secret_tool_lookup(spec), "not a record");
}

std::string repeat(const std::string& unit, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += unit;
    return s;
}

TEST_F(Store, SizeLimitCountsUtf16Units) {
    // 66 fixed characters with a 13-digit stamp + 64 + 1150 = 1280.
    orvik::SharedRecord longest{1, std::string(64, 'u'), std::string(1150, 't'), 1700000000000};
    auto fits = orvik::shared_record_to_json(longest);
    ASSERT_EQ(fits.size(), 1280u);
    longest.refresh_token += 't';
    auto too_long = orvik::shared_record_to_json(longest);

    struct Case {
        std::string text;
        bool stored;
    };
    for (const Case& c : {
             Case{fits, true},
             Case{too_long, false},
             Case{repeat("\xC3\xA9", 1280), true},       // 2560 UTF-8 bytes, 1280 units
             Case{repeat("\xC3\xA9", 1281), false},
             Case{repeat("\xF0\x9F\x99\x82", 640), true},  // two units each
             Case{repeat("\xF0\x9F\x99\x82", 641), false},
             Case{"\xFF", false},
         }) {
        ASSERT_TRUE(orvik::store_shared_record(spec, "earlier").ok());
        auto r = orvik::store_shared_record(spec, c.text);
        EXPECT_EQ(r.ok(), c.stored) << c.text.size();
        // A refused text leaves the earlier credential as it was.
        EXPECT_EQ(secret_tool_lookup(spec), c.stored ? c.text : "earlier");
    }
}

}  // namespace
