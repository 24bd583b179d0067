#include "common/weburl.hpp"

#include <idn2.h>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <memory>

namespace tavlo {
namespace {

bool is_ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}


// The host's ASCII form (IDNA for international names); nothing when it has none.
std::optional<std::string> ascii_host(const boost::urls::url& u) {
    std::string decoded = u.encoded_host().decode();
    // A domain may not hold these once decoded (a NUL would also end the text IDNA reads,
    // which would then judge a shorter host; a "%" cannot be written back as a host).
    if (u.host_type() != boost::urls::host_type::name) return ascii_lower(decoded);
    if (has_forbidden_host_char(decoded)) return std::nullopt;
    return ascii_domain(decoded);
}

std::string_view default_port(std::string_view scheme) {
    if (scheme == "https" || scheme == "wss") return "443";
    if (scheme == "http" || scheme == "ws") return "80";
    if (scheme == "ftp") return "21";
    return {};
}

// A web address's port is decimal digits, at most 65535 (none at all is allowed too).
bool is_port_number(std::string_view port) {
    long value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        if (value > 65535) return false;
    }
    return true;
}

bool is_special(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

// Bytes outside ASCII are written percent-encoded, as a browser's parser does; a host
// given that way is turned back into text for its ASCII form.
std::string encode_non_ascii(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 15]);
        }
    }
    return out;
}

std::optional<WebUrl> parse_web_url_or_throw(std::string_view text) {
    const std::string encoded = is_ascii(text) ? std::string(text) : encode_non_ascii(text);
    auto parsed = boost::urls::parse_uri(encoded);  // scheme ":" hier-part [ "?" query ] [ "#" fragment ]
    if (!parsed) return std::nullopt;
    boost::urls::url u = *parsed;
    WebUrl out;
    out.scheme = ascii_lower(u.scheme());
    u.set_scheme(out.scheme);
    out.has_host = u.has_authority() && !u.encoded_host().empty();
    if (is_special(out.scheme) && out.scheme != "file" && !out.has_host) return std::nullopt;
    if (out.has_host) {
        auto host = ascii_host(u);
        if (!host) return std::nullopt;
        out.host = *host;
        if (u.host_type() == boost::urls::host_type::name) u.set_encoded_host(out.host);
        else u.set_encoded_host(ascii_lower(u.encoded_host()));
    }
    // After an authority the path is empty or begins with "/" (the parser reads
    // "host:12ab/" as port 12 and path "ab/").
    if (u.has_authority() && !u.encoded_path().empty() && u.encoded_path().front() != '/') return std::nullopt;
    if (u.has_port() && !is_port_number(u.port())) return std::nullopt;
    if (u.has_port() && (u.port().empty() || u.port() == default_port(out.scheme))) u.remove_port();
    if (is_special(out.scheme) && u.has_authority() && u.encoded_path().empty()) u.set_path_absolute(true);
    out.serialized = std::string(u.buffer());
    return out;
}

}  // namespace

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool has_forbidden_host_char(std::string_view host) {
    for (unsigned char c : host) {
        if (c <= 0x20 || c == 0x7F) return true;
        switch (c) {
            case '#': case '%': case '/': case ':': case '<': case '>': case '?':
            case '@': case '[': case '\\': case ']': case '^': case '|':
                return true;
            default:
                break;
        }
    }
    return false;
}

std::optional<std::string> ascii_domain(std::string_view host) {
    if (is_ascii(host)) return ascii_lower(host);
    const std::string text(host);
    char* out = nullptr;
    int rc = idn2_to_ascii_8z(text.c_str(), &out, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
    std::unique_ptr<char, decltype(&idn2_free)> owned(out, &idn2_free);
    if (rc != IDN2_OK || !out) return std::nullopt;
    return ascii_lower(out);
}

std::optional<WebUrl> parse_web_url(std::string_view text) {
    // The parser's setters throw on text they refuse; that is no address either.
    try {
        return parse_web_url_or_throw(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool is_https_on_host_of(std::string_view text, std::string_view reference) {
    auto ref = parse_web_url(reference);
    auto url = parse_web_url(text);
    return ref && url && url->scheme == "https" && url->has_host && url->host == ref->host;
}

}  // namespace tavlo
