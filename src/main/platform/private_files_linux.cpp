#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "src/main/platform/private_files.hpp"

namespace tavlo::platform {
namespace {

std::string os_text(int code) { return std::strerror(code); }

struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

FileIdentity identity_of(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Opens a file of the update folder for reading or appending; never through a link,
// and only when it is the file that was created.
fw::Fallible<int> open_same_file(const std::filesystem::path& path, const FileIdentity& id, int flags) {
    int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return tavlo::err(os_text(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        return tavlo::err(os_text(e));
    }
    if (!S_ISREG(st.st_mode) || identity_of(st) != id) {
        ::close(fd);
        return tavlo::err(std::string(FILE_REPLACED_TEXT));
    }
    return fd;
}

}  // namespace

fw::Fallible<FileIdentity> create_private_file(const std::filesystem::path& dir, const std::string& name) {
    std::error_code ec;
    std::filesystem::create_directories(dir.parent_path(), ec);
    if (ec) return tavlo::err(ec.message());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return tavlo::err(os_text(errno));

    // The checks run on the open folder, so it cannot be swapped between check and use.
    Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.fd < 0) return tavlo::err(os_text(errno == ENOTDIR && std::filesystem::is_symlink(dir, ec) ? ELOOP : errno));
    struct stat st {};
    if (::fstat(folder.fd, &st) != 0) return tavlo::err(os_text(errno));
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return tavlo::err(os_text(EPERM));

    Fd file(::openat(folder.fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.fd < 0) return tavlo::err(os_text(errno));
    if (::fstat(file.fd, &st) != 0) return tavlo::err(os_text(errno));
    if (!S_ISREG(st.st_mode)) return tavlo::err(std::string(FILE_REPLACED_TEXT));
    // A file left by an earlier run keeps its old mode through O_CREAT; make it private.
    if (::fchmod(file.fd, 0600) != 0) return tavlo::err(os_text(errno));
    return identity_of(st);
}

fw::Status append_to_file(const std::filesystem::path& path, const FileIdentity& id, const unsigned char* data,
                          std::size_t size) {
    auto opened = open_same_file(path, id, O_WRONLY | O_APPEND);
    if (!opened) return tavlo::err(std::move(opened).error());
    Fd fd(opened.value());
    while (size > 0) {
        ssize_t n = ::write(fd.fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return tavlo::err(os_text(errno));
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    if (::close(fd.fd) != 0) {
        fd.fd = -1;
        return tavlo::err(os_text(errno));
    }
    fd.fd = -1;
    return {};
}

fw::Fallible<std::uint64_t> read_checked_file(const std::filesystem::path& path, const FileIdentity& id,
                                              const std::function<void(const unsigned char*, std::size_t)>& sink) {
    auto opened = open_same_file(path, id, O_RDONLY);
    if (!opened) return tavlo::err(std::move(opened).error());
    Fd fd(opened.value());
    std::uint64_t total = 0;
    static thread_local unsigned char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return tavlo::err(os_text(errno));
        }
        if (n == 0) break;
        sink(buf, static_cast<std::size_t>(n));
        total += static_cast<std::uint64_t>(n);
    }
    return total;
}

fw::Status make_owner_executable(const std::filesystem::path& path, const FileIdentity& id) {
    auto opened = open_same_file(path, id, O_RDONLY);
    if (!opened) return tavlo::err(std::move(opened).error());
    Fd fd(opened.value());
    if (::fchmod(fd.fd, 0700) != 0) return tavlo::err(os_text(errno));
    return {};
}

}  // namespace tavlo::platform
