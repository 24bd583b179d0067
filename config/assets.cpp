#include "config/assets.hpp"

namespace tavlo::config {

fw::EmbeddedFiles embedded_assets() {
    auto page = placeholder_page_brotli();
    fw::EmbeddedFiles files;
    files.emplace(std::string(PLACEHOLDER_PAGE_PATH), fw::EmbeddedFile{{page.begin(), page.end()}});
    return files;
}

}  // namespace tavlo::config
