#include "src/main/commands/update.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#include "src/main/commands/text.hpp"

namespace tavlo {
namespace {

// One table lookup per input byte; special bytes have the high bit set, so a group
// of four plain characters is recognised with one test.
constexpr unsigned char B64_SKIP = 0x80, B64_END = 0x81, B64_BAD = 0xFF;

constexpr std::array<unsigned char, 256> make_base64_table() {
    std::array<unsigned char, 256> t{};
    for (auto& v : t) v = B64_BAD;
    for (int i = 0; i < 26; ++i) {
        t['A' + i] = static_cast<unsigned char>(i);
        t['a' + i] = static_cast<unsigned char>(26 + i);
    }
    for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<unsigned char>(52 + i);
    t['+'] = 62;
    t['/'] = 63;
    t['\t'] = t['\n'] = t['\r'] = t[' '] = B64_SKIP;
    t['='] = B64_END;
    return t;
}
constexpr auto BASE64 = make_base64_table();

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_name(const std::filesystem::path& p) {
    std::string s = p.filename().string();
    std::transform(s.begin(), s.end(), s.begin(), ascii_lower);
    return s;
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Programs get their arguments as UTF-8 on every platform.
std::string path_utf8(const std::filesystem::path& p) {
#ifdef _WIN32
    const std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
#else
    return p.string();
#endif
}

// The path as the page reads it: bytes that are no UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& p) { return valid_utf8(path_utf8(p)); }

const char* const NO_DOWNLOAD = "no download in progress";

}  // namespace

void RunningSha256::Free::operator()(evp_md_ctx_st* ctx) const { EVP_MD_CTX_free(ctx); }

RunningSha256::RunningSha256() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) std::abort();
}

void RunningSha256::update(const unsigned char* data, std::size_t size) {
    if (size && EVP_DigestUpdate(ctx_.get(), data, size) != 1) std::abort();
}

RunningSha256::Digest RunningSha256::digest() const {
    std::unique_ptr<EVP_MD_CTX, Free> copy(EVP_MD_CTX_new());
    Digest d{};
    unsigned int len = 0;
    if (!copy || EVP_MD_CTX_copy_ex(copy.get(), ctx_.get()) != 1 || EVP_DigestFinal_ex(copy.get(), d.data(), &len) != 1)
        std::abort();
    return d;
}

std::optional<std::size_t> base64_decode_into(std::string_view in, unsigned char* out) {
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t n = in.size();
    std::size_t i = 0, o = 0;
    std::uint32_t acc = 0;
    int pending = 0;  // characters in acc, 0 to 3
    while (i < n) {
        if (pending == 0) {
            while (i + 8 <= n) {
                const std::uint32_t a = BASE64[s[i]], b = BASE64[s[i + 1]], c = BASE64[s[i + 2]], d = BASE64[s[i + 3]];
                const std::uint32_t e = BASE64[s[i + 4]], f = BASE64[s[i + 5]], g = BASE64[s[i + 6]],
                                    h = BASE64[s[i + 7]];
                if ((a | b | c | d | e | f | g | h) & 0x80) break;
                const std::uint32_t v = a << 18 | b << 12 | c << 6 | d, w = e << 18 | f << 12 | g << 6 | h;
                out[o] = static_cast<unsigned char>(v >> 16);
                out[o + 1] = static_cast<unsigned char>(v >> 8);
                out[o + 2] = static_cast<unsigned char>(v);
                out[o + 3] = static_cast<unsigned char>(w >> 16);
                out[o + 4] = static_cast<unsigned char>(w >> 8);
                out[o + 5] = static_cast<unsigned char>(w);
                o += 6;
                i += 8;
            }
            if (i >= n) break;
        }
        const unsigned char t = BASE64[s[i++]];
        if (t < 64) {
            acc = acc << 6 | t;
            if (++pending == 4) {
                out[o] = static_cast<unsigned char>(acc >> 16);
                out[o + 1] = static_cast<unsigned char>(acc >> 8);
                out[o + 2] = static_cast<unsigned char>(acc);
                o += 3;
                acc = 0;
                pending = 0;
            }
        } else if (t == B64_SKIP) {
            continue;
        } else if (t == B64_END) {
            break;
        } else {
            return std::nullopt;
        }
    }
    // Whole bytes among the waiting bits; fewer than 8 left over are dropped.
    if (pending == 2) {
        out[o++] = static_cast<unsigned char>(acc >> 4);
    } else if (pending == 3) {
        out[o++] = static_cast<unsigned char>(acc >> 10);
        out[o++] = static_cast<unsigned char>(acc >> 2);
    }
    return o;
}

fw::Fallible<std::vector<unsigned char>> decode_base64(std::string_view in) {
    std::vector<unsigned char> out(base64_decoded_capacity(in.size()));
    auto n = base64_decode_into(in, out.data());
    if (!n) return tavlo::err(std::string("bad base64"));
    out.resize(*n);
    return out;
}

fw::Fallible<std::string> installer_name(std::string_view filename) {
    if (std::size_t sep = filename.find_last_of("/\\"); sep != std::string_view::npos)
        filename.remove_prefix(sep + 1);
    std::string name;
    for (char c : filename)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
            c == '-')
            name += c;
    const std::size_t first = name.find_first_not_of('.');
    if (first == std::string::npos) name.clear();
    else name = name.substr(first, name.find_last_not_of('.') - first + 1);
    if (name.empty() || name.size() > MAX_INSTALLER_NAME) return tavlo::err(std::string("bad installer name"));
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), ascii_lower);
    for (auto suffix : INSTALLER_SUFFIXES)
        if (ends_with(lower, suffix)) return name;
    return tavlo::err(std::string("unsupported installer kind"));
}

