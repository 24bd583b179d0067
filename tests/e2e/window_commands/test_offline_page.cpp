// The offline page of the main window: shown when the service cannot be reached,
// retried every 10 s, gone once the panel loads; further windows keep the web view's
// own error page.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/e2e/window_commands/shell_fixture.hpp"

namespace tavlo::e2e {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int DEAD_PORT = 8444;
const std::string OFFLINE_BACKGROUND = "#0B1220";
const std::string PANEL_BACKGROUND = "#F4EFE8";
// The panel start address on a port where the service is down, with its "&"s.
const std::string DOWN_START_URL = "https://app.tavlo.test:8444/app/adnetwork?standalone=1&sv=1.0.0.18&x=a%26b";

// A port that takes connections and drops them at once: the service is there but
// refuses to talk. Records when each connection came.
class DroppingPort {
public:
    explicit DroppingPort(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd_, 16) == 0;
        if (ok_) thread_ = std::thread([this] { run(); });
    }
    ~DroppingPort() {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        close(fd_);
    }
    bool ok() const { return ok_; }
    std::vector<Clock::time_point> connections() const {
        std::lock_guard lock(mutex_);
        return times_;
    }

private:
    void run() {
        while (!stop_) {
            int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) break;
            {
                std::lock_guard lock(mutex_);
                times_.push_back(Clock::now());
            }
            close(c);
        }
    }
    int fd_ = -1;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<Clock::time_point> times_;
};

class OfflinePage : public ShellTest {
protected:
    // Waits until the window's pixel at (x, y) has the colour; the last shot is kept.
    bool wait_colour(unsigned long window, const std::string& colour, const std::string& shot,
                     std::chrono::milliseconds timeout = REPORT_TIMEOUT) {
        return wait_until([&] { return pixel(window, 8, 8, shot) == colour; }, timeout);
    }
};

// Attempts more than a second apart: WebKit may open more than one connection for one load.
std::vector<Clock::time_point> attempts(const std::vector<Clock::time_point>& connections) {
    std::vector<Clock::time_point> out;
    for (auto t : connections)
        if (out.empty() || t - out.back() > 1s) out.push_back(t);
    return out;
}

TEST_F(OfflinePage, ShownWhileTheServiceIsDownRetriedEvery10sAndGoneWhenItIsBack) {
    Process* shell = start_shell({DOWN_START_URL});
    ASSERT_NE(shell, nullptr);
    auto main = wait_shell_window(*shell, TITLE_EN, [](const WindowInfo& w) { return w.mapped && w.maximized(); });
    ASSERT_TRUE(main.satisfied) << describe(main.window);
    const unsigned long id = main.window->id;

    // Nothing listens: the connection is refused.
    ASSERT_TRUE(wait_colour(id, OFFLINE_BACKGROUND, "offline-refused.png")) << "no offline page";

    // The service takes connections but drops them: every retry fails again and
    // brings a fresh offline page.
    {
        DroppingPort dropping(DEAD_PORT);
        ASSERT_TRUE(dropping.ok());
        ASSERT_TRUE(wait_until([&] { return attempts(dropping.connections()).size() >= 2; }, 45s))
            << "fewer than two retries";
        auto tries = attempts(dropping.connections());
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(tries[1] - tries[0]);
        std::cerr << "retry gap: " << gap.count() << " ms\n";
        // A 10 s timer never fires early; anything much shorter would be a retry loop.
        EXPECT_GE(gap, 9s);
        EXPECT_TRUE(wait_colour(id, OFFLINE_BACKGROUND, "offline-dropped.png"));
    }

    // The service is back: the next retry loads the start address, exactly.
    const test::TestPki pki{std::getenv("E2E_CA_CERT"), std::getenv("E2E_SERVER_CERT"), std::getenv("E2E_SERVER_KEY")};
    test::FakeService back(pki, "127.0.0.1", DEAD_PORT);
    test::Reply panel;
    {
        std::ifstream in(WINDOW_PAGES_DIR / "panel.html");
        panel.body.assign(std::istreambuf_iterator<char>(in), {});
    }
    panel.content_type = "text/html; charset=utf-8";
    back.on("GET", "/app/adnetwork", panel);
    serve_scripts(back);
    auto head = wait_page("main", 45s);
    ASSERT_TRUE(head) << "the panel did not come back";
    EXPECT_EQ(head->value("href", ""), DOWN_START_URL);
    EXPECT_EQ(head->value("fw", ""), "object");
    EXPECT_TRUE(wait_colour(id, PANEL_BACKGROUND, "panel-back.png"));
    auto panel_url = run_js("main", "return window.__TL_PANEL_URL;");
    EXPECT_EQ(panel_url.value, DOWN_START_URL);
}

// The page as the web view shows it, read from the document through WebKit's remote
// inspector: the texts in their order, the title, the code line, language and direction.
constexpr int INSPECTOR_PORT = 9263;

std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The value of expression (a JSON text) in the page of the shell's first web view.
std::optional<json> read_document(const std::string& expression) {
    const std::string cmd = std::string(E2E_NODE) + " --no-warnings --experimental-websocket " +
                            shell_quoted(E2E_READ_DOCUMENT) + " " + std::to_string(INSPECTOR_PORT) + " " +
                            shell_quoted("JSON.stringify(" + expression + ")");
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return std::nullopt;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    if (::pclose(p) != 0) return std::nullopt;
    auto value = json::parse(out, nullptr, false);  // the expression's text, as JSON
    if (!value.is_string()) return std::nullopt;
    auto doc = json::parse(value.get<std::string>(), nullptr, false);
    if (doc.is_discarded()) return std::nullopt;
    return doc;
}

