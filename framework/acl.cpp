#include "framework/acl.hpp"

#include "common/weburl.hpp"

#include <memory>

namespace fw::acl {
namespace {

constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

void lower_in_place(std::string& s) {
    for (char& c : s) c = ascii_lower(c);
}

// Every dot-separated label of a host prefix holds at least one character.
bool labels_non_empty(std::string_view prefix) {
    if (prefix.empty() || prefix.front() == '.' || prefix.back() == '.') return false;
    return prefix.find("..") == std::string_view::npos;
}

bool entry_admits_labels(const Entry& entry, const Caller& caller) {
    for (const auto& p : entry.webviews)
        if (p.matches(caller.webview_label)) return true;
    for (const auto& p : entry.windows)
        if (p.matches(caller.window_label)) return true;
    return false;
}

// The page's origin is parsed on first need within one check. Calls come in runs from
// the same page, so each thread keeps its last address and what it parsed to.
class LazyOrigin {
public:
    explicit LazyOrigin(const CallOrigin& origin) : origin_(origin) {}
    const PageOrigin* get() {
        if (!tried_) {
            tried_ = true;
            thread_local std::string last_url;
            thread_local std::optional<PageOrigin> last;
            thread_local bool filled = false;
            if (!filled || last_url != origin_.url) {
                last = parse_page_origin(origin_.url);
                last_url = origin_.url;
                filled = true;
            }
            parsed_ = last ? &*last : nullptr;
        }
        return parsed_;
    }

private:
    const CallOrigin& origin_;
    bool tried_ = false;
    const PageOrigin* parsed_ = nullptr;
};

bool context_matches(const Entry& entry, const CallOrigin& origin, LazyOrigin& page) {
    if (origin.local) return entry.local;
    if (!entry.remote) return false;
    const PageOrigin* parsed = page.get();
    return parsed != nullptr && entry.remote->admits(*parsed);
}

}  // namespace

std::optional<PageOrigin> parse_page_origin(std::string_view page_url) {
    // The address as the web view reads it; only a page on a named host has an origin
    // that a pattern can admit.
    auto url = tavlo::parse_web_origin(page_url);
    if (!url || !url->has_host || !url->host_is_domain) return std::nullopt;
    PageOrigin out;
    out.scheme = std::move(url->scheme);
    out.host = std::move(url->host);
    out.default_port = url->port.empty();
    return out;
}

LabelPattern::LabelPattern(std::string text) : text_(std::move(text)) {}

bool LabelPattern::matches(std::string_view label) const {
    std::string_view pat = text_;
    // Greedy match with one back-track point: the last '*' seen.
    std::size_t p = 0, l = 0, star = std::string_view::npos, resume = 0;
    while (l < label.size()) {
        if (p < pat.size() && pat[p] == '*') {
            star = p++;
            resume = l;
        } else if (p < pat.size() && pat[p] == label[l]) {
            ++p;
            ++l;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            l = ++resume;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == '*') ++p;
    return p == pat.size();
}

tavlo::Result<OriginPattern, std::string> OriginPattern::compile(std::string_view text) {
    auto bad = [&](std::string_view why) {
        return tavlo::err("origin pattern \"" + std::string(text) + "\": " + std::string(why));
    };
    std::size_t sep = text.find("://");
    if (sep == std::string_view::npos || sep == 0) return bad("expected scheme://host");
    std::string scheme(text.substr(0, sep));
    for (char c : scheme)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
              c == '-' || c == '.'))
            return bad("bad scheme");
    lower_in_place(scheme);

    std::string_view host = text.substr(sep + 3);
    if (!host.empty() && host.back() == '/') host.remove_suffix(1);  // "/" means any path, as none does
    if (host.empty()) return bad("no host");
    if (host.find_first_of("/?#@:[]") != std::string_view::npos)
        return bad("only a scheme and a host may be written");

    bool wildcard = false;
    if (host.substr(0, 2) == "*.") {
        wildcard = true;
        host.remove_prefix(1);  // keep the dot: the suffix every admitted host ends with
    }
    if (host.find('*') != std::string_view::npos) return bad("'*' only as the whole first label");
    std::string_view domain = wildcard ? host.substr(1) : host;
    if (!labels_non_empty(domain) || tavlo::has_forbidden_host_char(domain)) return bad("bad host");
    auto ascii = tavlo::ascii_domain(domain);
    if (!ascii) return bad("host has no ASCII form");

    OriginPattern out;
    out.text_ = std::string(text);
    out.scheme_ = std::move(scheme);
    out.host_ = wildcard ? "." + *ascii : *ascii;
    out.wildcard_ = wildcard;
    return out;
}

bool OriginPattern::admits(const PageOrigin& page) const {
    if (page.scheme != scheme_ || !page.default_port) return false;
    if (!wildcard_) return page.host == host_;
    std::string_view host = page.host;
    if (host.size() <= host_.size() || !host.ends_with(host_)) return false;
    return labels_non_empty(host.substr(0, host.size() - host_.size()));
}

bool OriginPattern::admits(std::string_view page_url) const {
    auto page = parse_page_origin(page_url);
    return page && admits(*page);
}

std::optional<std::vector<const Entry*>> check(const CommandTable& table, std::string_view command,
                                               const Caller& caller) {
    LazyOrigin page(caller.origin);
    // A deny entry closes the command for its whole context, whatever the labels.
    if (auto denied = table.deny.find(command); denied != table.deny.end()) {
        for (const Entry& e : denied->second)
            if (context_matches(e, caller.origin, page)) return std::nullopt;
    }
    auto allowed = table.allow.find(command);
    if (allowed == table.allow.end()) return std::nullopt;
    std::vector<const Entry*> admitted;
    for (const Entry& e : allowed->second)
        if (context_matches(e, caller.origin, page) && entry_admits_labels(e, caller)) admitted.push_back(&e);
    if (admitted.empty()) return std::nullopt;
    return admitted;
}

std::string not_allowed_text(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

std::string not_found_text(std::string_view command) { return "Command " + std::string(command) + " not found"; }

}  // namespace fw::acl
