// The harness against the floor program: a page of the local service over https on the
// test hosts, in a managed window on the sandbox's display.
#include <signal.h>

#include <curl/curl.h>

#include <string>

#include "tavlo/settings.hpp"
#include "tests/e2e/harness.hpp"

namespace tavlo::e2e {
namespace {

const std::string PANEL_URL{settings::PANEL_START_URL};

// Each path and port listed here is used by a test below: /app/other/page on the second port,
// /app/x for the libcurl fetches. The empty last field selects the default pages folder.
class HarnessSelfTest : public WindowTest {
protected:
    PageService::Options service_options() const override {
        return {{HTTPS_PORT, ALT_HTTPS_PORT}, {"/app/adnetwork", "/app/other/page", "/app/x"}, {}};
    }
};

TEST_F(HarnessSelfTest, FloorShowsServicePageMaximizedAndIsStoppedBySigterm) {
    // The fields are program, arguments, variables to set and variables to remove. launch() has
    // already recorded the failure when it gives nullptr; the assertion ends the test before floor
    // is used.
    Process* floor = launch({TAVLO_FLOOR_PATH, {PANEL_URL}, {}, {}});
    ASSERT_NE(floor, nullptr);

    auto head = service_->wait_report("head");
    ASSERT_TRUE(head) << "no report from the page";
    // value() falls back to "" for a missing key, so an incomplete report fails the comparison and
    // throws nothing.
    EXPECT_EQ(head->value("href", ""), PANEL_URL);
    EXPECT_EQ(head->value("panelUrlType", ""), "undefined") << "the floor injects nothing";
    EXPECT_TRUE(service_->wait_report("load"));
    EXPECT_TRUE(floor->wait_stdout("loaded ", REPORT_TIMEOUT)) << floor->stdout_text();

    // Both conditions sit in one predicate because a window can be listed before it is mapped and
    // maximized; wait_window then looks again.
    auto win = x_->wait_window(floor->pid(), [](const WindowInfo& w) { return w.mapped && w.maximized(); });
    ASSERT_TRUE(win.satisfied) << "no maximized window of the floor";
    EXPECT_EQ(win.window->title, "floor");
    EXPECT_GT(win.window->width, 1280) << "maximized on a 1600 px screen";
    save_screenshot("floor-window.png", win.window->id);

    // stop() sends SIGTERM first and SIGKILL after the grace time. A floor that ignored SIGTERM
    // would show SIGKILL here, and one that caught it and exited would show signaled as false.
    ExitStatus status = stop(*floor);
    EXPECT_TRUE(status.signaled && status.signal == SIGTERM) << status.describe();
}

// The page is on another port; its reports still reach the service on 443.
TEST_F(HarnessSelfTest, PageOnSecondPortReportsToTheMainService) {
    const std::string url = "https://app.tavlo.test:8443/app/other/page?x=1";
    Process* floor = launch({TAVLO_FLOOR_PATH, {url}, {}, {}});
    ASSERT_NE(floor, nullptr);
    auto head = service_->wait_report("head");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->value("href", ""), url);
    auto load = service_->wait_report("load");
    ASSERT_TRUE(load);
    EXPECT_EQ(load->value("href", ""), url);
}

TEST_F(HarnessSelfTest, FloorWithExitOnLoadExitsZeroAfterItsLoad) {
    Process* floor = launch({TAVLO_FLOOR_PATH, {PANEL_URL, "--exit-on-load"}, {}, {}});
    ASSERT_NE(floor, nullptr);
    auto status = floor->wait_exit(REPORT_TIMEOUT);
    ASSERT_TRUE(status) << "the floor did not exit after its load";
    EXPECT_FALSE(status->signaled) << status->describe();
    EXPECT_EQ(status->code, 0);
    // Output is captured to a file, so it can still be read after the process has been reaped.
    EXPECT_NE(floor->stdout_text().find("loaded "), std::string::npos) << floor->stdout_text();
}

// The sign-in tests need a Secret Service that stores without asking for a password.
TEST(SandboxSession, SecretServiceIsUnlocked) {
    // Comes first, so that a run outside the sandbox stops before it writes to the user's own
    // secret store.
    ASSERT_TRUE(in_sandbox());
    // printf adds no newline, which lets the lookup below compare the secret exactly. The
    // pipeline's exit status is that of secret-tool, its last command.
    auto store = Process::spawn({"sh", {"-c", "printf s3cret | secret-tool store --label=e2e service e2e user probe"}, {}, {}});
    ASSERT_TRUE(store.ok()) << store.error();
    auto stored = (*store)->wait_exit(REPORT_TIMEOUT);
    ASSERT_TRUE(stored && !stored->signaled && stored->code == 0) << (*store)->stderr_text();
    auto lookup = Process::spawn({"secret-tool", {"lookup", "service", "e2e", "user", "probe"}, {}, {}});
    ASSERT_TRUE(lookup.ok()) << lookup.error();
    auto found = (*lookup)->wait_exit(REPORT_TIMEOUT);
    ASSERT_TRUE(found && !found->signaled && found->code == 0) << (*lookup)->stderr_text();
    EXPECT_EQ((*lookup)->stdout_text(), "s3cret");
}

// libcurl may call this several times per body, hence the append; data is not null-terminated.
// Returning any other number than the bytes received would abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// libcurl reads the same bundle as the shell's HTTP client, with no option of ours.
TEST_F(HarnessSelfTest, LibcurlTrustsTheTestCaOnEveryTestHost) {
    for (const char* url : {"https://app.tavlo.test/app/x", "https://play.tavlo.test/app/x",
                            "https://x.tavlo.test:8443/app/x", "https://tavlo.test/app/x",
                            "https://foreign.example.test/app/x"}) {
        SCOPED_TRACE(url);
        // A fresh handle for each address carries over no connection, so every host goes through
        // its own TLS handshake.
        CURL* curl = curl_easy_init();
        ASSERT_NE(curl, nullptr);
        std::string body;
        curl_easy_setopt(curl, CURLOPT_URL, url);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
        CURLcode rc = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // Freed before the checks; curl_easy_strerror needs only the code, not the handle.
        curl_easy_cleanup(curl);
        EXPECT_EQ(rc, CURLE_OK) << curl_easy_strerror(rc);
        EXPECT_EQ(status, 200);
        EXPECT_NE(body.find("Test panel"), std::string::npos);
    }
}

TEST(HarnessHelpers, QueryEscapeKeepsOnlyUnreservedBytes) {
    // The case with a NUL byte gives its length, as a plain literal would end at that byte.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"aZ09-._~", "aZ09-._~"},
        {"a b&c=d/e?f#g%", "a%20b%26c%3Dd%2Fe%3Ff%23g%25"},
        {"+\\\n", "%2B%5C%0A"},
        {std::string("\0\x7f", 2), "%00%7F"},
        {"\xc3\xa9\xff", "%C3%A9%FF"},  // bytes above 0x7F, not sign-extended
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(query_escape(in), out) << in;
}

}  // namespace
}  // namespace tavlo::e2e
