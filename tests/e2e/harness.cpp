/*
 * Runs the programs under test and observes them from outside: it serves pages over HTTPS, spawns
 * processes with captured output, and reads window state from the X server. WindowTest ties these
 * together: SetUp starts the service and then the X session, launch() adds processes that the
 * fixture owns, and TearDown collects evidence before releasing them in the reverse order.
 * Failures to start come back as Result errors that the fixture turns into test failures. The
 * waiting helpers share one polling loop, and the process logs live in a temporary folder that
 * goes away with the Process object.
 */
#include "tests/e2e/harness.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

extern char** environ;

namespace tavlo::e2e {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so callers cannot tell a missing file
// from an empty one.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Works byte by byte, so multi-byte UTF-8 becomes several escapes. A blank is 32: 32 >> 4 is 2 and
// 32 & 15 is 0, giving "%20". The unsigned type matters, since a negative char would break both
// isalnum and the HEX index.
std::string query_escape(std::string_view s) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

namespace {

// A variable that is set but empty counts as unset and yields the fallback.
std::string env_or(const char* name, std::string fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::move(fallback);
}

// mkdtemp replaces the six X's in the buffer itself, so templ holds the real name afterwards. An
// empty path means failure, with errno left for the caller to report.
fs::path make_temp_dir(std::string_view stem) {
    std::string templ = (fs::path(env_or("TMPDIR", "/tmp")) / (std::string(stem) + ".XXXXXX")).string();
    if (!mkdtemp(templ.data())) return {};
    return templ;
}

// An executable's path: as given when it holds a slash, else the first match on PATH.
fs::path resolve_program(const fs::path& program) {
    if (program.string().find('/') != std::string::npos) return program;
    std::stringstream path(env_or("PATH", "/usr/bin:/bin"));
    std::string dir;
    while (std::getline(path, dir, ':')) {
        // An empty entry on PATH stands for the current directory, as in a shell.
        fs::path candidate = fs::path(dir.empty() ? "." : dir) / program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    // With no match the bare name goes back, and spawn() makes its own access check on it.
    return program;
}

ExitStatus to_exit_status(int status) {
    ExitStatus s;
    if (WIFSIGNALED(status)) {
        s.signaled = true;
        s.signal = WTERMSIG(status);
    } else {
        s.code = WEXITSTATUS(status);
    }
    return s;
}

std::optional<long> vm_rss_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // The number starts after the six characters of "VmRSS:"; strtol skips the blanks before
        // it and stops at the unit. A zombie has no such line, and the result is then nullopt.
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return std::nullopt;
}

std::optional<pid_t> parent_of(pid_t pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The command name may hold blanks and parentheses: the fields follow the last ')'.
    auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // For "12 (a b) S 7 ..." the rest is " S 7 ...", which gives state 'S' and parent 7.
    std::istringstream rest(stat.substr(close + 1));
    char state;
    pid_t ppid;
    if (!(rest >> state >> ppid)) return std::nullopt;
    return ppid;
}

}  // namespace

bool in_sandbox() { return env_or("E2E_SANDBOX", "") == "1"; }

fs::path artifact_dir() {
    std::string name = "no-test";
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
        name = std::string(info->test_suite_name()) + "." + info->name();
    }
    // Parameterized tests carry slashes in their names, which would otherwise make nested folders:
    // "A/Suite.Case/0" becomes "A_Suite.Case_0".
    std::replace(name.begin(), name.end(), '/', '_');
    fs::path dir = fs::path(E2E_ARTIFACTS_ROOT) / name;
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

// The predicate runs before the clock is checked, so it gets at least one try even with a zero
// timeout, and one more after the last sleep. The call can overrun the timeout by a 20 ms sleep
// plus the time the predicate takes.
bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (pred()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
}

// ---------------------------------------------------------------------------------
// PageService

Result<std::unique_ptr<PageService>, std::string> PageService::start(Options options) {
    const test::TestPki pki{env_or("E2E_CA_CERT", ""), env_or("E2E_SERVER_CERT", ""), env_or("E2E_SERVER_KEY", "")};
    if (pki.server_cert.empty() || pki.server_key.empty()) {
        return err(std::string("E2E_SERVER_CERT/E2E_SERVER_KEY not set (run under sandbox.sh)"));
    }
    // main() looks up the service on this port and aborts without it, so the options are refused
    // here, while an error can still be returned.
    if (std::find(options.ports.begin(), options.ports.end(), HTTPS_PORT) == options.ports.end()) {
        return err(std::string("the reports need a service on port 443"));
    }
    const fs::path pages = options.pages_dir.empty() ? fs::path(E2E_PAGES_DIR) : options.pages_dir;
    test::Reply panel;
    panel.body = read_file(pages / "panel.html");
    panel.content_type = "text/html; charset=utf-8";
    panel.headers = {{"Cache-Control", "no-store"}};
    // read_file gives an empty body for a missing page, so this catches a wrong pages folder
    // before any port is opened.
    if (panel.body.empty()) return err("no panel.html in " + pages.string());

    std::unique_ptr<PageService> service(new PageService());
    try {
        for (int port : options.ports) {
            auto s = std::make_unique<test::FakeService>(pki, "127.0.0.1", port);
            for (const auto& path : options.panel_paths) s->on("GET", path, panel);
            s->serve_directory("/", pages);
            service->services_.emplace_back(port, std::move(s));
        }
    } catch (const std::exception& e) {
        return err(std::string(e.what()) + " (" + std::strerror(errno) + ")");
    }
    return service;
}

PageService::~PageService() = default;

test::FakeService& PageService::main() {
    for (auto& [port, s] : services_) {
        if (port == HTTPS_PORT) return *s;
    }
    std::abort();  // start() refuses options without it
}

// main() is not const because it hands out a mutable service; the cast just reuses its lookup from
// a const method.
std::optional<nlohmann::json> PageService::wait_report(std::string_view name, std::chrono::milliseconds timeout) const {
    return const_cast<PageService*>(this)->main().wait_report(name, timeout);
}

// Lines are grouped by port, requests before reports, so their order is not the order in time
// across those groups.
std::vector<std::string> PageService::log_lines() const {
    std::vector<std::string> lines;
    for (const auto& [port, s] : services_) {
        for (const auto& r : s->requests()) lines.push_back(std::to_string(port) + " " + r.method + " " + r.target);
        for (const auto& [name, value] : s->reports()) {
            lines.push_back(std::to_string(port) + " report " + name + " " + value.dump());
        }
    }
    return lines;
}

// ---------------------------------------------------------------------------------
// Process

std::string ExitStatus::describe() const {
    if (signaled) return "killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
    return "exit code " + std::to_string(code);
}

// Returns once the child has either started its program or failed to. The child reports an exec
// failure through a pipe, so a program that cannot run comes back as an error here and not as a
// puzzling exit code 127 later.
Result<std::unique_ptr<Process>, std::string> Process::spawn(const LaunchSpec& spec) {
    // The lookup uses the test's own PATH. A PATH given in spec.env reaches the child but does not
    // affect which program is started.
    const fs::path program = resolve_program(spec.program);
    if (access(program.c_str(), X_OK) != 0) return err("not an executable: " + program.string());

    std::unique_ptr<Process> p(new Process());
    p->log_dir_ = make_temp_dir("e2e-proc");
    if (p->log_dir_.empty()) return err(std::string("cannot make a log folder: ") + std::strerror(errno));

    // Everything the child needs is prepared before fork: the service threads run.
    std::vector<std::string> argv_store{program.string()};
    argv_store.insert(argv_store.end(), spec.args.begin(), spec.args.end());
    // Starts from the inherited environment, removes unset_env, then applies spec.env. A name in
    // both lists therefore ends up set to the value from spec.env.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view kv(*e);
        auto eq = kv.find('=');
        if (eq != std::string_view::npos) env[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
    }
    for (const auto& name : spec.unset_env) env.erase(name);
    for (const auto& [k, v] : spec.env) env[k] = v;
    std::vector<std::string> env_store;
    for (const auto& [k, v] : env) env_store.push_back(k + "=" + v);
    // These arrays point into the strings of argv_store and env_store, so neither store may change
    // from here until execve. Both arrays end with the null pointer that execve requires.
    std::vector<char*> argv, envp;
    for (auto& a : argv_store) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_store) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Close-on-exec keeps these descriptors out of the new program, and out of other children
    // spawned meanwhile. The copies dup2 makes on 0, 1 and 2 do not carry the flag and so survive
    // exec.
    int out = open(p->stdout_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int errf = open(p->stderr_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int report[2];
    if (out < 0 || errf < 0 || devnull < 0 || pipe2(report, O_CLOEXEC) != 0) {
        for (int fd : {out, errf, devnull}) if (fd >= 0) close(fd);
        return err(std::string("cannot prepare the child's files: ") + std::strerror(errno));
    }

    p->started_at_ = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        // The child leads its own process group, so that stop() can reach the helpers it starts by
        // signalling the group.
        setpgid(0, 0);
        // The signal mask survives exec too. A SIGTERM blocked in the calling thread would stay
        // blocked in the program, and stop() would have to wait out its whole grace period.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // An ignored signal stays ignored across exec; the service ignores SIGPIPE.
        for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) signal(sig, SIG_DFL);
        dup2(devnull, 0);
        dup2(out, 1);
        dup2(errf, 2);
        execve(argv[0], argv.data(), envp.data());
        int e = errno;
        (void)!write(report[1], &e, sizeof e);
        // _exit skips the exit handlers and stdio flushing that belong to the parent's copy of the
        // process.
        _exit(127);
    }
    // Saved at once, because the close calls below may overwrite errno.
    int fork_errno = errno;
    // The parent must drop its write end before reading: the read below sees end of file only when
    // no writer is left.
    close(report[1]);
    for (int fd : {out, errf, devnull}) close(fd);
    if (pid < 0) {
        close(report[0]);
        return err(std::string("fork: ") + std::strerror(fork_errno));
    }
    setpgid(pid, pid);  // also here, so that the group exists before any kill
    p->pid_ = pid;
    int exec_errno = 0;
    // Blocks until exec settles. Success closes the child's write end through close-on-exec and
    // read returns 0; failure delivers the child's errno as a whole int.
    ssize_t n = read(report[0], &exec_errno, sizeof exec_errno);
    close(report[0]);
    if (n == sizeof exec_errno) {
        int status = 0;
        waitpid(pid, &status, 0);
        // The child is already reaped here; recording its status keeps the destructor from trying
        // to stop it again.
        p->status_ = to_exit_status(status);
        return err("cannot run " + program.string() + ": " + std::strerror(exec_errno));
    }
    return p;
}

