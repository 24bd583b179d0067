#pragma once
// A scripted HTTPS service for tests: per-path replies (also late, stalling,
// slow or huge ones), a record of every request, static files, and a
// "/__report" endpoint where test pages post what they saw.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/test_pki.hpp"

namespace httplib {
class SSLServer;
struct Request;
struct Response;
}  // namespace httplib

namespace tavlo::test {

using std::chrono::milliseconds;
inline constexpr std::size_t NEVER = static_cast<std::size_t>(-1);

struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    // Wait this long before the head is sent.
    milliseconds head_delay{0};
    // Send the body chunked, chunk_size bytes at a time (0: all at once) with
    // chunk_delay between the pieces.
    bool chunked = false;
    std::size_t chunk_size = 0;
    milliseconds chunk_delay{0};
    // With chunked: after this many bytes, go quiet for stall_for (the whole
    // service lifetime when zero) before going on.
    std::size_t stall_after = NEVER;
    milliseconds stall_for{0};
    // Announce the whole length but close the connection after this many bytes.
    std::size_t close_after = NEVER;

    static Reply json(int status, std::string body);
    static Reply json_of(int status, const nlohmann::json& body);
    // A valid JSON string of about this many bytes.
    static Reply huge(std::size_t bytes);
};

struct RecordedRequest {
    std::string method;
    std::string path;    // decoded, without the query
    std::string target;  // as sent, with the query
    std::vector<std::pair<std::string, std::string>> headers;
    std::multimap<std::string, std::string> params;
    std::string body;

    bool has_header(std::string_view name) const;
    // The first value of the header (case-insensitive name), or "".
    std::string header(std::string_view name) const;
    std::string param(const std::string& name) const;
};

using Responder = std::function<Reply(const RecordedRequest&)>;

class FakeService {
public:
    // Listens on host:port (0: any free port) with the PKI's server certificate.
    explicit FakeService(const TestPki& pki, std::string host = "127.0.0.1", int port = 0);
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    int port() const { return port_; }
    // "https://<host>:<port>"
    std::string base_url() const;

    // The reply to every later request with this method and exact path
    // (query excluded); replaces an earlier one. Unscripted paths get 404.
    void on(const std::string& method, const std::string& path, Reply reply);
    void on(const std::string& method, const std::string& path, Responder responder);
    // Serves the files under dir at mount ("/" or "/static", ...), for GET.
    void serve_directory(const std::string& mount, const std::filesystem::path& dir);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(std::string_view path) const;
    // True once at least count requests to path have been recorded.
    bool wait_for_requests(std::string_view path, std::size_t count, milliseconds timeout) const;

    // Reports posted to "/__report": a JSON body, named by the query parameter
    // "name" or else by the body's string member "name".
    std::optional<nlohmann::json> wait_report(std::string_view name, milliseconds timeout) const;
    std::vector<std::pair<std::string, nlohmann::json>> reports() const;

    void clear_records();

private:
    void handle(const httplib::Request& req, httplib::Response& res);
    void handle_report(const RecordedRequest& rec, httplib::Response& res);
    void send(const Reply& reply, httplib::Response& res);
    RecordedRequest record(const httplib::Request& req);
    // Sleeps up to d; false when the service is stopping.
    bool pause(milliseconds d) const;

    std::string host_;
    int port_ = 0;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    std::map<std::pair<std::string, std::string>, Responder> routes_;
    std::vector<RecordedRequest> requests_;
    std::vector<std::pair<std::string, nlohmann::json>> reports_;
};

}  // namespace tavlo::test
