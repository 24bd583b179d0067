#pragma once
// The embedded local front end: one placeholder page, stored Brotli-compressed.
#include <cstdint>
#include <span>
#include <string_view>

#include "framework/context.hpp"

namespace tavlo::config {

inline constexpr std::string_view PLACEHOLDER_PAGE_PATH = "/index.html";

// config/index.html as compressed at build time.
std::span<const std::uint8_t> placeholder_page_brotli();

// "/index.html" -> the compressed placeholder page.
fw::EmbeddedFiles embedded_assets();

}  // namespace tavlo::config
