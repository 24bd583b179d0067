#include "src/main/boot_language.hpp"

#include <cstdint>

#include "src/main/commands/text.hpp"
#include "src/main/platform/process.hpp"

namespace tavlo {
namespace {

std::optional<std::uint32_t> parse_u32(std::string_view token) {
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    if (token.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::vector<std::string> installer_language_keys(const std::string& product, const std::optional<std::string>& publisher,
                                                 const std::string& identifier) {
    std::vector<std::string> manufacturers;
    if (publisher) manufacturers.push_back(*publisher);
    if (std::size_t dot = identifier.find('.'); dot != std::string::npos) {
        std::size_t end = identifier.find('.', dot + 1);
        manufacturers.push_back(identifier.substr(dot + 1, end == std::string::npos ? end : end - dot - 1));
    }
    std::vector<std::string> keys;
    for (const auto& m : manufacturers) keys.push_back("HKCU\\Software\\" + m + "\\" + product);
    return keys;
}

std::optional<std::string> boot_language_from_reg_output(std::string_view output) {
    // The last run of non-space code points; invalid bytes count as U+FFFD, so a
    // token holding one is no number.
    std::size_t token_start = 0, token_end = 0;
    bool in_token = false;
    for (std::size_t i = 0; i < output.size();) {
        std::size_t at = i;
        if (is_unicode_space(next_scalar(output, i))) {
            in_token = false;
        } else {
            if (!in_token) token_start = at;
            in_token = true;
            token_end = i;
        }
    }
    if (token_end == 0) return std::nullopt;
    auto number = parse_u32(output.substr(token_start, token_end - token_start));
    if (!number) return std::nullopt;
    switch (*number & 0x3FF) {
        case 0x29: return "fa";
        case 0x09: return "en";
        case 0x01: return "ar";
        default: return "";
    }
}

std::string find_boot_language(const std::string& product, const std::optional<std::string>& publisher,
                               const std::string& identifier) {
    for (const auto& key : installer_language_keys(product, publisher, identifier)) {
        platform::ProcessSpec spec;
        spec.program = "reg";
        spec.args = {"query", key, "/v", std::string(INSTALLER_LANGUAGE_VALUE)};
        spec.stdin_mode = platform::Stdio::Null;
        spec.stdout_mode = platform::Stdio::Capture;
        spec.stderr_mode = platform::Stdio::Capture;
        spec.creation_flags = platform::CREATE_NO_WINDOW_FLAG;
        auto ran = platform::run_and_wait(spec);  // its exit status says nothing we use
        if (!ran) continue;
        if (auto language = boot_language_from_reg_output(ran.value().out)) return *language;
    }
    return "";
}

}  // namespace tavlo
