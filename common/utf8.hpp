#pragma once
// UTF-8 helpers: validity, decoding to scalar values, Unicode white-space trimming.
#include <cstdint>
#include <string>
#include <string_view>

namespace tavlo {

bool is_valid_utf8(std::string_view s);

// The White_Space property of Unicode.
bool is_unicode_space(char32_t c);

// Trims Unicode white space at both ends; the text must be valid UTF-8.
std::string_view trim_unicode_space(std::string_view s);

// Decodes one scalar value at `pos` and advances it; invalid bytes give U+FFFD and
// advance by one byte.
char32_t next_scalar(std::string_view s, std::size_t& pos);

}  // namespace tavlo
