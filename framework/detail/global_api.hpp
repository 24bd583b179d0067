#pragma once
// The modules of the framework's global object (framework/global_api.js), as text.
#include <string_view>

namespace fw::detail {

// One function expression: (invoke, events, env) -> the modules, each frozen. env holds
// the document's window label and the platform's path separator and delimiter.
extern const std::string_view GLOBAL_API_SCRIPT;

#ifdef _WIN32
inline constexpr std::string_view PATH_SEP = "\\\\", PATH_DELIMITER = ";";  // as script text
#else
inline constexpr std::string_view PATH_SEP = "/", PATH_DELIMITER = ":";
#endif

}  // namespace fw::detail
