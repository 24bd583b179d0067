/*
 * Reads the system clock as whole milliseconds since 1970, with one implementation for Windows and
 * one for other platforms.
 */
#include "orvik/src/clock.hpp"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <chrono>
#endif

namespace orvik {

#ifdef _WIN32
std::int64_t now_ms() {
    // The precise system time, in 100-ns units since 1601.
    constexpr std::int64_t EPOCH_DIFFERENCE = 116444736000000000LL;
    FILETIME ft{};
    GetSystemTimePreciseAsFileTime(&ft);
    // FILETIME comes in two 32-bit halves, so the high one is widened before the shift.
    std::int64_t units = static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    if (units < EPOCH_DIFFERENCE) return 0;
    // 10'000 units make one millisecond: 25'000 units past 1970 give 2.
    return (units - EPOCH_DIFFERENCE) / 10'000;
}
#else
std::int64_t now_ms() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}
#endif

}  // namespace orvik
