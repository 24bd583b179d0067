#include "orvik/src/net/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "tavlo/settings.hpp"

namespace orvik::net {
namespace {

using Clock = std::chrono::steady_clock;

bool curl_ready() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;

// Applies the client's settings to a handle; false when libcurl refuses one.
bool apply_client_settings(CURL* h, const ClientOptions& o) {
    bool ok = true;
    auto set = [&](CURLoption opt, auto value) { ok = ok && curl_easy_setopt(h, opt, value) == CURLE_OK; };
    set(CURLOPT_NOSIGNAL, 1L);
    // Headers of a proxy's CONNECT reply must not be taken for the service's.
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (o.connect_timeout.count() > 0) set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout.count()));
    if (!o.user_agent.empty()) set(CURLOPT_USERAGENT, o.user_agent.c_str());
    if (!o.ca_file.empty()) {
        set(CURLOPT_CAINFO, o.ca_file.c_str());
    } else {
#ifdef _WIN32
        set(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
    }
    return ok;
}

enum class Phase { Connecting, Head, Body };

struct Transfer {
    const ClientOptions* options = nullptr;
    bool read_body = true;
    Phase phase = Phase::Connecting;
    Clock::time_point deadline = Clock::time_point::max();
    long status = 0;
    bool head_done = false;
    bool stopped_at_head = false;  // we ended the transfer on purpose after the head
    bool too_large = false;
    std::string body;

    void start_head(Clock::time_point now) {
        phase = Phase::Head;
        deadline = now + options->head_timeout;
    }
};

int on_prereq(void* clientp, char*, char*, int, int) {
    auto* t = static_cast<Transfer*>(clientp);
    // Without a connect time-out of its own the head time-out runs from the start.
    if (t->phase == Phase::Connecting) t->start_head(Clock::now());
    return CURL_PREREQFUNC_OK;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* userp) {
    auto* t = static_cast<Transfer*>(userp);
    const std::size_t n = size * count;
    const std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        const auto sp = line.find(' ');
        long code = 0;
        if (sp != std::string_view::npos) {
            for (std::size_t i = sp + 1; i < line.size() && i < sp + 4; ++i) {
                if (line[i] < '0' || line[i] > '9') return 0;
                code = code * 10 + (line[i] - '0');
            }
        }
        t->status = code;
        return n;
    }
    if (line == "\r\n" || line == "\n") {
        if (t->status >= 100 && t->status < 200) return n;  // an interim head; the real one follows
        t->head_done = true;
        if (!t->read_body || t->status < 200 || t->status > 299) {
            t->stopped_at_head = true;
            return 0;  // ends the transfer before any of the body is read
        }
        t->phase = Phase::Body;
        t->deadline = Clock::now() + t->options->body_timeout;
    }
    return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* userp) {
    auto* t = static_cast<Transfer*>(userp);
    const std::size_t n = size * count;
    if (t->body.size() + n > MAX_REPLY_BODY) {
        t->too_large = true;
        return 0;
    }
    t->body.append(data, n);
    return n;
}

}  // namespace

std::shared_ptr<const HttpClient> make_http_client(ClientOptions options) {
    if (!curl_ready()) return nullptr;
    if (options.head_timeout.count() <= 0 || options.body_timeout.count() <= 0 || options.connect_timeout.count() < 0)
        return nullptr;
    if (!options.ca_file.empty() && !std::ifstream(options.ca_file).good()) return nullptr;
    Easy probe(curl_easy_init());
    if (!probe || !apply_client_settings(probe.get(), options)) return nullptr;
    return std::make_shared<const HttpClient>(std::move(options));
}

tavlo::Result<HttpReply, NetError> post_json(const HttpClient& client, const PostRequest& request) {
    const ClientOptions& o = client.options();
    if (!curl_ready()) return tavlo::err(NetError::Unavailable);
    if (request.bearer && !is_header_value_safe(*request.bearer)) return tavlo::err(NetError::Unavailable);

    Easy easy(curl_easy_init());
    Multi multi(curl_multi_init());
    if (!easy || !multi) return tavlo::err(NetError::Unavailable);
    CURL* h = easy.get();

    curl_slist* raw = nullptr;
    auto add = [&](const std::string& line) {
        curl_slist* next = curl_slist_append(raw, line.c_str());
        if (next) raw = next;
        return next != nullptr;
    };
    bool built = add("Accept: */*") && add("Content-Type: application/json") && add("Expect:");
    if (request.bearer) built = built && add("Authorization: Bearer " + std::string(*request.bearer));
    List headers(raw);
    if (!built) return tavlo::err(NetError::Unavailable);

    const std::string url = o.base_url + std::string(request.path);
    Transfer t;
    t.options = &o;
    t.read_body = request.read_body;

    bool ok = apply_client_settings(h, o);
    auto set = [&](CURLoption opt, auto value) { ok = ok && curl_easy_setopt(h, opt, value) == CURLE_OK; };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDS, request.json_body.data());
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.json_body.size()));
    set(CURLOPT_PREREQFUNCTION, &on_prereq);
    set(CURLOPT_PREREQDATA, &t);
    set(CURLOPT_HEADERFUNCTION, &on_header);
    set(CURLOPT_HEADERDATA, &t);
    set(CURLOPT_WRITEFUNCTION, &on_body);
    set(CURLOPT_WRITEDATA, &t);
    if (!ok) return tavlo::err(NetError::Unavailable);

    if (o.connect_timeout.count() == 0) t.start_head(Clock::now());
    if (curl_multi_add_handle(multi.get(), h) != CURLM_OK) return tavlo::err(NetError::Unavailable);

    // The multi interface lets each phase keep its own deadline: libcurl has
    // only one time-out for a whole transfer.
    bool timed_out = false;
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
                if (msg->msg == CURLMSG_DONE) result = msg->data.result;
            break;
        }
        const auto now = Clock::now();
        if (now >= t.deadline) {
            timed_out = true;
            break;
        }
        const auto left = std::chrono::duration_cast<milliseconds>(t.deadline - now).count() + 1;
        const int wait_ms = static_cast<int>(std::clamp<long long>(left, 1, 1000));
        if (curl_multi_poll(multi.get(), nullptr, 0, wait_ms, nullptr) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
    }
    curl_multi_remove_handle(multi.get(), h);

    if (!t.head_done) return tavlo::err(NetError::Unavailable);
    HttpReply reply;
    reply.status = t.status;
    if (t.stopped_at_head) {
        reply.body_state = BodyState::NotRead;
    } else if (t.too_large) {
        reply.body_state = BodyState::TooLarge;
    } else if (timed_out || result != CURLE_OK) {
        reply.body_state = BodyState::Incomplete;
    } else {
        reply.body_state = BodyState::Complete;
        reply.body = std::move(t.body);
    }
    return reply;
}

}  // namespace orvik::net
