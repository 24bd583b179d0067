// The JSON readers on hand, on invoke messages as the page script writes them (one
// string argument of 0 B to 1 MiB), each building the framework's Json: nlohmann-json's
// parser (the former reader), simdjson's DOM parser converted, RapidJSON's SAX reader and
// Boost.JSON's push parser driving a builder, and the framework's read_json (the
// latter, with nlohmann-json's exact rules). Then how each treats the texts where the
// readers' rules differ. No display needed:  <build>/bench/ipc/reader_bench
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <simdjson.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/common/stats.hpp"
#include "framework/json_reader.hpp"

namespace {

using fw::Json;
using tavlo::bench::best_of;

Json from_simdjson(simdjson::dom::element e) {
    using T = simdjson::dom::element_type;
    switch (e.type()) {
        case T::ARRAY: {
            Json a = Json::array();
            simdjson::dom::array items = e.get_array().value_unsafe();
            for (auto v : items) a.push_back(from_simdjson(v));
            return a;
        }
        case T::OBJECT: {
            Json o = Json::object();
            simdjson::dom::object fields = e.get_object().value_unsafe();
            for (auto f : fields) o[std::string(f.key)] = from_simdjson(f.value);
            return o;
        }
        case T::INT64: {
            const std::int64_t v = e.get_int64().value_unsafe();
            return v >= 0 ? Json(static_cast<std::uint64_t>(v)) : Json(v);
        }
        case T::UINT64: return Json(e.get_uint64().value_unsafe());
        case T::DOUBLE: return Json(e.get_double().value_unsafe());
        case T::STRING: return Json(std::string(e.get_string().value_unsafe()));
        case T::BOOL: return Json(e.get_bool().value_unsafe());
        default: return Json(nullptr);
    }
}

struct RapidBuilder : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, RapidBuilder> {
    Json root;
    std::vector<Json*> open;
    std::string key;
    Json* place(Json&& v) {
        if (open.empty()) return &(root = std::move(v));
        Json& top = *open.back();
        if (top.is_array()) return top.push_back(std::move(v)), &top.back();
        return &(top[key] = std::move(v));
    }
    bool Null() { return place(Json(nullptr)), true; }
    bool Bool(bool v) { return place(Json(v)), true; }
    bool Int(int v) { return place(v >= 0 ? Json(std::uint64_t(v)) : Json(std::int64_t(v))), true; }
    bool Uint(unsigned v) { return place(Json(std::uint64_t(v))), true; }
    bool Int64(std::int64_t v) { return place(v >= 0 ? Json(std::uint64_t(v)) : Json(v)), true; }
    bool Uint64(std::uint64_t v) { return place(Json(v)), true; }
    bool Double(double v) { return place(Json(v)), true; }
    bool String(const char* s, rapidjson::SizeType n, bool) { return place(Json(std::string(s, n))), true; }
    bool Key(const char* s, rapidjson::SizeType n, bool) { return key.assign(s, n), true; }
    bool StartObject() { return open.push_back(place(Json::object())), true; }
    bool EndObject(rapidjson::SizeType) { return open.pop_back(), true; }
    bool StartArray() { return open.push_back(place(Json::array())), true; }
    bool EndArray(rapidjson::SizeType) { return open.pop_back(), true; }
};
constexpr unsigned RAPID_FLAGS = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag;

// Each reader's verdict on a text: the value it built, or "refused".
std::string by_nlohmann(const std::string& t) {
    Json j = Json::parse(t, nullptr, false);
    return j.is_discarded() ? "refused" : j.dump(-1, ' ', true, Json::error_handler_t::replace);
}
std::string by_simdjson(simdjson::dom::parser& p, const std::string& t) {
    auto r = p.parse(t.data(), t.size(), true);
    return r.error() ? "refused" : from_simdjson(r.value_unsafe()).dump(-1, ' ', true, Json::error_handler_t::replace);
}
std::string by_rapidjson(const std::string& t) {
    rapidjson::Reader reader;
    RapidBuilder b;
    rapidjson::StringStream in(t.c_str());
    return reader.Parse<RAPID_FLAGS>(in, b).IsError() ? "refused"
                                                       : b.root.dump(-1, ' ', true, Json::error_handler_t::replace);
}
std::string by_framework(const std::string& t) {
    auto r = fw::read_json(t, 512);
    return r.ok() ? r.value.dump(-1, ' ', true, Json::error_handler_t::replace) : "refused";
}

std::string message(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(i * 7919) % 64];
    return R"({"type":"invoke","secret":"00112233445566778899aabbccddeeff","id":"0123456789abcdef-42","cmd":"tavlo_update_chunk","args":{"data":")" +
           s + "\"}}";
}

}  // namespace

int main() {
    simdjson::dom::parser simd;
    std::printf("reading one invoke message into Json, best of 30, microseconds (MB/s)\n");
    std::printf("  argument    nlohmann-json      simdjson DOM       RapidJSON SAX      Boost.JSON push = read_json\n");
    for (std::size_t n : {std::size_t(0), std::size_t(1) << 10, std::size_t(16) << 10, std::size_t(128) << 10,
                          std::size_t(1) << 20}) {
        const std::string m = message(n);
        volatile std::size_t sink = 0;
        const double t_n = best_of(30, [&] { sink = Json::parse(m).size(); });
        const double t_s = best_of(30, [&] { sink = from_simdjson(simd.parse(m.data(), m.size(), true).value()).size(); });
        const double t_r = best_of(30, [&] {
            rapidjson::Reader reader;
            RapidBuilder b;
            rapidjson::StringStream in(m.c_str());
            reader.Parse<RAPID_FLAGS>(in, b);
            sink = b.root.size();
        });
        const double t_f = best_of(30, [&] { sink = fw::read_json(m, 512).value.size(); });
        auto cell = [&](double s) {
            static char buf[64];
            std::snprintf(buf, sizeof buf, "%8.1f (%6.0f)", s * 1e6, m.size() / s / 1e6);
            return std::string(buf);
        };
        // Boost.JSON is measured through read_json itself: the builder is the framework's.
        std::printf("  %7zu B   %s  %s  %s  %s\n", n, cell(t_n).c_str(), cell(t_s).c_str(), cell(t_r).c_str(),
                    cell(t_f).c_str());
    }
    std::printf("\nwhere the rules differ (nlohmann-json's are the shell's):\n");
    const std::string cases[] = {R"(["\ud83d"])",  R"(["\udc00"])",  "[18446744073709551616]", "[1e400]",
                                 "[1e-400]",        "[2.2250738585072011e-308]", "\xEF\xBB\xBF[1]",
                                 std::string("[1]\0x", 5)};
    for (const auto& c : cases) {
        std::string shown;
        for (unsigned char ch : c) shown += ch >= 0x20 && ch < 0x7F ? std::string(1, ch) : "\\x" + std::to_string(ch);
        std::printf("  %-28s nlohmann %-24s simdjson %-24s RapidJSON %-24s read_json %s\n", shown.c_str(),
                    by_nlohmann(c).c_str(), by_simdjson(simd, c).c_str(), by_rapidjson(c).c_str(), by_framework(c).c_str());
    }
    return 0;
}
