#pragma once
// The page <-> native messages of the invoke path, as plain functions.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/invoke.hpp"

namespace fw::detail {

// One call as the page posts it: {"type":"invoke","secret","id","cmd","args"[,"bytes":true]}.
struct PageCall {
    std::string id;  // the page's handle for its promise
    std::string command;
    InvokeBody body;
    // Set when the call itself is sound (secret, id, name) but its arguments cannot be
    // read: the call is answered with this text and runs nothing.
    std::optional<std::string> body_error;
};

// Arguments nested deeper than this are refused. Reading is iterative, but copying,
// comparing and writing a value recurse, and a deep enough value overflows the stack.
inline constexpr int MAX_ARGS_DEPTH = 512;

// Reads a posted message; nothing for anything that is not a well-formed call that
// carries the secret (such messages are dropped without an answer). A call whose
// arguments are not valid JSON text or are nested too deeply carries a body_error.
std::optional<PageCall> parse_page_call(std::string_view message, std::string_view secret);

// The scripts that settle a page's promise and hand an event to a page listener.
std::string answer_script(std::string_view id, bool ok, const Json& value);
std::string event_script(std::string_view callback, const std::string& event, std::uint64_t listener_id,
                         const Json& payload);

// A resolver whose answer (ok, the value as JSON text) goes to sink, exactly once;
// dropping the last copy unanswered rejects with the dropped-call text.
Resolver make_resolver(std::string command, std::function<void(bool ok, const Json& value)> sink);
std::string dropped_text(std::string_view command);

// The argument-decoding texts, for the framework's own commands too.
std::string invalid_args(const Invoke& call, std::string_view key, std::string_view reason);
std::string missing_key(const Invoke& call, std::string_view key);
std::string wrong_type(const Invoke& call, std::string_view key, const Json& v, std::string_view expected);
std::string describe_json(const Json& v);
// The value under key: an error for a byte body, null for an absent key.
Fallible<const Json*> arg_value(const Invoke& call, std::string_view key);

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);
std::string base64_encode(const std::vector<std::uint8_t>& bytes);

// A page's handle for a promise or a listener: 1 to 64 of [A-Za-z0-9_-].
bool is_page_handle(std::string_view s);

// Constant-time comparison, for the secret.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace fw::detail
