#pragma once
// A page's call of a native command, as the command handler receives it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "framework/acl.hpp"
#include "framework/json.hpp"
#include "framework/window.hpp"

namespace fw {

class App;

// Answers one call exactly once; copies share the answer. Thread-safe. A call whose
// last resolver goes away unanswered is rejected by the framework.
class Resolver {
public:
    struct State;
    Resolver() = default;
    explicit Resolver(std::shared_ptr<State> s) : s_(std::move(s)) {}
    bool resolve(Json value);          // false when already answered
    bool reject(std::string message);  // the page's promise rejects with this text
    bool answered() const;

private:
    std::shared_ptr<State> s_;
};

struct InvokeBody {
    std::variant<Json, std::vector<std::uint8_t>> value;
    bool is_bytes() const { return value.index() == 1; }
    const Json* json() const { return std::get_if<0>(&value); }
};

struct Invoke {
    std::string command;
    InvokeBody body;
    Window window;
    std::string webview_label;
    App* app = nullptr;  // lives as long as the process
    Resolver resolver;
    std::vector<const acl::Entry*> acl;
};

// Argument decoding with the framework's texts. Keyed arguments come from the body's
// JSON object; a body that is not an object has no keys; a raw-byte body is refused.
namespace args {
Fallible<std::string> required_string(const Invoke& call, std::string_view key);
// The same string without a copy: a view into the call's arguments, valid while the
// call lives and its body is left alone. For long arguments (an update chunk).
Fallible<std::string_view> required_view(const Invoke& call, std::string_view key);
Fallible<std::optional<std::string>> optional_string(const Invoke& call, std::string_view key);
Fallible<std::optional<double>> optional_f64(const Invoke& call, std::string_view key);
Fallible<std::optional<float>> optional_f32(const Invoke& call, std::string_view key);
Fallible<std::optional<std::uint64_t>> optional_u64(const Invoke& call, std::string_view key);
}  // namespace args

}  // namespace fw
