// read_json_reply on a complete 200 body: accepted exactly when a second reader finds
// the body one JSON value nested at most 128 deep, and then it is that value.
#include <nlohmann/json.hpp>

#include "fuzz/fuzz_util.hpp"
#include "fuzz/json_oracle.hpp"
#include "orvik/src/net/http.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvik::net;
    const std::string body(reinterpret_cast<const char*>(data), size);
    const auto got = read_json_reply(HttpReply{200, BodyState::Complete, body});
    if (const auto want = fuzz_oracle::is_json(body, MAX_JSON_DEPTH)) FUZZ_CHECK(got.ok() == *want);
    // Where the library reads the body unaided (no number beyond a double), the value is its.
    if (got.ok() && nlohmann::json::accept(body)) {
        FUZZ_CHECK(got.value() == nlohmann::json::parse(body));
    }
    if (!got.ok()) FUZZ_CHECK(got.error() == NetError::BadReply);
    // The status decides before the body is looked at.
    for (long status : {401L, 403L, 404L, 500L, 199L}) {
        const auto r = read_json_reply(HttpReply{status, BodyState::Complete, body});
        FUZZ_CHECK(!r.ok() && r.error() == (status == 401 || status == 403 ? NetError::Refused : NetError::Unavailable));
    }
    return 0;
}
