#pragma once
// Helpers of the sign-in tests: a private temporary folder and scoped environment values.
// They build on Linux and on Windows, so that the same tables run on both.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace orvik_test {

#ifdef _WIN32
inline std::wstring widen(const std::string& s) { return std::filesystem::path(s).wstring(); }
#endif

class TempDir {
public:
    TempDir() {
#ifdef _WIN32
        static unsigned counter = 0;
        auto base = std::filesystem::temp_directory_path();
        for (;;) {
            auto p = base / ("orvik-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter) +
                             "-" + std::to_string(GetTickCount64()));
            if (CreateDirectoryW(p.c_str(), nullptr)) {
                path_ = p;
                break;
            }
            if (GetLastError() != ERROR_ALREADY_EXISTS) std::abort();
        }
#else
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/orvik-test-XXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        path_ = tmpl;
#endif
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Sets (or with nothing, unsets) a variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        old_ = get(name);
        set(name_, value);
    }
    ~ScopedEnv() { set(name_, old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
#ifdef _WIN32
    // Both the C runtime's copy (read by _wgetenv) and the process environment (read by
    // GetTempPathW and handed to children) change.
    static std::optional<std::string> get(const char* name) {
        const wchar_t* v = _wgetenv(widen(name).c_str());
        if (!v) return std::nullopt;
        return std::filesystem::path(v).string();
    }
    static void set(const std::string& name, const std::optional<std::string>& value) {
        auto wname = widen(name);
        // The C runtime has no empty variables (an empty value removes it); the process
        // environment keeps one.
        auto wvalue = value ? widen(*value) : std::wstring();
        _wputenv_s(wname.c_str(), wvalue.c_str());
        SetEnvironmentVariableW(wname.c_str(), value ? wvalue.c_str() : nullptr);
    }
#else
    static std::optional<std::string> get(const char* name) {
        const char* v = std::getenv(name);
        if (!v) return std::nullopt;
        return std::string(v);
    }
    static void set(const std::string& name, const std::optional<std::string>& value) {
        if (value) setenv(name.c_str(), value->c_str(), 1);
        else unsetenv(name.c_str());
    }
#endif
    std::string name_;
    std::optional<std::string> old_;
};

// The current process id, as the lock file records it.
inline unsigned long current_pid() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

// A file beside the running test program (the helper programs are built there).
inline std::filesystem::path beside_self(const std::string& name) {
#ifdef _WIN32
    std::wstring buf(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    buf.resize(n);
    return std::filesystem::path(buf).parent_path() / name;
#else
    return std::filesystem::path(name);
#endif
}

}  // namespace orvik_test
