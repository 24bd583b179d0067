#pragma once
// Text helpers of the commands, on top of common/utf8.hpp.
#include <cstddef>
#include <string>
#include <string_view>

#include "common/utf8.hpp"

namespace tavlo {

// True when the text is empty or all Unicode white space.
bool is_all_unicode_space(std::string_view utf8);

// The first `count` Unicode scalar values of a UTF-8 text (all of it when shorter).
std::string_view first_code_points(std::string_view utf8, std::size_t count);

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes);

}  // namespace tavlo
