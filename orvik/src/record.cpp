/*
 * Checks, writes and reads the shared record. Reading takes an object with named members or an
 * array with the values by position; writing gives the object form. parse_shared_record has
 * RecordSax collect the fields as the tokens arrive, lets finish() decide whether enough of them
 * came, and only then checks version, user id and token. make_shared_record applies the same id
 * and token checks before it builds a record, while shared_record_to_json writes what it is given.
 */
#include "orvik/src/record.hpp"

#include <array>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "orvik/src/clock.hpp"
#include "orvik/src/json_text.hpp"

namespace orvik {
namespace {

// Fixed ranges keep the answer independent of the locale, unlike std::isalnum.
bool is_ascii_alnum(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_token_byte(unsigned char c) {
    switch (c) {
    case '+': case '-': case '.': case '/': case '=': case '_': case '~': return true;
    default: return is_ascii_alnum(c);
    }
}

// Bytes from 0x20 up, other than the quote and the backslash, are copied unchanged, so the output
// is valid UTF-8 only if the input is.
void append_json_string(std::string& out, std::string_view s) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += '"';
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += HEX[c >> 4];
                out += HEX[c & 0xf];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

using json = nlohmann::json;

// Reads the record straight from the token stream, so that types, ranges, duplicate
// names and depth are judged on what the text says, not on a converted DOM.
class RecordSax {
public:
    // The first four values index seen_ and follow the order of the array form; finish() relies on
    // 0 to 2 being the required fields. Other must stay outside that range.
    enum class Field { V, UserId, RefreshToken, UpdatedAt, Other };

    bool null() { return scalar_is_ok_for(Kind::Null); }
    bool boolean(bool) { return scalar_is_ok_for(Kind::Bool); }
    bool number_integer(json::number_integer_t n) {
        if (!at_top_value()) return skipping_or_reject();
        return take_integer(n, n < 0);
    }
    bool number_unsigned(json::number_unsigned_t n) {
        if (!at_top_value()) return skipping_or_reject();
        if (n > static_cast<json::number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
            // Only v and updated_at are numbers, and neither may be this large.
            return top_ == Container::Object && current() == Field::Other && mark();
        }
        return take_integer(static_cast<std::int64_t>(n), false);
    }
    // Judged by how the number is written, not by its value: 1.0 is refused for v although it
    // equals 1.
    bool number_float(json::number_float_t, const json::string_t&) { return scalar_is_ok_for(Kind::Float); }
    bool string(json::string_t& s) {
        if (!at_top_value()) return skipping_or_reject();
        switch (current()) {
        case Field::UserId: record_.user_id = std::move(s); return mark();
        case Field::RefreshToken: record_.refresh_token = std::move(s); return mark();
        case Field::Other: return mark();
        default: return false;
        }
    }
    bool binary(json::binary_t&) { return false; }

    bool start_object(std::size_t) { return open(Container::Object); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Container::Array); }
    bool end_array() { return close(); }

    // A repeated name is refused even when the member is an unknown one, as in {"x":1,"x":2}.
    // Names inside a skipped value are neither checked nor stored, so key_ still names the outer
    // member when that value closes.
    bool key(json::string_t& k) {
        if (depth_ != 1) return true;  // inside a skipped value
        // Names as decoded: "v" and "\u0076" are one name.
        if (!names_.insert(k).second) return false;
        if (k == "v") key_ = Field::V;
        else if (k == "user_id") key_ = Field::UserId;
        else if (k == "refresh_token") key_ = Field::RefreshToken;
        else if (k == "updated_at") key_ = Field::UpdatedAt;
        else key_ = Field::Other;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        number_overflow_ = json_text::is_number_overflow(e);
        return false;
    }
    bool number_overflow() const { return number_overflow_; }

    // Meaningful only after a successful parse. updated_at may be absent in both forms and then
    // stays 0; the other three fields are required. An object may have further members, an array
    // may not.
    std::optional<SharedRecord> finish() const {
        if (top_ == Container::Array) {
            if (index_ != 3 && index_ != 4) return std::nullopt;
        } else if (top_ == Container::Object) {
            if (!seen_[0] || !seen_[1] || !seen_[2]) return std::nullopt;
        } else {
            return std::nullopt;
        }
        return record_;
    }

private:
    enum class Container { None, Object, Array };
    enum class Kind { Null, Bool, Float };

    // A value directly inside the top-level container.
    bool at_top_value() const { return depth_ == 1; }

    // Depth above 1 means the value lies inside a skipped member and is accepted unread. Depth 0
    // means the whole text is a lone scalar, which is no record.
    bool skipping_or_reject() const { return depth_ > 1; }

    Field current() const {
        if (top_ == Container::Object) return key_;
        switch (index_) {
        case 0: return Field::V;
        case 1: return Field::UserId;
        case 2: return Field::RefreshToken;
        case 3: return Field::UpdatedAt;
        default: return Field::Other;  // a fifth element: rejected by finish()
        }
    }

    // Must run exactly once for each top-level value and after the value is stored, because
    // current() finds an array's field through index_, which is raised here. A fifth array element
    // makes index_ 5 and ends the parse.
    bool mark() {
        Field f = current();
        if (f != Field::Other) seen_[static_cast<int>(f)] = true;
        ++index_;
        return index_ <= 4 || top_ == Container::Object;
    }

    bool scalar_is_ok_for(Kind) {
        if (!at_top_value()) return skipping_or_reject();
        // null, booleans and fractions fit none of the four fields.
        if (current() != Field::Other || top_ == Container::Array) return false;
        return mark();
    }

    bool take_integer(std::int64_t n, bool negative) {
        switch (current()) {
        case Field::V:
            // The range is checked before the value is narrowed to eight bits; 257 would otherwise
            // be stored as 1.
            if (negative || n > 255) return false;
            record_.v = static_cast<std::uint8_t>(n);
            return mark();
        case Field::UpdatedAt:
            record_.updated_at = n;
            return mark();
        case Field::Other:
            return top_ == Container::Object && mark();
        default:
            return false;
        }
    }

    // The outermost container counts as level 1. Containers deeper inside a skipped member are
    // checked for depth only.
    bool open(Container c) {
        if (depth_ == 0) {
            top_ = c;
        } else if (depth_ == 1) {
            // A container as a value of the top level: only a skipped member may be one.
            if (top_ == Container::Array || key_ != Field::Other) return false;
        }
        return ++depth_ <= MAX_RECORD_NESTING;
    }

    // In {"x":[1]} the depth goes 1, 2, then back to 1 at the bracket, which counts x as one
    // member; the final brace brings it to 0 and counts nothing.
    bool close() {
        --depth_;
        if (depth_ == 1) return mark();  // a skipped container member just ended
        return true;
    }

    SharedRecord record_{0, {}, {}, 0};
    Container top_ = Container::None;
    int depth_ = 0;
    std::size_t index_ = 0;  // array: elements seen; object: members seen
    Field key_ = Field::Other;
    std::array<bool, 4> seen_{};
    std::set<std::string, std::less<>> names_;  // of the top-level object's members
    bool number_overflow_ = false;
};

// Judges structure, types and number ranges only; the contents of the strings and the version are
// left to parse_shared_record. When an exception ends the parse, number_overflow keeps the
// caller's value.
std::optional<SharedRecord> parse_once(std::string_view text, bool& number_overflow) {
    RecordSax sax;
    bool parsed = false;
    try {
        parsed = json::sax_parse(text, &sax, json::input_format_t::json, /*strict=*/true, /*ignore_comments=*/false);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    number_overflow = sax.number_overflow();
    if (!parsed) return std::nullopt;
    return sax.finish();
}

}  // namespace

bool is_valid_user_id(std::string_view id) {
    if (id.empty() || id.size() > MAX_USER_ID_BYTES) return false;
    for (unsigned char c : id) {
        if (!is_ascii_alnum(c) && c != '_' && c != '-') return false;
    }
    return true;
}

// An empty token has no bad byte and gives false; its length is judged in is_valid_refresh_token.
bool has_bad_token_byte(std::string_view token) {
    for (unsigned char c : token) {
        if (!is_token_byte(c)) return true;
    }
    return false;
}

bool is_valid_refresh_token(std::string_view token) {
    return token.size() >= MIN_REFRESH_TOKEN_BYTES && token.size() <= MAX_REFRESH_TOKEN_BYTES &&
           !has_bad_token_byte(token);
}

// The time stamp is taken here, at creation, so each call gives a record with its own updated_at.
std::optional<SharedRecord> make_shared_record(std::string_view user_id, std::string_view refresh_token) {
    if (!is_valid_user_id(user_id) || !is_valid_refresh_token(refresh_token)) return std::nullopt;
    return SharedRecord{SHARED_RECORD_VERSION, std::string(user_id), std::string(refresh_token), now_ms()};
}

// Ids and tokens that passed make_shared_record hold nothing that needs escaping; the escaping
// matters for a record filled in by other means.
std::string shared_record_to_json(const SharedRecord& record) {
    std::string out;
    out.reserve(64 + record.user_id.size() + record.refresh_token.size());
    out += "{\"v\":";
    out += std::to_string(static_cast<unsigned>(record.v));
    out += ",\"user_id\":";
    append_json_string(out, record.user_id);
    out += ",\"refresh_token\":";
    append_json_string(out, record.refresh_token);
    out += ",\"updated_at\":";
    out += std::to_string(record.updated_at);
    out += '}';
    return out;
}

std::optional<SharedRecord> parse_shared_record(std::string_view text) {
    // The JSON reader would silently skip a leading byte-order mark; the record format has none.
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    // A number beyond a double is never a valid v or updated_at, but a skipped member may hold one.
    auto record = json_text::parse_grammar_text(text, parse_once);
    // A record of another version gives the same empty result as malformed text, so callers can't
    // tell the two apart.
    if (!record || record->v != SHARED_RECORD_VERSION || !is_valid_user_id(record->user_id) ||
        !is_valid_refresh_token(record->refresh_token)) {
        return std::nullopt;
    }
    return record;
}

}  // namespace orvik
