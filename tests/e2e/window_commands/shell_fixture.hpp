#pragma once
// The shell under test with pages that its test drives: every page of pages/panel.html
// fetches scripts from the test service on its own channel (the address's "ch"
// parameter, "main" without one), runs them with the framework's global object and
// reports what they give back.
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavlo/settings.hpp"
#include "tests/e2e/harness.hpp"

namespace tavlo::e2e {

inline const std::string PANEL_URL{settings::PANEL_START_URL};
inline const std::string TITLE_EN = "Ad Network";
inline const std::string TITLE_FA = "\u0634\u0628\u06a9\u0647\u0654 \u0622\u06af\u0647\u06cc";
inline const std::filesystem::path WINDOW_PAGES_DIR = E2E_WINDOWS_PAGES_DIR;

// Scripts waiting for the pages, one queue per channel.
class PageScripts {
public:
    int push(const std::string& channel, std::string js);
    // The next script of the channel as {"id","js"}, or nothing.
    std::optional<nlohmann::json> pop(const std::string& channel);

private:
    std::mutex mutex_;
    int next_id_ = 0;
    std::map<std::string, std::deque<nlohmann::json>> queues_;
};

// What a page's script gave: its value, or the text of its rejection.
struct PageResult {
    bool answered = false;  // false: no report in time
    bool ok = false;
    nlohmann::json value;
    std::string error;
};
std::ostream& operator<<(std::ostream& out, const PageResult& r);

// The decoration state that the window manager and the client agree on.
struct Frame {
    std::vector<long> extents;  // _NET_FRAME_EXTENTS: left, right, top, bottom (empty: none)
    std::optional<long> motif_decorations;  // _MOTIF_WM_HINTS decorations, when the flag is set
    bool decorated() const;
    bool undecorated() const;
};

// The driven page on channel, on the panel host (port 443 unless given).
std::string page_url(const std::string& channel, int port = HTTPS_PORT);

class ShellTest : public WindowTest {
protected:
    ShellTest();
    ~ShellTest() override;
    void SetUp() override;
    void TearDown() override;
    PageService::Options service_options() const override;

    // Makes service hand out the queued scripts to the pages it serves.
    void serve_scripts(test::FakeService& service);

    // The shell in English, started on args (none: the panel start address).
    Process* start_shell(std::vector<std::string> args = {});

    // Runs js (a function body; fw is the framework's global object) on the page of channel.
    PageResult run_js(const std::string& channel, const std::string& js,
                      std::chrono::milliseconds timeout = REPORT_TIMEOUT);
    // Queues js for the page of channel without waiting for its outcome.
    int send_js(const std::string& channel, const std::string& js);
    // fw.invoke(cmd, args) on the page of channel.
    PageResult invoke(const std::string& channel, const std::string& cmd,
                      const nlohmann::json& args = nlohmann::json::object());
    // tavlo_open_window from the main window's page on the driven page of channel, with
    // the further arguments in args (label, title, width, height).
    PageResult open_window(const std::string& channel, nlohmann::json args);
    // The page of channel has loaded (its head report).
    std::optional<nlohmann::json> wait_page(const std::string& channel,
                                            std::chrono::milliseconds timeout = REPORT_TIMEOUT);

    // The one window of the shell's pid whose title is title, once pred holds for it.
    XSession::Wait wait_shell_window(const Process& shell, const std::string& title,
                                     const std::function<bool(const WindowInfo&)>& pred,
                                     std::chrono::milliseconds timeout = WINDOW_TIMEOUT);
    // The shell's main window once it shows maximized with the page loaded.
    std::optional<WindowInfo> main_window(const Process& shell);
    std::vector<WindowInfo> shell_windows(const Process& shell);

    Frame frame_of(unsigned long window);
    // _NET_ACTIVE_WINDOW of the root window (0: none).
    unsigned long active_window();
    // The minimum size in WM_NORMAL_HINTS, when the window gives one.
    std::optional<std::pair<int, int>> min_size_hint(unsigned long window);
    // Asks the window manager to take the maximized state off, as its title bar button does.
    void request_unmaximize(unsigned long window);
    // The colour "#RRGGBB" of a pixel in a window, from a screenshot kept as name.
    std::string pixel(unsigned long window, int x, int y, const std::string& name);

    std::shared_ptr<PageScripts> scripts_ = std::make_shared<PageScripts>();

private:
    struct XProps;
    std::unique_ptr<XProps> xprops_;
};

std::string describe(const std::optional<WindowInfo>& w);

}  // namespace tavlo::e2e
