#pragma once
// The default window icon: the product icon at 16 x 16, RGBA rows from the top.
// The bytes come from config/icons/make.py, which also writes the bundle icons.
#include <array>
#include <cstdint>

namespace tavlo::config {

inline constexpr std::uint32_t DEFAULT_WINDOW_ICON_SIZE = 16;

inline constexpr std::array<std::uint8_t, DEFAULT_WINDOW_ICON_SIZE * DEFAULT_WINDOW_ICON_SIZE * 4>
    DEFAULT_WINDOW_ICON = {
#include "config/icons/default_icon.inc"
};

}  // namespace tavlo::config
