#pragma once
// The shared record in the operating system's credential store: one credential that
// every app of the maker reads, replaces and deletes, so its identity and the form of
// its secret are an interface between programs.
//
// Windows (wincred_windows.cpp): a CRED_TYPE_GENERIC credential with the target name
// user + "." + service ("shared.<SIGNIN_SERVICE>"), user name "shared",
// CRED_PERSIST_ENTERPRISE, no alias, no attributes, flags 0; the secret is the record's
// JSON text in UTF-16LE without a terminating zero, at most 2560 bytes.
//
// Linux (secret_service.cpp): one item in the Secret Service's default collection,
// found by the attributes
//     "service"  = the entry's service (SIGNIN_SERVICE)
//     "username" = the entry's user ("shared")
// of the schema SECRET_SCHEMA_NAME (the schema name is written as the item's
// "xdg:schema" attribute but not required when looking up, so an item another app
// stored with just these two attributes is found too). Label SECRET_ITEM_LABEL; the
// secret is the record's JSON text in UTF-8, content type "text/plain". A write leaves
// exactly one matching item: it replaces the secret of a matching item (another app's
// keeps its attributes and label), deletes any further match, and creates one only when
// none matches; a delete removes every match. A match that stays locked (its unlock
// refused or unanswered) fails the read: it is not a missing credential.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "orvik/src/record.hpp"

namespace orvik {

struct SigninContext;

inline constexpr std::string_view SIGNIN_ENTRY_USER = "shared";
// CRED_MAX_CREDENTIAL_BLOB_SIZE: the secret in UTF-16, i.e. at most 1280 UTF-16 units.
// Held to on every platform so that a record stored anywhere can be stored everywhere.
inline constexpr std::size_t MAX_SECRET_UTF16_BYTES = 2560;
inline constexpr std::string_view SECRET_SCHEMA_NAME = "org.tavlo.SharedSignin";
inline constexpr std::string_view SECRET_ATTR_SERVICE = "service";
inline constexpr std::string_view SECRET_ATTR_USER = "username";
inline constexpr std::string_view SECRET_ITEM_LABEL = "Tavlo shared sign-in";

struct SigninEntrySpec {
    std::string service;
    std::string user;
    friend bool operator==(const SigninEntrySpec&, const SigninEntrySpec&) = default;
};

// {SIGNIN_SERVICE, "shared"}.
SigninEntrySpec signin_entry_spec();

// An opened credential entry: its identity and the target name the store knows it by.
struct CredentialEntry {
    SigninEntrySpec spec;
    std::string target;  // user + "." + service
};

tavlo::Result<CredentialEntry, std::string> open_credential_entry(const SigninEntrySpec& spec);

// The backend's raw operations. A missing credential is told apart from a failure:
// read gives nothing, delete succeeds. Errors are the store's own texts.
tavlo::Result<std::optional<std::string>, std::string> read_credential_secret(const CredentialEntry& entry);
tavlo::Result<void, std::string> write_credential_secret(const CredentialEntry& entry, std::string_view text);
tavlo::Result<void, std::string> delete_credential(const CredentialEntry& entry);

// A store error (its text), no record (none stored, or a text that is not a valid
// record: it stays in the store untouched), or the record.
tavlo::Result<std::optional<SharedRecord>, std::string> load_shared_record(const SigninEntrySpec& spec);
tavlo::Result<std::optional<SharedRecord>, std::string> load_shared_record(const SigninContext& ctx);

// Replaces the secret with `text`. A text longer than MAX_SECRET_UTF16_BYTES in UTF-16
// (or not valid UTF-8) fails before anything is written; the earlier credential stays.
tavlo::Result<void, std::string> store_shared_record(const SigninEntrySpec& spec, std::string_view text);
tavlo::Result<void, std::string> store_shared_record(const SigninContext& ctx, std::string_view text);

// Deletes the credential; success also when there was none.
tavlo::Result<void, std::string> delete_shared_record(const SigninEntrySpec& spec);
tavlo::Result<void, std::string> delete_shared_record(const SigninContext& ctx);

}  // namespace orvik
