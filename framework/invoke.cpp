// Resolvers, argument decoding and the messages of the invoke path.
#include "framework/invoke.hpp"

#include <algorithm>
#include <mutex>

#include "framework/detail/ipc.hpp"
#include "framework/json_reader.hpp"

namespace fw {

// Shared by all copies of one Resolver through a shared_ptr, which is what makes a single answer
// count for every copy. The mutex guards answered and sink; command is set before the state is
// shared and serves only the text for a dropped call.
struct Resolver::State {
    std::mutex mutex;
    bool answered = false;
    std::string command;
    std::function<void(bool, const Json&)> sink;

    // Take the sink under the lock so that exactly one answer leaves.
    std::function<void(bool, const Json&)> claim() {
        // The lock ends with this function, so the callers run the sink unlocked. A sink that asks
        // answered() on the same call would otherwise deadlock on this non-recursive mutex.
        std::lock_guard lock(mutex);
        // The null becomes an empty std::function, which resolve and reject test before calling.
        if (answered) return nullptr;
        answered = true;
        // A moved-from std::function has an unspecified state, so it is the flag, not the sink,
        // that tells whether the call is still open.
        return std::move(sink);
    }
    // Runs when the last copy goes away, so no other thread can hold the state and no lock is
    // taken. Destructors are noexcept by default: an exception leaving the sink here would end the
    // process.
    ~State() {
        if (!answered && sink) sink(false, Json(detail::dropped_text(command)));
    }
};

// Returns true only to the caller whose value went out. If two threads hold copies and both
// resolve, the first to enter claim gets the sink and the other gets false, its value discarded. A
// default-constructed Resolver has no state and returns false too.
bool Resolver::resolve(Json value) {
    if (!s_) return false;
    auto sink = s_->claim();
    if (!sink) return false;
    sink(true, value);
    return true;
}

bool Resolver::reject(std::string message) {
    if (!s_) return false;
    auto sink = s_->claim();
    if (!sink) return false;
    // The text travels as a JSON string, so the page's promise rejects with a plain string and not
    // an Error object.
    sink(false, Json(std::move(message)));
    return true;
}

bool Resolver::answered() const {
    // Without a state there is no call left to answer, which counts as answered.
    if (!s_) return true;
    std::lock_guard lock(s_->mutex);
    // A false result can be out of date as soon as the lock is released; to learn who answered,
    // rely on the return value of resolve or reject.
    return s_->answered;
}

namespace detail {

Resolver make_resolver(std::string command, std::function<void(bool ok, const Json& value)> sink) {
    auto state = std::make_shared<Resolver::State>();
    state->command = std::move(command);
    state->sink = std::move(sink);
    return Resolver(std::move(state));
}

std::string dropped_text(std::string_view command) {
    return "command " + std::string(command) + " was dropped without an answer";
}

}  // namespace detail

// ---- argument decoding -------------------------------------------------------------

namespace detail {

// Every text of the decoding lives here.
std::string invalid_args(const Invoke& call, std::string_view key, std::string_view reason) {
    // For key "path" of command "open" and the reason from missing_key this gives: invalid args
    // `path` for command `open`: missing required key path.
    return "invalid args `" + std::string(key) + "` for command `" + call.command + "`: " + std::string(reason);
}
std::string missing_key(const Invoke& call, std::string_view key) {
    return invalid_args(call, key, "missing required key " + std::string(key));
}
std::string bytes_payload(const Invoke& call, std::string_view key) {
    return invalid_args(call, key,
                        "expected a value for key " + std::string(key) + " but the IPC call used a bytes payload");
}
std::string describe_json(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean ") + (v.get<bool>() ? "true" : "false");
        case Json::value_t::number_integer: return "integer " + std::to_string(v.get<std::int64_t>());
        case Json::value_t::number_unsigned: return "integer " + std::to_string(v.get<std::uint64_t>());
        case Json::value_t::number_float: return "floating point " + v.dump();
        case Json::value_t::string: {
            std::string s = v.get<std::string>();
            // The limit counts bytes and keeps a long page string from being echoed whole: 70
            // bytes become the first 64 plus "...". Should the cut split a UTF-8 character,
            // answer_script's dump writes U+FFFD for the broken part.
            if (s.size() > 64) s = s.substr(0, 64) + "...";
            return "string \"" + s + "\"";
        }
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "a value";
    }
}
std::string wrong_type(const Invoke& call, std::string_view key, const Json& v, std::string_view expected) {
    return invalid_args(call, key, "invalid type: " + describe_json(v) + ", expected " + std::string(expected));
}

// Has three results that callers must keep apart: an error for a bytes body, a null pointer for a
// missing key or a body that is no object, and otherwise a pointer into call.body. An explicit
// JSON null is found, so it gives a non-null pointer to a null value.
Fallible<const Json*> arg_value(const Invoke& call, std::string_view key) {
    if (call.body.is_bytes()) return tavlo::err(bytes_payload(call, key));
    const Json* body = call.body.json();
    if (!body || !body->is_object()) return static_cast<const Json*>(nullptr);
    auto it = body->find(key);
    if (it == body->end()) return static_cast<const Json*>(nullptr);
    return &*it;
}

}  // namespace detail

