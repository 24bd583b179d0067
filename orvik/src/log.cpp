#include "orvik/src/log.hpp"

#include <mutex>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <cerrno>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <unistd.h>
#endif

namespace orvik {
namespace {

std::mutex& stderr_mutex() {
    static std::mutex m;
    return m;
}

#ifdef _WIN32
void write_line(const std::string& line) {
    // Without a console fd 2 is not open and _write fails: the line is dropped.
    (void)_write(2, line.data(), static_cast<unsigned>(line.size()));
}
#else
void write_line(const std::string& line) {
    // A closed pipe must not end the process: hold SIGPIPE back for this thread
    // and swallow the one our write raised.
    sigset_t pipe_set, old_set, pending;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    sigemptyset(&pending);
    sigpending(&pending);
    bool already_pending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);

    const char* p = line.data();
    std::size_t left = line.size();
    bool broke_pipe = false;
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            broke_pipe = errno == EPIPE;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (broke_pipe && !already_pending) {
        struct timespec zero{};
        sigtimedwait(&pipe_set, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
}
#endif

}  // namespace

void signin_log(std::string_view message) {
    std::string line;
    line.reserve(SIGNIN_LOG_PREFIX.size() + message.size() + 1);
    line += SIGNIN_LOG_PREFIX;
    line += message;
    line += '\n';
    std::lock_guard<std::mutex> guard(stderr_mutex());
    write_line(line);
}

}  // namespace orvik
