/*
 * Carries out the sign-in folder's file work with POSIX calls. Both folder functions rest on
 * dir_problem, where an empty text means the folder is accepted. Reading and rewriting pass the
 * open descriptor through keep_if_own_regular before touching content, so the check and the use
 * concern the same file even if the path changes meanwhile. No state is kept between calls; a
 * caller carries the FileId from create_exclusive or inspect to remove_if_same.
 */
#include "orvik/src/fs.hpp"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvik::fsx {
namespace {

std::string sys_text(int err) { return std::system_category().message(err); }

bool is_ours(const struct stat& st) { return st.st_uid == geteuid(); }

FileId id_of(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The open mode of every file here: never follow a link, never block on a FIFO,
// never leak into child processes.
constexpr int OPEN_FLAGS = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

void write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0) {
            // A signal can interrupt the write before a byte is taken; the same rest is then tried
            // again.
            if (errno == EINTR) continue;
            return;
        }
        content.remove_prefix(static_cast<std::size_t>(n));
    }
}

// An open descriptor of a regular file of ours in blocking mode, or -1 (closed).
int keep_if_own_regular(int fd) {
    struct stat st{};
    // fstat looks at the open file rather than the path. A refused descriptor is closed here, so
    // callers must not close it again.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !is_ours(st)) {
        ::close(fd);
        return -1;
    }
    // O_NONBLOCK was only needed to keep open() from hanging; the other status flags stay as they
    // are.
    int fl = fcntl(fd, F_GETFL);
    if (fl != -1) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

// A link the user made can name the folder (TAVLO_SIGNIN_DIR is used as given), but only
// one that leads to a folder of the user's that nobody else may open: through anything
// else another user could see or swap the files.
std::string linked_dir_problem(const std::filesystem::path& dir, const struct stat& link) {
    if (!is_ours(link)) return display_path(dir) + " is another user's symbolic link";
    struct stat st{};
    // stat follows the link, unlike the lstat in dir_problem, so from here on the folder it leads
    // to is judged.
    if (stat(dir.c_str(), &st) != 0) return "cannot follow " + display_path(dir) + ": " + sys_text(errno);
    if (!S_ISDIR(st.st_mode)) return display_path(dir) + " does not lead to a folder";
    if (!is_ours(st)) return display_path(dir) + " leads to another user's folder";
    // Any group or other bit refuses the folder: 0700 leaves 0 and passes, 0750 leaves 050 and
    // fails.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) return display_path(dir) + " leads to a folder others may open";
    return {};
}

std::string dir_problem(const std::filesystem::path& dir) {
    struct stat st{};
    // lstat shows a link as itself; stat would hide it and skip the checks on the link's owner.
    if (lstat(dir.c_str(), &st) != 0) return "cannot inspect " + display_path(dir) + ": " + sys_text(errno);
    if (S_ISLNK(st.st_mode)) return linked_dir_problem(dir, st);
    if (!S_ISDIR(st.st_mode)) return display_path(dir) + " is not a folder";
    if (!is_ours(st)) return display_path(dir) + " belongs to another user";
    return {};
}

}  // namespace

tavlo::Result<void, std::string> make_private_dir(const std::filesystem::path& dir) {
    std::error_code ec;
    auto parent = dir.parent_path();
    // A bare relative name has no parent, and the root is its own parent; neither needs creating.
    if (!parent.empty() && parent != dir) {
        std::filesystem::create_directories(parent, ec);
        if (ec) return tavlo::err("cannot create " + display_path(parent) + ": " + ec.message());
    }
    if (::mkdir(dir.c_str(), 0700) != 0) {
        int e = errno;
        // EEXIST is no failure yet: something already lies there, and dir_problem decides whether
        // it will do.
        if (e != EEXIST) return tavlo::err("cannot create " + display_path(dir) + ": " + sys_text(e));
    }
    if (auto problem = dir_problem(dir); !problem.empty()) return tavlo::err(std::move(problem));
    return {};
}

bool is_private_dir(const std::filesystem::path& dir) { return dir_problem(dir).empty(); }

CreateOutcome create_exclusive(const std::filesystem::path& path, std::string_view content) {
    // O_CREAT with O_EXCL tests and creates in one step, so of two processes racing for the path
    // only one gets Created.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | OPEN_FLAGS, 0600);
    if (fd < 0) {
        int e = errno;
        if (e == EEXIST) return {CreateStatus::Exists, {}, {}};
        return {CreateStatus::Failed, {}, "cannot create " + display_path(path) + ": " + sys_text(e)};
    }
    write_all(fd, content);
    struct stat st{};
    CreateOutcome out{CreateStatus::Created, {}, {}};
    // The identity comes from the descriptor, so it names the file made here even if the path has
    // since been given another.
    if (fstat(fd, &st) == 0) out.id = id_of(st);
    ::close(fd);
    return out;
}

ExistingFile inspect(const std::filesystem::path& path) {
    ExistingFile f;
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0) {
        // Other errors, such as a denied search of the folder, leave vanished false and mtime_ns
        // empty.
        f.vanished = errno == ENOENT;
        return f;
    }
    f.foreign = S_ISLNK(st.st_mode) || !is_ours(st);
    f.id = id_of(st);
    f.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return f;
}

bool remove_if_same(const std::filesystem::path& path, const FileId& id) {
    struct stat st{};
    // lstat again, so a link put at the path is compared by its own inode, not its target's.
    if (lstat(path.c_str(), &st) != 0 || id_of(st) != id) return false;
    return ::unlink(path.c_str()) == 0;
}

std::int64_t wall_clock_ns() {
    struct timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::optional<std::string> read_own_file(const std::filesystem::path& path, std::size_t max_bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | OPEN_FLAGS);
    if (fd < 0 || (fd = keep_if_own_regular(fd)) < 0) return std::nullopt;
    std::string text;
    char buf[512];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        // The limit is inclusive and tested after each chunk: with max_bytes 20, a file of 20
        // bytes is returned and one of 21 refused, without reading a large file to its end.
        if (text.size() > max_bytes) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return text;
}

bool rewrite_own_file(const std::filesystem::path& path, std::string_view content) {
    // No O_TRUNC: nothing is emptied before it is known to be our own file.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | OPEN_FLAGS, 0600);
    if (fd < 0 || (fd = keep_if_own_regular(fd)) < 0) return false;
    // Without this, a shorter text would leave the old tail: "12" written over "345" would read
    // "125".
    if (ftruncate(fd, 0) != 0) {
        ::close(fd);
        return false;
    }
    write_all(fd, content);
    ::close(fd);
    return true;
}

}  // namespace orvik::fsx
