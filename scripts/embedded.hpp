#pragma once
// The page texts kept under scripts/, built into the program as they stand after the
// build's settings are written into them.
#include <string_view>

namespace tavlo::scripts {

// The speech bridge and the launcher scope guard; the tail of both window
// initialization scripts.
extern const std::string_view BRIDGE_SCRIPT;

// The offline page with its three placeholders still in it.
extern const std::string_view OFFLINE_PAGE_TEMPLATE;
inline constexpr std::string_view OFFLINE_TITLE_PLACEHOLDER = "{{TITLE}}";          // HTML-escaped, twice
inline constexpr std::string_view OFFLINE_CODE_PLACEHOLDER = "{{CODE}}";            // HTML-escaped
inline constexpr std::string_view OFFLINE_START_URL_PLACEHOLDER = "{{START_URL}}";  // a script string literal

}  // namespace tavlo::scripts
