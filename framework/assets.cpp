// The embedded front end: Brotli-stored files served at the local address.
#include <brotli/decode.h>

#include "framework/detail/app_impl.hpp"
#include "framework/detail/assets.hpp"

namespace fw::detail {

std::optional<std::vector<std::uint8_t>> brotli_decode(const std::vector<std::uint8_t>& stored) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> st(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!st) return std::nullopt;
    std::vector<std::uint8_t> out;
    std::size_t avail_in = stored.size();
    const std::uint8_t* next_in = stored.data();
    std::uint8_t buf[16384];
    for (;;) {
        std::size_t avail_out = sizeof buf;
        std::uint8_t* next_out = buf;
        auto rc = BrotliDecoderDecompressStream(st.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.insert(out.end(), buf, next_out);
        if (rc == BROTLI_DECODER_RESULT_SUCCESS) return out;
        if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        return std::nullopt;  // corrupt, or cut short
    }
}

std::string mime_type_for(std::string_view path) {
    static constexpr std::pair<std::string_view, std::string_view> TYPES[] = {
        {".html", "text/html"},        {".htm", "text/html"},        {".js", "text/javascript"},
        {".mjs", "text/javascript"},   {".css", "text/css"},         {".json", "application/json"},
        {".svg", "image/svg+xml"},     {".png", "image/png"},        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},       {".gif", "image/gif"},        {".webp", "image/webp"},
        {".ico", "image/x-icon"},      {".wasm", "application/wasm"}, {".txt", "text/plain"},
        {".woff2", "font/woff2"},      {".woff", "font/woff"},
    };
    for (auto [ext, type] : TYPES)
        if (path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext) return std::string(type);
    return "application/octet-stream";
}

std::optional<LocalFile> find_local_file(const EmbeddedFiles& files, std::string_view path) {
    std::string key(path.empty() ? "/" : path);
    if (key.front() != '/') key.insert(key.begin(), '/');
    if (key.back() == '/') key += "index.html";
    auto it = files.find(key);
    if (it == files.end()) return std::nullopt;
    auto bytes = brotli_decode(it->second.brotli);
    if (!bytes) return std::nullopt;
    return LocalFile{std::move(*bytes), mime_type_for(key)};
}

std::string local_url(std::string_view path) {
    std::string url(LOCAL_ORIGIN);
    if (path.empty() || path.front() != '/') url += '/';
    url += path;
    return url;
}

bool is_local_url(std::string_view url) {
    const std::string prefix = std::string(LOCAL_ORIGIN) + "/";
    return url.substr(0, prefix.size()) == prefix;
}

}  // namespace fw::detail
