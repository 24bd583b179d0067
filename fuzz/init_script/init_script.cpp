// The start address and boot language quoted into the main window's initialization
// script. Property: each literal reads back as its input (ill-formed UTF-8 as U+FFFD),
// holds no raw line terminator, and ends exactly where the script expects it: nothing
// of the value escapes the literal.
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/fuzz_util.hpp"
#include "scripts/embedded.hpp"
#include "src/main/init_script.hpp"

namespace {

void expect_text(std::string_view script, std::size_t& pos, std::string_view text) {
    FUZZ_CHECK(script.substr(pos, text.size()) == text);
    pos += text.size();
}

void expect_literal(std::string_view script, std::size_t& pos, std::string_view value) {
    const auto read = fuzz::read_script_literal(script, pos);
    FUZZ_CHECK(read.has_value());
    FUZZ_CHECK(*read == fuzz::scalars_lossy(value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string lang = in.ConsumeRandomLengthString(64);
    const std::string url = in.ConsumeRemainingBytesAsString();

    const std::string literal = tavlo::shell::js_string_literal(url);
    std::size_t pos = 0;
    expect_literal(literal, pos, url);
    FUZZ_CHECK(pos == literal.size());

    const std::string script = tavlo::shell::main_init_script(url, lang);
    pos = 0;
    expect_text(script, pos, "window.__TL_PANEL_URL=");
    expect_literal(script, pos, url);
    expect_text(script, pos, ";\nwindow.__TL_BOOT_LANG=");
    expect_literal(script, pos, lang);
    expect_text(script, pos, ";\n");
    FUZZ_CHECK(script.substr(pos) == tavlo::scripts::BRIDGE_SCRIPT);
    return 0;
}
