#pragma once
// The shared sign-in record: the lasting half of the one server session that the
// maker's desktop apps share. Its JSON text is an interface between programs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvik {

inline constexpr std::uint8_t SHARED_RECORD_VERSION = 1;
inline constexpr std::size_t MAX_USER_ID_BYTES = 64;
inline constexpr std::size_t MIN_REFRESH_TOKEN_BYTES = 16;
inline constexpr std::size_t MAX_REFRESH_TOKEN_BYTES = 4096;
// Counted over the whole text, containers of skipped members included.
inline constexpr int MAX_RECORD_NESTING = 128;

struct SharedRecord {
    std::uint8_t v = SHARED_RECORD_VERSION;
    std::string user_id;
    std::string refresh_token;
    std::int64_t updated_at = 0;  // ms since 1970 UTC; 0 when a stored record carries none
    friend bool operator==(const SharedRecord&, const SharedRecord&) = default;
};

// 1..64 bytes of A-Z a-z 0-9 '_' '-'.
bool is_valid_user_id(std::string_view id);
// True when some byte lies outside A-Z a-z 0-9 + - . / = _ ~ (an empty text has none).
bool has_bad_token_byte(std::string_view token);
// 16..4096 bytes and no bad byte.
bool is_valid_refresh_token(std::string_view token);

// v 1, copies of both texts, updated_at = now_ms(); nothing when either text breaks its rule.
std::optional<SharedRecord> make_shared_record(std::string_view user_id, std::string_view refresh_token);

// {"v":1,"user_id":"…","refresh_token":"…","updated_at":N}, no whitespace anywhere.
std::string shared_record_to_json(const SharedRecord& record);

// The strict reader of the whole text: the object form (members in any order,
// "updated_at" optional, other members skipped but well-formed, any name twice rejects)
// or the array form [v, user_id, refresh_token(, updated_at)]; then the rules above
// and v == 1. Anything else gives nothing.
std::optional<SharedRecord> parse_shared_record(std::string_view text);

}  // namespace orvik
