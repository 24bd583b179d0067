#pragma once
// The shell with the shared sign-in under test: a remote-controlled panel page
// (pages/panel.html), the service's sign-in replies, the record in the sandbox's
// Secret Service and the sign-in folder of the sandbox.
#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "orvik/src/record.hpp"
#include "tavlo/settings.hpp"
#include "tests/e2e/harness.hpp"

namespace tavlo::e2e {

inline const std::string PANEL_URL{settings::PANEL_START_URL};
inline constexpr std::string_view SHARED_LOG = "[tavlo-signin] ";
inline constexpr std::string_view SIGNED_OUT_ELSEWHERE =
    "[tavlo-signin] signed out elsewhere: clearing this app's cookies and showing the sign-in wall";

// Snippets of script waiting for the page named by their rc; shared with the service's
// responder, which may outlive the fixture by a few requests.
struct CommandQueue {
    std::mutex mutex;
    std::map<std::string, std::deque<nlohmann::json>> waiting;
    int next_id = 0;
};

class SigninTest : public WindowTest {
protected:
    void SetUp() override;
    PageService::Options service_options() const override;

    test::FakeService& svc() { return service_->main(); }

    // The shell with LANG=en_US.UTF-8 plus env.
    Process* start_shell(std::vector<std::string> args = {},
                         std::vector<std::pair<std::string, std::string>> env = {});

    // Runs code (the body of an async function) in the page named rc and gives its
    // report: {"ok":true,"value":...} or {"ok":false,"error":"<rejection text>"}.
    nlohmann::json js(const std::string& code, const std::string& rc = "main",
                      std::chrono::milliseconds timeout = REPORT_TIMEOUT);
    // Queues code without waiting; wait for its report with js_result(id).
    int js_start(const std::string& code, const std::string& rc = "main");
    nlohmann::json js_result(int id, std::chrono::milliseconds timeout = REPORT_TIMEOUT);
    // A command call from the page: invoke(cmd, args), outcome as js() gives it.
    nlohmann::json invoke(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object(),
                          const std::string& rc = "main");

    // Page loads reported so far ("head" reports), and a wait for the next one.
    std::vector<nlohmann::json> heads() const;
    std::optional<nlohmann::json> wait_head_after(std::size_t seen, std::chrono::milliseconds timeout = REPORT_TIMEOUT);

    // The shared record in the sandbox's Secret Service.
    void store_record(const std::string& user_id, const std::string& refresh_token);
    std::optional<orvik::SharedRecord> stored_record();
    std::string stored_text();  // the raw secret, "" when none

    std::filesystem::path signin_dir() const;
    bool lock_file_exists() const;

    // A run of the shell's command-line sign-out, with its output and exit status.
    struct CliRun {
        ExitStatus status;
        std::string out, err;
    };
    CliRun run_cli(const std::string& flag, std::vector<std::pair<std::string, std::string>> env = {});

    static bool wait_log(Process& shell, std::string_view needle, std::chrono::milliseconds timeout = REPORT_TIMEOUT);
    static std::size_t count(const std::string& haystack, std::string_view needle);
    // The "[tavlo-signin] " lines of a shell's standard error, prefix dropped.
    static std::vector<std::string> signin_lines(const Process& shell);

    std::shared_ptr<CommandQueue> queue_ = std::make_shared<CommandQueue>();
};

// Replies of the sign-in exchanges.
test::Reply refresh_reply(const std::string& token, const std::string& refresh_token);
test::Reply ticket_reply(const std::string& ticket);
test::Reply client_session_reply(const std::string& user_id, const std::string& refresh_token);

}  // namespace tavlo::e2e
