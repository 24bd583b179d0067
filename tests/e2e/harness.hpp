#pragma once
// End-to-end harness: a local HTTPS service for the test pages, the program under test
// in a real window, and what X says about that window. Meant to run under sandbox.sh,
// which provides the display, the window manager, the hosts, the trusted test CA and
// the D-Bus session.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "tests/support/fake_service.hpp"

namespace tavlo::e2e {

using namespace std::chrono_literals;

// Generous: the first WebKit start in a fresh HOME takes a second or more, and ctest -j
// runs many of them side by side.
inline constexpr std::chrono::milliseconds WINDOW_TIMEOUT = 45s;
inline constexpr std::chrono::milliseconds REPORT_TIMEOUT = 45s;
inline constexpr std::chrono::milliseconds STOP_GRACE = 5s;

inline constexpr int HTTPS_PORT = 443;
inline constexpr int ALT_HTTPS_PORT = 8443;
// Page reports arrive here, on every port the service listens on.
inline constexpr std::string_view REPORT_PATH = "/__report";

// True inside sandbox.sh (which exports E2E_SANDBOX=1).
bool in_sandbox();

// build/e2e-artifacts/<Suite.Test>/ of the running test (made on first use).
std::filesystem::path artifact_dir();

// ---------------------------------------------------------------------------------
// The local service: the test pages (pages/), the panel page on every panel path, and
// the report endpoint. Pages post their reports to port 443 of their own host, so one
// service takes all reports whatever port served the page.

class PageService {
public:
    struct Options {
        std::vector<int> ports{HTTPS_PORT};  // HTTPS_PORT must be among them
        // Paths answered with pages/panel.html (any query).
        std::vector<std::string> panel_paths{"/app/adnetwork"};
        std::filesystem::path pages_dir;  // default: the pages/ folder beside this file
    };
    static Result<std::unique_ptr<PageService>, std::string> start(Options options);
    ~PageService();
    PageService(const PageService&) = delete;
    PageService& operator=(const PageService&) = delete;

    // The service on HTTPS_PORT, for scripting further replies.
    test::FakeService& main();
    // The latest report of that name, or nothing when none arrives in time.
    std::optional<nlohmann::json> wait_report(std::string_view name,
                                              std::chrono::milliseconds timeout = REPORT_TIMEOUT) const;
    // Every request on every port ("<port> <method> <target>") and every report, for logs.
    std::vector<std::string> log_lines() const;

private:
    PageService() = default;
    std::vector<std::pair<int, std::unique_ptr<test::FakeService>>> services_;
};

// ---------------------------------------------------------------------------------
// The program under test.

struct ExitStatus {
    bool signaled = false;
    int code = 0;    // exit code when !signaled
    int signal = 0;  // terminating signal when signaled
    std::string describe() const;
};

struct LaunchSpec {
    std::filesystem::path program;
    std::vector<std::string> args;                            // after argv[0]
    std::vector<std::pair<std::string, std::string>> env;      // set or replaced
    std::vector<std::string> unset_env;                       // removed
};

class Process {
public:
    // Starts the program in a process group of its own, its stdout and stderr captured
    // to files in a fresh temporary folder.
    static Result<std::unique_ptr<Process>, std::string> spawn(const LaunchSpec& spec);
    ~Process();  // stops the process if it still runs
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    std::chrono::steady_clock::time_point started_at() const { return started_at_; }
    std::string stdout_text() const;
    std::string stderr_text() const;
    std::filesystem::path stdout_path() const;
    std::filesystem::path stderr_path() const;

