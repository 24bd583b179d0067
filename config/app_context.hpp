#pragma once
// Everything the program tells the framework about itself, fixed at build time.
#include <array>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "framework/context.hpp"
#include "tavlo/settings.hpp"

namespace tavlo::config {

inline constexpr std::string_view PRODUCT_NAME = "Tavlo-adnetwork";
inline constexpr std::string_view VERSION = "1.0.0";
inline constexpr std::string_view FRONTEND_DIST = "../dist-stub";
// File names in config/icons, in bundle order.
inline constexpr std::array<std::string_view, 5> BUNDLE_ICONS = {"32x32.png", "128x128.png", "128x128@2x.png",
                                                                 "icon.png", "icon.ico"};

inline constexpr std::string_view PACKAGE_AUTHORS = "Tavlo";
inline constexpr std::string_view PACKAGE_DESCRIPTION = "Tavlo desktop standalone \u2014 adnetwork";
inline constexpr std::string_view PACKAGE_INTERNAL_NAME = "tavlo_adnetwork";

static_assert(PACKAGE_DESCRIPTION.size() == 38, "the description is 36 characters, the dash being three bytes");
static_assert(settings::APP_IDENTIFIER.size() > 0);

// Made once at start. A built-in value that does not hold (the version text, a
// pattern) gives the reason; nothing can run without the context, so the caller
// ends the run. version_text is VERSION but in a test of that failure.
tavlo::Result<fw::AppContext, std::string> build_app_context(fw::EmbeddedFiles assets,
                                                             std::string_view version_text = VERSION);

}  // namespace tavlo::config
