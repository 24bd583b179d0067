#include "orvik/src/lock.hpp"

#include <fstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/orvik/test_util.hpp"

extern char** environ;

using namespace std::chrono_literals;
using orvik::LockFailure;
using orvik_test::TempDir;

namespace {

void put(const std::filesystem::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Sets a file's modified time `offset` from now, without following a link.
void set_mtime(const std::filesystem::path& p, std::chrono::seconds offset) {
    struct timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    struct timespec times[2] = {now, now};
    times[1].tv_sec += offset.count();
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

LockFailure::Kind failure_kind(const tavlo::Result<orvik::DeviceLock, LockFailure>& r) {
    EXPECT_FALSE(r.ok());
    return r.ok() ? LockFailure::Kind::TimedOut : r.error().kind;
}

pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    return pid;
}

int wait_exit(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StaleRule, StrictlyOlderThanTwentySeconds) {
    constexpr std::int64_t S = 1'000'000'000;
    const std::int64_t now = 1'700'000'000 * S;
    EXPECT_FALSE(orvik::is_stale_lock(now - 20 * S, now));
    EXPECT_TRUE(orvik::is_stale_lock(now - 20 * S - 1, now));
    EXPECT_FALSE(orvik::is_stale_lock(now - 19 * S, now));
    EXPECT_FALSE(orvik::is_stale_lock(now + 3600 * S, now));  // in the future: never stale
    EXPECT_FALSE(orvik::is_stale_lock(now, now));
}

TEST(DeviceLock, CreatesPrivateFolderAndReleasesOnDrop) {
    TempDir tmp;
    auto dir = tmp / "a/b/signin";
    auto lock_path = dir / "device.lock";
    {
        auto lock = orvik::acquire_device_lock(dir, 0ms);
        ASSERT_TRUE(lock.ok()) << lock.error().text;
        std::ifstream in(lock_path);
        std::string content((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(content, std::to_string(getpid()) + "\n");
        struct stat st{};
        ASSERT_EQ(stat(dir.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        // The guard moves; only the last owner releases.
        orvik::DeviceLock moved = std::move(lock.value());
        EXPECT_FALSE(lock->held());
        EXPECT_TRUE(moved.held());
        EXPECT_TRUE(std::filesystem::exists(lock_path));
    }
    EXPECT_FALSE(std::filesystem::exists(lock_path));
    EXPECT_TRUE(orvik::acquire_device_lock(dir, 0ms).ok());
}

TEST(DeviceLock, ZeroWaitStillTriesOnce) {
    TempDir tmp;
    auto held = orvik::acquire_device_lock(tmp.path(), 0ms);
    ASSERT_TRUE(held.ok());
    EXPECT_EQ(failure_kind(orvik::acquire_device_lock(tmp.path(), 0ms)), LockFailure::Kind::TimedOut);
    EXPECT_EQ(failure_kind(orvik::acquire_device_lock(tmp.path(), 120ms)), LockFailure::Kind::TimedOut);
}

TEST(DeviceLock, TakesOverOnlyAStaleLock) {
    TempDir tmp;
    auto lock_path = tmp / "device.lock";
    put(lock_path, "999999\n");
    set_mtime(lock_path, -19s);
    EXPECT_EQ(failure_kind(orvik::acquire_device_lock(tmp.path(), 0ms)), LockFailure::Kind::TimedOut);

    set_mtime(lock_path, -21s);
    // Zero wait: the stale file is deleted and the create retried at once, not after a wait check.
    auto lock = orvik::acquire_device_lock(tmp.path(), 0ms);
    ASSERT_TRUE(lock.ok());
    std::ifstream in(lock_path);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, std::to_string(getpid()) + "\n");
}

TEST(DeviceLock, FutureOrUndeletableLockTimesOut) {
    TempDir tmp;
    auto lock_path = tmp / "device.lock";
    put(lock_path, "1\n");
    set_mtime(lock_path, 3600s);
    EXPECT_EQ(failure_kind(orvik::acquire_device_lock(tmp.path(), 150ms)), LockFailure::Kind::TimedOut);
    EXPECT_TRUE(std::filesystem::exists(lock_path));

    // Stale but not a file that can be deleted: the attempt still ends when the wait is over.
    std::filesystem::remove(lock_path);
    std::filesystem::create_directory(lock_path);
    set_mtime(lock_path, -60s);
    EXPECT_EQ(failure_kind(orvik::acquire_device_lock(tmp.path(), 150ms)), LockFailure::Kind::TimedOut);
}

TEST(DeviceLock, FolderThatCannotBeCreatedFailsAtOnce) {
    TempDir tmp;
    put(tmp / "file", "x");
    auto r = orvik::acquire_device_lock(tmp / "file/signin", 3s);
    ASSERT_EQ(failure_kind(r), LockFailure::Kind::Io);
    EXPECT_FALSE(r.error().text.empty());
}

TEST(DeviceLock, RefusesLinksAndOtherUsersFiles) {
    TempDir tmp;
    // A link at device.lock, even to an old file, is neither followed nor deleted.
    auto dir = tmp / "signin";
    ASSERT_TRUE(orvik::acquire_device_lock(dir, 0ms).ok());
    put(tmp / "victim", "keep\n");
    set_mtime(tmp / "victim", -60s);
    std::filesystem::create_symlink(tmp / "victim", dir / "device.lock");
    set_mtime(dir / "device.lock", -60s);
    EXPECT_EQ(failure_kind(orvik::acquire_device_lock(dir, 0ms)), LockFailure::Kind::Io);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "device.lock"));
    EXPECT_TRUE(std::filesystem::exists(tmp / "victim"));

    // A link in the folder's place.
    std::filesystem::create_directory(tmp / "real");
    std::filesystem::create_directory_symlink(tmp / "real", tmp / "linked");
    EXPECT_EQ(failure_kind(orvik::acquire_device_lock(tmp / "linked", 0ms)), LockFailure::Kind::Io);
    EXPECT_FALSE(std::filesystem::exists(tmp / "real/device.lock"));

    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    std::filesystem::remove(dir / "device.lock");
    put(dir / "device.lock", "1\n");
    set_mtime(dir / "device.lock", -60s);
    ASSERT_EQ(chown((dir / "device.lock").c_str(), 54321, 54321), 0);
    EXPECT_EQ(failure_kind(orvik::acquire_device_lock(dir, 0ms)), LockFailure::Kind::Io);
    EXPECT_TRUE(std::filesystem::exists(dir / "device.lock"));

    ASSERT_EQ(chown((tmp / "real").c_str(), 54321, 54321), 0);
    EXPECT_EQ(failure_kind(orvik::acquire_device_lock(tmp / "real", 0ms)), LockFailure::Kind::Io);
}

TEST(DeviceLock, ReleaseSparesASuccessorsLock) {
    TempDir tmp;
    auto lock_path = tmp / "device.lock";
    auto first = orvik::acquire_device_lock(tmp.path(), 0ms);
    ASSERT_TRUE(first.ok());
    // The first holder overran the stale age; another process deleted its file and
    // holds its own. (Renaming keeps the old inode alive, so the successor's differs.)
    std::filesystem::rename(lock_path, tmp / "old.lock");
    set_mtime(tmp / "old.lock", -60s);
    put(lock_path, "424242\n");
    first->release();
    EXPECT_FALSE(first->held());
    ASSERT_TRUE(std::filesystem::exists(lock_path));
    std::ifstream in(lock_path);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "424242\n");
}

TEST(DeviceLockProcesses, NoLostUpdateUnderContention) {
    TempDir tmp;
    auto dir = tmp / "signin";
    auto counter = tmp / "counter";
    put(counter, "0\n");
    constexpr int WORKERS = 8;
    constexpr int ROUNDS = 60;
    std::vector<pid_t> pids;
    for (int i = 0; i < WORKERS; ++i) {
        pids.push_back(spawn({LOCK_WORKER_PATH, "count", dir.string(), counter.string(), std::to_string(ROUNDS)}));
    }
    for (pid_t pid : pids) EXPECT_EQ(wait_exit(pid), 0);
    long value = 0;
    std::ifstream(counter) >> value;
    EXPECT_EQ(value, WORKERS * ROUNDS);
    EXPECT_FALSE(std::filesystem::exists(dir / "device.lock"));
}

TEST(DeviceLockProcesses, KilledHoldersLockBlocksUntilStale) {
    TempDir tmp;
    auto dir = tmp / "signin";
    auto ready = tmp / "ready";
    pid_t holder = spawn({LOCK_WORKER_PATH, "hold", dir.string(), ready.string()});
    ASSERT_GT(holder, 0);
    while (!std::filesystem::exists(ready)) {
        int status = 0;
        ASSERT_EQ(waitpid(holder, &status, WNOHANG), 0) << "holder ended early";
        std::this_thread::sleep_for(10ms);
    }
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);

    auto lock_path = dir / "device.lock";
    ASSERT_TRUE(std::filesystem::exists(lock_path));
    EXPECT_EQ(failure_kind(orvik::acquire_device_lock(dir, 100ms)), LockFailure::Kind::TimedOut);
    set_mtime(lock_path, -21s);
    EXPECT_TRUE(orvik::acquire_device_lock(dir, 0ms).ok());
}

}  // namespace
