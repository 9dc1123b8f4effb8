#pragma once
// The exact layout of the program's own files: two-space indent, keys in insertion order,
// UTF-8 unescaped, control characters as \b \t \n \f \r or \u00xx, no trailing newline.
#include <nlohmann/json.hpp>
#include <string>

namespace norvane::json {

using Ordered = nlohmann::ordered_json;

std::string write_pretty(const Ordered& value);

}  // namespace norvane::json
