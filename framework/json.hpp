#pragma once
#include <nlohmann/json.hpp>

namespace fw {
// Objects keep their members in the order they were written: page-facing payloads have
// a fixed member order (the update progress event, for one).
using Json = nlohmann::ordered_json;
}
