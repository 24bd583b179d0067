// Runs against a real Secret Service (see with_keyring.sh), or on Windows against the
// Credential Manager.
#include "orvik/src/store.hpp"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <wincred.h>
#endif

#include "orvik/src/record.hpp"
#include "orvik/src/utf.hpp"
#include "tavlo/settings.hpp"

namespace {

#ifdef _WIN32
std::wstring target_of(const orvik::SigninEntrySpec& spec) {
    auto target = orvik::utf::to_utf16(spec.user + "." + spec.service);
    return std::wstring(target->begin(), target->end());
}

// What another program on the machine sees: the generic credential read with CredReadW.
std::optional<std::string> lookup_as_another_program(const orvik::SigninEntrySpec& spec) {
    PCREDENTIALW cred = nullptr;
    if (!CredReadW(target_of(spec).c_str(), CRED_TYPE_GENERIC, 0, &cred)) return std::nullopt;
    std::u16string units(cred->CredentialBlobSize / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(cred->CredentialBlob[2 * i] | (cred->CredentialBlob[2 * i + 1] << 8));
    CredFree(cred);
    return orvik::utf::to_utf8(units);
}

// Another app storing the credential: same target name and type, its own other properties.
void store_as_another_program(const orvik::SigninEntrySpec& spec, const std::string& secret) {
    auto units = orvik::utf::to_utf16(secret);
    ASSERT_TRUE(units);
    std::vector<BYTE> blob;
    for (char16_t u : *units) {
        blob.push_back(static_cast<BYTE>(u & 0xff));
        blob.push_back(static_cast<BYTE>(u >> 8));
    }
    std::wstring target = target_of(spec), user = L"another", comment = L"another app";
    CREDENTIALW cred{};
    cred.Type = CRED_TYPE_GENERIC;
    cred.TargetName = target.data();
    cred.Comment = comment.data();
    cred.CredentialBlobSize = static_cast<DWORD>(blob.size());
    cred.CredentialBlob = blob.data();
    cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
    cred.UserName = user.data();
    ASSERT_TRUE(CredWriteW(&cred, 0)) << GetLastError();
}
#else
// What another program on the machine sees under the shared attributes.
std::optional<std::string> lookup_as_another_program(const orvik::SigninEntrySpec& spec) {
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

// Another app storing the credential with just the two shared attributes (`extra`: one
// more attribute of its own, which makes it an item apart).
void store_as_another_program(const orvik::SigninEntrySpec& spec, const std::string& secret,
                              const std::string& extra = "") {
    std::string cmd = "secret-tool store --label=other service '" + spec.service + "' username '" + spec.user + "'";
    if (!extra.empty()) cmd += " app '" + extra + "'";
    FILE* p = popen(cmd.c_str(), "w");
    ASSERT_TRUE(p);
    fwrite(secret.data(), 1, secret.size(), p);
    ASSERT_EQ(pclose(p), 0);
}

// How many items a lookup by the shared attributes can find.
int matching_items(const orvik::SigninEntrySpec& spec) {
    std::string cmd = "secret-tool search --all service '" + spec.service + "' username '" + spec.user + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    int items = 0;
    char line[4096];
    while (fgets(line, sizeof line, p)) items += std::string_view(line).starts_with("[/");
    pclose(p);
    return items;
}
#endif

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
    EXPECT_EQ(lookup_as_another_program(spec), text);

    auto loaded = orvik::load_shared_record(spec);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(loaded->value(), *record);

    auto second = orvik::make_shared_record("user-2", "another-refresh-token");
    ASSERT_TRUE(orvik::store_shared_record(spec, orvik::shared_record_to_json(*second)).ok());
    EXPECT_EQ(orvik::load_shared_record(spec)->value(), *second);

    ASSERT_TRUE(orvik::delete_shared_record(spec).ok());
    EXPECT_FALSE(orvik::load_shared_record(spec)->has_value());
    EXPECT_EQ(lookup_as_another_program(spec), std::nullopt);
}

TEST_F(Store, ReadsWhatAnotherAppStored) {
    store_as_another_program(spec, "[1,\"u9\",\"0123456789abcdef\",77]");
    auto loaded = orvik::load_shared_record(spec);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    ASSERT_TRUE(loaded->has_value());
    EXPECT_EQ(loaded->value(), (orvik::SharedRecord{1, "u9", "0123456789abcdef", 77}));

#ifndef _WIN32  // on Windows: odd lengths and lone surrogates, tests/windows/wincred_test.cpp
    // Bytes that are not text are a store failure, not a missing record.
    store_as_another_program(spec, "[1,\"u9\",\"0123456789abcdef\xff\"]");
    auto broken = orvik::load_shared_record(spec);
    ASSERT_FALSE(broken.ok());
    EXPECT_FALSE(broken.error().empty());
#endif
}

// Another app stored the record before us (and an older run of ours may have added an
// item of its own beside it): a write leaves the one item a lookup finds, with the new
// text, and a delete leaves none.
TEST_F(Store, WriteReplacesWhatAnotherAppStoredAndDeleteRemovesEveryMatch) {
    const auto older = orvik::make_shared_record("u-old", "old-refresh-token-0123");
    const auto newer = orvik::make_shared_record("u-new", "new-refresh-token-0123");
    store_as_another_program(spec, orvik::shared_record_to_json(*older));
    ASSERT_TRUE(orvik::store_shared_record(spec, orvik::shared_record_to_json(*newer)).ok());
    EXPECT_EQ(lookup_as_another_program(spec), orvik::shared_record_to_json(*newer));
    EXPECT_EQ(orvik::load_shared_record(spec)->value(), *newer);
#ifndef _WIN32
    EXPECT_EQ(matching_items(spec), 1);

    store_as_another_program(spec, orvik::shared_record_to_json(*older), "second");
    ASSERT_EQ(matching_items(spec), 2);
    ASSERT_TRUE(orvik::store_shared_record(spec, orvik::shared_record_to_json(*newer)).ok());
    EXPECT_EQ(matching_items(spec), 1);
    EXPECT_EQ(orvik::load_shared_record(spec)->value(), *newer);

    store_as_another_program(spec, "third", "third");
    ASSERT_EQ(matching_items(spec), 2);
#endif
    ASSERT_TRUE(orvik::delete_shared_record(spec).ok());
#ifndef _WIN32
    EXPECT_EQ(matching_items(spec), 0);
#endif
    EXPECT_FALSE(orvik::load_shared_record(spec)->has_value());
}

TEST_F(Store, InvalidTextIsNoRecordAndStaysStored) {
    ASSERT_TRUE(orvik::store_shared_record(spec, "not a record").ok());
    auto loaded = orvik::load_shared_record(spec);
    ASSERT_TRUE(loaded.ok());
    EXPECT_FALSE(loaded->has_value());
    EXPECT_EQ(lookup_as_another_program(spec), "not a record");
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
        EXPECT_EQ(lookup_as_another_program(spec), c.stored ? c.text : "earlier");
    }
}

}  // namespace
