#include "common/utf8.hpp"

namespace tavlo {

char32_t next_scalar(std::string_view s, std::size_t& pos) {
    char32_t cp = 0;
    if (decode_utf8_scalar(s, pos, cp)) return cp;
    ++pos;
    return 0xFFFD;
}

bool is_valid_utf8(std::string_view s) {
    char32_t cp = 0;
    for (std::size_t pos = 0; pos < s.size();)
        if (!decode_utf8_scalar(s, pos, cp)) return false;
    return true;
}

std::string_view trim_unicode_space(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t next = begin;
        if (!is_unicode_space(next_scalar(s, next))) break;
        begin = next;
    }
    std::size_t end = s.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        std::size_t probe = start;
        if (!is_unicode_space(next_scalar(s, probe)) || probe != end) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

}  // namespace tavlo
