// A 64 MiB installer fed in 1 MiB base64 chunks through tavlo_update_chunk, against the
// floor of decoding and appending the same chunks to one open file; then the base64
// reader alone, and the check before start (re-reading and hashing the file).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/common/stats.hpp"
#include "src/main/commands/update.hpp"

namespace {

using tavlo::bench::best_of;
constexpr std::size_t INSTALLER = 64u << 20;
constexpr std::size_t CHUNK_TEXT = 1u << 20;  // base64 characters per chunk

std::string encode(const std::vector<unsigned char>& raw) {
    static const char A[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((raw.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < raw.size(); i += 3) {
        std::uint32_t v = raw[i] << 16;
        if (i + 1 < raw.size()) v |= raw[i + 1] << 8;
        if (i + 2 < raw.size()) v |= raw[i + 2];
        out += A[v >> 18 & 63];
        out += A[v >> 12 & 63];
        out += i + 1 < raw.size() ? A[v >> 6 & 63] : '=';
        out += i + 2 < raw.size() ? A[v & 63] : '=';
    }
    return out;
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    std::string tmpl = (fs::temp_directory_path() / "tavlo-update-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    const fs::path dir = tmpl;
    ::setenv("TMPDIR", dir.c_str(), 1);
    ::setenv("PATH", (dir / "no-programs").c_str(), 1);  // the install check stops before any start

    std::vector<unsigned char> raw(INSTALLER);
    std::mt19937_64 rng(42);
    for (std::size_t i = 0; i < raw.size(); i += 8) {
        std::uint64_t v = rng();
        for (int k = 0; k < 8; ++k) raw[i + k] = static_cast<unsigned char>(v >> (8 * k));
    }
    const std::string text = encode(raw);
    std::vector<std::string_view> chunks;
    for (std::size_t i = 0; i < text.size(); i += CHUNK_TEXT) chunks.push_back(std::string_view(text).substr(i, CHUNK_TEXT));
    const double mib = INSTALLER / double(1 << 20);

    // The floor: decode each chunk and append it to a file kept open.
    std::vector<unsigned char> buf(tavlo::base64_decoded_capacity(CHUNK_TEXT));
    const fs::path floor_file = dir / "floor.bin";
    const double floor_s = best_of(3, [&] {
        int fd = ::open(floor_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        for (auto c : chunks) {
            auto n = tavlo::base64_decode_into(c, buf.data());
            if (!n || ::write(fd, buf.data(), *n) != static_cast<ssize_t>(*n)) std::abort();
        }
        ::close(fd);
    });

    // The command: open, identity check, append, hash and progress per chunk.
    tavlo::UpdateSlot slot;
    std::uint64_t events = 0;
    const double cmd_s = best_of(3, [&] {
        if (!tavlo::tavlo_update_begin(slot, "bench.deb", INSTALLER)) std::abort();
        for (auto c : chunks)
            if (!tavlo::tavlo_update_chunk(slot, c, [&](const tavlo::UpdateProgress&) { ++events; })) std::abort();
    });
    if (slot.download->received != INSTALLER) std::abort();

    // The check before start: the whole file read back and hashed.
    const double check_s = best_of(3, [&] {
        auto r = tavlo::tavlo_update_install(slot, [] {});
        if (r || r.error().rfind("Failed to start installer: ", 0) != 0) std::abort();
    });

    // The reader alone, over the whole text at once.
    std::vector<unsigned char> all(tavlo::base64_decoded_capacity(text.size()));
    const double dec_s = best_of(5, [&] {
        if (tavlo::base64_decode_into(text, all.data()) != INSTALLER) std::abort();
    });
    if (!std::equal(raw.begin(), raw.end(), all.begin())) std::abort();

    std::printf("installer %.0f MiB in %zu chunks of %zu base64 characters\n", mib, chunks.size(), CHUNK_TEXT);
    std::printf("floor (decode + append to one open file): %8.1f MB/s  %6.1f ms\n", INSTALLER / floor_s / 1e6, floor_s * 1e3);
    std::printf("tavlo_update_chunk (whole download):      %8.1f MB/s  %6.1f ms\n", INSTALLER / cmd_s / 1e6, cmd_s * 1e3);
    std::printf("command / floor time:                     %8.2f\n", cmd_s / floor_s);
    std::printf("install check (re-read + hash):           %8.1f MB/s  %6.1f ms\n", INSTALLER / check_s / 1e6, check_s * 1e3);
    std::printf("base64 reader alone:                      %8.2f GB/s of input (%.2f GB/s out)\n",
                text.size() / dec_s / 1e9, INSTALLER / dec_s / 1e9);

    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