namespace args {
namespace {

using detail::invalid_args;
std::string missing(std::string_view key, const Invoke& call) { return detail::missing_key(call, key); }
std::string describe(const Json& v) { return detail::describe_json(v); }
Fallible<const Json*> lookup(const Invoke& call, std::string_view key) { return detail::arg_value(call, key); }
std::string invalid(std::string_view key, const Invoke& call, std::string_view reason) {
    return invalid_args(call, key, reason);
}
std::string wrong_type(std::string_view key, const Invoke& call, const Json& v, std::string_view expected) {
    return detail::wrong_type(call, key, v, expected);
}

constexpr std::string_view A_STRING = "a string";
constexpr std::string_view A_NUMBER = "a number";
constexpr std::string_view A_U64 = "an unsigned 64-bit integer";

}  // namespace

// A key holding null is an error here, "invalid type: null, expected a string", whereas the
// optional readers treat it like a missing key.
Fallible<std::string_view> required_view(const Invoke& call, std::string_view key) {
    auto v = lookup(call, key);
    if (!v) return tavlo::err(std::move(v).error());
    if (!*v) return tavlo::err(missing(key, call));
    if (!(*v)->is_string()) return tavlo::err(wrong_type(key, call, **v, A_STRING));
    // get_ref yields the string inside the body rather than a temporary; a view of a copy would
    // dangle on return.
    return std::string_view((*v)->get_ref<const std::string&>());
}

Fallible<std::string> required_string(const Invoke& call, std::string_view key) {
    auto v = required_view(call, key);
    if (!v) return tavlo::err(std::move(v).error());
    return std::string(v.value());
}

Fallible<std::optional<std::string>> optional_string(const Invoke& call, std::string_view key) {
    auto v = lookup(call, key);
    if (!v) return tavlo::err(std::move(v).error());
    if (!*v || (*v)->is_null()) return std::optional<std::string>();
    if (!(*v)->is_string()) return tavlo::err(wrong_type(key, call, **v, A_STRING));
    return std::optional<std::string>((*v)->get<std::string>());
}

Fallible<std::optional<double>> optional_f64(const Invoke& call, std::string_view key) {
    auto v = lookup(call, key);
    if (!v) return tavlo::err(std::move(v).error());
    if (!*v || (*v)->is_null()) return std::optional<double>();
    // Integers pass as well and are converted, so whole numbers beyond 2^53 may be rounded.
    if (!(*v)->is_number()) return tavlo::err(wrong_type(key, call, **v, A_NUMBER));
    return std::optional<double>((*v)->get<double>());
}

Fallible<std::optional<float>> optional_f32(const Invoke& call, std::string_view key) {
    auto v = optional_f64(call, key);
    if (!v) return tavlo::err(std::move(v).error());
    if (!v.value()) return std::optional<float>();
    return std::optional<float>(static_cast<float>(*v.value()));
}

Fallible<std::optional<std::uint64_t>> optional_u64(const Invoke& call, std::string_view key) {
    auto v = lookup(call, key);
    if (!v) return tavlo::err(std::move(v).error());
    if (!*v || (*v)->is_null()) return std::optional<std::uint64_t>();
    const Json& j = **v;
    // Must come before the next test, because is_number_integer() is true for unsigned values too.
    // Read as int64, 2^63 would turn negative and be refused although it fits.
    if (j.is_number_unsigned()) return std::optional<std::uint64_t>(j.get<std::uint64_t>());
    if (j.is_number_integer()) {
        // Parsed text keeps non-negative integers as unsigned; values built in code may not.
        if (j.get<std::int64_t>() >= 0) return std::optional<std::uint64_t>(std::uint64_t(j.get<std::int64_t>()));
        // A negative integer has the right type but a wrong value: -1 gives "invalid value:
        // integer -1, expected an unsigned 64-bit integer". A float such as 1.5 falls through to
        // the wrong-type text instead.
        return tavlo::err(invalid(key, call, "invalid value: " + describe(j) + ", expected " + std::string(A_U64)));
    }
    return tavlo::err(wrong_type(key, call, j, A_U64));
}

}  // namespace args

