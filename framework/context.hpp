#pragma once
// What the application tells the framework about itself, made once at start.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/acl.hpp"

namespace fw {

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre, build;
};
// Parses "1.2.3[-pre][+build]"; nothing when the text is not a semantic version.
std::optional<SemVer> parse_semver(std::string_view text);

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string crate_name;  // internal name
};

struct EmbeddedFile {
    std::vector<std::uint8_t> brotli;  // stored form
};
using EmbeddedFiles = std::map<std::string, EmbeddedFile, std::less<>>;  // key "/index.html"

struct Icon {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

struct AppContext {
    std::optional<std::string> product_name;
    std::string version;
    std::string identifier;
    std::optional<std::string> publisher;
    std::string frontend_dist;               // "../dist-stub"
    std::vector<std::string> bundle_icons;
    bool global_script_interface = true;
    PackageInfo package;
    Icon default_window_icon;
    EmbeddedFiles assets;
    acl::CommandTable acl;
};

}  // namespace fw
