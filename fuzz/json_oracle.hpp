#pragma once
// A second, independent JSON reader (Boost.JSON, compiled into the target) as the
// oracle of ours: it reads the text by its length and bounds no number by a double.
#include <optional>
#include <string_view>

#include <boost/json/src.hpp>

namespace fuzz_oracle {

// Whether the text is one JSON value nested at most max_depth deep; nothing when the
// oracle cannot tell (it refuses an exponent beyond INT_MAX, which the grammar allows).
inline std::optional<bool> is_json(std::string_view text, std::size_t max_depth) {
    boost::json::parse_options options;
    options.max_depth = max_depth;
    boost::json::error_code ec;
    boost::json::monotonic_resource memory;
    (void)boost::json::parse(boost::json::string_view(text.data(), text.size()), ec, &memory, options);
    if (ec == boost::json::error::exponent_overflow) return std::nullopt;
    return !ec;
}

}  // namespace fuzz_oracle
