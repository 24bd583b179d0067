// The credential store on Windows: one generic credential in the Credential Manager.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <wincred.h>

#include <memory>
#include <vector>

#include "orvik/src/store.hpp"
#include "orvik/src/utf.hpp"

namespace orvik {
namespace {

// Nobody reads it; it tells a person looking at the credential what wrote it.
constexpr wchar_t CREDENTIAL_COMMENT[] = L"orvik shared sign-in credential store 0.1.0";

struct CredFreeDeleter {
    void operator()(PCREDENTIALW c) const { CredFree(c); }
};

std::string system_text(DWORD code) {
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (n && buffer) {
        std::u16string_view wide(reinterpret_cast<const char16_t*>(buffer), n);
        text = utf::to_utf8(wide).value_or("");
    }
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (text.empty()) text = "Windows error " + std::to_string(code);
    return text;
}

}  // namespace

tavlo::Result<std::optional<std::string>, std::string> read_credential_secret(const CredentialEntry& entry) {
    auto target = utf::to_wide(entry.target);
    if (!target) return tavlo::err(std::string("the credential's name is not valid UTF-8"));
    PCREDENTIALW raw = nullptr;
    if (!CredReadW(target->c_str(), CRED_TYPE_GENERIC, 0, &raw)) {
        DWORD e = GetLastError();
        if (e == ERROR_NOT_FOUND) return std::optional<std::string>{};
        return tavlo::err(system_text(e));
    }
    std::unique_ptr<CREDENTIALW, CredFreeDeleter> cred(raw);
    const DWORD size = cred->CredentialBlobSize;
    if (size % 2 != 0) return tavlo::err(std::string("the stored secret has an odd number of bytes"));
    std::u16string units(size / 2, u'\0');
    const BYTE* blob = cred->CredentialBlob;
    for (DWORD i = 0; i < size / 2; ++i) {
        units[i] = static_cast<char16_t>(blob[2 * i] | (blob[2 * i + 1] << 8));
    }
    auto text = utf::to_utf8(units);
    SecureZeroMemory(units.data(), units.size() * sizeof(char16_t));
    if (!text) return tavlo::err(std::string("the stored secret is not valid UTF-16"));
    return std::optional<std::string>(std::move(*text));
}

tavlo::Result<void, std::string> write_credential_secret(const CredentialEntry& entry, std::string_view text) {
    auto target = utf::to_wide(entry.target);
    auto user = utf::to_wide(entry.spec.user);
    auto units = utf::to_utf16(text);
    if (!target || !user || !units) return tavlo::err(std::string("the credential is not valid UTF-8"));
    std::vector<BYTE> blob(units->size() * 2);
    for (std::size_t i = 0; i < units->size(); ++i) {
        blob[2 * i] = static_cast<BYTE>((*units)[i] & 0xff);
        blob[2 * i + 1] = static_cast<BYTE>((*units)[i] >> 8);
    }
    // Not CRED_MAX_CREDENTIAL_BLOB_SIZE: MinGW's wincred.h has 512 for it, the Windows SDK
    // 5 * 512, and the Credential Manager takes the latter.
    if (blob.size() > MAX_SECRET_UTF16_BYTES) {
        return tavlo::err(std::string("the secret is larger than the credential store allows"));
    }
    std::wstring comment(CREDENTIAL_COMMENT);
    std::wstring alias;

    CREDENTIALW cred{};
    cred.Flags = 0;
    cred.Type = CRED_TYPE_GENERIC;
    cred.TargetName = target->data();
    cred.Comment = comment.data();
    cred.CredentialBlobSize = static_cast<DWORD>(blob.size());
    cred.CredentialBlob = blob.empty() ? nullptr : blob.data();
    cred.Persist = CRED_PERSIST_ENTERPRISE;
    cred.AttributeCount = 0;
    cred.Attributes = nullptr;
    cred.TargetAlias = alias.data();
    cred.UserName = user->data();

    BOOL written = CredWriteW(&cred, 0);
    DWORD e = written ? 0 : GetLastError();
    SecureZeroMemory(blob.data(), blob.size());
    SecureZeroMemory(units->data(), units->size() * sizeof(char16_t));
    if (!written) return tavlo::err(system_text(e));
    return {};
}

tavlo::Result<void, std::string> delete_credential(const CredentialEntry& entry) {
    auto target = utf::to_wide(entry.target);
    if (!target) return tavlo::err(std::string("the credential's name is not valid UTF-8"));
    if (!CredDeleteW(target->c_str(), CRED_TYPE_GENERIC, 0)) {
        DWORD e = GetLastError();
        if (e == ERROR_NOT_FOUND) return {};
        return tavlo::err(system_text(e));
    }
    return {};
}

}  // namespace orvik
