#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "src/main/platform/process.hpp"

extern char** environ;

namespace tavlo::platform {
namespace {

std::string os_text(int code) { return std::strerror(code); }

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

struct Pipe {
    Fd read, write;
};

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Which of our fds a child stream goes to; -1 leaves the stream inherited.
int make_stream(Stdio mode, int target, SpawnSetup& s, Pipe& pipe) {
    switch (mode) {
        case Stdio::Inherit:
            return 0;
        case Stdio::Null:
            return posix_spawn_file_actions_addopen(&s.actions, target, "/dev/null",
                                                    target == 0 ? O_RDONLY : O_WRONLY, 0);
        case Stdio::Capture: {
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
            pipe.read.fd = fds[0];
            pipe.write.fd = fds[1];
            return posix_spawn_file_actions_adddup2(&s.actions, pipe.write.fd, target);
        }
    }
    return EINVAL;
}

struct Started {
    pid_t pid = -1;
    Pipe out, err;
};

fw::Fallible<Started> start(const ProcessSpec& spec) {
    if (spec.program.empty()) return tavlo::err(os_text(ENOENT));
    SpawnSetup s;
    Started st;
    Pipe in_unused;
    int rc = make_stream(spec.stdin_mode == Stdio::Null ? Stdio::Null : Stdio::Inherit, 0, s, in_unused);
    if (rc == 0) rc = make_stream(spec.stdout_mode, 1, s, st.out);
    if (rc == 0) rc = make_stream(spec.stderr_mode, 2, s, st.err);
    if (rc != 0) return tavlo::err(os_text(rc));

    // A GUI process may block or ignore signals; the child starts with a clean slate.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&s.attr, &none);
    posix_spawnattr_setsigdefault(&s.attr, &all);
    posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.reserve(spec.args.size() + 2);
    argv.push_back(const_cast<char*>(spec.program.c_str()));
    for (const auto& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // posix_spawnp takes a name with a slash as a path and searches PATH otherwise.
    rc = posix_spawnp(&st.pid, spec.program.c_str(), &s.actions, &s.attr, argv.data(), environ);
    if (rc != 0) return tavlo::err(os_text(rc));
    st.out.write.reset();
    st.err.write.reset();
    return st;
}

void drain(Started& st, ProcessOutput& out) {
    struct Stream {
        int fd;
        std::string* into;
    };
    std::vector<Stream> open;
    if (st.out.read.fd >= 0) open.push_back({st.out.read.fd, &out.out});
    if (st.err.read.fd >= 0) open.push_back({st.err.read.fd, &out.err});
    char buf[16384];
    while (!open.empty()) {
        std::vector<pollfd> fds;
        for (auto& s : open) fds.push_back({s.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (std::size_t i = fds.size(); i-- > 0;) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) open[i].into->append(buf, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR) open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

}  // namespace

fw::Fallible<ProcessOutput> run_and_wait(const ProcessSpec& spec) {
    auto started = start(spec);
    if (!started) return tavlo::err(std::move(started).error());
    Started& st = started.value();
    ProcessOutput out;
    drain(st, out);
    int status = 0;
    pid_t r;
    do r = ::waitpid(st.pid, &status, 0);
    while (r < 0 && errno == EINTR);
    if (r == st.pid && WIFEXITED(status)) {
        out.exited = true;
        out.exit_code = WEXITSTATUS(status);
    }
    return out;
}

fw::Status spawn_detached(const ProcessSpec& spec) {
    auto started = start(spec);
    if (!started) return tavlo::err(std::move(started).error());
    pid_t pid = started.value().pid;
    // One small thread per child collects its exit status, so it never stays a zombie.
    try {
        std::thread([pid] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // The child runs on; without a thread it is only reaped when we exit.
    }
    return {};
}

fw::Fallible<std::string> current_executable() {
    std::string buf(4096, '\0');
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return tavlo::err(os_text(errno));
        if (static_cast<std::size_t>(n) < buf.size()) {
            buf.resize(static_cast<std::size_t>(n));
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
}

}  // namespace tavlo::platform
