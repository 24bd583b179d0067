#include "src/main/commands/text.hpp"

namespace tavlo {

bool is_all_unicode_space(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size();)
        if (!is_unicode_space(next_scalar(utf8, i))) return false;
    return true;
}

std::string_view first_code_points(std::string_view utf8, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t n = 0; n < count && i < utf8.size(); ++n) next_scalar(utf8, i);
    return utf8.substr(0, i);
}

std::string valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t at = i;
        const char32_t cp = next_scalar(bytes, i);
        if (cp == 0xFFFD && i - at == 1) out += "\xEF\xBF\xBD";  // an invalid byte, not a real U+FFFD
        else out.append(bytes.substr(at, i - at));
    }
    return out;
}

}  // namespace tavlo
