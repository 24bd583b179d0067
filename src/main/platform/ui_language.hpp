#pragma once
// The user's default UI language as a Windows language identifier: the primary
// language in the low 10 bits, the sub-language above them.
#include <cstdint>
#include <string_view>

namespace tavlo::platform {

std::uint16_t user_default_ui_language();

// Linux: the identifier for a POSIX locale name ("fa_IR.UTF-8", "en", "C").
// Unknown languages, "C", "POSIX" and the empty name give en-US (0x0409).
std::uint16_t language_id_for_locale(std::string_view locale);

}  // namespace tavlo::platform
