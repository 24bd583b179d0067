// percent_encode, next_path and the hand-off address built from a ticket and a start
// address. Properties: the encoding keeps only unreserved bytes and decodes back to its
// input; next_path follows the rules read step by step; in the hand-off address neither
// value can reach outside its own query value.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>

#include "fuzz/fuzz_util.hpp"
#include "orvik/src/url/handoff.hpp"

namespace {

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Strict on purpose: a cut-off escape or lower-case hex digits give nothing, so an encoder that
// writes "%2f" for "%2F" fails the round trip. A "+" stays a plus.
std::optional<std::string> percent_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        auto hex = [](char h) { return h >= '0' && h <= '9' ? h - '0' : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1; };
        // "%4" is refused here (0 + 2 >= 2), while "%41" passes and gives 4 * 16 + 1, "A".
        if (i + 2 >= s.size()) return std::nullopt;
        const int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// White space is trimmed only as whole, well-formed characters.
std::string_view trim(std::string_view s) {
    for (;;) {
        std::size_t i = 0;
        // decode_one reads its first byte unchecked, hence the test for empty text.
        auto cp = s.empty() ? std::nullopt : fuzz::decode_one(s, i);
        if (!cp || !fuzz::is_white_space(*cp)) break;
        s.remove_prefix(i);
    }
    for (;;) {
        bool trimmed = false;
        // The start of the last character is unknown, so suffixes of one to four bytes are tried.
        // U+00A0 is C2 A0: A0 alone does not decode, both bytes together do.
        for (std::size_t n = 1; n <= 4 && n <= s.size(); ++n) {
            std::size_t i = s.size() - n;
            auto cp = fuzz::decode_one(s, i);
            // The character must reach the end of the text: in "a b" the suffix " b" decodes to a
            // blank, but stops one byte short and is kept.
            if (cp && i == s.size() && fuzz::is_white_space(*cp)) {
                s.remove_suffix(n);
                trimmed = true;
                break;
            }
        }
        if (!trimmed) return s;
    }
}

std::string next_path_reference(std::string_view address) {
    std::string_view rest = trim(address);
    if (auto at = rest.find("://"); at != std::string_view::npos) rest = rest.substr(at + 3);
    std::string r;
    const auto cut = rest.find_first_of("/?#");
    if (cut == std::string_view::npos) r = "/";
    else if (rest[cut] == '/') r = std::string(rest.substr(cut));
    else r = "/" + std::string(rest.substr(cut));
    while (r.size() > 1 && r.compare(0, 2, "//") == 0) r.erase(0, 1);
    // Leading slashes are down to one by now, as a browser would read "//host" as an address on
    // another host.
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string ticket = in.ConsumeRandomLengthString(256);
    const std::string address = in.ConsumeRemainingBytesAsString();

    const std::string enc = orvik::url::percent_encode(ticket);
    for (std::size_t i = 0; i < enc.size(); ++i)
        FUZZ_CHECK(unreserved(static_cast<unsigned char>(enc[i])) || enc[i] == '%');
    // An encoding that does not decode yields nothing, which compares unequal to the ticket and
    // fails as well.
    FUZZ_CHECK(percent_decode(enc) == ticket);

    const std::string next = orvik::url::next_path(address);
    FUZZ_CHECK(next == next_path_reference(address));
    FUZZ_CHECK(!next.empty() && next[0] == '/' && (next.size() == 1 || next[1] != '/'));

    const std::string base = "https://app.tavlo.test";
    const std::string url = orvik::url::handoff_url(base, ticket, next);
    const std::string head = base + "/api/sso/session?ticket=";
    // Checked before the substr below, which throws when the address is shorter than the head.
    FUZZ_CHECK(url.compare(0, head.size(), head) == 0);
    const std::string query = url.substr(head.size());
    // One "&" and one "=" (those of "&next="), and nothing that ends the query.
    FUZZ_CHECK(query.find_first_of("?#") == std::string::npos);
    // A ticket such as "a&next=b" has to arrive as "a%26next%3Db", or it would add a second "="
    // and "&" and pass for a next value of its own.
    FUZZ_CHECK(std::count(query.begin(), query.end(), '=') == 1);
    const auto amp = query.find('&');
    FUZZ_CHECK(amp != std::string::npos && query.find('&', amp + 1) == std::string::npos);
    FUZZ_CHECK(query.compare(amp, 6, "&next=") == 0);
    FUZZ_CHECK(percent_decode(query.substr(0, amp)) == ticket);
    // The 6 is the length of "&next=", which the check above has found at amp.
    FUZZ_CHECK(percent_decode(query.substr(amp + 6)) == next);
    return 0;
}
