// The shared record as it lies in the Windows Credential Manager, read back with the
// Credential Manager's own calls: these properties are what the maker's other apps read.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <wincred.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "orvik/src/context.hpp"
#include "orvik/src/lock.hpp"
#include "orvik/src/record.hpp"
#include "orvik/src/store.hpp"
#include "tavlo/settings.hpp"

namespace {

// CredReadW hands out memory that must go back through CredFree, not delete. unique_ptr does not
// call this for a null pointer.
struct CredFreeDeleter {
    void operator()(PCREDENTIALW c) const { CredFree(c); }
};
using Credential = std::unique_ptr<CREDENTIALW, CredFreeDeleter>;

// The service name is widened character by character, which is right for ASCII only. The direct
// calls below use this name while the orvik calls use their own entry spec, so a difference
// between the two shows up as a credential not found.
const std::wstring TARGET = L"shared." + std::wstring(tavlo::settings::SIGNIN_SERVICE.begin(),
                                                      tavlo::settings::SIGNIN_SERVICE.end());

// Returns null on any failure. The error is written only then, and GetLastError is read at once,
// before another call can change it.
Credential read_credential(DWORD* error = nullptr) {
    PCREDENTIALW raw = nullptr;
    if (!CredReadW(TARGET.c_str(), CRED_TYPE_GENERIC, 0, &raw)) {
        if (error) *error = GetLastError();
        return nullptr;
    }
    return Credential(raw);
}

// ASCII text as UTF-16LE bytes, low byte first, no terminating zero.
std::vector<BYTE> utf16le(const std::string& ascii) {
    std::vector<BYTE> out;
    for (char c : ascii) {
        // For example "[1" becomes 5B 00 31 00.
        out.push_back(static_cast<BYTE>(c));
        out.push_back(0);
    }
    return out;
}

// Another program writing the credential with a secret of its own making.
void write_raw(std::vector<BYTE> blob) {
    // CREDENTIALW holds pointers to non-const text, so the names need writable copies that live
    // until CredWriteW returns.
    std::wstring target = TARGET, user = L"shared";
    CREDENTIALW cred{};
    cred.Type = CRED_TYPE_GENERIC;
    cred.TargetName = target.data();
    cred.UserName = user.data();
    cred.Persist = CRED_PERSIST_ENTERPRISE;
    cred.CredentialBlobSize = static_cast<DWORD>(blob.size());
    // What data() returns for an empty vector is unspecified, so an empty secret is passed as null
    // with size 0.
    cred.CredentialBlob = blob.empty() ? nullptr : blob.data();
    ASSERT_TRUE(CredWriteW(&cred, 0)) << GetLastError();
}

class Credentials : public ::testing::Test {
protected:
    // Clears what an interrupted run may have left. The result is ignored, as there is usually
    // nothing to delete. Whatever the current user has stored under this target is gone after a
    // run.
    void SetUp() override { CredDeleteW(TARGET.c_str(), CRED_TYPE_GENERIC, 0); }
    void TearDown() override { CredDeleteW(TARGET.c_str(), CRED_TYPE_GENERIC, 0); }
    orvik::SigninContext ctx{orvik::signin_entry_spec(), {}, orvik::DEVICE_LOCK_WAIT, nullptr};
};

TEST_F(Credentials, StoredRecordHasTheSharedProperties) {
    // The longest record that fits: 1280 characters, 2560 bytes.
    orvik::SharedRecord record{1, std::string(64, 'u'), std::string(1150, 't'), 1700000000000};
    const std::string text = orvik::shared_record_to_json(record);
    // The two filler strings take 64 + 1150 = 1214 characters; the numbers and the JSON around
    // them take the other 66. If the format changes, this stops the test before the limit checks
    // below lose their meaning.
    ASSERT_EQ(text.size(), 1280u);
    auto stored = orvik::store_shared_record(ctx, text);
    ASSERT_TRUE(stored.ok()) << stored.error();

    Credential cred = read_credential();
    ASSERT_TRUE(cred);
    EXPECT_EQ(cred->Type, static_cast<DWORD>(CRED_TYPE_GENERIC));
    EXPECT_EQ(std::wstring(cred->TargetName), TARGET);
    ASSERT_TRUE(cred->UserName);
    EXPECT_EQ(std::wstring(cred->UserName), L"shared");
    EXPECT_EQ(cred->Persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
    // No alias may come back as null or as an empty string; both count.
    EXPECT_TRUE(!cred->TargetAlias || !*cred->TargetAlias);
    EXPECT_EQ(cred->AttributeCount, 0u);
    EXPECT_EQ(cred->Flags, 0u);
    ASSERT_EQ(cred->CredentialBlobSize, 2560u);
    EXPECT_EQ(std::vector<BYTE>(cred->CredentialBlob, cred->CredentialBlob + cred->CredentialBlobSize), utf16le(text));

    auto loaded = orvik::load_shared_record(ctx);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    // Two layers are opened here: ok() tells that the store could be read, and the optional inside
    // tells whether there was a record.
    EXPECT_EQ(loaded->value(), record);

    // One character more does not fit; the stored credential stays as it was.
    record.refresh_token += 't';
    EXPECT_FALSE(orvik::store_shared_record(ctx, orvik::shared_record_to_json(record)).ok());
    cred = read_credential();
    ASSERT_TRUE(cred);
    EXPECT_EQ(std::vector<BYTE>(cred->CredentialBlob, cred->CredentialBlob + cred->CredentialBlobSize), utf16le(text));
}

TEST_F(Credentials, FoundByTargetNameAloneAndReplacedWhole) {
    // Another app wrote it with a user name, persistence and comment of its own.
    const std::string text = "[1,\"u9\",\"0123456789abcdef\",77]";
    std::vector<BYTE> blob = utf16le(text);
    std::wstring target = TARGET, user = L"another", comment = L"written elsewhere";
    CREDENTIALW other{};
    other.Type = CRED_TYPE_GENERIC;
    other.TargetName = target.data();
    other.UserName = user.data();
    other.Comment = comment.data();
    other.Persist = CRED_PERSIST_LOCAL_MACHINE;
    other.CredentialBlobSize = static_cast<DWORD>(blob.size());
    other.CredentialBlob = blob.data();
    ASSERT_TRUE(CredWriteW(&other, 0));

    auto loaded = orvik::load_shared_record(ctx);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(loaded->value(), (orvik::SharedRecord{1, "u9", "0123456789abcdef", 77}));

    // The text is stored without being a complete record. CredWriteW replaces a credential with
    // the same target and type, so the other app's user name, persistence and comment must all be
    // gone.
    ASSERT_TRUE(orvik::store_shared_record(ctx, "{\"v\":1}").ok());
    Credential cred = read_credential();
    ASSERT_TRUE(cred);
    EXPECT_EQ(std::wstring(cred->UserName), L"shared");
    EXPECT_EQ(cred->Persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
    // Only the presence of a different comment is fixed here, not its wording.
    ASSERT_TRUE(cred->Comment);
    EXPECT_NE(std::wstring(cred->Comment), L"written elsewhere");

    ASSERT_TRUE(orvik::delete_shared_record(ctx).ok());
    DWORD error = 0;
    EXPECT_FALSE(read_credential(&error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_FOUND));
    // Deleting when nothing is stored counts as success, and loading then gives an empty optional,
    // not an error.
    EXPECT_TRUE(orvik::delete_shared_record(ctx).ok());
    auto none = orvik::load_shared_record(ctx);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
}

TEST_F(Credentials, SecretsThatAreNotUtf16TextAreStoreErrors) {
    struct Case {
        const char* name;
        std::vector<BYTE> blob;
        bool store_error;  // else: no record
    };
    // The text has 27 characters, so 54 bytes; one more makes 55, which cannot be divided into
    // 16-bit units.
    std::vector<BYTE> odd = utf16le("[1,\"u9\",\"0123456789abcdef\"]");
    odd.push_back('x');
    std::vector<BYTE> lone_surrogate = utf16le("[1,\"u9\",\"0123456789abcde");
    lone_surrogate.insert(lone_surrogate.end(), {0x00, 0xD8});  // a high surrogate with nothing after it
    // The closing quote and bracket follow, so the surrogate is the only thing wrong with the
    // text.
    for (const char c : std::string("\"]")) lone_surrogate.insert(lone_surrogate.end(), {static_cast<BYTE>(c), 0});
    // Eight plain bytes pair up into four valid units, "[1" being read as 0x315B, so that secret
    // decodes but holds no record. An empty secret also means no record.
    for (const Case& c : {
             Case{"odd_length", odd, true},
             Case{"one_byte", {'x'}, true},
             Case{"lone_surrogate", lone_surrogate, true},
             Case{"utf8_bytes_as_they_are", {'[', '1', ',', '"', 'u', '9', '"', ']'}, false},  // even: text, not a record
             Case{"empty", {}, false},
         }) {
        write_raw(c.blob);
        auto loaded = orvik::load_shared_record(ctx);
        // A store error and a missing record must stay distinct: the first has a text, the second
        // is a successful load without a value.
        EXPECT_EQ(!loaded.ok(), c.store_error) << c.name;
        if (loaded.ok()) EXPECT_FALSE(loaded->has_value()) << c.name;
        else EXPECT_FALSE(loaded.error().empty()) << c.name;
        // A secret that is not read is left in place.
        EXPECT_TRUE(read_credential()) << c.name;
    }
}

}  // namespace