// The log folder goes with the object, so logs that are still wanted must be copied with
// save_logs() first.
Process::~Process() {
    if (pid_ > 0 && !status_) stop();
    std::error_code ec;
    if (!log_dir_.empty()) fs::remove_all(log_dir_, ec);
}

fs::path Process::stdout_path() const { return log_dir_ / "stdout.log"; }
fs::path Process::stderr_path() const { return log_dir_ / "stderr.log"; }
std::string Process::stdout_text() const { return read_file(stdout_path()); }
std::string Process::stderr_text() const { return read_file(stderr_path()); }

// A child can be reaped just once, so its status is kept and later calls return it without asking
// the kernel again. An empty result means no exit has been recorded yet.
std::optional<ExitStatus> Process::poll() {
    if (status_) return status_;
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) status_ = to_exit_status(status);
    return status_;
}

std::optional<ExitStatus> Process::wait_exit(std::chrono::milliseconds timeout) {
    wait_until([&] { return poll().has_value(); }, timeout);
    return status_;
}

// Also stops waiting when the process exits, since no more output is then expected from it. The
// final reread covers text written between the last read of the log and the exit that poll()
// noticed.
bool Process::wait_stdout(std::string_view needle, std::chrono::milliseconds timeout) {
    bool found = false;
    wait_until([&] {
        found = stdout_text().find(needle) != std::string::npos;
        return found || poll().has_value();
    }, timeout);
    return found || stdout_text().find(needle) != std::string::npos;
}

