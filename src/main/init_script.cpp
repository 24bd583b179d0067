#include "src/main/init_script.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "common/utf8.hpp"
#include "common/weburl.hpp"
#include "scripts/embedded.hpp"
#include "tavlo/settings.hpp"

namespace tavlo::shell {
namespace {

struct Range {
    char32_t lo, hi;
};

// Not printable, or combining with the character before (tools/gen-js-quote-table.py).
constexpr Range ESCAPED_RANGES[] = {
#include "src/main/js_quote_table.inc"
};

bool needs_escape(char32_t cp) {
    auto it = std::upper_bound(std::begin(ESCAPED_RANGES), std::end(ESCAPED_RANGES), cp,
                               [](char32_t c, const Range& r) { return c < r.lo; });
    return it != std::begin(ESCAPED_RANGES) && cp <= std::prev(it)->hi;
}

constexpr char32_t REPLACEMENT = 0xFFFD;

// Decodes one code point at s[i], advancing i. An ill-formed sequence yields
// U+FFFD for its longest valid prefix (at least one byte), so that the next byte
// starts afresh; `valid` tells a decoded U+FFFD from a replaced one.
char32_t decode_utf8(std::string_view s, std::size_t& i, bool& valid) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    valid = true;
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    char32_t cp = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        ++i;
        valid = false;
        return REPLACEMENT;
    }
    std::size_t k = i + 1;
    for (int n = 1; n < len; ++n, ++k) {
        const unsigned char lo_n = n == 1 ? lo : 0x80, hi_n = n == 1 ? hi : 0xBF;
        if (k >= s.size() || byte(k) < lo_n || byte(k) > hi_n) {
            i = k;
            valid = false;
            return REPLACEMENT;
        }
        cp = (cp << 6) | (byte(k) & 0x3F);
    }
    i = k;
    return cp;
}

void append_code_point_escape(std::string& out, char32_t cp) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::array<char, 8> digits{};
    int n = 0;
    do {
        digits[n++] = HEX[cp & 0xF];
        cp >>= 4;
    } while (cp != 0);
    out += "\\u{";
    while (n > 0) out += digits[--n];
    out += '}';
}

}  // namespace

std::string js_string_literal(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < utf8.size();) {
        bool valid = true;
        const char32_t cp = decode_utf8(utf8, i, valid);
        switch (cp) {
            case '\\': out += "\\\\"; continue;
            case '"': out += "\\\""; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case 0:
                // "\0" before a digit would read as an octal escape (and is an
                // error in strict code).
                if (i < utf8.size() && utf8[i] >= '0' && utf8[i] <= '9')
                    out += "\\u{0}";
                else
                    out += "\\0";
                continue;
            default: break;
        }
        if (!valid || needs_escape(cp))
            append_code_point_escape(out, cp);
        else
            append_utf8(out, cp);
    }
    out += '"';
    return out;
}

std::string main_init_script(std::string_view start_url, std::string_view boot_language) {
    std::string s;
    s += "window.__TL_PANEL_URL=";
    s += js_string_literal(start_url);
    s += ";\n";
    s += "window.__TL_BOOT_LANG=";
    s += js_string_literal(boot_language);
    s += ";\n";
    s += scripts::BRIDGE_SCRIPT;
    return s;
}

std::string window_init_script() {
    std::string s;
    s += "window.__TL_PANEL_URL=";
    const auto panel = parse_web_url(settings::PANEL_START_URL);
    s += js_string_literal(panel ? std::string_view(panel->serialized) : settings::PANEL_START_URL);
    s += ";\n";
    s += scripts::BRIDGE_SCRIPT;
    return s;
}

}  // namespace tavlo::shell
