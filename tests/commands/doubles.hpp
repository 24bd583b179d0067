#pragma once
// Recording doubles of external programs: small scripts in a private folder put first
// on PATH. Each call appends one record (its streams and arguments) to <name>.log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tavlo::testing {

namespace fs = std::filesystem;

struct Call {
    std::string in, out, err;  // readlink of the double's fds 0, 1 and 2
    std::vector<std::string> args;
    bool finished = false;  // the double ran to its end
};

inline std::string read_text(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void write_text(const fs::path& p, const std::string& text) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << text;
}

// A private temporary folder, removed with everything in it.
struct TempDir {
    fs::path path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "tavlo-cmds-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        path = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

class Doubles {
public:
    Doubles() : bin_(dir_.path / "bin") {
        fs::create_directories(bin_);
        const char* old = std::getenv("PATH");
        old_path_ = old ? old : "";
        // Only the doubles and the basic tools: no real speech or registry program.
        ::setenv("PATH", (bin_.string() + ":/usr/bin:/bin").c_str(), 1);
    }
    ~Doubles() { ::setenv("PATH", old_path_.c_str(), 1); }
    Doubles(const Doubles&) = delete;
    Doubles& operator=(const Doubles&) = delete;

    const fs::path& dir() const { return dir_.path; }

    // A double that records its call, then runs `body` (shell text) and exits with the
    // code in <name>.code (0 when absent). It waits 0.2 s before it records, so that a
    // caller that does not wait for it returns before the record exists.
    void add(const std::string& name, const std::string& body = "") {
        const fs::path log = dir_.path / (name + ".log");
        std::string script = "#!/bin/sh\n"
                             "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1); err=$(readlink /proc/$$/fd/2)\n"
                             "sleep 0.2\n"
                             "{ echo CALL; echo \"in=$in\"; echo \"out=$out\"; echo \"err=$err\";\n"
                             "  for a in \"$@\"; do echo \"arg=$(printf '%s' \"$a\" | od -An -v -tx1 | tr -d ' \\n')\"; done; } >> '" +
                             log.string() + "'\n" + body +
                             "\necho END >> '" + log.string() + "'\n"
                             "code=$(cat '" + (dir_.path / (name + ".code")).string() + "' 2>/dev/null || echo 0)\n"
                             "exit $code\n";
        const fs::path p = bin_ / name;
        write_text(p, script);
        fs::permissions(p, fs::perms::owner_all);
    }
    void set_exit_code(const std::string& name, int code) {
        write_text(dir_.path / (name + ".code"), std::to_string(code));
    }

    std::vector<Call> calls(const std::string& name) const {
        std::vector<Call> out;
        std::istringstream lines(read_text(dir_.path / (name + ".log")));
        std::string line;
        while (std::getline(lines, line)) {
            if (line == "CALL") out.emplace_back();
            else if (out.empty()) continue;
            else if (line.rfind("in=", 0) == 0) out.back().in = line.substr(3);
            else if (line.rfind("out=", 0) == 0) out.back().out = line.substr(4);
            else if (line.rfind("err=", 0) == 0) out.back().err = line.substr(4);
            else if (line.rfind("arg=", 0) == 0) out.back().args.push_back(decode_arg(line.substr(4)));
            else if (line == "END") out.back().finished = true;
        }
        return out;
    }

    // Waits (up to 10 s) until `name` has `count` finished calls.
    std::vector<Call> wait_for_calls(const std::string& name, std::size_t count) const {
        for (int i = 0; i < 200; ++i) {
            auto c = calls(name);
            std::size_t done = 0;
            for (const auto& call : c) done += call.finished;
            if (done >= count) return c;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return calls(name);
    }

private:
    // Each argument was written as hexadecimal bytes.
    static std::string decode_arg(const std::string& hex) {
        std::string out;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        return out;
    }

    TempDir dir_;
    fs::path bin_;
    std::string old_path_;
};

// What this test process's own stdout is, to tell "inherited" from "discarded".
inline std::string own_fd(int fd) {
    std::error_code ec;
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
}

}  // namespace tavlo::testing
