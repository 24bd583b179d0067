#include "common/weburl.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>
#include <memory>

#include "common/idna.hpp"

namespace tavlo {
namespace {

bool is_ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string_view default_port(std::string_view scheme) {
    if (scheme == "https" || scheme == "wss") return "443";
    if (scheme == "http" || scheme == "ws") return "80";
    if (scheme == "ftp") return "21";
    return {};
}

// Schemes whose addresses always have a host, and whose "\" is a "/".
bool is_web_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

// A web address's port is decimal digits, at most 65535; written back without leading
// zeros. Nothing when it is no port.
std::optional<std::string> port_number(std::string_view port) {
    long value = 0;
    for (char c : port) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > 65535) return std::nullopt;
    }
    return std::to_string(value);
}

// What the URL Standard drops before it reads an address: C0 controls and blanks at
// both ends, tabs and line breaks anywhere.
std::string without_ignored(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
    return out;
}

void append_pct(std::string& out, unsigned char c) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(HEX[c >> 4]);
    out.push_back(HEX[c & 15]);
}

// Bytes outside ASCII are written percent-encoded, as a browser's parser does; a host
// given that way is turned back into text for its ASCII form.
void append_non_ascii_encoded(std::string& out, std::string_view text) {
    for (unsigned char c : text) {
        if (c < 0x80) out.push_back(static_cast<char>(c));
        else append_pct(out, c);
    }
}

// A path, query or fragment with what a browser takes there as it is, but RFC 3986 does
// not, percent-encoded: controls, a blank, '"' '<' '>' '\' '^' '`' '{' '|' '}' '[' ']',
// a '#' (only a fragment can still hold one), a '%' not followed by two hex digits and
// bytes outside ASCII.
void append_lenient(std::string& out, std::string_view part) {
    for (std::size_t i = 0; i < part.size(); ++i) {
        const unsigned char c = part[i];
        bool encode = c < 0x20 || c >= 0x7F;
        switch (c) {
            case ' ': case '"': case '<': case '>': case '\\': case '^': case '`':
            case '{': case '|': case '}': case '[': case ']': case '#':
                encode = true;
                break;
            case '%':
                encode = i + 2 >= part.size() || !is_hex(part[i + 1]) || !is_hex(part[i + 2]);
                break;
            default:
                break;
        }
        if (encode) append_pct(out, c);
        else out.push_back(static_cast<char>(c));
    }
}

// The URL Standard reads a host whose last label is a number as an IPv4 address
// ("0x7f.1" is 127.0.0.1); only the four-decimal form is read as one here, and any other
// such host is no address.
bool ends_in_a_number(std::string_view host) {
    if (!host.empty() && host.back() == '.' && host.size() > 1) host.remove_suffix(1);
    const std::size_t dot = host.rfind('.');
    std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
    if (last.empty()) return false;
    bool digits = true;
    for (char c : last) digits = digits && is_digit(c);
    if (digits) return true;
    if (last.size() < 2 || last[0] != '0' || (last[1] != 'x' && last[1] != 'X')) return false;
    for (char c : last.substr(2))
        if (!is_hex(c)) return false;
    return true;
}

// Every "xn--" label decodes as punycode to a name that IDNA writes back as that label.
bool a_labels_valid(std::string_view ascii) {
    std::size_t start = 0;
    while (start <= ascii.size()) {
        std::size_t end = ascii.find('.', start);
        if (end == std::string_view::npos) end = ascii.size();
        const std::string label(ascii.substr(start, end - start));
        if (label.size() >= 4 && label.compare(0, 4, "xn--") == 0) {
            auto unicode = idna_to_unicode(label);
            if (!unicode || is_ascii(*unicode)) return false;
            auto back = idna_to_ascii(*unicode);
            if (!back || ascii_lower(*back) != label) return false;
        }
        start = end + 1;
    }
    return true;
}

// The host's ASCII form (IDNA for international names); nothing when it has none.
std::optional<std::string> ascii_host(const boost::urls::url_view& u) {
    switch (u.host_type()) {
        case boost::urls::host_type::name: {
            // A domain may not hold these once decoded (a NUL would also end the text
            // IDNA reads, which would then judge a shorter host).
            const std::string decoded = u.encoded_host().decode();
            if (decoded.empty() || has_forbidden_host_char(decoded)) return std::nullopt;
            auto ascii = ascii_domain(decoded);
            if (!ascii || ascii->empty() || ends_in_a_number(*ascii)) return std::nullopt;
            return ascii;
        }
        case boost::urls::host_type::ipv4:
            return std::string(u.encoded_host());
        case boost::urls::host_type::ipv6: {
            // Only the form the URL Standard writes out itself (it never writes a
            // dotted tail).
            const std::string written = ascii_lower(u.encoded_host());
            const std::string normal = "[" + u.host_ipv6_address().to_string() + "]";
            if (written != normal || written.find('.') != std::string::npos) return std::nullopt;
            return written;
        }
        default:
            return std::nullopt;
    }
}

