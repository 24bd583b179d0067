#pragma once
#include <cstdint>

namespace orvik {

// Wall-clock milliseconds since 1970-01-01 00:00 UTC; 0 for a time before 1970.
std::int64_t now_ms();

}  // namespace orvik
