#pragma once
// The capability check: which command a page may call from which window and origin.
// Patterns are compiled once when the table is made; a check is a lookup by name and
// a scan of the key's entries.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace fw::acl {

// A page address reduced to what an origin pattern looks at. Parsed once per check so
// that the entries of one key do not parse the same address again.
struct PageOrigin {
    std::string scheme;         // lower case
    std::string host;           // lower-case ASCII; an international name in its punycode form
    bool default_port = false;  // no port, or the scheme's default port written out
};
// Nothing when the address is not an absolute URL with a usable host.
std::optional<PageOrigin> parse_page_origin(std::string_view page_url);

// A window-label pattern: '*' stands for any run of characters (the empty run too);
// every other character stands for itself, case counts; matched against the whole label.
class LabelPattern {
public:
    explicit LabelPattern(std::string text);
    bool matches(std::string_view label) const;
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// A remote origin written as scheme and host ("https://app.x.com", "https://*.x.com"),
// compiled as a URL pattern: scheme exact, host exact or "*." wildcard, default port
// only, any path, query, fragment, user and password.
class OriginPattern {
public:
    static tavlo::Result<OriginPattern, std::string> compile(std::string_view text);
    bool admits(std::string_view page_url) const;
    bool admits(const PageOrigin& page) const;
    const std::string& text() const { return text_; }
    const std::string& scheme() const { return scheme_; }
    // The written host in ASCII form; for a wildcard, the domain after "*.".
    std::string host() const { return wildcard_ ? host_.substr(1) : host_; }
    bool wildcard() const { return wildcard_; }

private:
    std::string text_;
    std::string scheme_;
    std::string host_;        // exact host, or the suffix after "*" when wildcard_
    bool wildcard_ = false;
};

struct Entry {
    bool local = false;                   // context: the local front end
    std::optional<OriginPattern> remote;  // context: remote, with its pattern
    std::vector<LabelPattern> windows;
    std::vector<LabelPattern> webviews;
};

struct CommandTable {
    std::map<std::string, std::vector<Entry>, std::less<>> allow;
    std::map<std::string, std::vector<Entry>, std::less<>> deny;
    bool has_app_acl = false;  // the application carries its own access manifest
};

// Where the calling page comes from, as the native side sees it.
struct CallOrigin {
    bool local = false;   // the embedded front end at the framework's local address
    std::string url;      // the page's address when remote
};

struct Caller {
    std::string_view window_label;
    std::string_view webview_label;
    const CallOrigin& origin;
};

// The entries that admit the call, or nothing when it is refused.
std::optional<std::vector<const Entry*>> check(const CommandTable& table, std::string_view command,
                                               const Caller& caller);

std::string not_allowed_text(std::string_view command);  // "Command X not allowed by ACL"
std::string not_found_text(std::string_view command);    // "Command X not found"

}  // namespace fw::acl
