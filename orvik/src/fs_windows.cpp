// File primitives of the sign-in folder on Windows. The folder lies under the user's
// own profile (LOCALAPPDATA's temporary folder), whose ACL already keeps other users
// out; links (reparse points) in place of the folder or its files are still refused.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <system_error>

#include "orvik/src/fs.hpp"

namespace orvik::fsx {
namespace {

// 100-ns units between 1601-01-01 and 1970-01-01.
constexpr std::int64_t EPOCH_DIFFERENCE = 116444736000000000LL;

// Owns one Windows handle and closes it on every way out of a scope. Copying is deleted because
// two owners would close the same handle twice.
struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    explicit Handle(HANDLE handle) : h(handle) {}
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, not as null.
    bool ok() const { return h != INVALID_HANDLE_VALUE; }
};

std::string system_text(DWORD code) { return std::system_category().message(static_cast<int>(code)); }

// Lets other processes read, write, rename or delete the file while a handle here is open; without
// it their attempts would fail with a sharing violation.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

FileId id_of(const BY_HANDLE_FILE_INFORMATION& info) {
    // The two index halves form one 64-bit number: high 1 and low 2 give 4294967298.
    return {info.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::int64_t ns_since_1970(const FILETIME& ft) {
    std::int64_t units = (static_cast<std::int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // One unit is 100 ns, so 10'000'000 units past 1970 give 1'000'000'000 ns, one second. Earlier
    // times come out negative.
    return (units - EPOCH_DIFFERENCE) * 100;
}

std::string dir_problem(const std::filesystem::path& dir) {
    DWORD attrs = GetFileAttributesW(dir.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return "cannot inspect " + display_path(dir) + ": " + system_text(GetLastError());
    // Tested before the folder attribute, since a junction or folder link carries both and would
    // otherwise pass as a plain folder.
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) return display_path(dir) + " is a link";
    if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) return display_path(dir) + " is not a folder";
    return {};
}

// An open handle on a regular file (not a link, not a folder), or nothing.
bool is_plain_file(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    // Callers open with FILE_FLAG_OPEN_REPARSE_POINT, so a link shows its own attributes here;
    // without that flag its target would be described.
    if (!GetFileInformationByHandle(h, &info)) return false;
    return !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
}

void write_all(HANDLE h, std::string_view content) {
    while (!content.empty()) {
        DWORD written = 0;
        // A write may take only part of the content. Stopping at zero written bytes keeps the loop
        // from running forever.
        if (!WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) || written == 0) return;
        content.remove_prefix(written);
    }
}

}  // namespace

tavlo::Result<void, std::string> make_private_dir(const std::filesystem::path& dir) {
    std::error_code ec;
    // A folder that already exists is no error here; dir_problem then looks at what lies at the
    // path.
    std::filesystem::create_directories(dir, ec);
    if (ec) return tavlo::err("cannot create " + display_path(dir) + ": " + ec.message());
    if (auto problem = dir_problem(dir); !problem.empty()) return tavlo::err(std::move(problem));
    return {};
}

bool is_private_dir(const std::filesystem::path& dir) { return dir_problem(dir).empty(); }

CreateOutcome create_exclusive(const std::filesystem::path& path, std::string_view content) {
    // CREATE_NEW fails when anything has the name, so the test and the creation are one step and
    // only one of several racing processes succeeds.
    Handle h(CreateFileW(path.c_str(), GENERIC_WRITE, SHARE_ALL, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.ok()) {
        // Taken before GetFileAttributesW below, which can overwrite the last error.
        DWORD e = GetLastError();
        if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) return {CreateStatus::Exists, {}, {}};
        // A lock file whose deletion is still pending refuses access for a moment.
        if (e == ERROR_ACCESS_DENIED && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
            return {CreateStatus::Exists, {}, {}};
        }
        return {CreateStatus::Failed, {}, "cannot create " + display_path(path) + ": " + system_text(e)};
    }
    write_all(h.h, content);
    CreateOutcome out{CreateStatus::Created, {}, {}};
    BY_HANDLE_FILE_INFORMATION info{};
    // Read from the handle that created the file, so the identity does not depend on what the path
    // names by now.
    if (GetFileInformationByHandle(h.h, &info)) out.id = id_of(info);
    return out;
}

ExistingFile inspect(const std::filesystem::path& path) {
    ExistingFile f;
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder, so one lying at the path
    // is inspected too instead of failing.
    Handle h(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.ok()) {
        DWORD e = GetLastError();
        // Any other error leaves vanished false and mtime_ns empty, so the caller can tell "gone"
        // from "could not look".
        f.vanished = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
        return f;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h.h, &info)) return f;
    f.foreign = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    f.id = id_of(info);
    f.mtime_ns = ns_since_1970(info.ftLastWriteTime);
    return f;
}

bool remove_if_same(const std::filesystem::path& path, const FileId& id) {
    // The identity is checked and the deletion set on one handle: nothing can slip in between.
    Handle h(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.ok()) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h.h, &info) || id_of(info) != id) return false;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    // This only marks the file; it goes when the last handle closes, h included. While another
    // process still holds one, the name stays taken, which is the pending state create_exclusive
    // reports as Exists.
    return SetFileInformationByHandle(h.h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

std::int64_t wall_clock_ns() {
    FILETIME ft{};
    GetSystemTimePreciseAsFileTime(&ft);
    // Uses the same conversion as mtime_ns in inspect, so the two values can be subtracted to get
    // a file's age.
    return ns_since_1970(ft);
}

std::optional<std::string> read_own_file(const std::filesystem::path& path, std::size_t max_bytes) {
    Handle h(CreateFileW(path.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.ok() || !is_plain_file(h.h)) return std::nullopt;
    std::string text;
    char buf[512];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(h.h, buf, sizeof buf, &n, nullptr)) return std::nullopt;
        // A successful read of zero bytes is the end of the file.
        if (n == 0) break;
        text.append(buf, n);
        // A file of exactly max_bytes is still accepted; one byte more gives nothing, not a
        // shortened text.
        if (text.size() > max_bytes) return std::nullopt;
    }
    return text;
}

bool rewrite_own_file(const std::filesystem::path& path, std::string_view content) {
    // OPEN_ALWAYS creates a missing file but leaves an existing one's content alone; CREATE_ALWAYS
    // would empty it before is_plain_file has judged it.
    Handle h(CreateFileW(path.c_str(), GENERIC_WRITE, SHARE_ALL, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.ok() || !is_plain_file(h.h)) return false;
    LARGE_INTEGER zero{};
    // SetEndOfFile cuts at the current position, so the pointer is put at the start first.
    if (!SetFilePointerEx(h.h, zero, nullptr, FILE_BEGIN) || !SetEndOfFile(h.h)) return false;
    write_all(h.h, content);
    return true;
}

}  // namespace orvik::fsx
