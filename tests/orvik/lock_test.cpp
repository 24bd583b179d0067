/*
 * Tests a lock that is held as a file named device.lock in a folder: who gets it, when a waiting
 * caller gives up, when an old file is taken over and what release deletes. File ages are set by
 * hand through set_mtime, so no test has to wait for a lock to become stale. Two tests run a
 * worker program in separate processes through spawn; each child is then collected by wait_exit or
 * kill_and_reap. The process helpers exist once for Windows and once for POSIX with the same
 * signatures, and the tests on links and foreign owners are POSIX only.
 */
#include "orvik/src/lock.hpp"

#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/orvik/test_util.hpp"

#ifdef _WIN32
#include "src/main/platform/process.hpp"
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

using namespace std::chrono_literals;
using orvik::LockFailure;
using orvik_test::TempDir;

namespace {

// Binary mode keeps "\n" as one byte on Windows. The stream is a temporary and closes at the end
// of the statement, so no late write can undo a following set_mtime.
void put(const std::filesystem::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

#ifdef _WIN32
// Sets a file's (or folder's) modified time `offset` from now, without following a link.
void set_mtime(const std::filesystem::path& p, std::chrono::seconds offset) {
    // Backup semantics are needed to open a folder at all, and the reparse-point flag opens a link
    // itself and not its target.
    HANDLE h = CreateFileW(p.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << p;
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    ULARGE_INTEGER t{};
    t.LowPart = now.dwLowDateTime;
    t.HighPart = now.dwHighDateTime;
    // FILETIME counts steps of 100 nanoseconds, so -21 seconds become -210,000,000. Cast to
    // unsigned, a negative offset wraps around, and the addition still yields the earlier time.
    t.QuadPart += static_cast<ULONGLONG>(static_cast<LONGLONG>(offset.count()) * 10'000'000);
    FILETIME when{t.LowPart, t.HighPart};
    BOOL ok = SetFileTime(h, nullptr, &when, &when);
    CloseHandle(h);
    ASSERT_TRUE(ok) << p;
}

using Child = HANDLE;

// The arguments go through the same quoting as the shell's own process starts.
Child spawn(const std::vector<std::string>& args) {
    // CreateProcessW may write into its command line, so it gets the buffer of a local string.
    std::wstring line = orvik_test::widen(tavlo::platform::windows_command_line(args));
    std::wstring program = orvik_test::widen(args[0]);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        << GetLastError();
    // The thread handle is of no use here. The process handle goes to the caller, who must pass it
    // to wait_exit or kill_and_reap to have it closed.
    if (pi.hThread) CloseHandle(pi.hThread);
    return pi.hProcess;
}

// Closes the handle, so child must not be used afterwards. -1 stands for an exit code that could
// not be read.
int wait_exit(Child child) {
    WaitForSingleObject(child, INFINITE);
    DWORD code = 0;
    bool ok = GetExitCodeProcess(child, &code);
    CloseHandle(child);
    return ok ? static_cast<int>(code) : -1;
}

bool started(Child child) { return child != nullptr; }
// A wait of zero only polls: a timeout means the process has not ended yet.
bool still_running(Child child) { return WaitForSingleObject(child, 0) == WAIT_TIMEOUT; }

void kill_and_reap(Child child) {
    TerminateProcess(child, 9);
    // TerminateProcess returns before the process is gone, so waiting is needed before the test
    // looks at what it left behind.
    wait_exit(child);
}
#else
// Sets a file's modified time `offset` from now, without following a link.
void set_mtime(const std::filesystem::path& p, std::chrono::seconds offset) {
    struct timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    struct timespec times[2] = {now, now};
    // Entry 0 is the access time and stays at now; only entry 1, the modified time, is moved.
    times[1].tv_sec += offset.count();
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

using Child = pid_t;

Child spawn(const std::vector<std::string>& args) {
    // argv borrows the characters of args, which outlives the call, and has to end with a null
    // pointer. posix_spawn does not search PATH, so args[0] must be a usable path.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    return pid;
}

int wait_exit(Child pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code and gives -1, which no test takes for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool started(Child pid) { return pid > 0; }
// waitpid returns 0 while the child runs. If it has ended, this call collects it, so the pid must
// not be waited for again; the caller below stops the test in that case.
bool still_running(Child pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

void kill_and_reap(Child pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}
#endif

// If the lock was unexpectedly granted, the EXPECT has already recorded the failure, so returning
// TimedOut cannot hide it.
LockFailure::Kind failure_kind(const tavlo::Result<orvik::DeviceLock, LockFailure>& r) {
    EXPECT_FALSE(r.ok());
    return r.ok() ? LockFailure::Kind::TimedOut : r.error().kind;
}

const std::string LOCK_WORKER = orvik_test::beside_self(LOCK_WORKER_PATH).string();

TEST(StaleRule, StrictlyOlderThanTwentySeconds) {
    // Both times are in nanoseconds. An age of exactly twenty seconds is still fresh, and one
    // nanosecond more makes it stale.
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
        // Neither "a" nor "a/b" exists yet, so the missing parents have to be created on the way.
        auto lock = orvik::acquire_device_lock(dir, 0ms);
        ASSERT_TRUE(lock.ok()) << lock.error().text;
        // Read and closed at once: on Windows an open reader keeps the file from deletion.
        std::string content = [&] {
            std::ifstream in(lock_path);
            return std::string((std::istreambuf_iterator<char>(in)), {});
        }();
        EXPECT_EQ(content, std::to_string(orvik_test::current_pid()) + "\n");
#ifndef _WIN32
        struct stat st{};
        ASSERT_EQ(stat(dir.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
#endif

        // The guard moves; only the last owner releases.
        orvik::DeviceLock moved = std::move(lock.value());
        // The result object still exists but has given its lock away, so its destruction must not
        // delete the file.
        EXPECT_FALSE(lock->held());
        EXPECT_TRUE(moved.held());
        EXPECT_TRUE(std::filesystem::exists(lock_path));
    }
    EXPECT_FALSE(std::filesystem::exists(lock_path));
    // The temporary result takes the lock and releases it again at the end of this statement.
    EXPECT_TRUE(orvik::acquire_device_lock(dir, 0ms).ok());
}

TEST(DeviceLock, ZeroWaitStillTriesOnce) {
    TempDir tmp;
    auto held = orvik::acquire_device_lock(tmp.path(), 0ms);
    ASSERT_TRUE(held.ok());
    // The holder is this same process, so a second attempt is refused no matter who asks: the lock
    // cannot be taken twice.
    EXPECT_EQ(failure_kind(orvik::acquire_device_lock(tmp.path(), 0ms)), LockFailure::Kind::TimedOut);
    EXPECT_EQ(failure_kind(orvik::acquire_device_lock(tmp.path(), 120ms)), LockFailure::Kind::TimedOut);
}

TEST(DeviceLock, TakesOverOnlyAStaleLock) {
    TempDir tmp;
    auto lock_path = tmp / "device.lock";
    put(lock_path, "999999\n");
    // The ages 19 and 21 keep a second's distance from the limit of 20, as a little time passes
    // between setting the age and trying the lock.
    set_mtime(lock_path, -19s);
    EXPECT_EQ(failure_kind(orvik::acquire_device_lock(tmp.path(), 0ms)), LockFailure::Kind::TimedOut);

    set_mtime(lock_path, -21s);
    // Zero wait: the stale file is deleted and the create retried at once, not after a wait check.
    auto lock = orvik::acquire_device_lock(tmp.path(), 0ms);
    ASSERT_TRUE(lock.ok());
    std::ifstream in(lock_path);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    // The new content shows that the old file was replaced and not merely adopted.
    EXPECT_EQ(content, std::to_string(orvik_test::current_pid()) + "\n");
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
    // The parent is a regular file, so waiting could never help. Io instead of TimedOut shows that
    // the three seconds were not simply used up.
    auto r = orvik::acquire_device_lock(tmp / "file/signin", 3s);
    ASSERT_EQ(failure_kind(r), LockFailure::Kind::Io);
    EXPECT_FALSE(r.error().text.empty());
}

#ifndef _WIN32
TEST(DeviceLock, RefusesLinksAndOtherUsersFiles) {
    TempDir tmp;
    // A link at device.lock, even to an old file, is neither followed nor deleted.
    auto dir = tmp / "signin";
    // Creates the folder with the right mode and releases the lock at once, leaving the folder
    // free for the link placed below.
    ASSERT_TRUE(orvik::acquire_device_lock(dir, 0ms).ok());
    put(tmp / "victim", "keep\n");
    set_mtime(tmp / "victim", -60s);
    std::filesystem::create_symlink(tmp / "victim", dir / "device.lock");
    // Link and target are both old enough to be stale, so the refusal must come from the file
    // being a link and not from its age.
    set_mtime(dir / "device.lock", -60s);
    EXPECT_EQ(failure_kind(orvik::acquire_device_lock(dir, 0ms)), LockFailure::Kind::Io);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "device.lock"));
    EXPECT_TRUE(std::filesystem::exists(tmp / "victim"));

    // A link in the folder's place to a folder others may open.
    std::filesystem::create_directory(tmp / "real");
    // The mode is set explicitly because create_directory is subject to the umask.
    ASSERT_EQ(chmod((tmp / "real").c_str(), 0755), 0);
    std::filesystem::create_directory_symlink(tmp / "real", tmp / "linked");
    EXPECT_EQ(failure_kind(orvik::acquire_device_lock(tmp / "linked", 0ms)), LockFailure::Kind::Io);
    EXPECT_FALSE(std::filesystem::exists(tmp / "real/device.lock"));

    // Skipping leaves the test here, but the checks above have already run and count.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    std::filesystem::remove(dir / "device.lock");
    put(dir / "device.lock", "1\n");
    set_mtime(dir / "device.lock", -60s);
    ASSERT_EQ(chown((dir / "device.lock").c_str(), 54321, 54321), 0);
    // The file is past the stale age, yet its foreign owner counts first: it is neither taken over
    // nor deleted.
    EXPECT_EQ(failure_kind(orvik::acquire_device_lock(dir, 0ms)), LockFailure::Kind::Io);
    EXPECT_TRUE(std::filesystem::exists(dir / "device.lock"));

    ASSERT_EQ(chown((tmp / "real").c_str(), 54321, 54321), 0);
    EXPECT_EQ(failure_kind(orvik::acquire_device_lock(tmp / "real", 0ms)), LockFailure::Kind::Io);
}

// TAVLO_SIGNIN_DIR may name the folder through a link: used when the link is the user's
// and leads to a folder of the user's that nobody else may open.
TEST(DeviceLock, FolderThroughALinkOfTheUsersToAPrivateFolder) {
    TempDir tmp;
    const auto target = tmp / "private";
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    std::filesystem::create_directory_symlink(target, tmp / "linked");
    {
        auto lock = orvik::acquire_device_lock(tmp / "linked", 0ms);
        ASSERT_TRUE(lock.ok()) << lock.error().text;
        EXPECT_TRUE(std::filesystem::exists(target / "device.lock"));
    }
    EXPECT_FALSE(std::filesystem::exists(target / "device.lock"));

    struct Case {
        const char* name;
        std::filesystem::path target;
    };
    put(tmp / "file", "x");
    ASSERT_EQ(mkdir((tmp / "group").c_str(), 0700), 0);
    // mkdir could lose the group bits to the umask, so chmod makes sure that the group really may
    // open the folder.
    ASSERT_EQ(chmod((tmp / "group").c_str(), 0750), 0);
    for (const Case& c : {Case{"a folder the group may open", tmp / "group"}, Case{"a file", tmp / "file"},
                          Case{"nothing", tmp / "missing"}}) {
        // Link names come from their targets, to-group, to-file and to-missing, so the three cases
        // do not collide.
        const auto link = tmp / (std::string("to-") + c.target.filename().string());
        std::filesystem::create_symlink(c.target, link);
        EXPECT_EQ(failure_kind(orvik::acquire_device_lock(link, 0ms)), LockFailure::Kind::Io) << c.name;
    }

    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    // The user's link to another user's private folder, and another user's link to ours.
    ASSERT_EQ(mkdir((tmp / "theirs").c_str(), 0700), 0);
    ASSERT_EQ(chown((tmp / "theirs").c_str(), 54321, 54321), 0);
    std::filesystem::create_directory_symlink(tmp / "theirs", tmp / "to-theirs");
    EXPECT_EQ(failure_kind(orvik::acquire_device_lock(tmp / "to-theirs", 0ms)), LockFailure::Kind::Io);
    // lchown changes the link and not the folder behind it. The same link worked at the start, so
    // its new owner alone causes the refusal.
    ASSERT_EQ(lchown((tmp / "linked").c_str(), 54321, 54321), 0);
    EXPECT_EQ(failure_kind(orvik::acquire_device_lock(tmp / "linked", 0ms)), LockFailure::Kind::Io);
    EXPECT_FALSE(std::filesystem::exists(target / "device.lock"));
}
#endif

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
    // Release must find that the file at the path is not the one it created. Deleting by name
    // alone would remove the successor's lock and let a third process in beside it.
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
    std::vector<Child> children;
    for (int i = 0; i < WORKERS; ++i) {
        children.push_back(spawn({LOCK_WORKER, "count", dir.string(), counter.string(), std::to_string(ROUNDS)}));
    }
    for (Child child : children) EXPECT_EQ(wait_exit(child), 0);
    long value = 0;
    std::ifstream(counter) >> value;
    // Eight workers with 60 rounds each must add up to 480. Two holders at once could read the
    // same number, and one update would be lost.
    EXPECT_EQ(value, WORKERS * ROUNDS);
    EXPECT_FALSE(std::filesystem::exists(dir / "device.lock"));
}

TEST(DeviceLockProcesses, KilledHoldersLockBlocksUntilStale) {
    TempDir tmp;
    auto dir = tmp / "signin";
    auto ready = tmp / "ready";
    Child holder = spawn({LOCK_WORKER, "hold", dir.string(), ready.string()});
    ASSERT_TRUE(started(holder));
    while (!std::filesystem::exists(ready)) {
        // Without this check a worker that failed before creating the ready file would keep the
        // loop going forever.
        ASSERT_TRUE(still_running(holder)) << "holder ended early";
        std::this_thread::sleep_for(10ms);
    }
    // Killing leaves the worker no chance to run its release, so device.lock stays behind as after
    // a crash.
    kill_and_reap(holder);

    auto lock_path = dir / "device.lock";
    ASSERT_TRUE(std::filesystem::exists(lock_path));
    // The holder is dead but its file is recent, and age decides: the lock blocks until the file
    // is older than the limit, which the next line brings about.
    EXPECT_EQ(failure_kind(orvik::acquire_device_lock(dir, 100ms)), LockFailure::Kind::TimedOut);
    set_mtime(lock_path, -21s);
    EXPECT_TRUE(orvik::acquire_device_lock(dir, 0ms).ok());
}

}  // namespace
