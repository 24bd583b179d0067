// A contender for device.lock in its own process.
//   lock_worker count DIR COUNTER N   N times: take the lock, add one to COUNTER, release
//   lock_worker hold DIR READY        take the lock, create READY, then sleep until killed
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "orvik/src/lock.hpp"

namespace {

int count(const std::filesystem::path& dir, const std::filesystem::path& counter, int n) {
    for (int i = 0; i < n; ++i) {
        auto lock = orvik::acquire_device_lock(dir, std::chrono::seconds(60));
        if (!lock) {
            std::fprintf(stderr, "lock_worker: no lock: %s\n", lock.error().text.c_str());
            return 1;
        }
        long value = 0;
        {
            std::ifstream in(counter);
            in >> value;
        }
        // Widen the window in which a second holder would lose an update.
        std::this_thread::yield();
        std::ofstream(counter, std::ios::trunc) << value + 1 << "\n";
    }
    return 0;
}

int hold(const std::filesystem::path& dir, const std::filesystem::path& ready) {
    auto lock = orvik::acquire_device_lock(dir, std::chrono::seconds(10));
    if (!lock) return 1;
    std::ofstream(ready) << "held\n";
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "count" && argc == 5) return count(argv[2], argv[3], std::atoi(argv[4]));
    if (mode == "hold" && argc == 4) return hold(argv[2], argv[3]);
    std::fprintf(stderr, "usage: lock_worker count DIR COUNTER N | hold DIR READY\n");
    return 64;
}
