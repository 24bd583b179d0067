#pragma once
// Speech through the system's speech program, where it has one.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/json.hpp"
#include "framework/window.hpp"

namespace tavlo {

inline constexpr std::string_view TTS_PROGRAM = "spd-say";
inline constexpr std::string_view TTS_PROBE_PROGRAM = "which";
inline constexpr std::size_t MAX_SPEAK_CHARS = 400;  // Unicode scalar values
inline constexpr float MIN_SPEAK_RATE = 0.1f, MAX_SPEAK_RATE = 2.0f;

// Runs the probe anew: the speech program's name when `which` finds it.
std::optional<std::string> find_tts_program();

// The availability answer, probed once and kept.
struct TtsCache {
    bool probed = false;
    bool available = false;
};
bool tts_available_from(TtsCache& cache, const std::function<bool()>& probe);

// "-r" option from the page's rate (1.0 when absent): -90 to 100.
std::int32_t tts_rate_option(std::optional<float> rate);
// "-l" option: the part of the language code before its first "-" or "_".
std::string tts_language_option(std::string_view lang);
// The speech program's arguments for a text already cut to MAX_SPEAK_CHARS: the text
// last, after "--".
std::vector<std::string> tts_speak_args(std::string_view text, const std::optional<std::string>& lang,
                                        std::optional<float> rate);

fw::Fallible<bool> tts_available();  // process-wide cache
fw::Fallible<fw::Json> tts_speak(const std::string& text, const std::optional<std::string>& lang,
                                 std::optional<float> rate);
fw::Fallible<fw::Json> tts_stop();

}  // namespace tavlo
