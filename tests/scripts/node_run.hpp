/*
 * Writes the script to a temporary file, runs it through the shell and returns the output only on
 * exit status 0. An empty optional therefore means failure, while an empty string means the script
 * ran and printed nothing. The hex helper lets callers embed arbitrary bytes in a quoted script
 * string.
 */
#pragma once
// Runs a script with Node and gives its standard output: the tests evaluate the
// literals the shell writes with a real script engine.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

namespace tavlo_test {

inline std::optional<std::string> run_node(const std::string& script) {
    static std::atomic<int> counter{0};
    const auto path = std::filesystem::temp_directory_path() /
                      ("tavlo-scripts-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".js");
    {
        // The inner scope closes the file, flushing it before Node reads it.
        std::ofstream f(path, std::ios::binary);
        f << script;
    }
    const std::string cmd = std::string(TAVLO_NODE) + " " + path.string() + " 2>&1";
    std::optional<std::string> out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        std::string text;
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
        if (::pclose(p) == 0) out = std::move(text);
        else std::fprintf(stderr, "node failed:\n%s\n", text.c_str());
    }
    std::filesystem::remove(path);
    return out;
}

inline std::string hex(std::string_view bytes) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string s;
    // Unsigned, so bytes from 0x80 up don't give a negative index into HEX.
    for (unsigned char c : bytes) {
        s += HEX[c >> 4];
        s += HEX[c & 0xF];
    }
    return s;
}

}  // namespace tavlo_test
