#pragma once
// Timing figures shared by the benchmarks: gaps between arrival stamps, their median,
// p99 and rate, best-of runs.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace tavlo::bench {

using Clock = std::chrono::steady_clock;

// The gaps between successive stamps, in microseconds.
inline std::vector<double> gaps_us(const std::vector<Clock::time_point>& stamps) {
    std::vector<double> gaps;
    for (std::size_t i = 1; i < stamps.size(); ++i)
        gaps.push_back(std::chrono::duration<double, std::micro>(stamps[i] - stamps[i - 1]).count());
    return gaps;
}

struct Figures {
    double median_us, p99_us, per_second;
};

// Median, p99 and rate of gaps in microseconds; all zero for none.
inline Figures figures(std::vector<double> gaps) {
    if (gaps.empty()) return {0, 0, 0};
    double total = 0;
    for (double g : gaps) total += g;
    std::sort(gaps.begin(), gaps.end());
    return {gaps[gaps.size() / 2], gaps[std::min(gaps.size() - 1, gaps.size() * 99 / 100)], 1e6 * gaps.size() / total};
}

inline double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The shortest of runs timings of f, in seconds.
template <class F>
double best_of(int runs, F f) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        auto t = Clock::now();
        f();
        best = std::min(best, seconds_since(t));
    }
    return best;
}

}  // namespace tavlo::bench
