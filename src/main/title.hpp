#pragma once
// The main window's title, chosen by the user's UI language.
#include <cstdint>
#include <string>
#include <string_view>

namespace tavlo {

// The hamza is the combining mark U+0654 after the heh, not a precomposed letter.
inline constexpr std::string_view WINDOW_TITLE_FA =
    "\u0634\u0628\u06A9\u0647\u0654\u0020\u0622\u06AF\u0647\u06CC";
inline constexpr std::string_view WINDOW_TITLE_EN = "Ad Network";

// Persian (primary language 0x29 in the low 10 bits) gives the Persian title.
std::string window_title_for_language_id(std::uint16_t language_id);
std::string window_title_for_ui_language();

}  // namespace tavlo
