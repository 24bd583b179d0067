#include "orvik/src/signin_dir.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "orvik/src/utf.hpp"

namespace orvik {
namespace {

// A folder named by a variable that is set and not empty.
std::optional<std::filesystem::path> env_path(const char* name) {
#ifdef _WIN32
    std::wstring wname(name, name + std::char_traits<char>::length(name));
    const wchar_t* v = _wgetenv(wname.c_str());
#else
    const char* v = std::getenv(name);
#endif
    if (!v || !*v) return std::nullopt;
    return std::filesystem::path(v);
}

// HOME as UTF-8 bytes; nothing when unset or not valid Unicode.
std::optional<std::string> home_utf8() {
#ifdef _WIN32
    const wchar_t* v = _wgetenv(L"HOME");
    if (!v) return std::nullopt;
    std::u16string_view wide(reinterpret_cast<const char16_t*>(v), std::char_traits<wchar_t>::length(v));
    return utf::to_utf8(wide);
#else
    const char* v = std::getenv("HOME");
    if (!v) return std::nullopt;
    return std::string(v);
#endif
}

}  // namespace

std::uint32_t home_hash(std::string_view bytes) {
    std::uint32_t h = 0x84222325u;
    for (unsigned char b : bytes) h = (h ^ b) * 0x1b3u;
    return h;
}

std::string signin_dir_name(std::optional<std::string_view> home) {
    std::string_view hashed;
    if (home && utf::is_valid_utf8(*home)) hashed = *home;
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(home_hash(hashed)));
    return std::string(SIGNIN_DIR_PREFIX) + hex;
}

std::filesystem::path signin_dir() {
    if (auto dir = env_path("TAVLO_SIGNIN_DIR")) return *dir;
    std::filesystem::path base;
    if (auto runtime = env_path("XDG_RUNTIME_DIR")) {
        base = *runtime;
    } else {
        std::error_code ec;
        base = std::filesystem::temp_directory_path(ec);
        if (ec) {
#ifdef _WIN32
            base = "C:\\Windows\\Temp";
#else
            base = "/tmp";
#endif
        }
    }
    auto home = home_utf8();
    return base / signin_dir_name(home ? std::optional<std::string_view>(*home) : std::nullopt);
}

}  // namespace orvik
