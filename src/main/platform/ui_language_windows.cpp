#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "src/main/platform/ui_language.hpp"

namespace tavlo::platform {

std::uint16_t user_default_ui_language() { return GetUserDefaultUILanguage(); }

}  // namespace tavlo::platform