// Asks with SIGTERM, sent to the main process alone, and gives it the grace period to exit.
// SIGKILL cannot be caught, so the blocking waitpid after it is expected to end. A process that
// had already exited keeps its own status as the result.
ExitStatus Process::stop(std::chrono::milliseconds grace) {
    if (!poll()) {
        kill(pid_, SIGTERM);
        if (!wait_exit(grace)) {
            kill(pid_, SIGKILL);
            int status = 0;
            if (waitpid(pid_, &status, 0) == pid_) status_ = to_exit_status(status);
        }
    }
    kill(-pid_, SIGKILL);  // helpers left behind in its group (web content processes)
    return status_.value_or(ExitStatus{});
}

std::optional<long> Process::rss_kib() const { return vm_rss_kib(pid_); }

// Takes a snapshot of parent links first, then adds each process whose chain of parents leads to
// pid_. If pid_ is 100, 120 is its child and 130 is a child of 120, then 130 climbs 120, 100 and
// is counted. Helpers adopted by another parent are missed, and pages shared between processes
// count once per process.
std::optional<long> Process::tree_rss_kib() const {
    std::map<pid_t, pid_t> parent;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        pid_t pid = std::stoi(name);
        if (auto pp = parent_of(pid)) parent[pid] = *pp;
    }
    auto own = vm_rss_kib(pid_);
    // Without a figure for the root process there is no total, whereas a descendant that vanished
    // since the snapshot just adds 0 below.
    if (!own) return std::nullopt;
    long total = *own;
    for (const auto& [pid, pp] : parent) {
        for (pid_t up = pp; up > 1;) {
            if (up == pid_) {
                total += vm_rss_kib(pid).value_or(0);
                break;
            }
            auto next = parent.find(up);
            if (next == parent.end()) break;
            up = next->second;
        }
    }
    return total;
}

