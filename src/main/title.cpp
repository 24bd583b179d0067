#include "src/main/title.hpp"

#include "src/main/platform/ui_language.hpp"

namespace tavlo {

std::string window_title_for_language_id(std::uint16_t language_id) {
    constexpr std::uint16_t PRIMARY_LANGUAGE_MASK = 0x3FF, LANG_PERSIAN = 0x29;
    return std::string((language_id & PRIMARY_LANGUAGE_MASK) == LANG_PERSIAN ? WINDOW_TITLE_FA : WINDOW_TITLE_EN);
}

std::string window_title_for_ui_language() {
    return window_title_for_language_id(platform::user_default_ui_language());
}

}  // namespace tavlo
