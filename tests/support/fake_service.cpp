/*
 * Runs an HTTPS server on its own thread and answers from a table of responders keyed by method
 * and path. Requests are recorded before they are answered, whether they end in a scripted reply,
 * a report, a static file or a 404. The test thread and the server's threads share the routes,
 * records and stopping flag under one mutex, and one condition variable wakes both the waiting
 * tests and the delayed replies. The constructor returns only once the server is running; the
 * destructor ends pending pauses before it joins the thread.
 */
#include "tests/support/fake_service.hpp"

#include <httplib.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <stdexcept>

namespace tavlo::test {
namespace {

constexpr std::string_view REPORT_PATH = "/__report";

// Lets a page of any origin post a report. A JSON content type makes browsers send an OPTIONS
// preflight first, which needs these headers as well.
void add_cors(httplib::Response& res) {
    res.set_header("Access-Control-Allow-Origin", "*");
    res.set_header("Access-Control-Allow-Methods", "POST, OPTIONS");
    res.set_header("Access-Control-Allow-Headers", "Content-Type");
}

}  // namespace

Reply Reply::json(int status, std::string body) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

Reply Reply::json_of(int status, const nlohmann::json& body) { return json(status, body.dump()); }

Reply Reply::huge(std::size_t bytes) {
    Reply r;
    // The two quotes count towards the size: 10 bytes give 8 x's. For 0, 1 or 2 the result is the
    // empty JSON string, and the unsigned subtraction cannot wrap.
    r.body = "\"" + std::string(bytes > 2 ? bytes - 2 : 0, 'x') + "\"";
    return r;
}

bool RecordedRequest::has_header(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) {
        // Equal sizes are required first, so that a mere prefix does not match and the comparison
        // stays inside a view that need not end in a null.
        return h.first.size() == name.size() && strncasecmp(h.first.data(), name.data(), name.size()) == 0;
    });
}

std::string RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
    return {};
}

std::string RecordedRequest::param(const std::string& name) const {
    const auto it = params.find(name);
    // A missing parameter and one with an empty value both give "".
    return it == params.end() ? std::string() : it->second;
}

FakeService::FakeService(const TestPki& pki, std::string host, int port) : host_(std::move(host)) {
    // A client that hangs up mid-reply must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    server_ = std::make_unique<httplib::SSLServer>(pki.server_cert.c_str(), pki.server_key.c_str());
    if (!server_->is_valid()) throw std::runtime_error("fake service: TLS setup failed");
    // Short, so that stopping does not wait long on an idle kept-alive connection.
    server_->set_keep_alive_timeout(1);

    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // Requests without a body are taken here, before the file handler; the
        // others reach the catch-all handlers once their body has been read.
        if (req.method != "GET" && req.method != "HEAD" && req.method != "OPTIONS")
            return httplib::Server::HandlerResponse::Unhandled;
        bool scripted = false;
        {
            // The lock ends with this block, because record() and handle() take the same mutex,
            // which a thread must not lock twice.
            std::lock_guard lock(mutex_);
            scripted = routes_.count({req.method, req.path}) > 0;
        }
        // A GET without a script may still be a static file, so it is recorded here and passed on.
        // No catch-all exists for GET, so it is not recorded a second time. A scripted path wins
        // over a file of the same name.
        if (!scripted && req.path != REPORT_PATH) {
            record(req);
            return httplib::Server::HandlerResponse::Unhandled;
        }
        handle(req, res);
        return httplib::Server::HandlerResponse::Handled;
    });
    auto catch_all = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
    server_->Post(".*", catch_all);
    server_->Put(".*", catch_all);
    server_->Patch(".*", catch_all);
    server_->Delete(".*", catch_all);

    // Both ways of binding end in one form, a positive port or a failure value, so one check
    // covers them. Binding before the thread starts also means the port is known by the time the
    // constructor returns.
    port_ = port == 0 ? server_->bind_to_any_port(host_) : (server_->bind_to_port(host_, port) ? port : -1);
    if (port_ <= 0) throw std::runtime_error("fake service: cannot bind " + host_);
    // Tells the wait below that listening has ended, which would otherwise loop for good if the
    // server never came up. It is shared because the thread goes on using it after the constructor
    // has returned.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    thread_ = std::thread([this, ended] {
        server_->listen_after_bind();
        *ended = true;
    });
    // stop() does nothing to a server whose accept loop has not begun yet.
    while (!server_->is_running() && !*ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (*ended) {
        // The destructor does not run when the constructor throws, and destroying a thread that is
        // still joinable would terminate the process.
        thread_.join();
        throw std::runtime_error("fake service: cannot listen");
    }
}

