// The label the page asks for a further window: ASCII letters, digits, "_" and "-"
// only, at most 48 of them, "tavlo-game" when none is kept; never "main" unless asked.
#include "fuzz/fuzz_util.hpp"
#include "src/main/commands/window.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);
    std::string want;
    for (char c : in)
        if (((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') &&
            want.size() < 48)
            want += c;
    if (want.empty()) want = "tavlo-game";
    FUZZ_CHECK(tavlo::clean_window_label(in) == want);
    FUZZ_CHECK(tavlo::clean_window_label(std::nullopt) == "tavlo-game");
    return 0;
}