    // Waits until the captured stdout holds needle, or the process ends, or the timeout.
    bool wait_stdout(std::string_view needle, std::chrono::milliseconds timeout);
    // The exit status once the process has ended (reaps it), else nothing.
    std::optional<ExitStatus> poll();
    std::optional<ExitStatus> wait_exit(std::chrono::milliseconds timeout);
    // SIGTERM, then SIGKILL after grace; then the rest of its process group is killed.
    ExitStatus stop(std::chrono::milliseconds grace = STOP_GRACE);
    // Resident memory of the process itself (VmRSS), in KiB.
    std::optional<long> rss_kib() const;
    // Resident memory of the process and all its descendants, in KiB.
    std::optional<long> tree_rss_kib() const;

    // Copies stdout and stderr into dir (made when missing).
    void save_logs(const std::filesystem::path& dir, std::string_view name) const;

private:
    Process() = default;
    pid_t pid_ = -1;
    std::optional<ExitStatus> status_;
    std::filesystem::path log_dir_;
    std::chrono::steady_clock::time_point started_at_;
};

// ---------------------------------------------------------------------------------
// X: managed top-level windows as the window manager lists them.

struct WindowInfo {
    unsigned long id = 0;
    pid_t pid = -1;                 // _NET_WM_PID
    std::string title;              // _NET_WM_NAME, UTF-8
    std::vector<std::string> state; // _NET_WM_STATE atom names
    int x = 0, y = 0;               // client area on the root window
    int width = 0, height = 0;
    bool mapped = false;

    bool has_state(std::string_view atom) const;
    bool maximized() const;  // both _NET_WM_STATE_MAXIMIZED_VERT and _HORZ
};

struct ScreenSize {
    int width = 0, height = 0;
};

class XSession {
public:
    static Result<std::unique_ptr<XSession>, std::string> open();  // $DISPLAY
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    ScreenSize screen() const;
    // The window manager's client list (_NET_CLIENT_LIST), refreshed on every call.
    std::vector<WindowInfo> client_windows();
    // Polls the client list until a window of pid satisfies pred, or the timeout passes;
    // gives the last seen window of pid (if any) either way, and whether pred held.
    struct Wait {
        bool satisfied = false;
        std::optional<WindowInfo> window;
    };
    Wait wait_window(pid_t pid, const std::function<bool(const WindowInfo&)>& pred,
                     std::chrono::milliseconds timeout = WINDOW_TIMEOUT);

private:
    XSession() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Saves a PNG of one window (or of the whole screen with window 0).
Result<void, std::string> screenshot(const std::filesystem::path& png, unsigned long window = 0);

// ---------------------------------------------------------------------------------

// Polls pred every 20 ms until it holds or the timeout passes; gives its last answer.
bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout);

// The whole file as bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Percent-encodes every byte but the unreserved ones (letters, digits, "-._~"), for a
// value in a query.
std::string query_escape(std::string_view s);

// A folder with executable test doubles put in front of PATH (removed when dropped).
class FakeBin {
public:
    FakeBin();
    ~FakeBin();
    FakeBin(const FakeBin&) = delete;
    FakeBin& operator=(const FakeBin&) = delete;
    // A shell script named name with body (after "#!/bin/sh").
    void add_script(const std::string& name, const std::string& body);
    const std::filesystem::path& dir() const { return dir_; }
    // dir() followed by the current PATH.
    std::string path_value() const;

private:
    std::filesystem::path dir_;
};

// A test of a program in a window: starts the service, opens X, and on failure saves a
// screenshot of the screen and the logs of every launched program into artifact_dir().
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    virtual PageService::Options service_options() const { return {}; }

    // Launches a program (nullptr and a test failure when it cannot start); it is
    // stopped at the end of the test at the latest.
    Process* launch(const LaunchSpec& spec);
    // Stops a launched program and gives its exit status.
    ExitStatus stop(Process& process);
    // Saves a screenshot into artifact_dir() (also on success).
    void save_screenshot(const std::string& name, unsigned long window = 0);

    std::unique_ptr<PageService> service_;
    std::unique_ptr<XSession> x_;
    std::vector<std::unique_ptr<Process>> processes_;
};

}  // namespace tavlo::e2e
