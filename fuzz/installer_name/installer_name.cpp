// The installer's file name from the page: never a path, a hidden or dot name, or a
// character outside the safe set; the same as the rules read step by step.
#include "fuzz/fuzz_util.hpp"
#include "src/main/commands/update.hpp"

namespace {

bool kept(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// "" for "bad installer name", "?" for "unsupported installer kind".
std::string reference(std::string_view f) {
    const auto sep = f.find_last_of("/\\");
    if (sep != std::string_view::npos) f = f.substr(sep + 1);
    std::string name;
    for (char c : f)
        if (kept(c)) name += c;
    while (!name.empty() && name.front() == '.') name.erase(0, 1);
    while (!name.empty() && name.back() == '.') name.pop_back();
    if (name.empty() || name.size() > 128) return "";
    std::string lower = name;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (std::string_view s : {".exe", ".msi", ".appimage", ".deb"})
        if (lower.size() >= s.size() && lower.compare(lower.size() - s.size(), s.size(), s) == 0) return name;
    return "?";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const auto got = tavlo::installer_name(in);
    const std::string want = reference(in);
    if (want.empty()) {
        FUZZ_CHECK(!got.ok() && got.error() == "bad installer name");
    } else if (want == "?") {
        FUZZ_CHECK(!got.ok() && got.error() == "unsupported installer kind");
    } else {
        FUZZ_CHECK(got.ok() && got.value() == want);
        const std::string& n = got.value();
        FUZZ_CHECK(n.front() != '.' && n.back() != '.' && n.size() <= tavlo::MAX_INSTALLER_NAME);
        for (char c : n) FUZZ_CHECK(kept(c));
    }
    return 0;
}
