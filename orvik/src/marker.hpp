#pragma once
// signed-out-at: the time of the last sign-out everywhere, watched by every running app.
// Content: signed decimal milliseconds since 1970 and a line feed. It only grows.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace orvik {

inline constexpr std::string_view SIGNED_OUT_MARKER_NAME = "signed-out-at";

// Trimmed of white space, an optional '+' or '-' and decimal digits in the signed
// 64-bit range; anything else (not UTF-8, empty, a lone sign, other characters) is 0.
std::int64_t parse_signed_out_at(std::string_view text);

// The marker's value; 0 when it is missing or unreadable, or when the folder or the
// file is a symbolic link or another user's.
std::int64_t read_signed_out_at(const std::filesystem::path& dir);

// The value the next sign-out writes: max(now, current + 1); INT64_MAX stays INT64_MAX.
std::int64_t next_signed_out_at(std::int64_t current, std::int64_t now);

// Writes next_signed_out_at(read_signed_out_at(dir), now_ms()) into the marker, creating
// the (private) folder first. Called only while holding device.lock. Gives the value
// written, or nothing when nothing could be written (the other apps are then not told).
std::optional<std::int64_t> raise_signed_out_marker(const std::filesystem::path& dir);

}  // namespace orvik
