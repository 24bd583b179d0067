#pragma once
// Where the maker's apps of one user meet: the folder of device.lock and signed-out-at.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvik {

inline constexpr std::string_view SIGNIN_DIR_PREFIX = "tavlo-signin-";

// Low 32 bits of 64-bit FNV-1a, folded into 32-bit steps.
std::uint32_t home_hash(std::string_view bytes);

// "tavlo-signin-" + 8 lower-case hex digits of home_hash(HOME); with HOME unset or not
// valid UTF-8 no bytes are hashed ("tavlo-signin-84222325").
std::string signin_dir_name(std::optional<std::string_view> home);

// TAVLO_SIGNIN_DIR when set and not empty, used as is; else XDG_RUNTIME_DIR (when set and
// not empty) or the temporary folder, joined with signin_dir_name(HOME). Reads the
// environment on every call; never creates the folder.
std::filesystem::path signin_dir();

}  // namespace orvik
