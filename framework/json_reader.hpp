#pragma once
// A fast reader of JSON text into the framework's Json, for page messages that may be
// megabytes long. It accepts exactly what nlohmann-json's parser accepts (a leading
// byte order mark, RFC 8259 text up to the first NUL byte, valid UTF-8 and UTF-16
// escapes, no lone surrogates, no numbers beyond double) and builds the same values; long strings are moved into
// place, never copied twice.
#include <string_view>

#include "framework/json.hpp"

namespace fw {

struct JsonRead {
    enum class Outcome { Ok, Malformed };
    Outcome outcome = Outcome::Malformed;
    Json value;              // null unless Ok
    bool too_deep = false;   // some container sat deeper than the limit; it was left out
    bool ok() const { return outcome == Outcome::Ok; }
};

// Reads one JSON text. The outermost value is level 0; a container opened at a level
// above max_depth is not built (nor anything inside it) and too_deep is set, but the
// text is still checked whole, however deep it goes, without recursion.
JsonRead read_json(std::string_view text, int max_depth);

}  // namespace fw