// The origin alone is what the capability check reads on every call from a new address.
enum class Read { Whole, Origin };

std::optional<WebUrl> read_web_url(std::string_view text, Read read) {
    const std::string clean = without_ignored(text);
    std::string_view rest = clean;

    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    std::size_t colon = 0;
    if (rest.empty() || !is_alpha(rest[0])) return std::nullopt;
    while (colon < rest.size() && (is_alpha(rest[colon]) || is_digit(rest[colon]) || rest[colon] == '+' ||
                                   rest[colon] == '-' || rest[colon] == '.'))
        ++colon;
    if (colon == rest.size() || rest[colon] != ':') return std::nullopt;
    WebUrl out;
    out.scheme = ascii_lower(rest.substr(0, colon));
    rest.remove_prefix(colon + 1);
    const bool web = is_web_scheme(out.scheme);

    // The authority: after any run of slashes and backslashes for a web scheme, after
    // exactly "//" for any other; it ends at the first "/", "?" or "#" (or "\").
    std::optional<std::string_view> authority;
    if (web) {
        while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
        authority = rest.substr(0, rest.find_first_of("/\\?#"));
    } else if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        authority = rest.substr(0, rest.find_first_of("/?#"));
    }
    if (authority) rest.remove_prefix(authority->size());
    if (web && authority->empty()) return std::nullopt;

    std::string encoded = out.scheme + ":";
    if (authority) {
        encoded += "//";
        append_non_ascii_encoded(encoded, *authority);
    }
    if (read == Read::Whole) {
        const std::size_t hash = rest.find('#');
        const std::string_view before_fragment = rest.substr(0, hash);
        const std::size_t question = before_fragment.find('?');
        std::string path(before_fragment.substr(0, question));
        if (web)
            for (char& c : path)
                if (c == '\\') c = '/';
        append_lenient(encoded, path);
        if (question != std::string_view::npos) {
            encoded += '?';
            append_lenient(encoded, before_fragment.substr(question + 1));
        }
        if (hash != std::string_view::npos) {
            encoded += '#';
            append_lenient(encoded, rest.substr(hash + 1));
        }
    }

    auto parsed = boost::urls::parse_uri(encoded);  // scheme ":" hier-part [ "?" query ] [ "#" fragment ]
    if (!parsed) return std::nullopt;
    const boost::urls::url_view& v = *parsed;
    out.has_host = v.has_authority() && !v.encoded_host().empty();
    if (out.has_host) {
        auto host = ascii_host(v);
        if (!host) return std::nullopt;
        out.host = *host;
        out.host_is_domain = v.host_type() == boost::urls::host_type::name;
    }
    // After an authority the path is empty or begins with "/" (the parser reads
    // "host:12ab/" as port 12 and path "ab/").
    if (v.has_authority() && !v.encoded_path().empty() && v.encoded_path().front() != '/') return std::nullopt;
    if (v.has_port()) {
        auto port = port_number(v.port());
        if (!port) return std::nullopt;
        if (!v.port().empty() && *port != default_port(out.scheme)) out.port = *port;
    }
    if (read == Read::Origin) return out;

    boost::urls::url u = v;
    if (out.has_host) u.set_encoded_host(out.host);
    if (u.has_port()) {
        if (out.port.empty()) u.remove_port();
        else u.set_port(out.port);
    }
    // An empty user name and password are not written out.
    if (u.has_userinfo()) {
        if (u.encoded_user().empty() && u.encoded_password().empty()) u.remove_userinfo();
        else if (u.has_password() && u.encoded_password().empty()) u.remove_password();
    }
    if (web) {
        // Dot segments go as a browser drops them ("%2e" is a dot there too).
        u.normalize_path();
        if (u.encoded_path().empty()) u.set_path_absolute(true);
    }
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
    std::string ascii;
    if (is_ascii(host)) {
        ascii = ascii_lower(host);
    } else {
        auto mapped = idna_to_ascii(host);
        if (!mapped) return std::nullopt;
        ascii = ascii_lower(*mapped);
    }
    // The mapping can make a forbidden character of an allowed one (a full-width "@").
    if (has_forbidden_host_char(ascii) || !a_labels_valid(ascii)) return std::nullopt;
    return ascii;
}

std::optional<WebUrl> parse_web_url(std::string_view text) {
    // The parser's setters throw on text they refuse; that is no address either.
    try {
        return read_web_url(text, Read::Whole);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<WebUrl> parse_web_origin(std::string_view text) {
    try {
        return read_web_url(text, Read::Origin);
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
