// Identity, the placeholder page and the icons as built into the program.
#include <gtest/gtest.h>

#include <brotli/decode.h>

#include <fstream>
#include <iterator>

#include "config/app_context.hpp"
#include "config/assets.hpp"
#include "config/icon.hpp"
#include "tavlo/settings.hpp"

namespace {

namespace cfg = tavlo::config;

TEST(AppContext, Identity) {
    const fw::AppContext ctx = cfg::build_app_context(cfg::embedded_assets()).value();
    EXPECT_EQ(ctx.product_name, std::optional<std::string>("Tavlo-adnetwork"));
    EXPECT_EQ(ctx.version, "1.0.0");
    EXPECT_EQ(ctx.identifier, tavlo::settings::APP_IDENTIFIER);
    EXPECT_FALSE(ctx.publisher);
    EXPECT_EQ(ctx.frontend_dist, "../dist-stub");
    EXPECT_EQ(ctx.bundle_icons,
              (std::vector<std::string>{"32x32.png", "128x128.png", "128x128@2x.png", "icon.png", "icon.ico"}));
    EXPECT_TRUE(ctx.global_script_interface);
    EXPECT_EQ(ctx.package.name, "Tavlo-adnetwork");
    EXPECT_EQ(ctx.package.version.major, 1u);
    EXPECT_EQ(ctx.package.version.minor, 0u);
    EXPECT_EQ(ctx.package.version.patch, 0u);
    EXPECT_TRUE(ctx.package.version.pre.empty());
    EXPECT_TRUE(ctx.package.version.build.empty());
    EXPECT_EQ(ctx.package.authors, "Tavlo");
    EXPECT_EQ(ctx.package.description, "Tavlo desktop standalone \xE2\x80\x94 adnetwork");
    EXPECT_EQ(ctx.package.crate_name, "tavlo_adnetwork");
    EXPECT_EQ(ctx.default_window_icon.width, 16u);
    EXPECT_EQ(ctx.default_window_icon.height, 16u);
    EXPECT_EQ(ctx.default_window_icon.rgba,
              std::vector<std::uint8_t>(cfg::DEFAULT_WINDOW_ICON.begin(), cfg::DEFAULT_WINDOW_ICON.end()));
    ASSERT_EQ(ctx.assets.size(), 1u);
    EXPECT_TRUE(ctx.assets.contains("/index.html"));
}

std::string decompress(std::span<const std::uint8_t> stored) {
    std::string out(4096, '\0');
    std::size_t size = out.size();
    auto rc = BrotliDecoderDecompress(stored.size(), stored.data(), &size, reinterpret_cast<std::uint8_t*>(out.data()));
    EXPECT_EQ(rc, BROTLI_DECODER_RESULT_SUCCESS);
    out.resize(rc == BROTLI_DECODER_RESULT_SUCCESS ? size : 0);
    return out;
}

TEST(PlaceholderPage, TenLinesAroundAComment) {
    const auto files = cfg::embedded_assets();
    ASSERT_EQ(files.size(), 1u);
    const auto& stored = files.at("/index.html").brotli;
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), cfg::placeholder_page_brotli().begin(),
                           cfg::placeholder_page_brotli().end()));
    const std::string page = decompress(stored);
    EXPECT_EQ(page.size(), 472u);
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page.back(), '\n');

    std::vector<std::string> lines;
    for (std::size_t start = 0; start < page.size();) {
        std::size_t nl = page.find('\n', start);
        lines.push_back(page.substr(start, nl - start));
        start = nl + 1;
    }
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "<!doctype html>");
    EXPECT_EQ(lines[1], "<!--");
    EXPECT_EQ(lines[8], "-->");
    EXPECT_EQ(lines[9], "<html><body></body></html>");
    for (std::size_t i = 2; i < 8; ++i) EXPECT_EQ(lines[i].find("--"), std::string::npos) << lines[i];
    EXPECT_EQ(page.find("<script"), std::string::npos);
}

TEST(Icons, DefaultIconHasTransparentCornersAndAnOpaqueMiddle) {
    const auto& px = cfg::DEFAULT_WINDOW_ICON;
    static_assert(std::tuple_size_v<std::decay_t<decltype(px)>> == 1024);
    auto alpha = [&](int x, int y) { return px[(y * 16 + x) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(15, 0), 0);
    EXPECT_EQ(alpha(0, 15), 0);
    EXPECT_EQ(alpha(15, 15), 0);
    EXPECT_EQ(alpha(8, 8), 255);
    EXPECT_EQ(alpha(2, 8), 255);
}

std::vector<std::uint8_t> read_file(const std::string& name) {
    std::ifstream in(std::string(TAVLO_ICON_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) | b[at + 3];
}

TEST(Icons, BundleFilesHaveTheirSizes) {
    const std::pair<const char*, std::uint32_t> pngs[] = {
        {"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256}, {"icon.png", 512}};
    for (const auto& [name, side] : pngs) {
        auto b = read_file(name);
        ASSERT_GT(b.size(), 33u) << name;
        const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), b.begin())) << name;
        EXPECT_EQ(be32(b, 16), side) << name;
        EXPECT_EQ(be32(b, 20), side) << name;
        EXPECT_EQ(b[25], 6) << name;  // RGBA
    }
    auto ico = read_file("icon.ico");
    ASSERT_GT(ico.size(), 6u);
    EXPECT_EQ(ico[0] | ico[1] << 8, 0);
    EXPECT_EQ(ico[2] | ico[3] << 8, 1);  // an icon, not a cursor
    const int count = ico[4] | ico[5] << 8;
    ASSERT_GE(count, 2);
    ASSERT_GE(ico.size(), 6u + 16u * count);
    std::vector<int> sides;
    for (int i = 0; i < count; ++i) sides.push_back(ico[6 + 16 * i] == 0 ? 256 : ico[6 + 16 * i]);
    EXPECT_NE(std::find(sides.begin(), sides.end(), 16), sides.end());
    EXPECT_NE(std::find(sides.begin(), sides.end(), 256), sides.end());
}

}  // namespace
