#pragma once
// Absolute web addresses as the web view reads them (the URL Standard's leniency: blanks
// and controls at the ends, tabs and line breaks inside, backslashes and any number of
// slashes after a web scheme, characters a browser takes as they are in a path, query or
// fragment), written out in one normal form: scheme and host in lower case, international
// host names in their ASCII form, the default port dropped and an empty path of a web
// address written as "/". The authority is read strictly: an address whose host a
// browser could read differently is no address here.
#include <optional>
#include <string>
#include <string_view>

namespace tavlo {

struct WebUrl {
    std::string scheme;      // lower case, without ':'
    std::string host;        // lower-case ASCII form; empty when the address has none
    bool has_host = false;
    bool host_is_domain = false;  // a name, not an IP address
    std::string port;        // decimal, without leading zeros; empty when none or the scheme's default
    // The whole address in normal form. It differs from the URL Standard's own
    // serialisation only where it percent-encodes what a browser leaves as it is.
    std::string serialized;
};

// Nothing when the text is not an absolute URL.
std::optional<WebUrl> parse_web_url(std::string_view text);
// The same reading of scheme, host and port, with no `serialized` form: the path, query
// and fragment are not looked at.
std::optional<WebUrl> parse_web_origin(std::string_view text);

// Host helpers shared with the capability check.
// True when a domain holds a character no domain may hold (controls, blanks,
// "#%/:<>?@[\]^|"): such an address is no web page.
bool has_forbidden_host_char(std::string_view host);
// The lower-case ASCII form of a decoded domain, international names through IDNA;
// nothing when IDNA refuses it, when the ASCII form holds a forbidden character (a
// full-width "@" becomes "@" only there) or when an "xn--" label is no valid punycode.
std::optional<std::string> ascii_domain(std::string_view host);
std::string ascii_lower(std::string_view s);

// True when `text` is an https address whose host equals the host of `reference`.
bool is_https_on_host_of(std::string_view text, std::string_view reference);

}  // namespace tavlo
