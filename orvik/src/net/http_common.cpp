/*
 * Holds the part of the sign-in client that is the same for every transfer library: two sets of
 * settings, the choice between them, the check of header values and the judging of a reply.
 * signin_http_client asks make_http_client for the configured client first and for the plain one
 * second. A reply goes from read_json_reply through parse_json_strict to parse_once, where a SAX
 * handler counts the nesting while nlohmann's DOM builder fills in the value.
 */
#include "orvik/src/net/http.hpp"

#include <algorithm>
#include <cstdlib>

#include "orvik/src/json_text.hpp"
#include "tavlo/settings.hpp"

// The parts of the client that do not depend on the transfer library.
namespace orvik::net {

ClientOptions signin_client_options() {
    ClientOptions o;
    o.base_url = std::string(tavlo::settings::SIGNIN_BASE_URL);
    return o;
}

ClientOptions plain_client_options() {
    ClientOptions o;
    o.base_url = std::string(tavlo::settings::SIGNIN_BASE_URL);
    o.connect_timeout = milliseconds{0};
    o.head_timeout = PLAIN_REQUEST_TIMEOUT;
    o.body_timeout = PLAIN_REQUEST_TIMEOUT;
    o.user_agent.clear();
    return o;
}

// The first attempt gets a copy of the settings, because the fallback still needs their base_url.
// Only that origin carries over; everything else comes from plain_client_options.
std::shared_ptr<const HttpClient> signin_http_client(ClientOptions configured) {
    if (auto client = make_http_client(configured)) return client;
    ClientOptions plain = plain_client_options();
    plain.base_url = configured.base_url;
    if (auto client = make_http_client(std::move(plain))) return client;
    std::abort();  // no HTTP at all: nothing of the sign-in can work
}

std::shared_ptr<const HttpClient> signin_http_client() { return signin_http_client(signin_client_options()); }

bool is_header_value_safe(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control
        // characters without this cast. With it they pass, while a tab (0x09) is refused.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

namespace {

// Builds the value like the library's own DOM parser, refusing deeper nesting.
class DepthLimitedSax {
public:
    using json = nlohmann::json;
    // The builder writes straight into the caller's json through a reference, so that object must
    // outlive this handler.
    explicit DepthLimitedSax(json& result) : dom_(result, false) {}

    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(json::number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(json::number_unsigned_t v) { return dom_.number_unsigned(v); }
    bool number_float(json::number_float_t v, const json::string_t& s) { return dom_.number_float(v, s); }
    bool string(json::string_t& v) { return dom_.string(v); }
    bool binary(json::binary_t& v) { return dom_.binary(v); }
    // The depth is raised before it is compared: 128 open containers pass, the 129th makes it 129
    // and returns false, which stops the parse before the builder sees it. The end handlers lower
    // it again, so siblings don't add up.
    bool start_object(std::size_t n) { return ++depth_ <= MAX_JSON_DEPTH && dom_.start_object(n); }
    bool key(json::string_t& k) { return dom_.key(k); }
    bool end_object() {
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t n) { return ++depth_ <= MAX_JSON_DEPTH && dom_.start_array(n); }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        failed_ = true;
        number_overflow_ = json_text::is_number_overflow(e);
        return false;
    }
    bool failed() const { return failed_; }
    bool number_overflow() const { return number_overflow_; }

private:
    nlohmann::detail::json_sax_dom_parser<json> dom_;
    int depth_ = 0;
    bool failed_ = false;
    bool number_overflow_ = false;
};

std::optional<nlohmann::json> parse_once(std::string_view text, bool& number_overflow) {
    nlohmann::json value;
    DepthLimitedSax sax(value);
    try {
        const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &sax, nlohmann::json::input_format_t::json, true);
        // Taken before the failure return, since a number overflow itself makes the parse fail and
        // the caller needs to tell it from bad grammar.
        number_overflow = sax.number_overflow();
        if (!ok || sax.failed()) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<nlohmann::json> parse_json_strict(std::string_view text) {
    // A member no exchange reads may hold a number beyond a double; it reads as the largest.
    return json_text::parse_grammar_text(text, parse_once);
}

// The status is judged before the body, because a reply outside 200-299 has its body left NotRead
// and would otherwise come out as BadReply. A 204 counts as Complete but has an empty body, which
// is no JSON value, so it ends as BadReply.
tavlo::Result<nlohmann::json, NetError> read_json_reply(const HttpReply& reply) {
    if (reply.status == 401 || reply.status == 403) return tavlo::err(NetError::Refused);
    if (reply.status < 200 || reply.status > 299) return tavlo::err(NetError::Unavailable);
    if (reply.body_state != BodyState::Complete) return tavlo::err(NetError::BadReply);
    auto value = parse_json_strict(reply.body);
    if (!value) return tavlo::err(NetError::BadReply);
    return std::move(*value);
}

}  // namespace orvik::net
