#include "framework/context.hpp"

#include <limits>

namespace fw {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

// A numeric part: digits only, no leading zero unless it is "0", within 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view s) {
    if (s.empty() || (s.size() > 1 && s.front() == '0')) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (!is_digit(c)) return std::nullopt;
        auto d = static_cast<std::uint64_t>(c - '0');
        if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-]; pre-release ones that are
// all digits may not carry a leading zero, build ones may.
bool valid_identifiers(std::string_view s, bool pre_release) {
    if (s.empty()) return false;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = s.find('.', start);
        std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (id.empty()) return false;
        bool numeric = true;
        for (char c : id) {
            if (!is_ident_char(c)) return false;
            numeric = numeric && is_digit(c);
        }
        if (pre_release && numeric && id.size() > 1 && id.front() == '0') return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    std::string_view core = text;
    std::string_view pre, build;
    bool has_pre = false, has_build = false;
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        build = core.substr(plus + 1);
        core = core.substr(0, plus);
        has_build = true;
    }
    if (auto dash = core.find('-'); dash != std::string_view::npos) {
        pre = core.substr(dash + 1);
        core = core.substr(0, dash);
        has_pre = true;
    }
    if (has_pre && !valid_identifiers(pre, true)) return std::nullopt;
    if (has_build && !valid_identifiers(build, false)) return std::nullopt;

    std::size_t d1 = core.find('.');
    if (d1 == std::string_view::npos) return std::nullopt;
    std::size_t d2 = core.find('.', d1 + 1);
    if (d2 == std::string_view::npos) return std::nullopt;
    auto major = parse_number(core.substr(0, d1));
    auto minor = parse_number(core.substr(d1 + 1, d2 - d1 - 1));
    auto patch = parse_number(core.substr(d2 + 1));  // a third dot leaves a non-digit here
    if (!major || !minor || !patch) return std::nullopt;

    SemVer v;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    v.pre = std::string(pre);
    v.build = std::string(build);
    return v;
}

}  // namespace fw
