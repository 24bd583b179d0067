// The capability check on the program's own table. Built calls (first byte odd): the
// check admits exactly when a reference of the rules does (a known command, a window
// "main" or "tavlo-battle-*" or "private-*", the local front end or an https page on the
// default port of the panel host, the second host or a subdomain of the service domain).
// Raw calls: whatever is admitted is admitted by the reference's second reading too.
#include <fuzzer/FuzzedDataProvider.h>

#include <set>

#include "config/capability.hpp"
#include "config/manifest.hpp"
#include "fuzz/fuzz_util.hpp"
#include "fuzz/host_reference.hpp"
#include "tavlo/settings.hpp"

namespace {

using fw::acl::CommandTable;

// Resolved on the first call and kept for the later inputs. A capability that does not resolve
// traps at once, since without a table there is nothing to check.
const CommandTable& table() {
    static const CommandTable t = [] {
        auto r = tavlo::config::resolve_capability(tavlo::config::PANEL_CAPABILITY, tavlo::config::access_manifests());
        if (!r) __builtin_trap();
        return std::move(r).value();
    }();
    return t;
}

// Read by the same reference that origin_ok uses, so both sides of the comparison in host_ok are
// lower-cased alike.
const std::string PANEL_HOST = fuzz::reference_scheme_host(tavlo::settings::SIGNIN_BASE_URL)->host;
const std::string SECOND_HOST(tavlo::settings::SECOND_SERVICE_HOST);
const std::string DOMAIN(tavlo::settings::SERVICE_DOMAIN);

// "main" must match whole, while the other two are bare prefixes: "tavlo-battle-" with nothing
// after it passes, "tavlo-battle" does not.
bool label_ok(std::string_view l) { return l == "main" || l.starts_with("tavlo-battle-") || l.starts_with("private-"); }

// Expects a host already lower-cased and percent-decoded, as the comparisons are exact.
bool host_ok(const std::string& h) {
    if (h == PANEL_HOST || h == SECOND_HOST) return true;
    // The leading dot makes the match end on a label boundary, so a name that merely ends in the
    // domain's letters is refused.
    const std::string suffix = "." + DOMAIN;
    if (h.size() <= suffix.size() || !h.ends_with(suffix)) return false;
    const std::string_view sub = std::string_view(h).substr(0, h.size() - suffix.size());
    // Empty labels are refused: for "a.." before the domain, sub is "a." and its last dot fails.
    // The size test above keeps sub non-empty, which front() and back() need.
    return sub.front() != '.' && sub.back() != '.' && sub.find("..") == std::string_view::npos;
}

bool origin_ok(std::string_view url) {
    auto r = fuzz::reference_scheme_host(url);
    return r && r->scheme == "https" && r->default_port && host_ok(r->host);
}

// The options must not be empty, or size() - 1 wraps around. Once the input is used up the first
// option is taken.
std::string pick(FuzzedDataProvider& in, std::initializer_list<const char*> options) {
    const std::size_t i = in.ConsumeIntegralInRange<std::size_t>(0, options.size() - 1);
    return *(options.begin() + i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const CommandTable& t = table();
    // The expected answer below looks at the allow entries alone, so it holds only while deny is
    // empty.
    FUZZ_CHECK(t.allow.size() == 112 && t.deny.empty());
    // FuzzedDataProvider takes integers from the end of the input, so this is its last byte.
    const bool structured = in.ConsumeIntegral<uint8_t>() & 1;

    std::string command, label;
    fw::acl::CallOrigin origin;
    std::optional<bool> want;
    if (structured) {
        // The three values past the last index stand for an unknown command: with 112 entries, 112
        // to 114.
        const std::size_t k = in.ConsumeIntegralInRange<std::size_t>(0, t.allow.size() + 2);
        auto it = t.allow.begin();
        if (k < t.allow.size()) std::advance(it, k), command = it->first;
        else command = pick(in, {"tavlo_unknown", "TAVLO_WINDOW_CTL", "plugin:window|nothing"});
        label = pick(in, {"main", "Main", "main-", "tavlo-battle-", "tavlo-battle-7", "tavlo-battle", "private-",
                          "private-x", "xprivate-a", "tavlo-game", ""}) +
                (in.ConsumeBool() ? in.ConsumeRandomLengthString(8) : "");
        origin.local = in.ConsumeIntegralInRange<int>(0, 4) == 0;
        const std::string scheme = pick(in, {"https", "HTTPS", "http", "wss"});
        // Near misses of the accepted hosts: mixed case, a lookalike ending, empty labels, an
        // encoded dot and a trailing dot.
        const std::string host = pick(in, {"app.tavlo.test", "APP.Tavlo.TEST", "play.tavlo.test", "a.b.tavlo.test",
                                           "tavlo.test", "eviltavlo.test", "app.tavlo.test.evil", ".tavlo.test",
                                           "a..tavlo.test", "app%2etavlo.test", "x.tavlo.test."});
        const std::string port = pick(in, {"", "", ":443", ":0443", ":8443", ":"});
        const std::string user = pick(in, {"", "", "u:p@", "main@"});
        origin.url = scheme + "://" + user + host + port + pick(in, {"", "/", "/app?x=1#f", "?q", "#h"});
        const bool sch = scheme == "https" || scheme == "HTTPS";
        // An empty port counts as the default, and leading zeros do not change the number, so
        // ":0443" is 443.
        const bool dport = port.empty() || port == ":" || port == ":443" || port == ":0443";
        // The encoded dot is undone by hand, because the check is expected to decode the host
        // before comparing. The user part is left out of the expectation, as it must not affect
        // the answer.
        const std::string h = fuzz::lower(host == "app%2etavlo.test" ? "app.tavlo.test" : host);
        const bool known = t.allow.count(command) > 0;
        want = known && label_ok(label) && (origin.local || (sch && dport && host_ok(h)));
    } else {
        // Here want stays empty: a refusal is accepted as it is, and an admission still has to
        // pass the checks below.
        command = in.ConsumeRandomLengthString(40);
        label = in.ConsumeRandomLengthString(40);
        origin.local = in.ConsumeBool();
        origin.url = in.ConsumeRemainingBytesAsString();
    }

    // Noted before the check runs, so that a failed property prints the call.
    fuzz::note(command + " | " + label + " | " + (origin.local ? "local" : origin.url));
    const fw::acl::Caller caller{label, "", origin};
    const auto admitted = fw::acl::check(t, command, caller);
    if (want) FUZZ_CHECK(admitted.has_value() == *want);
    if (admitted) {
        FUZZ_CHECK(t.allow.count(command) && label_ok(label));
        FUZZ_CHECK(origin.local || origin_ok(origin.url));
        FUZZ_CHECK(!admitted->empty() && admitted->size() <= 4);
    }
    return 0;
}
