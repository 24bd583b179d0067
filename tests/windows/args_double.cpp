// A stand-in for the programs the shell starts. It reports what it received, one line
// each, every argument as hexadecimal bytes of its UTF-8 text (so that blanks, quotes
// and line feeds survive):
//     program=<hex>   how it was named on its command line
//     arg=<hex>       one per argument
// to standard output, or, when ARGS_DOUBLE_LOG names a file, into that file (written
// whole under another name first, then renamed, so a reader never sees half of it).
// "--exit N" as the first two arguments makes it end with code N, after writing
// "to stderr" to its standard error.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#endif

namespace {

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

#ifdef _WIN32
std::string narrow(const wchar_t* w) {
    auto u8 = std::filesystem::path(w).u8string();
    return std::string(u8.begin(), u8.end());
}

std::vector<std::string> arguments() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> out;
    for (int i = 0; i < argc; ++i) out.push_back(narrow(argv[i]));
    LocalFree(argv);
    return out;
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    (void)argc;
    (void)argv;
    _setmode(_fileno(stdout), _O_BINARY);
    std::vector<std::string> args = arguments();
#else
    std::vector<std::string> args(argv, argv + argc);
#endif
    std::string report = "program=" + hex(args.empty() ? "" : args[0]) + "\n";
    for (std::size_t i = 1; i < args.size(); ++i) report += "arg=" + hex(args[i]) + "\n";

    if (const char* log = std::getenv("ARGS_DOUBLE_LOG"); log && *log) {
        std::filesystem::path path = std::filesystem::u8path(log), part = path;
        part += ".part";
        {
            std::ofstream out(part, std::ios::binary);
            out << report;
        }
        std::error_code ec;
        std::filesystem::rename(part, path, ec);
    } else {
        std::fwrite(report.data(), 1, report.size(), stdout);
        std::fflush(stdout);
    }
    if (args.size() >= 3 && args[1] == "--exit") {
        std::fputs("to stderr", stderr);
        return std::atoi(args[2].c_str());
    }
    return 0;
}
