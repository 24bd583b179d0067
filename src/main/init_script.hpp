#pragma once
// The initialization scripts of the panel windows: one or two lines that set the page
// globals, then the bridge script.
#include <string>
#include <string_view>

namespace tavlo::shell {

// A double-quoted script string literal whose value is exactly `utf8` (invalid
// UTF-8 sequences become U+FFFD). Backslash and double quote are escaped, line feed,
// carriage return, tab and NUL get their short escapes, and characters that are not
// printable or that combine with the one before them (marks, format characters,
// U+2028/U+2029, unassigned code points) are written as \u{hex}.
std::string js_string_literal(std::string_view utf8);

// MAIN_INIT_SCRIPT: sets window.__TL_PANEL_URL to the run's start address (never the
// sign-in hand-off address) and window.__TL_BOOT_LANG, then the bridge script.
std::string main_init_script(std::string_view start_url, std::string_view boot_language);

// WINDOW_INIT_SCRIPT for further panel windows: window.__TL_PANEL_URL is the built-in
// panel start address, not the address the window opens.
std::string window_init_script();

}  // namespace tavlo::shell
