/*
 * Drives a page inside the shell by remote control and reaches the sign-in state around it. A test
 * queues a snippet under a page's rc, the page fetches it from /__cmd, and its answer returns as a
 * report named after the snippet's id. The queue is shared by the test and the service's
 * responder, so both take its mutex. Other helpers go past the page: they read and write the
 * stored record, run the shell as a command-line tool and search its standard error. SetUp has to
 * succeed first, as the page helpers need the running service.
 */
#include "tests/e2e/signin/signin_fixture.hpp"

#include <cstdlib>

#include "orvik/src/store.hpp"

namespace tavlo::e2e {

using nlohmann::json;

void SigninTest::SetUp() {
    WindowTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it is checked here
    // before svc() dereferences service_.
    if (HasFatalFailure() || !service_) return;
    // Polled by every test page (port 443 of its own host).
    std::shared_ptr<CommandQueue> queue = queue_;
    svc().on("GET", "/__cmd", [queue](const test::RecordedRequest& req) {
        test::Reply reply;
        // A page served from another port makes a cross-origin request to 443, which needs the
        // allow header. no-store keeps a repeated poll of the same address from being answered out
        // of a cache.
        reply.headers = {{"Access-Control-Allow-Origin", "*"}, {"Cache-Control", "no-store"}};
        std::lock_guard lock(queue->mutex);
        // An rc seen for the first time gets an empty queue here, so a page may poll before
        // anything is queued and receives 204.
        auto& waiting = queue->waiting[req.param("rc")];
        if (waiting.empty()) {
            reply.status = 204;
            return reply;
        }
        reply.body = waiting.front().dump();
        // One snippet leaves per request, oldest first, and is handed out only once.
        waiting.pop_front();
        return reply;
    });
}

PageService::Options SigninTest::service_options() const {
    PageService::Options o;
    // The hand-off address answers with the panel page too, as the service would after
    // setting up the session; the page then reports where it landed.
    o.panel_paths = {"/app/adnetwork", "/api/sso/session"};
    o.pages_dir = E2E_SIGNIN_PAGES_DIR;
    return o;
}

Process* SigninTest::start_shell(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env) {
    env.emplace_back("LANG", "en_US.UTF-8");
    return launch({TAVLO_SHELL_PATH, std::move(args), std::move(env), {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}});
}

int SigninTest::js_start(const std::string& code, const std::string& rc) {
    std::lock_guard lock(queue_->mutex);
    // Ids start at 1 and are shared by all pages, so a report name such as cmd-1 belongs to one
    // snippet whatever its rc.
    const int id = ++queue_->next_id;
    queue_->waiting[rc].push_back(json{{"id", id}, {"code", code}});
    return id;
}

json SigninTest::js_result(int id, std::chrono::milliseconds timeout) {
    auto r = svc().wait_report("cmd-" + std::to_string(id), timeout);
    if (!r) {
        ADD_FAILURE() << "no answer from the page to snippet " << id;
        // Has the shape of an ordinary rejection, so callers can read "ok" without a special case;
        // the test is already marked as failed.
        return json{{"ok", false}, {"error", "<no answer>"}};
    }
    // These two only route the report. Without them the result can be compared as a whole.
    r->erase("name");
    r->erase("rc");
    return *r;
}

json SigninTest::js(const std::string& code, const std::string& rc, std::chrono::milliseconds timeout) {
    return js_result(js_start(code, rc), timeout);
}

json SigninTest::invoke(const std::string& cmd, const json& args, const std::string& rc) {
    // dump() quotes and escapes, so the command name becomes a valid script literal: "x" with no
    // arguments gives return await invoke("x", {});
    return js("return await invoke(" + json(cmd).dump() + ", " + args.dump() + ");", rc);
}

std::vector<json> SigninTest::heads() const {
    std::vector<json> out;
    for (auto& [name, value] : const_cast<SigninTest*>(this)->svc().reports())
        if (name == "head") out.push_back(value);
    return out;
}

// Take seen from heads().size() before the action that loads a page, or a fast load is already
// counted. With seen at 2 this waits for a third report and returns h[2], even if a fourth has
// arrived by then.
std::optional<json> SigninTest::wait_head_after(std::size_t seen, std::chrono::milliseconds timeout) {
    std::optional<json> found;
    wait_until(
        [&] {
            auto h = heads();
            if (h.size() <= seen) return false;
            found = h[seen];
            return true;
        },
        timeout);
    return found;
}

void SigninTest::store_record(const std::string& user_id, const std::string& refresh_token) {
    // A failed assertion leaves only this helper; the calling test runs on unless it checks
    // HasFatalFailure().
    auto record = orvik::make_shared_record(user_id, refresh_token);
    ASSERT_TRUE(record) << "a fixture record must be valid";
    auto stored = orvik::store_shared_record(orvik::signin_entry_spec(), orvik::shared_record_to_json(*record));
    ASSERT_TRUE(stored.ok()) << stored.error();
}

std::optional<orvik::SharedRecord> SigninTest::stored_record() {
    auto loaded = orvik::load_shared_record(orvik::signin_entry_spec());
    EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error());
    // An absent record gives nothing without a failure; a load error gives nothing too, but has
    // failed the test above.
    return loaded.ok() ? loaded.value() : std::nullopt;
}

