// The signed-out-at reader: any bytes in the marker file. Compared with a reference
// reading: UTF-8, Unicode white space trimmed, an optional sign, decimal digits in the
// signed 64-bit range; anything else 0.
#include <limits>

#include "fuzz/fuzz_util.hpp"
#include "orvik/src/marker.hpp"

namespace {

std::int64_t reference(std::string_view s) {
    if (!fuzz::valid_utf8(s)) return 0;
    std::u32string cps = fuzz::scalars_lossy(s);
    std::size_t b = 0, e = cps.size();
    while (b < e && fuzz::is_white_space(cps[b])) ++b;
    while (e > b && fuzz::is_white_space(cps[e - 1])) --e;
    cps = cps.substr(b, e - b);
    bool negative = false;
    if (!cps.empty() && (cps[0] == U'+' || cps[0] == U'-')) negative = cps[0] == U'-', cps.erase(0, 1);
    if (cps.empty()) return 0;
    // Magnitudes up to 2^63 (the negative end), as unsigned.
    unsigned __int128 v = 0;
    for (char32_t c : cps) {
        if (c < U'0' || c > U'9') return 0;
        v = v * 10 + (c - U'0');
        if (v > (static_cast<unsigned __int128>(1) << 63)) return 0;
    }
    if (negative) return v == (static_cast<unsigned __int128>(1) << 63) ? std::numeric_limits<std::int64_t>::min()
                                                                        : -static_cast<std::int64_t>(v);
    if (v > static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max())) return 0;
    return static_cast<std::int64_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    FUZZ_CHECK(orvik::parse_signed_out_at(text) == reference(text));
    return 0;
}
