#pragma once
// Pages of the embedded front end.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/context.hpp"
#include "framework/detail/backend.hpp"

namespace fw::detail {

std::optional<std::vector<std::uint8_t>> brotli_decode(const std::vector<std::uint8_t>& stored);
std::string mime_type_for(std::string_view path);
// The page at path ("/index.html"; "/" means "/index.html"), decompressed; nothing
// when the table lacks it or its stored bytes are damaged.
std::optional<LocalFile> find_local_file(const EmbeddedFiles& files, std::string_view path);

}  // namespace fw::detail
