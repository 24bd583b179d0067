#pragma once
// Reference helpers of the fuzz targets, written apart from the code under test so that
// a property compares two independent readings.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace fuzz {

// What the current input was turned into, printed when a property fails.
inline std::string& context() {
    static std::string c;
    return c;
}
inline void note(std::string_view what) { context().assign(what); }

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "property failed: %s\n", what);
    if (!context().empty()) {
        std::fprintf(stderr, "on: ");
        for (unsigned char c : context()) c >= 0x20 && c < 0x7F ? std::fputc(c, stderr) : std::fprintf(stderr, "\\x%02X", c);
        std::fputc('\n', stderr);
    }
    std::abort();
}
#define FUZZ_CHECK(cond)                 \
    do {                                 \
        if (!(cond)) ::fuzz::fail(#cond); \
    } while (0)

// The Unicode White_Space property.
inline bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// One scalar value of well-formed UTF-8 at s[i]; nothing for an ill-formed sequence. On
// failure `bad` is the length of its maximal subpart (at least 1).
inline std::optional<char32_t> decode_one(std::string_view s, std::size_t& i, std::size_t* bad = nullptr) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    std::size_t len;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    else {
        if (bad) *bad = 1;
        return std::nullopt;
    }
    for (std::size_t k = 1; k < len; ++k) {
        const unsigned char lo_k = k == 1 ? lo : 0x80, hi_k = k == 1 ? hi : 0xBF;
        if (i + k >= s.size() || b(i + k) < lo_k || b(i + k) > hi_k) {
            if (bad) *bad = k;
            return std::nullopt;
        }
        cp = cp << 6 | (b(i + k) & 0x3F);
    }
    i += len;
    return cp;
}

inline bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();)
        if (!decode_one(s, i)) return false;
    return true;
}

inline void append_utf8(std::u32string_view in, std::string& out) {
    for (char32_t cp : in) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | cp >> 18);
            out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
}

// The scalar values of the text, each maximal ill-formed subpart read as U+FFFD.
inline std::u32string scalars_lossy(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t bad = 0;
        if (auto cp = decode_one(s, i, &bad)) out += *cp;
        else out += U'\uFFFD', i += bad;
    }
    return out;
}

// Reads a double-quoted script string literal at text[pos], with the escapes a safe
// writer may use: \\ \" \n \r \t \0 (not before a digit) and \u{hex}. Gives its value
// and moves pos past the closing quote; nothing when the literal is not of that form,
// holds a raw line terminator, or has a quote that is not the closing one.
inline std::optional<std::u32string> read_script_literal(std::string_view text, std::size_t& pos) {
    if (pos >= text.size() || text[pos] != '"') return std::nullopt;
    std::size_t i = pos + 1;
    std::u32string value;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            pos = i + 1;
            return value;
        }
        if (c == '\\') {
            if (i + 1 >= text.size()) return std::nullopt;
            const char e = text[i + 1];
            i += 2;
            switch (e) {
                case '\\': value += U'\\'; break;
                case '"': value += U'"'; break;
                case 'n': value += U'\n'; break;
                case 'r': value += U'\r'; break;
                case 't': value += U'\t'; break;
                case '0':
                    if (i < text.size() && text[i] >= '0' && text[i] <= '9') return std::nullopt;
                    value += U'\0';
                    break;
                case 'u': {
                    if (i >= text.size() || text[i] != '{') return std::nullopt;
                    const std::size_t close = text.find('}', i);
                    if (close == std::string_view::npos || close == i + 1 || close - i - 1 > 6) return std::nullopt;
                    char32_t cp = 0;
                    for (std::size_t k = i + 1; k < close; ++k) {
                        const char h = text[k];
                        const int d = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                    : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
                        if (d < 0) return std::nullopt;
                        cp = cp * 16 + static_cast<char32_t>(d);
                    }
                    if (cp > 0x10FFFF) return std::nullopt;
                    value += cp;
                    i = close + 1;
                    break;
                }
                default: return std::nullopt;
            }
            continue;
        }
        std::size_t at = i;
        auto cp = decode_one(text, at);
        if (!cp || *cp == '\n' || *cp == '\r' || *cp == 0x2028 || *cp == 0x2029) return std::nullopt;
        value += *cp;
        i = at;
    }
    return std::nullopt;
}

}  // namespace fuzz