TEST_F(OfflinePage, TheDocumentShowsItsTextsTitleAndCodeInPersianFirst) {
#ifdef TAVLO_SHELL_PATH
    Process* shell = launch({TAVLO_SHELL_PATH, {DOWN_START_URL},
                             {{"LANG", "fa_IR.UTF-8"},
                              {"WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:" + std::to_string(INSPECTOR_PORT)}},
                             {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}});
#else
    Process* shell = nullptr;
#endif
    ASSERT_NE(shell, nullptr);
    auto main = wait_shell_window(*shell, TITLE_FA, [](const WindowInfo& w) { return w.mapped && w.maximized(); });
    ASSERT_TRUE(main.satisfied) << describe(main.window);
    ASSERT_TRUE(wait_colour(main.window->id, OFFLINE_BACKGROUND, "offline-fa.png")) << "no offline page";

    const std::string expression = R"({
        lang: document.documentElement.lang, dir: document.documentElement.dir,
        charset: document.characterSet, title: document.title,
        heading: document.querySelector("h1") && document.querySelector("h1").textContent,
        text: document.body.innerText.split("\n"),
        direction: ["body", ".en", "button", "small"].map(s => document.querySelector(s) &&
                                                          getComputedStyle(document.querySelector(s)).direction)
    })";
    // A retry every 10 s replaces the document: read until the offline page answers.
    std::optional<json> doc;
    ASSERT_TRUE(wait_until([&] { return (doc = read_document(expression)) && doc->value("lang", "") == "fa"; }, 30s))
        << "the document could not be read" << (doc ? ": " + doc->dump() : std::string());

    EXPECT_EQ((*doc)["dir"], "rtl");
    EXPECT_EQ((*doc)["charset"], "UTF-8");
    EXPECT_EQ((*doc)["title"], TITLE_FA);
    EXPECT_EQ((*doc)["heading"], TITLE_FA);
    EXPECT_EQ((*doc)["text"], json::array({
        "\U0001F4E1",
        TITLE_FA,
        // U+200C, a zero-width non-joiner, inside the last word
        "\u0628\u0647 \u06a9\u0627\u0631\u0633\u0627\u0632\u0650 "
        "\u062a\u0627\u0648\u0644\u0648 \u062f\u0633\u062a\u0631\u0633\u06cc "
        "\u0646\u06cc\u0633\u062a. \u067e\u06cc\u0648\u0646\u062f\u0650 "
        "\u0627\u06cc\u0646\u062a\u0631\u0646\u062a \u0631\u0627 "
        "\u0628\u0631\u0631\u0633\u06cc \u06a9\u0646\u06cc\u062f\u061b \u0647\u0631 "
        "\u062f\u0647 \u062b\u0627\u0646\u06cc\u0647 \u062e\u0648\u062f\u0645\u0627\u0646 "
        "\u062f\u0648\u0628\u0627\u0631\u0647 "
        "\u0645\u06cc\u200c\u06a9\u0648\u0634\u06cc\u0645.",
        "The Tavlo server cannot be reached. Check the internet connection \u2014 we retry every 10 seconds.",
        "\u062f\u0648\u0628\u0627\u0631\u0647 \u0628\u06a9\u0648\u0634 \u00b7 Retry",
        "\u06a9\u062f\u0650 \u062e\u0637\u0627 \u00b7 error 12",  // a refused connection
    })) << doc->dump();
    // Persian right to left; the English line and the code line left to right.
    EXPECT_EQ((*doc)["direction"], json::array({"rtl", "ltr", "rtl", "ltr"}));
}

TEST_F(OfflinePage, OnlyTheMainWindowGetsIt) {
    Process* shell = start_shell();
    ASSERT_NE(shell, nullptr);
    auto main = main_window(*shell);
    ASSERT_TRUE(main);

    const std::string dead = "https://app.tavlo.test:" + std::to_string(DEAD_PORT) + "/";
    auto r = invoke("main", "tavlo_open_window", {{"url", dead}, {"label", "tavlo-battle-dead"}, {"title", "Dead"}});
    ASSERT_TRUE(r.ok) << r;
    auto further = wait_shell_window(*shell, "Dead", [](const WindowInfo& w) { return w.mapped; });
    ASSERT_TRUE(further.satisfied);

    // The main window on the same dead address shows the offline page: by then the
    // further window's load, begun earlier, has failed too.
    send_js("main", "location.href = " + json(dead).dump() + ";");
    // A corner of the main window that the further window does not cover.
    ASSERT_TRUE(wait_until([&] {
        return pixel(main->id, main->width - 10, main->height - 10, "main-offline.png") == OFFLINE_BACKGROUND;
    }, REPORT_TIMEOUT));
    EXPECT_NE(pixel(further.window->id, 8, 8, "further-window-error.png"), OFFLINE_BACKGROUND);
    EXPECT_EQ(further.window->title, "Dead");
}

}  // namespace
}  // namespace tavlo::e2e