std::int32_t update_percent(std::uint64_t received, std::uint64_t total) {
    if (total == 0) return -1;
    const double p = std::round(static_cast<double>(received) / static_cast<double>(total) * 100.0);
    return static_cast<std::int32_t>(std::min(p, 100.0));
}

std::string update_progress_json(const UpdateProgress& p) {
    return "{\"received\":" + std::to_string(p.received) + ",\"total\":" + std::to_string(p.total) +
           ",\"percent\":" + std::to_string(p.percent) + "}";
}

platform::ProcessSpec installer_launch(const std::filesystem::path& installer) {
    const std::string lower = lower_name(installer);
    const std::string path = path_utf8(installer);
    platform::ProcessSpec spec;
    spec.stdin_mode = platform::Stdio::Inherit;
    spec.stdout_mode = platform::Stdio::Null;
    spec.stderr_mode = platform::Stdio::Null;
    if (ends_with(lower, ".exe") || ends_with(lower, ".msi")) {
        spec.program = "cmd";
        spec.args = {"/C", "start", "", path, "/S", "/UPDATE", "/R"};
        spec.creation_flags = platform::CREATE_NO_WINDOW_FLAG;
    } else if (ends_with(lower, ".appimage")) {
        spec.program = path;
    } else {
        spec.program = "xdg-open";
        spec.args = {path};
    }
    return spec;
}

fw::Fallible<std::filesystem::path> update_folder() {
    std::error_code ec;
    auto tmp = std::filesystem::temp_directory_path(ec);
    if (ec) return tavlo::err(ec.message());
    auto dir = std::filesystem::absolute(tmp / UPDATE_FOLDER_NAME, ec);
    if (ec) return tavlo::err(ec.message());
    return dir;
}

fw::Fallible<std::string> tavlo_update_begin(UpdateSlot& slot, const std::string& filename, std::uint64_t total) {
    auto name = installer_name(filename);
    if (!name) return tavlo::err(std::move(name).error());
    auto folder = update_folder();
    if (!folder) return tavlo::err(std::move(folder).error());
    auto file = platform::create_private_file(folder.value(), name.value());
    if (!file) return tavlo::err(std::move(file).error());

    UpdateDownload download;
    download.path = folder.value() / name.value();
    download.total = total;
    download.file = file.value();
    std::string text = path_text(download.path);
    std::lock_guard lock(*slot.mutex);
    slot.download = std::move(download);  // a replaced download's file stays on disk
    return text;
}

fw::Fallible<std::uint64_t> tavlo_update_chunk(UpdateSlot& slot, std::string_view data,
                                               const std::function<void(const UpdateProgress&)>& emit) {
    UpdateProgress progress;
    {
        std::lock_guard lock(*slot.mutex);
        // Chunks come one after another at one size: after the first no chunk allocates.
        // An outsized one gets a buffer of its own, so that the slot never holds on to it.
        const std::size_t capacity = base64_decoded_capacity(data.size());
        std::vector<unsigned char> outsized;
        std::vector<unsigned char>& buffer = capacity <= MAX_KEPT_DECODE_BUFFER ? slot.decoded : outsized;
        if (buffer.size() < capacity) buffer.resize(capacity);
        unsigned char* bytes = buffer.data();
        auto size = base64_decode_into(data, bytes);
        if (!size) return tavlo::err(std::string("bad base64"));
        if (!slot.download) return tavlo::err(std::string(NO_DOWNLOAD));
        UpdateDownload& d = *slot.download;
        auto written = platform::append_to_file(d.path, d.file, bytes, *size);
        if (!written) return tavlo::err(std::move(written).error());
        d.hash.update(bytes, *size);
        d.received += *size;
        progress = {d.received, d.total, update_percent(d.received, d.total)};
    }
    if (emit) emit(progress);
    return progress.received;
}

fw::Fallible<std::string> tavlo_update_install(UpdateSlot& slot, const std::function<void()>& exit_soon) {
    std::filesystem::path path;
    std::uint64_t total, received;
    platform::FileIdentity file;
    RunningSha256::Digest expected;
    {
        std::lock_guard lock(*slot.mutex);
        if (!slot.download) return tavlo::err(std::string(NO_DOWNLOAD));
        const UpdateDownload& d = *slot.download;
        path = d.path;
        total = d.total;
        received = d.received;
        file = d.file;
        expected = d.hash.digest();
    }

    // Nothing runs unless the file on disk is exactly what the page sent.
    RunningSha256 on_disk;
    auto size = platform::read_checked_file(
        path, file, [&](const unsigned char* p, std::size_t n) { on_disk.update(p, n); });
    if (!size || size.value() == 0 || size.value() != received || on_disk.digest() != expected)
        return tavlo::err(std::string("incomplete download"));
    if (total != 0 && total != received) return tavlo::err(std::string("size mismatch"));

    platform::ProcessSpec launch = installer_launch(path);
    if (launch.program == path_utf8(path)) {  // the installer runs itself
        if (auto made = platform::make_owner_executable(path, file); !made)
            return tavlo::err("Failed to start installer: " + made.error());
    }
    if (auto started = platform::spawn_detached(launch); !started)
        return tavlo::err("Failed to start installer: " + started.error());
    if (exit_soon) exit_soon();
    return path_text(path);
}

void delayed_exit_with(const std::function<void()>& exit) {
    std::this_thread::sleep_for(UPDATE_EXIT_DELAY);
    exit();
}

}  // namespace tavlo
