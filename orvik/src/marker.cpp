#include "orvik/src/marker.hpp"

#include <charconv>
#include <limits>
#include <string>

#include "orvik/src/clock.hpp"
#include "orvik/src/fs.hpp"
#include "orvik/src/utf.hpp"

namespace orvik {
namespace {
// Far more than any value takes; a larger file is not a marker.
constexpr std::size_t MAX_MARKER_BYTES = 4096;
}  // namespace

std::int64_t parse_signed_out_at(std::string_view text) {
    if (!utf::is_valid_utf8(text)) return 0;
    text = utf::trim_whitespace(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // "+-5" must not pass as -5.
        if (!text.empty() && text.front() == '-') return 0;
    }
    if (text.empty()) return 0;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

std::int64_t read_signed_out_at(const std::filesystem::path& dir) {
    if (!fsx::is_private_dir(dir)) return 0;
    auto text = fsx::read_own_file(dir / SIGNED_OUT_MARKER_NAME, MAX_MARKER_BYTES);
    return text ? parse_signed_out_at(*text) : 0;
}

std::int64_t next_signed_out_at(std::int64_t current, std::int64_t now) {
    if (current == std::numeric_limits<std::int64_t>::max()) return current;
    return std::max(now, current + 1);
}

std::optional<std::int64_t> raise_signed_out_marker(const std::filesystem::path& dir) {
    if (!fsx::make_private_dir(dir)) return std::nullopt;
    std::int64_t value = next_signed_out_at(read_signed_out_at(dir), now_ms());
    if (!fsx::rewrite_own_file(dir / SIGNED_OUT_MARKER_NAME, std::to_string(value) + "\n")) return std::nullopt;
    return value;
}

}  // namespace orvik