// Errors are swallowed through ec: a log that cannot be copied must not disturb the teardown of a
// test that has already failed.
void Process::save_logs(const fs::path& dir, std::string_view name) const {
    std::error_code ec;
    fs::create_directories(dir, ec);
    fs::copy_file(stdout_path(), dir / (std::string(name) + ".stdout.log"), fs::copy_options::overwrite_existing, ec);
    fs::copy_file(stderr_path(), dir / (std::string(name) + ".stderr.log"), fs::copy_options::overwrite_existing, ec);
}

// ---------------------------------------------------------------------------------
// X

bool WindowInfo::has_state(std::string_view atom) const {
    return std::find(state.begin(), state.end(), atom) != state.end();
}

bool WindowInfo::maximized() const {
    // The window manager tracks the two directions separately, so a window stretched in just one
    // of them does not count.
    return has_state("_NET_WM_STATE_MAXIMIZED_VERT") && has_state("_NET_WM_STATE_MAXIMIZED_HORZ");
}

namespace {

// Windows come and go while we look at them: a BadWindow is an answer, not a fault.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

struct XSession::Impl {
    Display* display = nullptr;
    Window root = 0;

    // False makes the server create the atom if nobody has used the name yet, so the result is
    // usable in a query either way.
    Atom atom(const char* name) const { return XInternAtom(display, name, False); }

