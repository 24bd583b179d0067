// The offline page's retry is a real navigation to the start address, also when that
// address has a fragment (a fragment-only change of the same address would only scroll).
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "tests/e2e/window_commands/shell_fixture.hpp"

namespace tavlo::e2e {
namespace {

constexpr int DOWN_PORT = 8444;
const std::string OFFLINE_BACKGROUND = "#0B1220";

const std::string BUTTON_COLOUR = "#2F8F5B";

class OfflineRetry : public ShellTest {
protected:
    // The start address on the port where the service is down.
    const std::string start_ =
        "https://app.tavlo.test:" + std::to_string(DOWN_PORT) + "/app/adnetwork?standalone=1&sv=1.0.0.18#campaigns";
    std::unique_ptr<test::FakeService> back_;

    // The main window once it shows the offline page.
    std::optional<WindowInfo> offline_window(Process& shell) {
        auto main = wait_shell_window(shell, TITLE_EN, [](const WindowInfo& w) { return w.mapped && w.maximized(); });
        if (!main.satisfied) return std::nullopt;
        const unsigned long id = main.window->id;
        if (!wait_until([&] { return pixel(id, 8, 8, "retry-offline.png") == OFFLINE_BACKGROUND; }, REPORT_TIMEOUT))
            return std::nullopt;
        return main.window;
    }

    // The service comes back on the port, with the driven panel page.
    void service_back() {
        const test::TestPki pki{std::getenv("E2E_CA_CERT"), std::getenv("E2E_SERVER_CERT"),
                                std::getenv("E2E_SERVER_KEY")};
        back_ = std::make_unique<test::FakeService>(pki, "127.0.0.1", DOWN_PORT);
        test::Reply panel;
        std::ifstream in(WINDOW_PAGES_DIR / "panel.html");
        panel.body.assign(std::istreambuf_iterator<char>(in), {});
        panel.content_type = "text/html; charset=utf-8";
        back_->on("GET", "/app/adnetwork", panel);
        serve_scripts(*back_);
    }

    // The middle of the Retry button in the window's middle column, from a screenshot.
    std::optional<std::pair<int, int>> button_centre(const WindowInfo& w) {
        const auto png = artifact_dir() / "retry-button.png";
        if (!screenshot(png, w.id).ok()) return std::nullopt;
        const int x = w.width / 2;
        auto p = Process::spawn({"convert", {png.string(), "-crop", "1x" + std::to_string(w.height) + "+" +
                                                 std::to_string(x) + "+0", "-depth", "8", "txt:-"}, {}, {}});
        if (!p.ok()) return std::nullopt;
        (*p)->wait_exit(30s);
        std::istringstream lines((*p)->stdout_text());
        std::vector<int> rows;
        const std::regex row("^0,([0-9]+):.*(#[0-9A-F]{6})");
        std::smatch m;
        for (std::string line; std::getline(lines, line);)
            if (std::regex_search(line, m, row) && m[2] == BUTTON_COLOUR) rows.push_back(std::stoi(m[1]));
        if (rows.empty()) return std::nullopt;
        return std::pair{x, rows[rows.size() / 2]};
    }
};

TEST_F(OfflineRetry, StartAddressWithAFragmentLoadsOnceTheServiceIsBack) {
    Process* shell = start_shell({start_});
    ASSERT_NE(shell, nullptr);
    ASSERT_TRUE(offline_window(*shell)) << "no offline page";
    service_back();
    // The 10 s timer's next try loads the start address itself.
    auto head = wait_page("main", 30s);
    ASSERT_TRUE(head) << "the panel did not come back";
    EXPECT_EQ(head->value("href", ""), start_);
    EXPECT_EQ(head->value("fw", ""), "object");
}

TEST_F(OfflineRetry, RetryButtonLoadsTheStartAddressAtOnce) {
    Process* shell = start_shell({start_});
    ASSERT_NE(shell, nullptr);
    auto window = offline_window(*shell);
    ASSERT_TRUE(window) << "no offline page";
    service_back();
    auto centre = button_centre(*window);
    ASSERT_TRUE(centre) << "no Retry button";
    auto click = Process::spawn({"xdotool", {"mousemove", "--window", std::to_string(window->id),
                                             std::to_string(centre->first), std::to_string(centre->second), "click", "1"},
                                 {}, {}});
    ASSERT_TRUE(click.ok()) << click.error();
    (*click)->wait_exit(10s);
    // Sooner than the page's own try, 10 s after it was shown.
    auto head = wait_page("main", 6s);
    ASSERT_TRUE(head) << "the button did not load the panel";
    EXPECT_EQ(head->value("href", ""), start_);
}

}  // namespace
}  // namespace tavlo::e2e
