#pragma once
// IDNA's ASCII form of a host name given in UTF-8: libidn2 (idna_libidn2.cpp) or, on
// Windows, the system's IdnToAscii (idna_windows.cpp). Nothing when it is refused; on
// Windows also for the few characters whose mapping there differs from the web view's.
#include <optional>
#include <string>
#include <string_view>

namespace tavlo {

std::optional<std::string> idna_to_ascii(std::string_view utf8_host);
// The UTF-8 form of an ASCII host or label ("xn--" labels decoded as punycode); nothing
// when a label does not decode.
std::optional<std::string> idna_to_unicode(std::string_view ascii_host);

}  // namespace tavlo
