#include "orvik/src/utf.hpp"

#include <cstdint>

#include "common/utf8.hpp"

namespace orvik::utf {
namespace {

// Decodes one scalar value at text[i]; advances i. Nothing on ill-formed input.
std::optional<char32_t> decode(std::string_view text, std::size_t& i) {
    char32_t cp = 0;
    if (!tavlo::decode_utf8_scalar(text, i, cp)) return std::nullopt;
    return cp;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (!decode(text, i)) return false;
    }
    return true;
}

std::optional<std::size_t> utf16_length(std::string_view text) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        auto cp = decode(text, i);
        if (!cp) return std::nullopt;
        units += *cp >= 0x10000 ? 2 : 1;
    }
    return units;
}

std::optional<std::u16string> to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto cp = decode(text, i);
        if (!cp) return std::nullopt;
        tavlo::append_utf16(out, *cp);
    }
    return out;
}

std::optional<std::string> to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= text.size()) return std::nullopt;
            char32_t lo = text[i + 1];
            if (lo < 0xDC00 || lo > 0xDFFF) return std::nullopt;
            u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        }
        tavlo::append_utf8(out, u);
    }
    return out;
}

std::string_view trim_whitespace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        auto cp = decode(text, next);
        if (!cp || !tavlo::is_unicode_space(*cp)) break;
        begin = next;
    }
    std::size_t end = begin;
    std::size_t content_end = begin;
    while (end < text.size()) {
        auto cp = decode(text, end);
        if (!cp) return text.substr(begin);
        if (!tavlo::is_unicode_space(*cp)) content_end = end;
    }
    return text.substr(begin, content_end - begin);
}

}  // namespace orvik::utf
