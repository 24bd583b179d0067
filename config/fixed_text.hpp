#pragma once
// Short texts joined at compile time, so that names derived from other constants
// (permission names, origins built from settings) can stay constexpr.
#include <array>
#include <cstddef>
#include <string_view>

namespace tavlo::config {

template <std::size_t Capacity>
struct FixedText {
    std::array<char, Capacity> buf{};
    std::size_t len = 0;

    constexpr FixedText& append(std::string_view s) {
        // Overflowing the buffer is a constant-evaluation error, not a silent cut.
        for (char c : s) buf.at(len++) = c;
        return *this;
    }
    constexpr std::string_view view() const { return {buf.data(), len}; }
};

}  // namespace tavlo::config
