#pragma once
// The hand-off address through which the main window gives a ticket to the
// service and lands on the page it was going to show anyway.
#include <string>
#include <string_view>

namespace orvik::url {

inline constexpr std::string_view HANDOFF_PATH = "/api/sso/session";

// Byte by byte: A-Z a-z 0-9 - . _ ~ are kept, every other byte becomes %XX
// (upper-case hex), so a two-byte UTF-8 character takes six characters.
std::string percent_encode(std::string_view text);

// Path, query and fragment of an address, taken textually: nothing is decoded,
// resolved or normalised; user information and port fall away with the host.
std::string next_path(std::string_view address);

// SIGNIN_BASE_URL + "/api/sso/session?ticket=" + enc(ticket) + "&next=" + enc(next).
std::string handoff_url(std::string_view ticket, std::string_view next);
// The same on another origin (tests).
std::string handoff_url(std::string_view base_url, std::string_view ticket, std::string_view next);

// The text without Unicode white space (the White_Space property) at either end.
// Invalid UTF-8 is never trimmed.
std::string_view trim_white_space(std::string_view text);

}  // namespace orvik::url