std::string SigninTest::stored_text() {
    auto entry = orvik::open_credential_entry(orvik::signin_entry_spec());
    // An entry that cannot be opened or read also gives "", with no test failure; stored_record()
    // reports load errors.
    if (!entry) return {};
    auto secret = orvik::read_credential_secret(entry.value());
    return secret && secret.value() ? *secret.value() : std::string();
}

std::filesystem::path SigninTest::signin_dir() const {
    const char* dir = std::getenv("TAVLO_SIGNIN_DIR");
    return dir ? dir : "";
}

bool SigninTest::lock_file_exists() const { return std::filesystem::exists(signin_dir() / "device.lock"); }

SigninTest::CliRun SigninTest::run_cli(const std::string& flag, std::vector<std::pair<std::string, std::string>> env) {
    auto p = Process::spawn({TAVLO_SHELL_PATH, {flag}, std::move(env), {}});
    if (!p.ok()) {
        ADD_FAILURE() << p.error();
        return {};
    }
    auto status = p.value()->wait_exit(REPORT_TIMEOUT);
    CliRun run;
    if (!status) {
        ADD_FAILURE() << flag << " did not end";
        // stop() returns a status as well, so run.status is filled on this path too, and the
        // output below is read after the process has ended.
        run.status = p.value()->stop();
    } else {
        run.status = *status;
    }
    run.out = p.value()->stdout_text();
    run.err = p.value()->stderr_text();
    return run;
}

bool SigninTest::wait_log(Process& shell, std::string_view needle, std::chrono::milliseconds timeout) {
    return wait_until([&] { return shell.stderr_text().find(needle) != std::string::npos; }, timeout);
}

std::size_t SigninTest::count(const std::string& haystack, std::string_view needle) {
    std::size_t n = 0;
    // Counts matches that do not overlap: "aa" in "aaaa" is found at 0 and 2, giving 2. needle
    // must not be empty, since the search would then never advance.
    for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + needle.size())) ++n;
    return n;
}

std::vector<std::string> SigninTest::signin_lines(const Process& shell) {
    std::vector<std::string> lines;
    const std::string err = shell.stderr_text();
    std::size_t start = 0;
    while (start < err.size()) {
        auto end = err.find('\n', start);
        // A last line without a newline is still taken; start then becomes size + 1 and ends the
        // loop.
        if (end == std::string::npos) end = err.size();
        std::string_view line(err.data() + start, end - start);
        if (line.starts_with(SHARED_LOG)) lines.emplace_back(line.substr(SHARED_LOG.size()));
        start = end + 1;
    }
    return lines;
}

test::Reply refresh_reply(const std::string& token, const std::string& refresh_token) {
    return test::Reply::json_of(200, json{{"token", token}, {"refreshToken", refresh_token}});
}

test::Reply ticket_reply(const std::string& ticket) { return test::Reply::json_of(200, json{{"ticket", ticket}}); }

test::Reply client_session_reply(const std::string& user_id, const std::string& refresh_token) {
    // For "u1" and "r1" the body is
    // {"user":{"id":"u1"},"token":"client-access-unused","refreshToken":"r1"}, apart from key
    // order.
    return test::Reply::json_of(
        200, json{{"user", {{"id", user_id}}}, {"token", "client-access-unused"}, {"refreshToken", refresh_token}});
}

}  // namespace tavlo::e2e
