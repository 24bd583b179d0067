// The update's base64 reader on page text: the same bytes as a plain reference decoder
// (standard alphabet; tab, line feed, carriage return and blank skipped; the first "="
// ends the input; leftover bits dropped), never more than the announced capacity.
#include <memory>
#include <optional>
#include <vector>

#include "fuzz/fuzz_util.hpp"
#include "src/main/commands/update.hpp"

namespace {

std::optional<std::vector<unsigned char>> reference(std::string_view in) {
    static const std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<unsigned char> out;
    unsigned bits = 0, value = 0;
    for (char c : in) {
        if (c == '=') break;
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
        const auto at = ALPHABET.find(c);
        if (at == std::string_view::npos) return std::nullopt;
        value = (value << 6 | static_cast<unsigned>(at)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<unsigned char>(value >> bits));
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    // Exactly the capacity on the heap, so that a write past it is caught.
    const std::size_t capacity = tavlo::base64_decoded_capacity(in.size());
    auto buffer = std::make_unique<unsigned char[]>(capacity ? capacity : 1);
    const auto n = tavlo::base64_decode_into(in, buffer.get());
    const auto want = reference(in);
    FUZZ_CHECK(n.has_value() == want.has_value());
    if (n) {
        FUZZ_CHECK(*n <= capacity);
        FUZZ_CHECK(std::vector<unsigned char>(buffer.get(), buffer.get() + *n) == *want);
    }
    const auto decoded = tavlo::decode_base64(in);
    FUZZ_CHECK(decoded.ok() == want.has_value());
    if (decoded.ok()) FUZZ_CHECK(decoded.value() == *want);
    return 0;
}
