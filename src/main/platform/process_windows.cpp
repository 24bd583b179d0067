#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "src/main/platform/process.hpp"

namespace tavlo::platform {
namespace {

std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string narrow(const std::wstring& w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::string os_text(DWORD code) {
    wchar_t* buf = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::wstring text = n && buf ? std::wstring(buf, n) : L"error " + std::to_wstring(code);
    if (buf) LocalFree(buf);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
    return narrow(text);
}

struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    explicit Handle(HANDLE v) : h(v == INVALID_HANDLE_VALUE ? nullptr : v) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& o) noexcept : h(o.h) { o.h = nullptr; }
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) {
            reset();
            h = o.h;
            o.h = nullptr;
        }
        return *this;
    }
    ~Handle() { reset(); }
    void reset() {
        if (h) CloseHandle(h);
        h = nullptr;
    }
};

// The child's end of one standard stream, inheritable; our end of a capture pipe.
struct Stream {
    Handle child;
    Handle ours;
};

DWORD make_stream(Stdio mode, DWORD std_id, bool input, Stream& s) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    switch (mode) {
        case Stdio::Null:
            s.child = Handle(CreateFileW(L"NUL", input ? GENERIC_READ : GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         &sa, OPEN_EXISTING, 0, nullptr));
            return s.child.h ? 0 : GetLastError();
        case Stdio::Capture: {
            HANDLE r = nullptr, w = nullptr;
            if (!CreatePipe(&r, &w, &sa, 0)) return GetLastError();
            s.ours = Handle(r);
            s.child = Handle(w);
            SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);
            return 0;
        }
        case Stdio::Inherit: {
            // A windowed program may have no standard handles; the child then gets none.
            HANDLE h = GetStdHandle(std_id);
            if (!h || h == INVALID_HANDLE_VALUE) return 0;
            HANDLE dup = nullptr;
            if (DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &dup, 0, TRUE, DUPLICATE_SAME_ACCESS))
                s.child = Handle(dup);
            return 0;
        }
    }
    return ERROR_INVALID_PARAMETER;
}

// A bare name is looked up on PATH only (not in the current folder first, as
// CreateProcess would), with ".exe" added when it has no extension.
std::wstring resolve_program(const std::wstring& program) {
    if (program.find_first_of(L"\\/:") != std::wstring::npos) return program;
    DWORD need = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::wstring path(need, L'\0');
    if (need) path.resize(GetEnvironmentVariableW(L"PATH", path.data(), need));
    std::wstring found(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = SearchPathW(path.c_str(), program.c_str(), L".exe", static_cast<DWORD>(found.size()), found.data(),
                              nullptr);
        if (n == 0) return {};
        if (n < found.size()) {
            found.resize(n);
            return found;
        }
        found.resize(n + 1);
    }
}

struct Started {
    Handle process;
    Stream out, err;
};

tavlo::Result<Started, std::string> start(const ProcessSpec& spec) {
    std::wstring program = resolve_program(widen(spec.program));
    if (program.empty()) return tavlo::err(os_text(ERROR_FILE_NOT_FOUND));

    Started st;
    Stream in;
    DWORD rc = make_stream(spec.stdin_mode == Stdio::Null ? Stdio::Null : Stdio::Inherit, STD_INPUT_HANDLE, true, in);
    if (!rc) rc = make_stream(spec.stdout_mode, STD_OUTPUT_HANDLE, false, st.out);
    if (!rc) rc = make_stream(spec.stderr_mode, STD_ERROR_HANDLE, false, st.err);
    if (rc) return tavlo::err(os_text(rc));

    // Only the three standard handles reach the child, not every inheritable handle.
    std::vector<HANDLE> inherit;
    for (HANDLE h : {in.child.h, st.out.child.h, st.err.child.h})
        if (h) inherit.push_back(h);

    SIZE_T attr_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
    std::vector<unsigned char> attr_buf(attr_size);
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
    if (!InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size)) return tavlo::err(os_text(GetLastError()));
    struct AttrGuard {
        LPPROC_THREAD_ATTRIBUTE_LIST a;
        ~AttrGuard() { DeleteProcThreadAttributeList(a); }
    } guard{attrs};
    if (!inherit.empty() && !UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit.data(),
                                                       inherit.size() * sizeof(HANDLE), nullptr, nullptr))
        return tavlo::err(os_text(GetLastError()));

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = in.child.h;
    si.StartupInfo.hStdOutput = st.out.child.h;
    si.StartupInfo.hStdError = st.err.child.h;
    si.lpAttributeList = inherit.empty() ? nullptr : attrs;

    std::vector<std::string> argv{spec.program};
    argv.insert(argv.end(), spec.args.begin(), spec.args.end());
    std::wstring line = widen(windows_command_line(argv));

    PROCESS_INFORMATION pi{};
    DWORD flags = spec.creation_flags | CREATE_UNICODE_ENVIRONMENT | (inherit.empty() ? 0 : EXTENDED_STARTUPINFO_PRESENT);
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, inherit.empty() ? FALSE : TRUE, flags, nullptr,
                        nullptr, &si.StartupInfo, &pi))
        return tavlo::err(os_text(GetLastError()));
    CloseHandle(pi.hThread);
    st.process = Handle(pi.hProcess);
    st.out.child.reset();
    st.err.child.reset();
    return st;
}

std::string read_all(HANDLE h) {
    std::string s;
    char buf[16384];
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) s.append(buf, n);
    return s;
}

}  // namespace

fw::Fallible<ProcessOutput> run_and_wait(const ProcessSpec& spec) {
    auto started = start(spec);
    if (!started) return tavlo::err(std::move(started).error());
    Started& st = started.value();
    ProcessOutput out;
    // Both pipes are read at once so that a child filling one never blocks on it.
    std::thread err_reader;
    if (st.err.ours.h) err_reader = std::thread([&] { out.err = read_all(st.err.ours.h); });
    if (st.out.ours.h) out.out = read_all(st.out.ours.h);
    if (err_reader.joinable()) err_reader.join();
    WaitForSingleObject(st.process.h, INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(st.process.h, &code)) {
        out.exited = true;
        out.exit_code = static_cast<int>(code);
    }
    return out;
}

fw::Status spawn_detached(const ProcessSpec& spec) {
    auto started = start(spec);
    if (!started) return tavlo::err(std::move(started).error());
    return {};  // the process handle closes here; the child runs on
}

fw::Fallible<std::string> current_executable() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return tavlo::err(os_text(GetLastError()));
        if (n < buf.size()) {
            buf.resize(n);
            return narrow(buf);
        }
        buf.resize(buf.size() * 2);
    }
}

}  // namespace tavlo::platform