    // The raw items of a property, or empty when it is missing.
    template <class Item>
    std::vector<Item> property(Window w, const char* name, Atom type) const {
        Atom actual_type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        std::vector<Item> items;
        // The length is in 32-bit units, so 1 << 20 allows up to 4 MiB. A property of another type
        // than the one asked for yields no items.
        if (XGetWindowProperty(display, w, atom(name), 0, 1 << 20, False, type, &actual_type, &format, &count,
                               &after, &data) == Success && data) {
            // The format is checked against the item size before the cast, so data stored in
            // another width gives an empty result and is not misread.
            if constexpr (sizeof(Item) == 1) {
                if (format == 8) items.assign(reinterpret_cast<Item*>(data), reinterpret_cast<Item*>(data) + count);
            } else if (format == 32) {
                // Xlib hands 32-bit items as longs.
                auto* longs = reinterpret_cast<unsigned long*>(data);
                for (unsigned long i = 0; i < count; ++i) items.push_back(static_cast<Item>(longs[i]));
            }
        }
        if (data) XFree(data);
        return items;
    }
};

Result<std::unique_ptr<XSession>, std::string> XSession::open() {
    // The handler is process-wide and replaces Xlib's default, which would end the test program on
    // the first error.
    XSetErrorHandler(ignore_x_errors);
    Display* d = XOpenDisplay(nullptr);
    if (!d) return err("cannot open X display " + env_or("DISPLAY", "(DISPLAY not set)"));
    std::unique_ptr<XSession> x(new XSession());
    x->impl_ = std::make_unique<Impl>();
    x->impl_->display = d;
    x->impl_->root = DefaultRootWindow(d);
    return x;
}

XSession::~XSession() {
    if (impl_ && impl_->display) XCloseDisplay(impl_->display);
}

ScreenSize XSession::screen() const {
    int s = DefaultScreen(impl_->display);
    return {DisplayWidth(impl_->display, s), DisplayHeight(impl_->display, s)};
}

std::vector<WindowInfo> XSession::client_windows() {
    Impl& x = *impl_;
    XSync(x.display, False);
    std::vector<WindowInfo> out;
    // The window manager maintains this list on the root window, so just the windows it manages
    // appear; without one the list is empty.
    for (unsigned long id : x.property<unsigned long>(x.root, "_NET_CLIENT_LIST", XA_WINDOW)) {
        WindowInfo w;
        w.id = id;
        auto pids = x.property<unsigned long>(id, "_NET_WM_PID", XA_CARDINAL);
        if (!pids.empty()) w.pid = static_cast<pid_t>(pids.front());
        auto name = x.property<char>(id, "_NET_WM_NAME", x.atom("UTF8_STRING"));
        w.title.assign(name.begin(), name.end());
        for (Atom a : x.property<unsigned long>(id, "_NET_WM_STATE", XA_ATOM)) {
            if (char* n = XGetAtomName(x.display, a)) {
                w.state.emplace_back(n);
                XFree(n);
            }
        }
        XWindowAttributes attrs;
        // A window that closed since the list was read fails here. It is still returned, with its
        // geometry left at the defaults and whatever properties could be read.
        if (XGetWindowAttributes(x.display, id, &attrs)) {
            w.width = attrs.width;
            w.height = attrs.height;
            // IsViewable also requires the ancestors to be mapped, so a window inside an unmapped
            // frame does not count as mapped.
            w.mapped = attrs.map_state == IsViewable;
            Window child;
            // The position in attrs is relative to the parent, which is often the window manager's
            // frame. Translating the window's own origin (0, 0) gives screen coordinates.
            XTranslateCoordinates(x.display, id, x.root, 0, 0, &w.x, &w.y, &child);
        }
        out.push_back(std::move(w));
    }
    return out;
}

XSession::Wait XSession::wait_window(pid_t pid, const std::function<bool(const WindowInfo&)>& pred,
                                     std::chrono::milliseconds timeout) {
    Wait result;
    wait_until([&] {
        for (auto& w : client_windows()) {
            if (w.pid != pid) continue;
            // Kept even when the predicate refuses it, so after a timeout the caller can show the
            // last window seen for this process.
            result.window = w;
            if (pred(w)) {
                result.satisfied = true;
                return true;
            }
        }
        return false;
    }, timeout);
    return result;
}

// Window 0 means the whole screen; other ids go out in hex, so 31457283 becomes "0x1e00003". The
// import program finds the display through the inherited environment.
Result<void, std::string> screenshot(const fs::path& png, unsigned long window) {
    std::ostringstream id;
    if (window == 0) id << "root";
    else id << "0x" << std::hex << window;
    auto p = Process::spawn({"import", {"-window", id.str(), png.string()}, {}, {}});
    if (!p.ok()) return err(p.error());
    auto status = (*p)->wait_exit(30s);
    // An empty status means import was still running after 30 s; stop() then ends it, and its
    // error text is read before p takes the log folder away.
    if (!status || status->signaled || status->code != 0) {
        (*p)->stop();
        return err("import failed: " + (*p)->stderr_text());
    }
    return {};
}

// ---------------------------------------------------------------------------------
// FakeBin

FakeBin::FakeBin() : dir_(make_temp_dir("e2e-bin")) {}

FakeBin::~FakeBin() {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
}

// The inner scope closes the file before it becomes executable: the script must be fully written,
// and Linux refuses to run a file that is still open for writing. An existing script of the same
// name is replaced.
void FakeBin::add_script(const std::string& name, const std::string& body) {
    const fs::path file = dir_ / name;
    {
        std::ofstream out(file, std::ios::trunc);
        out << "#!/bin/sh\n" << body << "\n";
    }
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

// The folder comes first, so its scripts shadow system programs of the same name, while other
// programs are still found.
std::string FakeBin::path_value() const { return dir_.string() + ":" + env_or("PATH", "/usr/bin:/bin"); }

// ---------------------------------------------------------------------------------
// WindowTest

void WindowTest::SetUp() {
    if (!in_sandbox()) GTEST_FAIL() << "end-to-end tests run under tests/e2e/sandbox.sh";
    auto service = PageService::start(service_options());
    if (!service.ok()) GTEST_FAIL() << "the test service does not start: " << service.error();
    service_ = std::move(service).value();
    auto x = XSession::open();
    if (!x.ok()) GTEST_FAIL() << x.error();
    x_ = std::move(x).value();
}

void WindowTest::TearDown() {
    const bool failed = HasFailure();
    // Taken before the processes stop, while their windows are still on the screen.
    if (failed && x_) save_screenshot("failure-screen.png");
    // Stopping comes before the logs are copied, so that output written during shutdown is
    // included.
    for (auto& p : processes_) p->stop();
    if (failed) {
        const fs::path dir = artifact_dir();
        for (std::size_t i = 0; i < processes_.size(); ++i) {
            processes_[i]->save_logs(dir, "process-" + std::to_string(i));
        }
        if (service_) {
            std::ofstream out(dir / "service.log");
            for (const auto& line : service_->log_lines()) out << line << "\n";
        }
        std::cerr << "artifacts: " << dir.string() << "\n";
    }
    // Destroying the processes deletes their log folders, so this must follow save_logs above.
    processes_.clear();
    x_.reset();
    service_.reset();
}

// The fixture owns the process; the returned pointer stays valid as more are launched, until
// TearDown clears the list. A failed start marks the test as failed and returns null, which the
// test must check.
Process* WindowTest::launch(const LaunchSpec& spec) {
    auto p = Process::spawn(spec);
    if (!p.ok()) {
        ADD_FAILURE() << p.error();
        return nullptr;
    }
    processes_.push_back(std::move(p).value());
    return processes_.back().get();
}

ExitStatus WindowTest::stop(Process& process) { return process.stop(); }

// A failed screenshot is just printed, so that it does not change the outcome of the test.
void WindowTest::save_screenshot(const std::string& name, unsigned long window) {
    auto r = screenshot(artifact_dir() / name, window);
    if (!r.ok()) std::cerr << "screenshot " << name << ": " << r.error() << "\n";
}

}  // namespace tavlo::e2e
