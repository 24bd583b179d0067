// plugin:image|* and plugin:resources|close: decoded images held by number.
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "framework/detail/core.hpp"

namespace fw::detail {
namespace {

struct RgbaImage {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

constexpr std::uint64_t MAX_IMAGE_PIXELS = 64ull * 1024 * 1024;

Fallible<std::vector<std::uint8_t>> byte_list(const Invoke& call, std::string_view key) {
    auto v = required_value(call, key);
    if (!v) return tavlo::err(std::move(v).error());
    const Json& j = *v.value();
    if (!j.is_array()) return tavlo::err(wrong_type(call, key, j, "a sequence of bytes"));
    std::vector<std::uint8_t> out;
    out.reserve(j.size());
    for (const auto& b : j) {
        const bool byte = b.is_number_unsigned() ? b.get<std::uint64_t>() <= 255
                                                 : b.is_number_integer() && b.get<std::int64_t>() >= 0 &&
                                                       b.get<std::int64_t>() <= 255;
        if (!byte)
            return tavlo::err(wrong_type(call, key, b, "a byte (0 to 255)"));
        out.push_back(static_cast<std::uint8_t>(b.get<std::int64_t>()));
    }
    return out;
}

Fallible<RgbaImage> from_wx(const wxImage& image) {
    if (!image.IsOk()) return tavlo::err(std::string("the image cannot be decoded"));
    RgbaImage out;
    out.width = image.GetWidth();
    out.height = image.GetHeight();
    const std::size_t n = std::size_t(out.width) * out.height;
    out.rgba.resize(n * 4);
    const unsigned char* rgb = image.GetData();
    const unsigned char* alpha = image.HasAlpha() ? image.GetAlpha() : nullptr;
    for (std::size_t i = 0; i < n; ++i) {
        out.rgba[i * 4] = rgb[i * 3];
        out.rgba[i * 4 + 1] = rgb[i * 3 + 1];
        out.rgba[i * 4 + 2] = rgb[i * 3 + 2];
        out.rgba[i * 4 + 3] = alpha ? alpha[i] : 255;
    }
    return out;
}

void keep(Invoke& call, Fallible<RgbaImage> image) {
    if (!image) return answer(call, tavlo::err(std::move(image).error()));
    auto held = std::make_shared<RgbaImage>(std::move(image).value());
    answer(call, Json(app_of(call).resources.add(held, typeid(RgbaImage))));
}

Fallible<std::shared_ptr<RgbaImage>> image_arg(const Invoke& call) {
    auto rid = required_u64(call, "rid");
    if (!rid) return tavlo::err(std::move(rid).error());
    auto image = app_of(call).resources.get<RgbaImage>(rid.value());
    if (!image) return tavlo::err("no image with the resource id " + std::to_string(rid.value()));
    return image;
}

}  // namespace

void add_image_commands(CoreTable& t) {
    t["plugin:image|new"] = [](Invoke& c) {
        auto rgba = byte_list(c, "rgba");
        if (!rgba) return answer(c, tavlo::err(std::move(rgba).error()));
        auto w = required_u64(c, "width");
        if (!w) return answer(c, tavlo::err(std::move(w).error()));
        auto h = required_u64(c, "height");
        if (!h) return answer(c, tavlo::err(std::move(h).error()));
        if (w.value() == 0 || h.value() == 0 || w.value() > MAX_IMAGE_PIXELS || h.value() > MAX_IMAGE_PIXELS ||
            w.value() * h.value() > MAX_IMAGE_PIXELS || rgba.value().size() != w.value() * h.value() * 4)
            return answer(c, tavlo::err(std::string("the pixel data does not match width x height x 4")));
        keep(c, RgbaImage{std::uint32_t(w.value()), std::uint32_t(h.value()), std::move(rgba).value()});
    };
    t["plugin:image|from_bytes"] = [](Invoke& c) {
        std::vector<std::uint8_t> bytes;
        if (c.body.is_bytes()) {
            bytes = std::get<1>(c.body.value);
        } else {
            auto list = byte_list(c, "bytes");
            if (!list) return answer(c, tavlo::err(std::move(list).error()));
            bytes = std::move(list).value();
        }
        wxMemoryInputStream in(bytes.data(), bytes.size());
        wxImage image;
        {
            wxLogNull quiet;
            image.LoadFile(in, wxBITMAP_TYPE_ANY);
        }
        keep(c, from_wx(image));
    };
    t["plugin:image|from_path"] = [](Invoke& c) {
        auto path = required_text(c, "path");
        if (!path) return answer(c, tavlo::err(std::move(path).error()));
        wxImage image;
        {
            wxLogNull quiet;
            image.LoadFile(wxString::FromUTF8(path.value()), wxBITMAP_TYPE_ANY);
        }
        keep(c, from_wx(image));
    };
    t["plugin:image|rgba"] = [](Invoke& c) {
        auto image = image_arg(c);
        if (!image) return answer(c, tavlo::err(std::move(image).error()));
        answer(c, Json(image.value()->rgba));
    };
    t["plugin:image|size"] = [](Invoke& c) {
        auto image = image_arg(c);
        if (!image) return answer(c, tavlo::err(std::move(image).error()));
        answer(c, Json{{"width", image.value()->width}, {"height", image.value()->height}});
    };
    t["plugin:resources|close"] = [](Invoke& c) {
        auto rid = required_u64(c, "rid");
        if (!rid) return answer(c, tavlo::err(std::move(rid).error()));
        if (!app_of(c).resources.remove(rid.value()))
            return answer(c, tavlo::err("no resource with the id " + std::to_string(rid.value())));
        answer(c, Json());
    };
}

}  // namespace fw::detail
