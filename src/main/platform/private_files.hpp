#pragma once
// Files that only the current user can reach, written without following symbolic
// links and checked to be the very file that was created (the update installer).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "framework/window.hpp"

namespace tavlo::platform {

struct FileIdentity {
    std::uint64_t device = 0, inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Texts of the checks that the operating system has no error for.
inline constexpr std::string_view FILE_REPLACED_TEXT = "installer file changed on disk";

// Creates `dir` with any missing parents, private to the user (0700), then creates
// or truncates `name` in it (0600). An existing folder that is a symbolic link,
// belongs to another user or is writable by others is refused with the system's text.
fw::Fallible<FileIdentity> create_private_file(const std::filesystem::path& dir, const std::string& name);

// Appends to the file at path, refused unless it is still the created file.
fw::Status append_to_file(const std::filesystem::path& path, const FileIdentity& id, const unsigned char* data,
                          std::size_t size);

// Reads the whole file when it is still the created one, handing each block to
// `sink`; gives its size.
fw::Fallible<std::uint64_t> read_checked_file(const std::filesystem::path& path, const FileIdentity& id,
                                              const std::function<void(const unsigned char*, std::size_t)>& sink);

// Lets the owner run the created file (0700); nothing to do on Windows.
fw::Status make_owner_executable(const std::filesystem::path& path, const FileIdentity& id);

}  // namespace tavlo::platform
