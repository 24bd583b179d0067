/*
 * Runs signin_log against real file descriptors: a scoped guard swaps descriptor 2, the log writes
 * to it, and the test then reads back what arrived or simply survives the call. The small helpers
 * for opening files and making pipes give both platforms the same calls. A last table, apart from
 * the redirection, checks which word each sign-in error turns into.
 */
#include "orvik/src/log.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "orvik/src/signin_error.hpp"
#include "tests/orvik/test_util.hpp"

namespace {

#ifdef _WIN32
int open_for_append(const std::filesystem::path& p) {
    return _wopen(p.c_str(), _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY, _S_IREAD | _S_IWRITE);
}
int open_null() { return _open("NUL", _O_RDONLY); }
int make_pipe(int fds[2]) { return _pipe(fds, 4096, _O_BINARY); }
#else
int open_for_append(const std::filesystem::path& p) { return open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600); }
int open_null() { return open("/dev/null", O_RDONLY); }
int make_pipe(int fds[2]) { return pipe(fds); }
#endif

// Points fd 2 somewhere else for the scope.
class StderrTo {
public:
    // The copy of descriptor 2 is taken in the initialiser, before dup2 replaces it. The guard
    // does not own fd, so the caller still closes it.
    explicit StderrTo(int fd) : saved_(dup(2)) { dup2(fd, 2); }
    ~StderrTo() {
        // This also refills slot 2 when the scope has closed it, as the case without standard
        // error does.
        dup2(saved_, 2);
        close(saved_);
    }

private:
    int saved_;
};

TEST(SigninLog, WholeLinesFromManyThreads) {
    orvik_test::TempDir tmp;
    auto path = tmp / "stderr";
    int fd = open_for_append(path);
    ASSERT_GE(fd, 0);
    // With the 15-byte prefix, the thread digit, the colon and the newline, a line is 3018 bytes;
    // if it went out in several writes, another thread's text could land in between.
    const std::string message(3000, 'm');
    {
        StderrTo redirect(fd);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 50; ++i) orvik::signin_log(std::to_string(t) + ":" + message);
            });
        }
        // Joined inside the scope, so that no thread logs after descriptor 2 is restored.
        for (auto& th : threads) th.join();
    }
    close(fd);
    std::ifstream in(path);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        ASSERT_TRUE(line.starts_with("[tavlo-signin] ")) << line.substr(0, 40);
        ASSERT_TRUE(line.ends_with(":" + message));
    }
    EXPECT_EQ(lines, 8 * 50);
}

TEST(SigninLog, NoStandardErrorOrAClosedPipeIsDroppedQuietly) {
    {
        int devnull = open_null();
        StderrTo redirect(devnull);
        close(2);  // no standard error at all
        orvik::signin_log("nobody hears this");
        close(devnull);
    }
    int fds[2];
    ASSERT_EQ(make_pipe(fds), 0);
    // With the read end closed first, the write below has no reader left.
    close(fds[0]);
    {
        StderrTo redirect(fds[1]);
        orvik::signin_log("the reader is gone");  // would raise SIGPIPE and end the process
    }
    close(fds[1]);
    SUCCEED();
}

TEST(SigninError, Words) {
    using orvik::SigninError;
    using orvik::SigninWord;
    using orvik::net::NetError;
    struct Case {
        SigninError error;
        const char* word;
    };
    // A word given as text and its fixed counterpart come out the same, as the two bad-ticket rows
    // show.
    for (const Case& c : {
             Case{SigninError::busy(), "busy"},
             Case{SigninError::refused(), "refused"},
             Case{SigninError::no_vault(), "no-vault"},
             Case{SigninError::fixed(SigninWord::Unavailable), "unavailable"},
             Case{SigninError::fixed(SigninWord::BadReply), "bad-reply"},
             Case{SigninError::fixed(SigninWord::BadToken), "bad-token"},
             Case{SigninError::fixed(SigninWord::BadTicket), "bad-ticket"},
             Case{SigninError::word("bad-ticket"), "bad-ticket"},
             Case{orvik::signin_error_from(NetError::Refused), "refused"},
             Case{orvik::signin_error_from(NetError::Unavailable), "unavailable"},
             Case{orvik::signin_error_from(NetError::BadReply), "bad-reply"},
         }) {
        EXPECT_EQ(orvik::signin_error_word(c.error), c.word);
    }
    EXPECT_EQ(orvik::signin_error_from(NetError::Refused), SigninError::refused());
}

}  // namespace
