#pragma once
// The page-driven update: the installer arrives in base64 chunks, is written to a
// private folder under the temporary folder, checked, started, and the program ends.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/window.hpp"
#include "src/main/platform/private_files.hpp"
#include "src/main/platform/process.hpp"

struct evp_md_ctx_st;

namespace fw {
class App;
}

namespace tavlo {

inline constexpr std::string_view UPDATE_FOLDER_NAME = "tavlo-update";
inline constexpr std::size_t MAX_INSTALLER_NAME = 128;  // bytes
inline constexpr std::array<std::string_view, 4> INSTALLER_SUFFIXES = {".exe", ".msi", ".appimage", ".deb"};
inline constexpr std::string_view UPDATE_PROGRESS_EVENT = "tavlo://update-progress";
inline constexpr std::chrono::milliseconds UPDATE_EXIT_DELAY{900};
inline constexpr std::size_t MAX_KEPT_DECODE_BUFFER = 8u << 20;  // bytes

// SHA-256 of everything fed so far; the file on disk must hash the same before it runs.
class RunningSha256 {
public:
    using Digest = std::array<unsigned char, 32>;
    RunningSha256();
    void update(const unsigned char* data, std::size_t size);
    Digest digest() const;  // the running state is left as it is

private:
    struct Free {
        void operator()(evp_md_ctx_st* ctx) const;
    };
    std::unique_ptr<evp_md_ctx_st, Free> ctx_;
};

struct UpdateDownload {
    std::filesystem::path path;
    std::uint64_t total = 0;     // announced by the page; 0 when it gave none
    std::uint64_t received = 0;  // bytes appended so far
    platform::FileIdentity file;
    RunningSha256 hash;
};

// Managed state: one download at a time. The mutex sits behind a pointer so that the
// slot can be moved into the application's state.
struct UpdateSlot {
    std::unique_ptr<std::mutex> mutex = std::make_unique<std::mutex>();
    std::optional<UpdateDownload> download;
    std::vector<unsigned char> decoded;  // chunks are decoded here, up to MAX_KEPT_DECODE_BUFFER
};

struct UpdateProgress {
    std::uint64_t received = 0;
    std::uint64_t total = 0;
    std::int32_t percent = -1;
};

// Base64 as the page sends it: standard alphabet; tab, line feed, carriage return and
// blank skipped; the first "=" ends the input; leftover bits dropped.
inline constexpr std::size_t base64_decoded_capacity(std::size_t encoded) { return encoded / 4 * 3 + 3; }
// Writes into out (base64_decoded_capacity bytes); nothing on a byte outside the rules.
std::optional<std::size_t> base64_decode_into(std::string_view in, unsigned char* out);
fw::Fallible<std::vector<unsigned char>> decode_base64(std::string_view in);

// The cleaned installer name, or "bad installer name" / "unsupported installer kind".
fw::Fallible<std::string> installer_name(std::string_view filename);
// -1 without a total; else 0..100, halves rounded away from zero.
std::int32_t update_percent(std::uint64_t received, std::uint64_t total);
// The payload text with its keys in their order: {"received":…,"total":…,"percent":…}.
std::string update_progress_json(const UpdateProgress& progress);
// How an installer of this path is started.
platform::ProcessSpec installer_launch(const std::filesystem::path& installer);
// The temporary folder's "tavlo-update", made absolute.
fw::Fallible<std::filesystem::path> update_folder();

fw::Fallible<std::string> tavlo_update_begin(UpdateSlot& slot, const std::string& filename, std::uint64_t total);
fw::Fallible<std::uint64_t> tavlo_update_chunk(UpdateSlot& slot, std::string_view data,
                                               const std::function<void(const UpdateProgress&)>& emit);
// exit_soon runs once the installer has started.
fw::Fallible<std::string> tavlo_update_install(UpdateSlot& slot, const std::function<void()>& exit_soon);

// Sleeps UPDATE_EXIT_DELAY, then calls exit.
void delayed_exit_with(const std::function<void()>& exit);

// With the application (src/main/commands/update_app.cpp).
void emit_update_progress(fw::App& app, const UpdateProgress& progress);
// Sleeps UPDATE_EXIT_DELAY, then asks the application to exit with code 0; when that
// request cannot be delivered, ends the process with code 0 itself.
void delayed_exit(fw::App& app);
void start_delayed_exit(fw::App& app);  // delayed_exit on a thread of its own

}  // namespace tavlo
