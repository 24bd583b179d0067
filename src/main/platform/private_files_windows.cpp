#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <system_error>

#include "src/main/platform/private_files.hpp"

// The temporary folder on Windows lies in the user's own profile, which other users
// cannot write; here the checks are that nothing in the way is a reparse point
// (symbolic link or junction) and that every later open reaches the created file.
namespace tavlo::platform {
namespace {

// ERROR_STOPPED_ON_SYMLINK, missing from some SDK headers.
constexpr DWORD STOPPED_ON_LINK = 681;

std::string os_text(DWORD code) {
    return std::system_category().message(static_cast<int>(code));
}

struct Handle {
    HANDLE h;
    explicit Handle(HANDLE v) : h(v) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    bool ok() const { return h != INVALID_HANDLE_VALUE; }
};

fw::Fallible<FileIdentity> identity_of(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return tavlo::err(os_text(GetLastError()));
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))
        return tavlo::err(os_text(STOPPED_ON_LINK));
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

fw::Fallible<HANDLE> open_same_file(const std::filesystem::path& path, const FileIdentity& id, DWORD access) {
    HANDLE h = CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return tavlo::err(os_text(GetLastError()));
    auto got = identity_of(h);
    if (!got || got.value() != id) {
        CloseHandle(h);
        return tavlo::err(got ? std::string(FILE_REPLACED_TEXT) : std::move(got).error());
    }
    return h;
}

}  // namespace

fw::Fallible<FileIdentity> create_private_file(const std::filesystem::path& dir, const std::string& name) {
    std::error_code ec;
    std::filesystem::create_directories(dir.parent_path(), ec);
    if (ec) return tavlo::err(ec.message());
    if (!CreateDirectoryW(dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return tavlo::err(os_text(GetLastError()));
    DWORD attrs = GetFileAttributesW(dir.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return tavlo::err(os_text(GetLastError()));
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) return tavlo::err(os_text(STOPPED_ON_LINK));
    if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) return tavlo::err(os_text(ERROR_DIRECTORY));

    const std::filesystem::path path = dir / name;
    // An existing link in its place is refused, not followed or truncated.
    DWORD existing = GetFileAttributesW(path.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_REPARSE_POINT))
        return tavlo::err(os_text(STOPPED_ON_LINK));
    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.ok()) return tavlo::err(os_text(GetLastError()));
    return identity_of(file.h);
}

fw::Status append_to_file(const std::filesystem::path& path, const FileIdentity& id, const unsigned char* data,
                          std::size_t size) {
    auto opened = open_same_file(path, id, FILE_APPEND_DATA);
    if (!opened) return tavlo::err(std::move(opened).error());
    Handle file(opened.value());
    while (size > 0) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), written = 0;
        if (!WriteFile(file.h, data, chunk, &written, nullptr)) return tavlo::err(os_text(GetLastError()));
        data += written;
        size -= written;
    }
    return {};
}

fw::Fallible<std::uint64_t> read_checked_file(const std::filesystem::path& path, const FileIdentity& id,
                                              const std::function<void(const unsigned char*, std::size_t)>& sink) {
    auto opened = open_same_file(path, id, GENERIC_READ);
    if (!opened) return tavlo::err(std::move(opened).error());
    Handle file(opened.value());
    std::uint64_t total = 0;
    static thread_local unsigned char buf[1 << 16];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file.h, buf, sizeof buf, &n, nullptr)) return tavlo::err(os_text(GetLastError()));
        if (n == 0) break;
        sink(buf, n);
        total += n;
    }
    return total;
}

// Windows starts a file by its kind, not by a mode bit.
fw::Status make_owner_executable(const std::filesystem::path&, const FileIdentity&) { return {}; }

}  // namespace tavlo::platform
