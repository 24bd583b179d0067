#include "orvik/src/url/handoff.hpp"

#include "tavlo/settings.hpp"

namespace orvik::url {
namespace {

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence starting at text[i], or 0.
std::size_t sequence_length(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if (!is_continuation(static_cast<unsigned char>(text[i + k]))) return 0;
    // Overlong forms (an encoded TAB as C0 89 would pass for white space), surrogates and
    // values past U+10FFFF are no characters.
    const auto c1 = static_cast<unsigned char>(text[i + 1 < text.size() ? i + 1 : i]);
    if ((n == 2 && c < 0xC2) || (n == 3 && c == 0xE0 && c1 < 0xA0) || (n == 3 && c == 0xED && c1 > 0x9F) ||
        (n == 4 && (c > 0xF4 || (c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F))))
        return 0;
    return n;
}

char32_t decode(std::string_view seq) {
    const auto c0 = static_cast<unsigned char>(seq[0]);
    if (seq.size() == 1) return c0;
    char32_t cp = c0 & (0x7F >> seq.size());
    for (std::size_t k = 1; k < seq.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(seq[k]) & 0x3F);
    return cp;
}

}  // namespace

std::string percent_encode(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (is_unreserved(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 0xF]);
        }
    }
    return out;
}

std::string_view trim_white_space(std::string_view text) {
    // Leading: walk forward over white-space characters.
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t n = sequence_length(text, begin);
        if (n == 0 || !is_white_space(decode(text.substr(begin, n)))) break;
        begin += n;
    }
    // Trailing: find the start of the last character and test it.
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
        const std::size_t n = sequence_length(text, start);
        if (n != end - start || !is_white_space(decode(text.substr(start, n)))) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string next_path(std::string_view address) {
    std::string_view rest = trim_white_space(address);
    if (const auto scheme_end = rest.find("://"); scheme_end != std::string_view::npos)
        rest.remove_prefix(scheme_end + 3);

    std::string result;
    const auto cut = rest.find_first_of("/?#");
    if (cut == std::string_view::npos) {
        result = "/";
    } else if (rest[cut] == '/') {
        result = std::string(rest.substr(cut));
    } else {
        result = "/" + std::string(rest.substr(cut));
    }

    std::size_t drop = 0;
    while (result.size() - drop > 1 && result.compare(drop, 2, "//") == 0) ++drop;
    result.erase(0, drop);
    return result;
}

std::string handoff_url(std::string_view base_url, std::string_view ticket, std::string_view next) {
    std::string out(base_url);
    out += HANDOFF_PATH;
    out += "?ticket=";
    out += percent_encode(ticket);
    out += "&next=";
    out += percent_encode(next);
    return out;
}

std::string handoff_url(std::string_view ticket, std::string_view next) {
    return handoff_url(tavlo::settings::SIGNIN_BASE_URL, ticket, next);
}

}  // namespace orvik::url
