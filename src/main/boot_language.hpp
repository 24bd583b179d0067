#pragma once
// The page's boot language, from the language the installer recorded in the registry.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlo {

inline constexpr std::string_view INSTALLER_LANGUAGE_VALUE = "Installer Language";

// "HKCU\Software\<manufacturer>\<product>" for each manufacturer candidate, in order:
// the publisher when there is one, then the identifier's second dot-separated segment.
std::vector<std::string> installer_language_keys(const std::string& product, const std::optional<std::string>& publisher,
                                                 const std::string& identifier);

// Reads the output of one registry query. Nothing when its last token is no decimal
// number (try the next key); otherwise "fa", "en", "ar" or "" by the primary language.
std::optional<std::string> boot_language_from_reg_output(std::string_view output);

// Queries each key in turn with `reg`; the first number found decides. "" when none.
std::string find_boot_language(const std::string& product, const std::optional<std::string>& publisher,
                               const std::string& identifier);

}  // namespace tavlo
