#pragma once
// What the page-command suites share: the shell started on an address of the panel host,
// scripts served to its pages under /case/, and the reports the pages send back.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tests/e2e/harness.hpp"

namespace tavlo::e2e {

using nlohmann::json;
using namespace std::chrono_literals;

inline const std::filesystem::path COMMANDS_PAGES_DIR = E2E_COMMANDS_PAGES_DIR;
inline const std::filesystem::path SHELL = TAVLO_SHELL_PATH;
inline const std::string PANEL = "https://app.tavlo.test/app/adnetwork";

// A text as a script string literal.
inline std::string js_text(std::string_view s) { return json(std::string(s)).dump(); }
inline std::string not_allowed(const std::string& command) { return "Command " + command + " not allowed by ACL"; }

class PageCommandsTest : public WindowTest {
protected:
    // /case/<name>.js answers with js, never from a cache.
    void serve_case(const std::string& name, const std::string& js) {
        test::Reply reply;
        reply.body = js;
        reply.content_type = "text/javascript; charset=utf-8";
        reply.headers = {{"Cache-Control", "no-store"}};
        service_->main().on("GET", "/case/" + name + ".js", reply);
    }

    // The shell in English on start (an address on the panel host).
    Process* start_shell(const std::string& start) {
        return launch({SHELL, {start}, {{"LANG", "en_US.UTF-8"}}, {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}});
    }

    // The page's report, or an empty object (and a failure) once the shell has ended
    // or the time is up.
    json report(const std::string& name, Process* shell, std::chrono::milliseconds timeout = REPORT_TIMEOUT) {
        std::optional<json> r;
        wait_until([&] { return (r = service_->wait_report(name, 0ms)) || shell->poll(); }, timeout);
        if (!r) r = service_->wait_report(name, 0ms);
        if (!r) {
            ADD_FAILURE() << "no report \"" << name << "\""
                          << (shell->poll() ? "; the shell ended, " + shell->poll()->describe() : std::string());
            return json::object();
        }
        return *r;
    }
};

}  // namespace tavlo::e2e
