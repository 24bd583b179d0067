#include "orvik/src/store.hpp"

#include "orvik/src/context.hpp"
#include "orvik/src/utf.hpp"
#include "tavlo/settings.hpp"

namespace orvik {

SigninEntrySpec signin_entry_spec() {
    return {std::string(tavlo::settings::SIGNIN_SERVICE), std::string(SIGNIN_ENTRY_USER)};
}

tavlo::Result<CredentialEntry, std::string> open_credential_entry(const SigninEntrySpec& spec) {
    if (spec.service.empty() || spec.user.empty()) {
        return tavlo::err(std::string("credential entry needs a service and a user"));
    }
    return CredentialEntry{spec, spec.user + "." + spec.service};
}

tavlo::Result<std::optional<SharedRecord>, std::string> load_shared_record(const SigninEntrySpec& spec) {
    auto entry = open_credential_entry(spec);
    if (!entry) return tavlo::err(std::move(entry).error());
    auto secret = read_credential_secret(*entry);
    if (!secret) return tavlo::err(std::move(secret).error());
    if (!secret.value()) return std::optional<SharedRecord>{};
    return parse_shared_record(*secret.value());
}

tavlo::Result<void, std::string> store_shared_record(const SigninEntrySpec& spec, std::string_view text) {
    auto entry = open_credential_entry(spec);
    if (!entry) return tavlo::err(std::move(entry).error());
    auto units = utf::utf16_length(text);
    if (!units) return tavlo::err(std::string("the secret is not valid UTF-8"));
    if (*units * 2 > MAX_SECRET_UTF16_BYTES) {
        return tavlo::err("the secret takes " + std::to_string(*units * 2) + " bytes, more than the store's " +
                          std::to_string(MAX_SECRET_UTF16_BYTES));
    }
    return write_credential_secret(*entry, text);
}

tavlo::Result<void, std::string> delete_shared_record(const SigninEntrySpec& spec) {
    auto entry = open_credential_entry(spec);
    if (!entry) return tavlo::err(std::move(entry).error());
    return delete_credential(*entry);
}

tavlo::Result<std::optional<SharedRecord>, std::string> load_shared_record(const SigninContext& ctx) {
    return load_shared_record(ctx.entry);
}
tavlo::Result<void, std::string> store_shared_record(const SigninContext& ctx, std::string_view text) {
    return store_shared_record(ctx.entry, text);
}
tavlo::Result<void, std::string> delete_shared_record(const SigninContext& ctx) {
    return delete_shared_record(ctx.entry);
}

}  // namespace orvik