FakeService::~FakeService() {
    {
        // Set under the mutex, so that a pause() between testing the flag and falling asleep
        // cannot miss the notification.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // Comes after the wake-up: a reply in an open-ended pause ends only through stopping_, and the
    // thread joined next is the one running the server.
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakeService::base_url() const {
    const bool v6 = host_.find(':') != std::string::npos;
    return "https://" + (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_);
}

void FakeService::on(const std::string& method, const std::string& path, Reply reply) {
    on(method, path, [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

void FakeService::on(const std::string& method, const std::string& path, Responder responder) {
    std::lock_guard lock(mutex_);
    // A request that has already copied its responder still gets the earlier reply.
    routes_[{method, path}] = std::move(responder);
}

void FakeService::serve_directory(const std::string& mount, const std::filesystem::path& dir) {
    if (!server_->set_mount_point(mount, dir.string()))
        throw std::runtime_error("fake service: cannot serve " + dir.string());
}

std::vector<RecordedRequest> FakeService::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<RecordedRequest> FakeService::requests_to(std::string_view path) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> out;
    for (const auto& r : requests_)
        if (r.path == path) out.push_back(r);
    return out;
}

bool FakeService::wait_for_requests(std::string_view path, std::size_t count, milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        // Counts everything recorded since the start or the last clear_records(), including
        // requests from before this call, so count is a total and not a number of new arrivals.
        return static_cast<std::size_t>(std::count_if(requests_.begin(), requests_.end(),
                                                       [&](const auto& r) { return r.path == path; })) >= count;
    });
}

std::optional<nlohmann::json> FakeService::wait_report(std::string_view name, milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    std::optional<nlohmann::json> found;
    changed_.wait_for(lock, timeout, [&] {
        // Searches from the newest, so the latest of several reports with one name is returned.
        // The report stays stored, and a second wait finds it again at once.
        for (auto it = reports_.rbegin(); it != reports_.rend(); ++it)
            if (it->first == name) {
                found = it->second;
                return true;
            }
        return false;
    });
    return found;
}

std::vector<std::pair<std::string, nlohmann::json>> FakeService::reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
}

void FakeService::clear_records() {
    std::lock_guard lock(mutex_);
    requests_.clear();
    reports_.clear();
}

RecordedRequest FakeService::record(const httplib::Request& req) {
    RecordedRequest rec;
    rec.method = req.method;
    rec.path = req.path;
    rec.target = req.target;
    rec.headers.assign(req.headers.begin(), req.headers.end());
    rec.params = req.params;
    rec.body = req.body;
    {
        std::lock_guard lock(mutex_);
        // Stored before any reply goes out: a test woken by wait_for_requests() may run while the
        // client is still waiting for its answer.
        requests_.push_back(rec);
    }
    changed_.notify_all();
    return rec;
}

bool FakeService::pause(milliseconds d) const {
    std::unique_lock lock(mutex_);
    const auto stopping = [&] { return stopping_; };
    // Zero or less means no time limit, so callers for whom zero means "no delay" must test for it
    // before calling.
    if (d.count() <= 0) {
        changed_.wait(lock, stopping);
        return false;
    }
    // wait_for gives the value of the predicate: false after the full time, which becomes true
    // here, and true on stopping, which becomes false.
    return !changed_.wait_for(lock, d, stopping);
}

void FakeService::handle(const httplib::Request& req, httplib::Response& res) {
    const RecordedRequest rec = record(req);
    if (rec.path == REPORT_PATH) {
        handle_report(rec, res);
        return;
    }
    Responder responder;
    {
        // The responder is copied out and called without the lock, so it may itself call on() or
        // requests(), and a slow one holds up nobody else.
        std::lock_guard lock(mutex_);
        if (const auto it = routes_.find({rec.method, rec.path}); it != routes_.end()) responder = it->second;
    }
    if (!responder) {
        res.status = 404;
        res.set_content(R"({"error":"not scripted"})", "application/json");
        return;
    }
    send(responder(rec), res);
}

void FakeService::handle_report(const RecordedRequest& rec, httplib::Response& res) {
    // Set before the checks, so that a page of another origin can read the 400 and 405 answers
    // too.
    add_cors(res);
    if (rec.method == "OPTIONS") {
        res.status = 204;
        return;
    }
    if (rec.method != "POST") {
        res.status = 405;
        return;
    }
    // With exceptions turned off, a malformed body gives a discarded value instead of a throw.
    nlohmann::json value = nlohmann::json::parse(rec.body, nullptr, false);
    if (value.is_discarded()) {
        res.status = 400;
        return;
    }
    std::string name = rec.param("name");
    // The query parameter wins over the body. An array such as [1,2] has no members and can be
    // named only by the query; a report with neither is kept under "".
    if (name.empty() && value.is_object() && value.contains("name") && value["name"].is_string())
        name = value["name"].get<std::string>();
    {
        std::lock_guard lock(mutex_);
        reports_.emplace_back(std::move(name), std::move(value));
    }
    changed_.notify_all();
    res.status = 204;
}

void FakeService::send(const Reply& reply, httplib::Response& res) {
    // The zero test matters: pause(0) would hold the reply until the service stops.
    if (reply.head_delay.count() > 0 && !pause(reply.head_delay)) {
        res.status = 503;
        return;
    }
    res.status = reply.status;
    for (const auto& [key, value] : reply.headers) res.set_header(key, value);

    // The content providers run after this method has returned, so they share ownership of the
    // body.
    auto body = std::make_shared<const std::string>(reply.body);
    // Takes precedence over chunked. With a body of 10 bytes and close_after 4, the head announces
    // 10, the first call writes 4, and the next, at offset 4, returns false.
    if (reply.close_after != NEVER) {
        const std::size_t limit = reply.close_after;
        res.set_content_provider(body->size(), reply.content_type,
                                 [body, limit](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     if (offset >= limit) return false;  // drops the connection
                                     const std::size_t n = std::min(length, limit - offset);
                                     return sink.write(body->data() + offset, n);
                                 });
        return;
    }
    if (reply.chunked) {
        struct Progress {
            bool stalled = false;
        };
        // Keeps the stall to a single time across the provider's calls, one per piece.
        auto progress = std::make_shared<Progress>();
        res.set_chunked_content_provider(
            reply.content_type, [this, body, progress, reply](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= body->size()) {
                    sink.done();
                    return true;
                }
                // Body 10, chunk_size 4, stall_after 6: the pieces are 0-4 and 4-6, then the
                // stall, then 6-10. The piece after a stall gets no chunk_delay on top. A
                // stall_after at or past the body's end has no effect, since the end is tested
                // first.
                if (!progress->stalled && offset >= reply.stall_after) {
                    progress->stalled = true;
                    if (!pause(reply.stall_for)) return false;
                } else if (offset > 0 && reply.chunk_delay.count() > 0 && !pause(reply.chunk_delay)) {
                    return false;
                }
                std::size_t end = reply.chunk_size ? std::min(body->size(), offset + reply.chunk_size) : body->size();
                // Cuts the piece at the stall point; without this the example would send 4-8 and
                // go quiet two bytes late.
                if (!progress->stalled && reply.stall_after > offset) end = std::min(end, reply.stall_after);
                return sink.write(body->data() + offset, end - offset);
            });
        return;
    }
    // A 204 carries no body, so an empty one is left without a content type; other statuses get
    // theirs even when the body is empty.
    if (!body->empty() || reply.status != 204) res.set_content(*body, reply.content_type);
}

}  // namespace tavlo::test
