// device.lock: uncontended acquire+release cycles per second against the floor of a
// bare exclusive create + unlink in the same folder, and how long a waiter takes to
// get the lock after its holder lets go (bounded by the 40 ms polling).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "orvik/src/lock.hpp"

using namespace std::chrono;

namespace {

double per_second(int n, steady_clock::duration d) { return n / duration<double>(d).count(); }

double bare_create_unlink(const std::filesystem::path& dir, int n) {
    auto path = (dir / "floor.lock").string();
    std::string content = std::to_string(getpid()) + "\n";
    auto start = steady_clock::now();
    for (int i = 0; i < n; ++i) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) std::abort();
        if (::write(fd, content.data(), content.size()) < 0) std::abort();
        ::close(fd);
        ::unlink(path.c_str());
    }
    return per_second(n, steady_clock::now() - start);
}

double lock_cycles(const std::filesystem::path& dir, int n) {
    auto start = steady_clock::now();
    for (int i = 0; i < n; ++i) {
        auto lock = orvik::acquire_device_lock(dir, milliseconds(0));
        if (!lock) std::abort();
    }
    return per_second(n, steady_clock::now() - start);
}

// The holder releases `hold` after the waiter started; gives the waiter's delay after the release.
double handover_ms(const std::filesystem::path& dir, milliseconds hold) {
    auto held = orvik::acquire_device_lock(dir, milliseconds(0));
    if (!held) std::abort();
    steady_clock::time_point released, acquired;
    std::thread waiter([&] {
        auto lock = orvik::acquire_device_lock(dir, seconds(5));
        acquired = steady_clock::now();
        if (!lock) std::abort();
    });
    std::this_thread::sleep_for(hold);
    released = steady_clock::now();
    held->release();
    waiter.join();
    return duration<double, std::milli>(acquired - released).count();
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/orvik-lock-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    std::filesystem::path dir = tmpl;
    std::error_code ec;

    constexpr int N = 20000;
    bare_create_unlink(dir, 1000);  // warm the folder's caches
    double floor = bare_create_unlink(dir, N);
    double cycles = lock_cycles(dir / "signin", N);
    std::printf("uncontended: %.0f acquire+release/s, bare create+unlink %.0f/s, ratio %.2f of the floor\n",
                cycles, floor, cycles / floor);

    std::vector<double> waits;
    for (int i = 0; i < 25; ++i) waits.push_back(handover_ms(dir / "signin", milliseconds(5 + (i * 7) % 45)));
    std::sort(waits.begin(), waits.end());
    double mean = 0;
    for (double w : waits) mean += w;
    mean /= waits.size();
    std::printf("contended hand-over (25 runs): median %.1f ms, mean %.1f ms, max %.1f ms (poll interval %lld ms)\n",
                waits[waits.size() / 2], mean, waits.back(),
                static_cast<long long>(orvik::LOCK_POLL_INTERVAL.count()));

    std::filesystem::remove_all(dir, ec);
    return 0;
}
