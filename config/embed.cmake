# cmake -DIN=<file> -DOUT=<file.cpp> -DFUNCTION=<name> -P embed.cmake
# Writes a C++ source whose function tavlo::config::<name>() gives the bytes of IN.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
set(bytes "")
set(pos 0)
while(pos LESS hex_len)
  string(SUBSTRING "${hex}" ${pos} 32 line)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " line "${line}")
  string(STRIP "${line}" line)
  string(APPEND bytes "    ${line}\n")
  math(EXPR pos "${pos} + 32")
endwhile()
file(WRITE "${OUT}.tmp"
"// Generated from ${IN} by config/embed.cmake.
#include <cstdint>
#include <span>

namespace tavlo::config {
namespace {
constexpr std::uint8_t BYTES[${size}] = {
${bytes}};
}  // namespace

std::span<const std::uint8_t> ${FUNCTION}() { return BYTES; }

}  // namespace tavlo::config
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
