#pragma once
// A bench page packed as the framework stores its local assets (needs libbrotlienc).
#include <brotli/encode.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace tavlo::bench {

inline std::vector<std::uint8_t> brotli(std::string_view text) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = out.size();
    BrotliEncoderCompress(9, 22, BROTLI_MODE_TEXT, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()),
                          &size, out.data());
    out.resize(size);
    return out;
}

}  // namespace tavlo::bench
