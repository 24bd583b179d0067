// The start address from the command line and the panel-host checks of the window
// commands. Raw input: whatever they accept is https on the panel host by a second
// reading. Built input (first byte odd): accepted exactly when its parts say so.
#include <fuzzer/FuzzedDataProvider.h>

#include "common/weburl.hpp"
#include "fuzz/fuzz_util.hpp"
#include "fuzz/host_reference.hpp"
#include "src/main/commands/window.hpp"
#include "src/main/start_url.hpp"
#include "tavlo/settings.hpp"

namespace {

const std::string PANEL(tavlo::settings::PANEL_START_URL);
const std::string PANEL_HOST = fuzz::reference_scheme_host(PANEL)->host;

bool on_panel_host(std::string_view url) {
    auto r = fuzz::reference_scheme_host(url);
    return r && r->scheme == "https" && r->host == PANEL_HOST;
}

std::string safe_text(FuzzedDataProvider& in, std::string_view alphabet, std::size_t max) {
    std::string s;
    const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, max);
    for (std::size_t i = 0; i < n && in.remaining_bytes(); ++i) s += alphabet[in.ConsumeIntegral<uint8_t>() % alphabet.size()];
    return s;
}

// An address from parts, and whether the rules admit it.
std::pair<std::string, bool> built(FuzzedDataProvider& in) {
    static const char* const SCHEMES[] = {"https", "HTTPS", "Https", "http", "wss", "file", "https:"};
    const std::size_t scheme = in.ConsumeIntegralInRange<std::size_t>(0, 6);
    std::string host;
    bool panel = true;
    switch (in.ConsumeIntegralInRange<int>(0, 6)) {
        case 0: host = PANEL_HOST; break;
        case 1:  // the panel host in mixed case
            for (char c : PANEL_HOST) host += in.ConsumeBool() && c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
            break;
        case 2:  // with percent-encoded letters
            for (char c : PANEL_HOST) {
                if (in.ConsumeBool()) {
                    static const char* HEX = "0123456789ABCDEF";
                    host += '%';
                    host += HEX[static_cast<unsigned char>(c) >> 4];
                    host += HEX[c & 15];
                } else {
                    host += c;
                }
            }
            break;
        case 3: host = "evil." + PANEL_HOST, panel = false; break;
        case 4: host = PANEL_HOST + ".evil", panel = false; break;
        case 5: host = PANEL_HOST + ".", panel = false; break;
        default: host = safe_text(in, "abcdefghijklmnopqrstuvwxyz.-", 20), panel = host == PANEL_HOST; break;
    }
    std::string url = SCHEMES[scheme];
    url += "://";
    if (in.ConsumeBool()) url += safe_text(in, "abcxyz019:", 8) + "@";
    url += host;
    if (in.ConsumeBool()) url += ":" + std::to_string(in.ConsumeIntegralInRange<int>(1, 65535));
    if (in.ConsumeBool()) url += "/?#"[in.ConsumeIntegralInRange<int>(0, 2)] + safe_text(in, "/?=&abc019.-_~", 24);
    const bool https = scheme < 3;
    return {url, https && panel && !host.empty()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const bool structured = in.ConsumeIntegral<uint8_t>() & 1;
    std::string url;
    std::optional<bool> want;
    if (structured) {
        auto [u, w] = built(in);
        url = u;
        want = w;
    } else {
        url = in.ConsumeRemainingBytesAsString();
    }

    fuzz::note(url);
    const std::string start = tavlo::choose_start_url({"tavlo-adnetwork", url, PANEL});
    const bool accepted = start == url && url != PANEL;
    FUZZ_CHECK(accepted || start == PANEL);
    if (accepted) FUZZ_CHECK(on_panel_host(url));
    if (want) FUZZ_CHECK(tavlo::is_https_on_host_of(url, PANEL) == *want);
    FUZZ_CHECK(tavlo::is_https_on_host_of(url, PANEL) == (accepted || url == PANEL));

    // A further instance gets the address as the parser writes it; a further window opens it.
    const auto arg = tavlo::app_window_argument(url);
    if (arg.ok()) {
        FUZZ_CHECK(on_panel_host(url) && on_panel_host(arg.value()));
        const auto again = tavlo::app_window_argument(arg.value());
        FUZZ_CHECK(again.ok() && again.value() == arg.value());
    }
    const auto config = tavlo::open_window_config(url, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "");
    FUZZ_CHECK(config.ok() == arg.ok());
    if (config.ok()) FUZZ_CHECK(config.value().url == arg.value());
    return 0;
}
