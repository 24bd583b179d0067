// Boost.JSON's push parser driving a builder of Json: it reads long page strings about
// seventy times as fast as nlohmann-json's parser (bench/ipc/reader_bench.cpp) and hands
// every string over in one piece.
#include "framework/json_reader.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace fw {
namespace {

namespace bj = boost::json;
using bj::error_code;
using sv = bj::string_view;

class Builder {
public:
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    Json root;

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_object_begin(error_code&) { return open(Json::object()); }
    bool on_object_end(std::size_t, error_code&) { return close(); }
    bool on_array_begin(error_code&) { return open(Json::array()); }
    bool on_array_end(std::size_t, error_code&) { return close(); }
    bool on_key_part(sv s, std::size_t, error_code&) { return key_.append(s.data(), s.size()), true; }
    bool on_key(sv s, std::size_t, error_code&) { return key_.append(s.data(), s.size()), true; }
    bool on_string_part(sv s, std::size_t, error_code&) { return text_.append(s.data(), s.size()), true; }
    bool on_string(sv s, std::size_t, error_code&) {
        text_.append(s.data(), s.size());
        place(Json(std::move(text_)));
        text_ = std::string();
        return true;
    }
    bool on_number_part(sv s, error_code&) { return number_.append(s.data(), s.size()), true; }
    // nlohmann-json keeps every integer that is not negative as unsigned.
    bool on_int64(std::int64_t v, sv, error_code&) {
        number_.clear();
        return place(v >= 0 ? Json(static_cast<std::uint64_t>(v)) : Json(v)), true;
    }
    bool on_uint64(std::uint64_t v, sv, error_code&) { return number_.clear(), place(Json(v)), true; }
    bool on_double(double approx, sv s, error_code& ec) {
        // Boost's own conversion may be one unit off in the last place; read the text
        // correctly rounded, as nlohmann-json does with strtod.
        number_.append(s.data(), s.size());
        double v = 0;
        auto [end, err] = std::from_chars(number_.data(), number_.data() + number_.size(), v);
        if (err == std::errc::result_out_of_range) {
            if (!(std::fabs(approx) < 1)) return ec = bj::error::syntax, false;  // nlohmann refuses overflow
            v = std::copysign(0.0, number_.front() == '-' ? -1.0 : 1.0);              // and reads underflow as zero
        } else if (err != std::errc() || end != number_.data() + number_.size()) {
            v = approx;
        }
        number_.clear();
        return place(Json(v)), true;
    }
    bool on_bool(bool v, error_code&) { return place(Json(v)), true; }
    bool on_null(error_code&) { return place(Json(nullptr)), true; }
    bool on_comment_part(sv, error_code& ec) { return ec = bj::error::syntax, false; }
    bool on_comment(sv, error_code& ec) { return ec = bj::error::syntax, false; }

private:
    // Open containers, outermost first. Only the last one grows, so the pointers into
    // their parents stay valid.
    std::vector<Json*> open_;
    std::string key_, text_, number_;

    Json* place(Json&& v) {
        if (open_.empty()) {
            root = std::move(v);
            return &root;
        }
        Json& top = *open_.back();
        if (top.is_array()) {
            top.push_back(std::move(v));
            return &top.back();
        }
        // A repeated key keeps its first place and takes the last value, as in nlohmann-json.
        Json& slot = top[std::move(key_)];
        key_ = std::string();
        slot = std::move(v);
        return &slot;
    }
    bool open(Json&& v) { return open_.push_back(place(std::move(v))), true; }
    bool close() { return open_.pop_back(), true; }
};

// The exact reading of nlohmann-json with the depth cut, for the rare texts the fast
// reader does not finish. Its parser keeps its own stack, so no depth can overflow ours.
JsonRead read_deep(std::string_view text, int max_depth) {
    JsonRead r;
    r.value = Json::parse(
        text,
        [&r, max_depth](int depth, Json::parse_event_t event, Json&) {
            if (depth <= max_depth ||
                (event != Json::parse_event_t::object_start && event != Json::parse_event_t::array_start))
                return true;
            r.too_deep = true;
            return false;
        },
        false);
    if (r.value.is_discarded()) return JsonRead{};
    r.outcome = JsonRead::Outcome::Ok;
    return r;
}

}  // namespace

JsonRead read_json(std::string_view text, int max_depth) {
    constexpr std::string_view BOM = "\xEF\xBB\xBF";  // nlohmann-json skips one
    if (text.substr(0, BOM.size()) == BOM) text.remove_prefix(BOM.size());
    // nlohmann-json's reading ends at the first NUL byte (a NUL inside a string is an
    // error either way), so whatever follows one never counts.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);

    bj::parse_options options;
    // Boost's parser recurses once per level: it stops one level past the limit, and
    // the slow reader takes over from there. It takes over too for an exponent beyond
    // Boost's counter, which strtod reads (as zero, or as an overflow to refuse).
    options.max_depth = static_cast<std::size_t>(max_depth) + 1;
    bj::basic_parser<Builder> parser(options);
    error_code ec;
    const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    if (ec == bj::error::too_deep || ec == bj::error::exponent_overflow) return read_deep(text, max_depth);
    if (ec || used != text.size()) return JsonRead{};
    JsonRead r;
    r.outcome = JsonRead::Outcome::Ok;
    r.value = std::move(parser.handler().root);
    return r;
}

}  // namespace fw
