// A page's posted message: the fast reader takes exactly what nlohmann-json's parser
// takes (with the same depth cut) and builds the same value; the call reader never
// fails on any text, and every message that carries the secret and a sound envelope is
// read as a call, so that it gets its answer.
#include <nlohmann/json.hpp>

#include "framework/detail/ipc.hpp"
#include "framework/json_reader.hpp"
#include "fuzz/fuzz_util.hpp"

namespace {

constexpr const char* SECRET = "00112233445566778899aabbccddeeff";
constexpr int LIMIT = fw::detail::MAX_ARGS_DEPTH;

struct Reference {
    fw::Json value;
    bool too_deep = false;
};

// The reading of nlohmann-json's parser with the depth cut, built apart from the reader.
Reference reference(std::string_view text) {
    Reference r;
    r.value = fw::Json::parse(
        text,
        [&r](int depth, fw::Json::parse_event_t event, fw::Json&) {
            const bool opens = event == fw::Json::parse_event_t::object_start ||
                               event == fw::Json::parse_event_t::array_start;
            if (depth <= LIMIT || !opens) return true;
            r.too_deep = true;
            return false;
        },
        false);
    return r;
}

bool is_handle(const fw::Json& v) {
    if (!v.is_string()) return false;
    const auto& s = v.get_ref<const std::string&>();
    if (s.empty() || s.size() > 64) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    fuzz::note(text);
    const Reference want = reference(text);
    const fw::JsonRead got = fw::read_json(text, LIMIT);
    FUZZ_CHECK(got.ok() == !want.value.is_discarded());
    if (got.ok()) {
        FUZZ_CHECK(got.too_deep == want.too_deep);
        if (!got.too_deep) FUZZ_CHECK(got.value.dump() == want.value.dump());
    }

    const auto call = fw::detail::parse_page_call(text, SECRET);
    const fw::Json& m = want.value;
    const bool sound = !m.is_discarded() && m.is_object() && m.value("type", fw::Json()) == "invoke" &&
                       m.value("secret", fw::Json()) == SECRET && m.contains("id") && is_handle(m["id"]) &&
                       m.contains("cmd") && m["cmd"].is_string();
    const bool bytes = sound && m.value("bytes", fw::Json()) == true;
    if (sound && !bytes) {
        FUZZ_CHECK(call);
        FUZZ_CHECK(call->id == m["id"].get<std::string>());
        FUZZ_CHECK(call->body_error.has_value() == want.too_deep);
        if (!want.too_deep) FUZZ_CHECK(call->body.json() && *call->body.json() == m.value("args", fw::Json::object()));
    }
    if (call && !call->body_error && !call->body.is_bytes()) FUZZ_CHECK(!m.is_discarded());
    return 0;
}
