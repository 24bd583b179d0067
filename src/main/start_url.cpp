#include "src/main/start_url.hpp"

#include "common/weburl.hpp"
#include "tavlo/settings.hpp"

namespace tavlo {

std::string choose_start_url(const std::vector<std::string>& args) {
    // Only the first argument after the program path is ever looked at.
    if (args.size() >= 2 && is_https_on_host_of(args[1], settings::PANEL_START_URL)) return args[1];
    return std::string(settings::PANEL_START_URL);
}

}  // namespace tavlo
