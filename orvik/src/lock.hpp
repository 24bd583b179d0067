#pragma once
// device.lock: the one lock of the shared sign-in, across processes and threads alike.
// Its existence is the lock; its content (the holder's pid) is never read; staleness is
// judged by its last-modified time alone.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "orvik/src/fs.hpp"

namespace orvik {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds DEVICE_LOCK_WAIT = 3000ms;
inline constexpr std::chrono::milliseconds LOCK_POLL_INTERVAL = 40ms;
inline constexpr std::chrono::milliseconds STALE_LOCK_AGE = 20000ms;
inline constexpr std::string_view DEVICE_LOCK_NAME = "device.lock";

struct LockFailure {
    enum class Kind { TimedOut, Io };
    Kind kind = Kind::TimedOut;
    std::string text;  // Io: the file-system error; never shown to users
};

// The guard of one held lock; dropping it releases. Move-only.
class DeviceLock {
public:
    DeviceLock(std::filesystem::path path, fsx::FileId id) : path_(std::move(path)), id_(id), held_(true) {}
    DeviceLock(DeviceLock&& other) noexcept;
    DeviceLock& operator=(DeviceLock&& other) noexcept;
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;
    ~DeviceLock() { release(); }

    // Deletes the lock file, but only while it is still the file this holder created:
    // a holder that outlived STALE_LOCK_AGE must not delete its successor's lock.
    void release();

    const std::filesystem::path& path() const { return path_; }
    bool held() const { return held_; }

private:
    std::filesystem::path path_;
    fsx::FileId id_;
    bool held_ = false;
};

// Strictly more than STALE_LOCK_AGE old; a modified time in the future is never stale.
bool is_stale_lock(std::int64_t mtime_ns, std::int64_t now_ns);

// Creates the folder (private, see fsx::make_private_dir), then tries the exclusive
// create of device.lock every LOCK_POLL_INTERVAL until `wait` has passed; at least one
// attempt even with a zero wait. A stale lock is deleted and the create retried at once.
// A folder or lock file that is a symbolic link or another user's is an Io failure.
tavlo::Result<DeviceLock, LockFailure> acquire_device_lock(const std::filesystem::path& dir,
                                                           std::chrono::milliseconds wait);

}  // namespace orvik
