#pragma once
// Small UTF-8 helpers shared by the store and the marker reader.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvik::utf {

bool is_valid_utf8(std::string_view text);
// The number of UTF-16 code units the text takes; nothing for ill-formed UTF-8.
std::optional<std::size_t> utf16_length(std::string_view text);
// UTF-8 to UTF-16 and back; nothing for ill-formed input (lone surrogates included).
std::optional<std::u16string> to_utf16(std::string_view text);
std::optional<std::string> to_utf8(std::u16string_view text);
#ifdef _WIN32
// The same as the platform's wide text (UTF-16 there).
inline std::optional<std::wstring> to_wide(std::string_view text) {
    auto units = to_utf16(text);
    if (!units) return std::nullopt;
    return std::wstring(units->begin(), units->end());
}
inline std::optional<std::string> from_wide(std::wstring_view text) {
    return to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}
#endif
// Drops Unicode white space (White_Space property) at both ends of valid UTF-8.
std::string_view trim_whitespace(std::string_view text);

}  // namespace orvik::utf
