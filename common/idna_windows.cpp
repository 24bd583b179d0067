#include <windows.h>

#include "common/idna.hpp"

namespace tavlo {

std::optional<std::string> idna_to_ascii(std::string_view utf8_host) {
    if (utf8_host.empty() || utf8_host.size() > 0xFFFF) return std::nullopt;
    const int in_bytes = static_cast<int>(utf8_host.size());
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8_host.data(), in_bytes, nullptr, 0);
    if (units <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8_host.data(), in_bytes, wide.data(), units) != units)
        return std::nullopt;
    // IdnToAscii maps the deviation characters the transitional way ("faß" becomes
    // "fass"), where the web view's parser and libidn2 keep them ("xn--fa-hia"): a host
    // holding one is refused rather than taken for another.
    for (wchar_t c : wide)
        if (c == 0x00DF || c == 0x1E9E || c == 0x03C2 || c == 0x200C || c == 0x200D) return std::nullopt;
    // No flags: unassigned code points refused and no STD3 rules, as with libidn2.
    const int need = IdnToAscii(0, wide.data(), units, nullptr, 0);
    if (need <= 0) return std::nullopt;
    std::wstring out(static_cast<std::size_t>(need), L'\0');
    if (IdnToAscii(0, wide.data(), units, out.data(), need) != need) return std::nullopt;
    std::string ascii;
    ascii.reserve(out.size());
    for (wchar_t c : out) {
        if (c == 0 || c >= 0x80) return std::nullopt;
        ascii.push_back(static_cast<char>(c));
    }
    return ascii;
}

std::optional<std::string> idna_to_unicode(std::string_view ascii_host) {
    if (ascii_host.empty() || ascii_host.size() > 0xFFFF) return std::nullopt;
    std::wstring wide;
    wide.reserve(ascii_host.size());
    for (char c : ascii_host) {
        if (c == 0 || static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
        wide.push_back(static_cast<wchar_t>(c));
    }
    const int units = static_cast<int>(wide.size());
    const int need = IdnToUnicode(0, wide.data(), units, nullptr, 0);
    if (need <= 0) return std::nullopt;
    std::wstring out(static_cast<std::size_t>(need), L'\0');
    if (IdnToUnicode(0, wide.data(), units, out.data(), need) != need) return std::nullopt;
    const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, out.data(), need, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::nullopt;
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, out.data(), need, utf8.data(), bytes, nullptr, nullptr) !=
        bytes)
        return std::nullopt;
    return utf8;
}

}  // namespace tavlo
