#include "src/main/platform/process.hpp"

namespace tavlo::platform {
namespace {

// Blanks and quotes split or end an argument; cmd's operators would end its command
// (a folder named "R&D" in the installer's path), but inside quotes it takes them as text.
constexpr const char* NEEDS_QUOTES = " \t\n\v\"&|<>^()";

void append_quoted(std::string& line, const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(NEEDS_QUOTES) == std::string::npos) {
        line += arg;
        return;
    }
    line += '"';
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote: there they are doubled, and the
        // quote itself is escaped.
        if (c == '"') line.append(backslashes * 2 + 1, '\\');
        else line.append(backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, '\\');  // before the closing quote
    line += '"';
}

}  // namespace

std::string windows_command_line(const std::vector<std::string>& argv) {
    std::string line;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        if (i) line += ' ';
        append_quoted(line, argv[i]);
    }
    return line;
}

}  // namespace tavlo::platform