// ---- messages ----------------------------------------------------------------------

namespace detail {
namespace {

// Handles are put into script text between quotes without escaping, so this character set is what
// keeps them from ending the literal. An underscore passes although the page script's own ids do
// not use it.
bool is_handle(std::string_view s) {
    if (s.empty() || s.size() > 64) return false;
    for (char c : s) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

constexpr std::size_t MAX_COMMAND_NAME = 256;

// Compact output with non-ASCII text left as UTF-8. The replace handler matters because the
// default one throws on invalid UTF-8.
std::string dump(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Collects the differences of all bytes instead of stopping at the first, so the time taken
    // does not tell how many leading bytes match. Only a different length returns early.
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

namespace {

// A message whose arguments do not parse (a lone surrogate in a page string, say) still
// begins with the envelope the page script writes; read that much so the call can be
// refused instead of left hanging.
std::optional<PageCall> salvage_call(std::string_view message, std::string_view secret) {
    constexpr std::string_view HEAD = R"({"type":"invoke","secret":")";
    constexpr std::string_view ID = R"(","id":")";
    // The size test comes first because substr throws when its start lies past the end. The secret
    // is checked here as strictly as in parse_page_call, so an unparsable message gains no answer
    // without it.
    if (secret.empty() || message.size() < HEAD.size() + secret.size() + ID.size() ||
        message.substr(0, HEAD.size()) != HEAD || !same_secret(message.substr(HEAD.size(), secret.size()), secret) ||
        message.substr(HEAD.size() + secret.size(), ID.size()) != ID)
        return std::nullopt;
    std::string_view rest = message.substr(HEAD.size() + secret.size() + ID.size());
    const auto id_end = rest.find('"');
    if (id_end == std::string_view::npos || !is_handle(rest.substr(0, id_end))) return std::nullopt;
    PageCall call;
    call.id = std::string(rest.substr(0, id_end));
    // What remains starts at the quote that closes the id, which is why CMD begins with one.
    rest.remove_prefix(id_end);
    constexpr std::string_view CMD = R"(","cmd":)";
    if (rest.substr(0, CMD.size()) != CMD) return std::nullopt;
    rest.remove_prefix(CMD.size());
    // The name is a JSON string: it ends at the first quote that no backslash escapes.
    std::size_t end = 1;
    while (end < rest.size() && rest[end] != '"') end += rest[end] == '\\' ? 2 : 1;
    // In the text "a\"b" the scan goes from 1 to 2, jumps over the escaped quote to 4 and ends at
    // 5. A backslash as the last byte can carry end past the size, hence >= and not ==.
    if (rest.empty() || rest[0] != '"' || end >= rest.size()) return std::nullopt;
    Json name = Json::parse(rest.substr(0, end + 1), nullptr, false);
    // A name that is not valid text itself (a lone surrogate) keeps its escaped form: no
    // command bears such a name, so the check refuses it with an answer.
    call.command = name.is_string() ? name.get<std::string>() : std::string(rest.substr(1, end - 1));
    // The min keeps resize from padding a shorter name with NUL bytes.
    call.command.resize(std::min(call.command.size(), MAX_COMMAND_NAME + 1));
    call.body_error = "invalid args for command `" + call.command + "`: the arguments are not valid JSON text";
    return call;
}

}  // namespace

std::optional<PageCall> parse_page_call(std::string_view message, std::string_view secret) {
    // The message object is level 0 and its arguments level 1.
    JsonRead read = read_json(message, MAX_ARGS_DEPTH);
    // This covers every failed reading, whether a syntax error or text left over after the value.
    // Nesting that is too deep is no failure: it comes back ok with too_deep set and the deeper
    // containers cut out.
    if (!read.ok()) return salvage_call(message, secret);
    const bool too_deep = read.too_deep;
    Json& m = read.value;
    if (!m.is_object()) return std::nullopt;
    auto field = [&](const char* name) -> Json* {
        auto it = m.find(name);
        return it == m.end() ? nullptr : &*it;
    };
    const Json* type = field("type");
    const Json* sec = field("secret");
    const Json* id = field("id");
    const Json* cmd = field("cmd");
    if (!type || !type->is_string() || type->get_ref<const std::string&>() != "invoke") return std::nullopt;
    // An empty process secret is refused outright, since same_secret would find it equal to an
    // empty one in the message.
    if (!sec || !sec->is_string() || secret.empty() || !same_secret(sec->get_ref<const std::string&>(), secret))
        return std::nullopt;
    if (!id || !id->is_string() || !is_handle(id->get_ref<const std::string&>())) return std::nullopt;
    if (!cmd || !cmd->is_string()) return std::nullopt;

    PageCall call;
    call.id = id->get<std::string>();
    // No command bears an empty or overlong name: such a call is answered by the check's
    // refusal (naming at most MAX_COMMAND_NAME bytes of it) rather than left unsettled.
    call.command = cmd->get_ref<const std::string&>().substr(0, MAX_COMMAND_NAME + 1);
    // Has to be settled before the arguments are taken, since those have already lost their
    // deepest parts and a command would work on incomplete data.
    if (too_deep) {
        call.body_error = "invalid args for command `" + call.command + "`: the arguments are nested more than " +
                          std::to_string(MAX_ARGS_DEPTH) + " levels deep";
        return call;
    }
    Json* args = field("args");
    const Json* bytes = field("bytes");
    // Only a literal true selects the bytes form; any other value of the field is ignored and the
    // arguments stay JSON.
    if (bytes && bytes->is_boolean() && bytes->get<bool>()) {
        if (!args || !args->is_string()) return std::nullopt;
        auto raw = base64_decode(args->get_ref<const std::string&>());
        if (!raw) return std::nullopt;
        call.body.value = std::move(*raw);
    } else {
        // Absent arguments become an empty object, so a later lookup reports a missing key. The
        // move empties the member inside m, which is fine as id and command are copied by now.
        call.body.value = args ? std::move(*args) : Json::object();
    }
    return call;
}

// With id "ab-1", ok true and value 5 the script ends in ("ab-1",true,5). The && makes it do
// nothing in a document where the page script has not defined the function.
std::string answer_script(std::string_view id, bool ok, const Json& value) {
    std::string s = "window.__TAVLO_FW_ANSWER__&&window.__TAVLO_FW_ANSWER__(\"";
    s += id;  // a handle: letters, digits, '-' and '_' only
    s += ok ? "\",true," : "\",false,";
    s += dump(value);
    s += ")";
    return s;
}

std::string event_script(std::string_view callback, const std::string& event, std::uint64_t listener_id,
                         const Json& payload) {
    std::string s = "window.__TAVLO_FW_EVENT__&&window.__TAVLO_FW_EVENT__(\"";
    // Inserted unescaped, so callers must pass only a callback that is_page_handle accepts.
    s += callback;
    s += "\",";
    s += dump(Json{{"event", event}, {"id", listener_id}, {"payload", payload}});
    s += ")";
    return s;
}

bool is_page_handle(std::string_view s) { return is_handle(s); }

// ---- base64 ------------------------------------------------------------------------

namespace {
constexpr char B64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
int b64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    // Unpadded text is refused, while empty text passes and decodes to no bytes.
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            if (c == '=') {
                // Padding only at the very end, in the last one or two places.
                if (i + 4 != text.size() || k < 2) return std::nullopt;
                v[k] = 0;
                ++pad;
            } else {
                // Once padding has begun nothing but padding may follow: "TW=E" stops here.
                if (pad) return std::nullopt;
                v[k] = b64_value(c);
                if (v[k] < 0) return std::nullopt;
            }
        }
        // "TWE=" gives 19, 22, 4 and 0, packed to 0x4D6100. One pad means two bytes go out, 0x4D
        // and 0x61.
        std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

std::string base64_encode(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    // Rounds up to whole groups of three: 4 bytes reserve 6 / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Missing bytes of the last group count as zero bits. The single byte 0x4D gives 0x4D0000,
        // so indices 19 and 16, then two pads: "TQ==".
        std::uint32_t n = bytes[i] << 16;
        if (i + 1 < bytes.size()) n |= bytes[i + 1] << 8;
        if (i + 2 < bytes.size()) n |= bytes[i + 2];
        out += B64[(n >> 18) & 63];
        out += B64[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? B64[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? B64[n & 63] : '=';
    }
    return out;
}

}  // namespace detail
}  // namespace fw
