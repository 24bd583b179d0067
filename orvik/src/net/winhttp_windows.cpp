// The sign-in client on Windows' own HTTP stack (WinHTTP), with the same settings and
// outcomes as the libcurl one in http.cpp.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <array>
#include <boost/url/parse.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "common/weburl.hpp"
#include "orvik/src/net/http.hpp"
#include "orvik/src/utf.hpp"

namespace orvik::net {
namespace {

using Clock = std::chrono::steady_clock;

struct HandleCloser {
    void operator()(void* h) const { WinHttpCloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct Target {
    bool secure = true;
    std::wstring host;         // ASCII form
    INTERNET_PORT port = 443;
    std::wstring path_query;   // what follows the authority
};

// The request address split for WinHttpConnect and WinHttpOpenRequest, read by the
// rules of every other address of the program (host in its checked ASCII form, the
// default port dropped).
std::optional<Target> split_target(const std::string& url) {
    const auto web = tavlo::parse_web_url(url);
    if (!web || !web->has_host || (web->scheme != "https" && web->scheme != "http")) return std::nullopt;
    const auto parsed = boost::urls::parse_uri(web->serialized);
    if (!parsed || parsed->has_userinfo()) return std::nullopt;
    Target t;
    t.secure = web->scheme == "https";
    // An IPv6 address goes without its brackets.
    const bool ipv6 = parsed->host_type() == boost::urls::host_type::ipv6;
    auto whost = utf::to_wide(ipv6 ? std::string(parsed->encoded_host_address()) : web->host);
    if (!whost || whost->empty()) return std::nullopt;
    t.host = *whost;
    if (parsed->has_port()) {
        const auto port = parsed->port_number();
        if (port == 0) return std::nullopt;
        t.port = port;
    } else {
        t.port = t.secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    }
    std::string rest = std::string(parsed->encoded_path());
    if (parsed->has_query()) rest += "?" + std::string(parsed->encoded_query());
    auto wrest = utf::to_wide(rest);
    if (!wrest) return std::nullopt;
    t.path_query = *wrest;
    return t;
}

// Asynchronous, so that every wait can end at its deadline: a blocking call would
// wait as long as the connection's own time-out, which Wine fixes when it connects.
Handle open_session(const ClientOptions& o) {
    std::optional<std::wstring> agent = utf::to_wide(o.user_agent);
    if (!agent) return nullptr;
    // The system's proxy settings (the user's where the system has them, else WinHTTP's
    // own); no agent name at all when the client has none.
    const wchar_t* name = agent->empty() ? nullptr : agent->c_str();
    Handle session(WinHttpOpen(name, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (!session)
        session.reset(WinHttpOpen(name, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (!session) return nullptr;
    // Name resolution and connecting share the connect time-out; without one they count
    // into the head time-out, as they do on libcurl. The stack's own waits are only a
    // backstop behind the deadlines below.
    const milliseconds connect = o.connect_timeout.count() > 0 ? o.connect_timeout : o.head_timeout;
    const int c = static_cast<int>(std::min<long long>(connect.count(), 0x7FFFFFFF));
    const int h = static_cast<int>(std::min<long long>(std::max(o.head_timeout, o.body_timeout).count(), 0x7FFFFFFF));
    if (!WinHttpSetTimeouts(session.get(), c, c, h, h)) return nullptr;
    return session;
}

// What one request's callbacks report, and what must outlive the request: WinHTTP may
// still write into the buffer, or read the body, after a deadline has ended the wait.
// It is freed when the request handle's closing is reported.
struct Exchange {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;     // the operation under way has completed or failed
    bool failed = false;
    DWORD bytes = 0;       // of a completed read
    std::optional<Clock::time_point> sent_at;  // when the request had gone out
    std::string body;      // the request body, sent from here
    std::wstring headers;
    std::array<char, 16384> buffer{};

    void reset() {
        std::lock_guard lock(mutex);
        done = failed = false;
        bytes = 0;
    }
    void finish(bool ok, DWORD n = 0) {
        {
            std::lock_guard lock(mutex);
            done = true;
            failed = !ok;
            bytes = n;
        }
        changed.notify_all();
    }
    // True when the operation completed by the deadline.
    bool wait(Clock::time_point deadline) {
        std::unique_lock lock(mutex);
        return changed.wait_until(lock, deadline, [&] { return done; }) && !failed;
    }
    // When the request had gone out by the deadline (Wine reports the send complete
    // only once the reply head is in, but tells of the request sent at once).
    std::optional<Clock::time_point> wait_sent(Clock::time_point deadline) {
        std::unique_lock lock(mutex);
        if (!changed.wait_until(lock, deadline, [&] { return sent_at || done; }) || failed) return std::nullopt;
        if (!sent_at) sent_at = Clock::now();
        return sent_at;
    }
    void mark_sent() {
        {
            std::lock_guard lock(mutex);
            if (!sent_at) sent_at = Clock::now();
        }
        changed.notify_all();
    }
};

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
    auto* owner = reinterpret_cast<std::shared_ptr<Exchange>*>(context);
    if (!owner) return;
    Exchange& x = **owner;
    switch (status) {
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
            x.finish(true);
            break;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            x.finish(true, length);
            break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_SENT:
            x.mark_sent();
            break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
            x.finish(false);
            break;
        case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
            delete owner;
            break;
        default:
            (void)info;
            break;
    }
}

bool valid_options(const ClientOptions& o) {
    // WinHTTP trusts the system store only: a file of anchors is a setting it refuses.
    return o.ca_file.empty() && o.head_timeout.count() > 0 && o.body_timeout.count() > 0 &&
           o.connect_timeout.count() >= 0 && split_target(o.base_url + "/").has_value();
}

std::optional<unsigned long long> content_length(HINTERNET request) {
    wchar_t buf[32] = {};
    DWORD size = sizeof buf;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, buf, &size,
                             WINHTTP_NO_HEADER_INDEX))
        return std::nullopt;
    unsigned long long value = 0;
    bool any = false;
    for (const wchar_t* p = buf; *p; ++p) {
        if (*p < L'0' || *p > L'9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(*p - L'0');
        any = true;
        if (value > (1ULL << 50)) return value;
    }
    return any ? std::optional(value) : std::nullopt;
}

}  // namespace

std::shared_ptr<const HttpClient> make_http_client(ClientOptions options) {
    if (!valid_options(options) || !open_session(options)) return nullptr;
    return std::make_shared<const HttpClient>(std::move(options));
}

tavlo::Result<HttpReply, NetError> post_json(const HttpClient& client, const PostRequest& request) {
    const ClientOptions& o = client.options();
    if (request.bearer && !is_header_value_safe(*request.bearer)) return tavlo::err(NetError::Unavailable);
    const auto target = split_target(o.base_url + std::string(request.path));
    if (!target) return tavlo::err(NetError::Unavailable);
    if (request.json_body.size() > 0xFFFFFFFF) return tavlo::err(NetError::Unavailable);

    std::string head_lines = "Accept: */*\r\nContent-Type: application/json\r\n";
    if (request.bearer) head_lines += "Authorization: Bearer " + std::string(*request.bearer) + "\r\n";
    const auto headers = utf::to_wide(head_lines);
    if (!headers) return tavlo::err(NetError::Unavailable);

    Handle session = open_session(o);
    if (!session) return tavlo::err(NetError::Unavailable);
    Handle connection(WinHttpConnect(session.get(), target->host.c_str(), target->port, 0));
    if (!connection) return tavlo::err(NetError::Unavailable);
    Handle req(WinHttpOpenRequest(connection.get(), L"POST", target->path_query.c_str(), nullptr,
                                  WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                  target->secure ? WINHTTP_FLAG_SECURE : 0));
    if (!req) return tavlo::err(NetError::Unavailable);
    HINTERNET h = req.get();

    auto exchange = std::make_shared<Exchange>();
    exchange->body = std::string(request.json_body);
    exchange->headers = *headers;
    auto* owner = new std::shared_ptr<Exchange>(exchange);
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(owner);
    if (!WinHttpSetOption(h, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) ||
        WinHttpSetStatusCallback(h, on_status, WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES |
                                                   WINHTTP_CALLBACK_FLAG_SEND_REQUEST,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
        delete owner;  // no callback can come: the handle closes without one
        return tavlo::err(NetError::Unavailable);
    }

    // No redirect followed, no cookies kept, no credentials offered; the server's
    // certificate is checked (no SECURITY_FLAG_IGNORE_* is ever set).
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    DWORD disable = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION;
    DWORD logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
    if (!WinHttpSetOption(h, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy) ||
        !WinHttpSetOption(h, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable))
        return tavlo::err(NetError::Unavailable);
    (void)WinHttpSetOption(h, WINHTTP_OPTION_AUTOLOGON_POLICY, &logon, sizeof logon);

    // Connecting, the TLS handshake and sending: the connect time-out, as on libcurl;
    // without one they count into the head time-out.
    const auto start = Clock::now();
    const auto sent_by = start + (o.connect_timeout.count() > 0 ? o.connect_timeout : o.head_timeout);
    const auto body_size = static_cast<DWORD>(exchange->body.size());
    exchange->reset();
    if (!WinHttpSendRequest(h, exchange->headers.c_str(), static_cast<DWORD>(exchange->headers.size()),
                            body_size ? exchange->body.data() : nullptr, body_size, body_size, context))
        return tavlo::err(NetError::Unavailable);
    const auto sent = exchange->wait_sent(sent_by);
    if (!sent) return tavlo::err(NetError::Unavailable);
    const auto head_by = (o.connect_timeout.count() > 0 ? *sent : start) + o.head_timeout;
    if (!exchange->wait(head_by)) return tavlo::err(NetError::Unavailable);
    exchange->reset();
    if (!WinHttpReceiveResponse(h, nullptr) || !exchange->wait(head_by)) return tavlo::err(NetError::Unavailable);

    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                             &status, &size, WINHTTP_NO_HEADER_INDEX))
        return tavlo::err(NetError::Unavailable);

    HttpReply reply;
    reply.status = static_cast<long>(status);
    if (!request.read_body || status < 200 || status > 299) return reply;  // closing drops the body unread
    if (status == 204) {  // has no body, whatever its head announces
        reply.body_state = BodyState::Complete;
        return reply;
    }
    const auto announced = content_length(h);
    if (announced && *announced > MAX_REPLY_BODY) {
        reply.body_state = BodyState::TooLarge;
        return reply;
    }
    const auto body_by = Clock::now() + o.body_timeout;
    std::string received;
    for (;;) {
        exchange->reset();
        if (!WinHttpReadData(h, exchange->buffer.data(), static_cast<DWORD>(exchange->buffer.size()), nullptr) ||
            !exchange->wait(body_by)) {
            reply.body_state = BodyState::Incomplete;
            return reply;
        }
        const DWORD got = exchange->bytes;
        if (got == 0) break;
        if (received.size() + got > MAX_REPLY_BODY) {
            reply.body_state = BodyState::TooLarge;
            return reply;
        }
        received.append(exchange->buffer.data(), got);
    }
    // A connection closed before the announced length is a broken body, not a short one.
    if (announced && *announced != received.size()) {
        reply.body_state = BodyState::Incomplete;
        return reply;
    }
    reply.body_state = BodyState::Complete;
    reply.body = std::move(received);
    return reply;
}

}  // namespace orvik::net
