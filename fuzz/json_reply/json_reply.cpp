// read_json_reply on a complete 200 body: accepted exactly when the body is one JSON
// value nested at most 128 deep, and then it is that value.
#include <nlohmann/json.hpp>

#include "fuzz/fuzz_util.hpp"
#include "orvik/src/net/http.hpp"

namespace {

// Counts the deepest nesting without building anything.
struct DepthSax {
    int depth = 0, deepest = 0;
    using json = nlohmann::json;
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(json::number_integer_t) { return true; }
    bool number_unsigned(json::number_unsigned_t) { return true; }
    bool number_float(json::number_float_t, const json::string_t&) { return true; }
    bool string(json::string_t&) { return true; }
    bool binary(json::binary_t&) { return true; }
    bool start_object(std::size_t) { return open(); }
    bool key(json::string_t&) { return true; }
    bool end_object() { return --depth, true; }
    bool start_array(std::size_t) { return open(); }
    bool end_array() { return --depth, true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
    bool open() {
        deepest = std::max(deepest, ++depth);
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvik::net;
    const std::string body(reinterpret_cast<const char*>(data), size);
    const auto got = read_json_reply(HttpReply{200, BodyState::Complete, body});
    DepthSax sax;
    const bool is_json = nlohmann::json::sax_parse(body, &sax, nlohmann::json::input_format_t::json, true);
    const bool want = is_json && sax.deepest <= MAX_JSON_DEPTH;
    FUZZ_CHECK(got.ok() == want);
    if (got.ok()) FUZZ_CHECK(got.value() == nlohmann::json::parse(body));
    else FUZZ_CHECK(got.error() == NetError::BadReply);
    // The status decides before the body is looked at.
    for (long status : {401L, 403L, 404L, 500L, 199L}) {
        const auto r = read_json_reply(HttpReply{status, BodyState::Complete, body});
        FUZZ_CHECK(!r.ok() && r.error() == (status == 401 || status == 403 ? NetError::Refused : NetError::Unavailable));
    }
    return 0;
}
