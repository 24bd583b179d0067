#include "orvik/src/lock.hpp"

#include <thread>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#define ORVIK_GETPID GetCurrentProcessId
#else
#include <unistd.h>
#define ORVIK_GETPID getpid
#endif

namespace orvik {

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : path_(std::move(other.path_)), id_(other.id_), held_(std::exchange(other.held_, false)) {}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        id_ = other.id_;
        held_ = std::exchange(other.held_, false);
    }
    return *this;
}

void DeviceLock::release() {
    if (!held_) return;
    held_ = false;
    fsx::remove_if_same(path_, id_);
}

bool is_stale_lock(std::int64_t mtime_ns, std::int64_t now_ns) {
    if (now_ns < mtime_ns) return false;
    auto age = std::chrono::nanoseconds(now_ns - mtime_ns);
    return age > STALE_LOCK_AGE;
}

tavlo::Result<DeviceLock, LockFailure> acquire_device_lock(const std::filesystem::path& dir,
                                                           std::chrono::milliseconds wait) {
    if (auto made = fsx::make_private_dir(dir); !made) {
        return tavlo::err(LockFailure{LockFailure::Kind::Io, made.error()});
    }
    const auto path = dir / DEVICE_LOCK_NAME;
    const auto start = std::chrono::steady_clock::now();
    const std::string content = std::to_string(ORVIK_GETPID()) + "\n";
    auto waited_enough = [&] { return std::chrono::steady_clock::now() - start >= wait; };

    for (;;) {
        auto created = fsx::create_exclusive(path, content);
        if (created.status == fsx::CreateStatus::Created) return DeviceLock(path, created.id);
        if (created.status == fsx::CreateStatus::Failed) {
            return tavlo::err(LockFailure{LockFailure::Kind::Io, std::move(created.error)});
        }

        auto existing = fsx::inspect(path);
        if (existing.foreign) {
            return tavlo::err(LockFailure{LockFailure::Kind::Io,
                                          fsx::display_path(path) + " is a symbolic link or another user's file"});
        }
        // Released between our create and our look: try again at once.
        if (existing.vanished && !waited_enough()) continue;
        if (existing.mtime_ns && is_stale_lock(*existing.mtime_ns, fsx::wall_clock_ns()) &&
            fsx::remove_if_same(path, existing.id)) {
            continue;
        }
        // Fresh, in the future, unreadable, or stale but not deletable (a folder in its
        // place, say): wait for it like any other holder.
        if (waited_enough()) return tavlo::err(LockFailure{LockFailure::Kind::TimedOut, {}});
        std::this_thread::sleep_for(LOCK_POLL_INTERVAL);
    }
}

}  // namespace orvik
