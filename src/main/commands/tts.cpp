#include "src/main/commands/tts.hpp"

#include <algorithm>
#include <cmath>

#include "src/main/commands/text.hpp"
#include "src/main/platform/process.hpp"

namespace tavlo {
namespace {

// Cancels current speech; waited for, streams inherited, failure ignored.
void cancel_speech(const std::string& program) {
    platform::ProcessSpec spec;
    spec.program = program;
    spec.args = {"-C"};
    (void)platform::run_and_wait(spec);
}

}  // namespace

std::optional<std::string> find_tts_program() {
    platform::ProcessSpec spec;
    spec.program = std::string(TTS_PROBE_PROGRAM);
    spec.args = {std::string(TTS_PROGRAM)};
    spec.stdout_mode = platform::Stdio::Null;
    spec.stderr_mode = platform::Stdio::Null;
    auto ran = platform::run_and_wait(spec);
    if (ran && ran.value().exited && ran.value().exit_code == 0) return std::string(TTS_PROGRAM);
    return std::nullopt;
}

bool tts_available_from(TtsCache& cache, const std::function<bool()>& probe) {
    if (!cache.probed) {
        cache.available = probe();
        cache.probed = true;
    }
    return cache.available;
}

std::int32_t tts_rate_option(std::optional<float> rate) {
    float r = std::min(MAX_SPEAK_RATE, std::max(MIN_SPEAK_RATE, rate.value_or(1.0f)));
    float x = (r - 1.0f) * 100.0f;
    long n = std::lround(x);  // halves away from zero
    return static_cast<std::int32_t>(std::clamp(n, -100L, 100L));
}

std::string tts_language_option(std::string_view lang) { return std::string(lang.substr(0, lang.find_first_of("-_"))); }

std::vector<std::string> tts_speak_args(std::string_view text, const std::optional<std::string>& lang,
                                        std::optional<float> rate) {
    std::vector<std::string> args{"-r", std::to_string(tts_rate_option(rate))};
    if (lang) {
        args.emplace_back("-l");
        args.push_back(tts_language_option(*lang));
    }
    // The page's text may look like options ("-5 degrees", "-C"): after "--" the
    // speech program takes it as text whatever it holds.
    args.emplace_back("--");
    args.emplace_back(text);
    return args;
}

fw::Fallible<bool> tts_available() {
    // Only the main thread calls the speech commands, so the cache needs no lock.
    static TtsCache cache;
    return tts_available_from(cache, [] { return find_tts_program().has_value(); });
}

fw::Fallible<fw::Json> tts_speak(const std::string& text, const std::optional<std::string>& lang,
                                 std::optional<float> rate) {
    auto program = find_tts_program();
    if (!program) return tavlo::err(std::string("no tts backend"));
    std::string_view cut = first_code_points(text, MAX_SPEAK_CHARS);
    if (is_all_unicode_space(cut)) return fw::Json(nullptr);
    cancel_speech(*program);

    platform::ProcessSpec spec;
    spec.program = *program;
    spec.args = tts_speak_args(cut, lang, rate);
    spec.stdout_mode = platform::Stdio::Null;
    spec.stderr_mode = platform::Stdio::Null;
    auto started = platform::spawn_detached(spec);
    if (!started) return tavlo::err(std::move(started).error());
    return fw::Json(nullptr);
}

fw::Fallible<fw::Json> tts_stop() {
    if (auto program = find_tts_program()) cancel_speech(*program);
    return fw::Json(nullptr);
}

}  // namespace tavlo
