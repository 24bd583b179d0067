#pragma once
// The sign-in HTTP client: settings, one POST with a JSON body, and how a
// reply is judged. The exchanges in exchanges.hpp are built on this.
// post_json and make_http_client come from libcurl (http.cpp) or, on Windows,
// from WinHTTP (winhttp_windows.cpp); the rest is shared (http_common.cpp).
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "orvik/src/net/exchanges.hpp"

namespace orvik::net {

using std::chrono::milliseconds;

inline constexpr milliseconds SIGNIN_CONNECT_TIMEOUT{4000};
// Counted once from sending until the reply head has arrived, and once more
// from the start of the body until its end.
inline constexpr milliseconds SIGNIN_REQUEST_TIMEOUT{8000};
// The plain fallback client's time-out in place of both of the above.
inline constexpr milliseconds PLAIN_REQUEST_TIMEOUT{30000};
inline constexpr std::string_view SIGNIN_USER_AGENT = "TavloDesktop-Signin/0.1.0";
// Sign-in replies are a few hundred bytes; anything far larger is not one.
inline constexpr std::size_t MAX_REPLY_BODY = 1024 * 1024;
inline constexpr int MAX_JSON_DEPTH = 128;

struct ClientOptions {
    // Every request address is this origin followed by the exchange's path.
    std::string base_url;
    // Trust anchors as a PEM file; empty: the operating system's trust store.
    std::string ca_file;
    // Zero: no connect time-out of its own; connecting then counts into head_timeout.
    milliseconds connect_timeout{SIGNIN_CONNECT_TIMEOUT};
    milliseconds head_timeout{SIGNIN_REQUEST_TIMEOUT};
    milliseconds body_timeout{SIGNIN_REQUEST_TIMEOUT};
    // Empty: no User-Agent header of its own.
    std::string user_agent{SIGNIN_USER_AGENT};
};

// The configured client's settings on SIGNIN_BASE_URL.
ClientOptions signin_client_options();
// The fallback: default settings, 30 s for head and body, no user agent.
ClientOptions plain_client_options();

class HttpClient {
public:
    explicit HttpClient(ClientOptions options) : options_(std::move(options)) {}
    const ClientOptions& options() const { return options_; }

private:
    ClientOptions options_;
};

// A client with these settings, or null when one cannot be built from them
// (no transfer library, a setting it refuses, an unreadable CA file).
std::shared_ptr<const HttpClient> make_http_client(ClientOptions options);
// The configured client when it can be built, else the plain one on the same
// origin; ends the process when neither can be built.
std::shared_ptr<const HttpClient> signin_http_client(ClientOptions configured);

enum class BodyState {
    NotRead,     // status outside 200-299, or the caller did not want the body
    Complete,    // the whole body arrived within the body time-out
    Incomplete,  // the body time-out passed, or the connection broke mid-body
    TooLarge,    // more than MAX_REPLY_BODY bytes
};

struct HttpReply {
    long status = 0;
    BodyState body_state = BodyState::NotRead;
    std::string body;
};

struct PostRequest {
    std::string_view path{};
    std::string_view json_body{};
    // Sent as "Authorization: Bearer <value>" when present.
    std::optional<std::string_view> bearer = std::nullopt;
    // False: the transfer ends once the head has arrived, whatever the status.
    bool read_body = true;
};

// One POST. Unavailable when it cannot be built or sent (a bearer value with a
// control character is never sent), the connection or TLS fails, or no head
// arrives in time. The body of a reply outside 200-299 is never read.
tavlo::Result<HttpReply, NetError> post_json(const HttpClient& client, const PostRequest& request);

// False when the value holds a byte that could end its header line (a control
// character): such a value is never sent.
bool is_header_value_safe(std::string_view value);

// 401/403: Refused; other status outside 200-299: Unavailable; a body not read
// completely, or not exactly one JSON value nested at most 128 deep: BadReply.
tavlo::Result<nlohmann::json, NetError> read_json_reply(const HttpReply& reply);

// One JSON value, white space around it allowed, nesting at most MAX_JSON_DEPTH. A
// number beyond the range of a double reads as the largest double of its sign.
std::optional<nlohmann::json> parse_json_strict(std::string_view text);

}  // namespace orvik::net
