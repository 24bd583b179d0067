#pragma once
// Child processes of the reliability tests: spawned with their standard output and
// standard error in files, waited for, and read back.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace reliability {

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Child {
    pid_t pid = -1;
    std::filesystem::path out, err;
};

// Starts args[0] with args; standard input from /dev/null, output and error into files.
inline Child spawn(const std::vector<std::string>& args, const std::filesystem::path& out,
                   const std::filesystem::path& err) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Child c{-1, out, err};
    if (posix_spawn(&c.pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return c;
}

// The exit code, 128 + the signal for a child killed by one, or -1 when it could not be
// waited for. A child still running after `limit` is killed (and so reports 137).
inline int wait_exit(const Child& c, std::chrono::seconds limit = std::chrono::seconds(120)) {
    if (c.pid <= 0) return -1;
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(c.pid, &status, WNOHANG);
        if (r == c.pid) break;
        if (r < 0) return -1;
        if (std::chrono::steady_clock::now() > end) {
            kill(c.pid, SIGKILL);
            waitpid(c.pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

struct Outcome {
    int code = -1;
    std::string out, err;
    std::chrono::milliseconds took{0};
};

inline Outcome run(const std::vector<std::string>& args, const std::filesystem::path& dir, const std::string& tag) {
    const auto t0 = std::chrono::steady_clock::now();
    const Child c = spawn(args, dir / (tag + ".out"), dir / (tag + ".err"));
    Outcome r;
    r.code = wait_exit(c);
    r.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    r.out = read_file(c.out);
    r.err = read_file(c.err);
    return r;
}

}  // namespace reliability
