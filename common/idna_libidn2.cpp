#include <idn2.h>

#include <memory>

#include "common/idna.hpp"

namespace tavlo {

std::optional<std::string> idna_to_ascii(std::string_view utf8_host) {
    const std::string text(utf8_host);
    char* out = nullptr;
    int rc = idn2_to_ascii_8z(text.c_str(), &out, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
    std::unique_ptr<char, decltype(&idn2_free)> owned(out, &idn2_free);
    if (rc != IDN2_OK || !out) return std::nullopt;
    return std::string(out);
}

std::optional<std::string> idna_to_unicode(std::string_view ascii_host) {
    const std::string text(ascii_host);
    char* out = nullptr;
    int rc = idn2_to_unicode_8z8z(text.c_str(), &out, 0);
    std::unique_ptr<char, decltype(&idn2_free)> owned(out, &idn2_free);
    if (rc != IDN2_OK || !out) return std::nullopt;
    return std::string(out);
}

}  // namespace tavlo
