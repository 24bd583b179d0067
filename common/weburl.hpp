#pragma once
// Absolute web addresses in the form the URL parser gives them: scheme and host in
// lower case, international host names in their ASCII form, the default port dropped
// and an empty path of a web address written as "/".
#include <optional>
#include <string>
#include <string_view>

namespace tavlo {

struct WebUrl {
    std::string scheme;      // lower case, without ':'
    std::string host;        // lower-case ASCII form; empty when the address has none
    bool has_host = false;
    std::string serialized;  // the whole address as the parser writes it out
};

// Nothing when the text is not an absolute URL.
std::optional<WebUrl> parse_web_url(std::string_view text);

// Host helpers shared with the capability check.
// True when a decoded domain holds a character no domain may hold (controls, blanks,
// "#%/:<>?@[\]^|"): such an address is no web page.
bool has_forbidden_host_char(std::string_view host);
// The lower-case ASCII form of a decoded domain, international names through IDNA;
// nothing when IDNA refuses it.
std::optional<std::string> ascii_domain(std::string_view host);
std::string ascii_lower(std::string_view s);

// True when `text` is an https address whose host equals the host of `reference`.
bool is_https_on_host_of(std::string_view text, std::string_view reference);

}  // namespace tavlo
