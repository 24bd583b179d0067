#pragma once
// A second reading of an address's scheme and host, for the start-address, panel-host
// and capability targets: the authority as a browser finds it (blanks and controls at
// the ends, tabs and line breaks inside dropped, any run of slashes after a web scheme),
// its host percent-decoded, refused
// when it holds a character no domain may hold, lower-cased, and international names in
// their ASCII form (the one platform step taken from the same library, libidn2).
#include <idn2.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace fuzz {

struct SchemeHost {
    std::string scheme;
    std::string host;
    bool default_port = true;
};

inline std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

inline std::optional<SchemeHost> reference_scheme_host(std::string_view raw) {
    // Blanks and controls at the ends and tabs and line breaks anywhere are no part of it.
    while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
    while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
    std::string text;
    for (char c : raw)
        if (c != '\t' && c != '\n' && c != '\r') text += c;
    std::string_view s = text;
    const auto colon = s.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    SchemeHost out;
    out.scheme = lower(s.substr(0, colon));
    const bool web = out.scheme == "https" || out.scheme == "http" || out.scheme == "wss" || out.scheme == "ws" ||
                     out.scheme == "ftp";
    std::string_view auth = s.substr(colon + 1);
    if (web) {
        // Any run of slashes and backslashes, and a backslash ends the authority too.
        auth.remove_prefix(std::min(auth.size(), auth.find_first_not_of("/\\")));
        auth = auth.substr(0, auth.find_first_of("/\\?#"));
    } else {
        if (auth.substr(0, 2) != "//") return std::nullopt;
        auth.remove_prefix(2);
        auth = auth.substr(0, auth.find_first_of("/?#"));
    }
    if (auto at = auth.rfind('@'); at != std::string_view::npos) auth.remove_prefix(at + 1);
    if (!auth.empty() && auth.front() == '[') {
        out.host = lower(auth.substr(0, auth.find(']') + 1));
        return out;
    }
    std::string_view host = auth.substr(0, auth.find(':'));
    if (auto c = auth.find(':'); c != std::string_view::npos) {
        std::string_view port = auth.substr(c + 1);
        long v = 0;
        for (char d : port) {
            if (d < '0' || d > '9') return std::nullopt;
            v = std::min(v * 10 + (d - '0'), 1000000L);
        }
        out.default_port = port.empty() || (v == 443 && out.scheme == "https");
    }
    std::string decoded;
    for (std::size_t i = 0; i < host.size(); ++i) {
        if (host[i] != '%') {
            decoded += host[i];
            continue;
        }
        auto hex = [](char h) {
            return h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
        };
        if (i + 2 >= host.size() || hex(host[i + 1]) < 0 || hex(host[i + 2]) < 0) return std::nullopt;
        decoded += static_cast<char>(hex(host[i + 1]) * 16 + hex(host[i + 2]));
        i += 2;
    }
    if (decoded.empty()) return std::nullopt;
    bool ascii = true;
    for (unsigned char c : decoded) {
        if (c <= 0x20 || c == 0x7F || std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos)
            return std::nullopt;
        ascii = ascii && c < 0x80;
    }
    if (ascii) {
        out.host = lower(decoded);
        return out;
    }
    char* mapped = nullptr;
    const int rc = idn2_to_ascii_8z(decoded.c_str(), &mapped, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
    std::unique_ptr<char, decltype(&idn2_free)> owned(mapped, &idn2_free);
    if (rc != IDN2_OK || !mapped) return std::nullopt;
    out.host = lower(mapped);
    // A full-width "@" or "/" becomes one only in the ASCII form.
    if (out.host.find_first_of("#%/:<>?@[\\]^|") != std::string::npos) return std::nullopt;
    return out;
}

}  // namespace fuzz
