#pragma once
// File primitives of the sign-in folder, one implementation per platform
// (fs_posix.cpp, fs_windows.cpp). Only the lock and the marker use them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace orvik::fsx {

// A path as UTF-8 for error texts (path::string() can throw on Windows).
inline std::string display_path(const std::filesystem::path& p) {
    auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

// Which file a path named when it was looked at: device and inode (volume serial and
// file index on Windows). Compared before deleting, so a file put in our file's place
// by someone else is left alone.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
};

// Creates the folder with any missing parents, the folder itself private to the user
// (0700). An existing folder must be a folder of this user, or a symbolic link of this
// user's to a folder of this user's that nobody else may open.
tavlo::Result<void, std::string> make_private_dir(const std::filesystem::path& dir);
// The same check on an existing folder, creating nothing.
bool is_private_dir(const std::filesystem::path& dir);

enum class CreateStatus { Created, Exists, Failed };
struct CreateOutcome {
    CreateStatus status = CreateStatus::Failed;
    FileId id;          // Created
    std::string error;  // Failed: the system's text
};
// Creates the file only when nothing lies at the path (no link followed), writes the
// content (a write error is ignored) and closes it.
CreateOutcome create_exclusive(const std::filesystem::path& path, std::string_view content);

struct ExistingFile {
    bool vanished = false;                    // nothing at the path any more
    bool foreign = false;                     // a symbolic link, or another user's file
    FileId id;
    std::optional<std::int64_t> mtime_ns;     // last modified, ns since 1970; nothing when unreadable
};
ExistingFile inspect(const std::filesystem::path& path);

// Deletes the file at the path only when it is still the file `id` names.
bool remove_if_same(const std::filesystem::path& path, const FileId& id);

// The precise wall clock in ns since 1970.
std::int64_t wall_clock_ns();

// The content of a regular file of this user (no link followed), at most max_bytes;
// nothing when missing, foreign, larger or unreadable.
std::optional<std::string> read_own_file(const std::filesystem::path& path, std::size_t max_bytes);
// Creates or empties a regular file of this user (no link followed) and writes the
// content; false when refused or when opening failed.
bool rewrite_own_file(const std::filesystem::path& path, std::string_view content);

}  // namespace orvik::fsx
