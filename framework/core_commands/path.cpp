// plugin:path|*: path text operations and the well-known directories.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "framework/detail/core.hpp"

namespace fw::detail {
namespace {

namespace fs = std::filesystem;

std::string env_or(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v == '/' ? std::string(v) : fallback;
}

std::string home() { return env_or("HOME", "/"); }

std::string executable_dir() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

}  // namespace

// The base directories of plugin:path|resolve_directory, by number. App* directories
// are the base one followed by the application's identifier.
std::optional<std::string> base_directory(int number, const AppContext& ctx) {
    const std::string h = home();
    switch (number) {
        case 1: return h;                                                   // home
        case 2: return fs::temp_directory_path().string();                  // temporary files
        case 3: return env_or("XDG_CONFIG_HOME", h + "/.config");           // config
        case 4: return env_or("XDG_DATA_HOME", h + "/.local/share");        // data
        case 5: return env_or("XDG_CACHE_HOME", h + "/.cache");             // cache
        case 6: return env_or("XDG_CONFIG_HOME", h + "/.config") + "/" + ctx.identifier;     // app config
        case 7: return env_or("XDG_DATA_HOME", h + "/.local/share") + "/" + ctx.identifier;  // app data
        case 8: return env_or("XDG_CACHE_HOME", h + "/.cache") + "/" + ctx.identifier;       // app cache
        case 9: return h + "/Desktop";                                      // desktop
        case 10: return h + "/Documents";                                   // documents
        case 11: return h + "/Downloads";                                   // downloads
        case 12: {                                                          // the program's own directory
            auto d = executable_dir();
            return d.empty() ? std::nullopt : std::optional<std::string>(d);
        }
        case 13: {                                                          // runtime
            const char* v = std::getenv("XDG_RUNTIME_DIR");
            return v && *v == '/' ? std::optional<std::string>(v) : std::nullopt;
        }
        default: return std::nullopt;
    }
}

namespace {

void with_path(Invoke& call, const std::function<Fallible<Json>(const fs::path&)>& f) {
    auto p = required_text(call, "path");
    if (!p) return answer(call, tavlo::err(std::move(p).error()));
    answer(call, f(fs::path(p.value())));
}

std::string normal(const fs::path& p) {
    std::string s = p.lexically_normal().string();
    if (s.size() > 1 && s.back() == '/') s.pop_back();
    return s.empty() ? "." : s;
}

}  // namespace

void add_path_commands(CoreTable& t) {
    t["plugin:path|basename"] = [](Invoke& c) {
        auto ext = args::optional_string(c, "ext");
        if (!ext) return answer(c, tavlo::err(std::move(ext).error()));
        with_path(c, [&](const fs::path& p) -> Fallible<Json> {
            std::string name = fs::path(normal(p)).filename().string();
            if (name.empty() || name == "." || name == "..") return tavlo::err(std::string("the path has no base name"));
            const std::string& e = ext.value().value_or("");
            if (!e.empty() && name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0)
                name.resize(name.size() - e.size());
            return Json(name);
        });
    };
    t["plugin:path|dirname"] = [](Invoke& c) {
        with_path(c, [](const fs::path& p) -> Fallible<Json> {
            fs::path n(normal(p));
            if (n == "/" || !n.has_parent_path()) return tavlo::err(std::string("the path has no parent"));
            return Json(n.parent_path().string());
        });
    };
    t["plugin:path|extname"] = [](Invoke& c) {
        with_path(c, [](const fs::path& p) -> Fallible<Json> {
            std::string ext = fs::path(normal(p)).extension().string();
            if (ext.size() < 2) return tavlo::err(std::string("the path has no extension"));
            return Json(ext.substr(1));
        });
    };
    t["plugin:path|is_absolute"] = [](Invoke& c) {
        with_path(c, [](const fs::path& p) -> Fallible<Json> { return Json(p.is_absolute()); });
    };
    t["plugin:path|normalize"] = [](Invoke& c) {
        with_path(c, [](const fs::path& p) -> Fallible<Json> { return Json(normal(p)); });
    };
    t["plugin:path|join"] = [](Invoke& c) {
        auto parts = string_list(c, "paths");
        if (!parts) return answer(c, tavlo::err(std::move(parts).error()));
        fs::path out;
        for (const auto& part : parts.value()) out /= part;
        answer(c, Json(normal(out)));
    };
    t["plugin:path|resolve"] = [](Invoke& c) {
        auto parts = string_list(c, "paths");
        if (!parts) return answer(c, tavlo::err(std::move(parts).error()));
        std::error_code ec;
        fs::path out = fs::current_path(ec);
        for (const auto& part : parts.value()) out /= part;
        answer(c, Json(normal(out)));
    };
    t["plugin:path|resolve_directory"] = [](Invoke& c) {
        auto number = required_u64(c, "directory");
        if (!number) return answer(c, tavlo::err(std::move(number).error()));
        auto rest = args::optional_string(c, "path");
        if (!rest) return answer(c, tavlo::err(std::move(rest).error()));
        auto base = number.value() < 100 ? base_directory(int(number.value()), app_of(c).context) : std::nullopt;
        if (!base) return answer(c, tavlo::err("unknown or unavailable base directory " + std::to_string(number.value())));
        fs::path out(*base);
        if (rest.value() && !rest.value()->empty()) {
            fs::path sub(*rest.value());
            // The page names a place under the base directory, never outside it.
            if (sub.is_absolute()) return answer(c, tavlo::err(std::string("the path must be relative")));
            out /= sub;
        }
        answer(c, Json(normal(out)));
    };
}

}  // namespace fw::detail
