#pragma once
// Strict JSON reading: exactly one value with only white space around it, no duplicate keys,
// integers kept apart from fractions and exponents, and every error naming its line and column.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace norvane::json {

struct Position {
    std::size_t line = 1;
    std::size_t column = 1;
};

std::string describe(Position p);  // "line 3 column 14"

struct Value {
    enum class Kind { null, boolean, integer, unsigned_integer, floating, string, array, object };
    Kind kind = Kind::null;
    bool boolean = false;
    std::int64_t integer = 0;        // Kind::integer (negative or fits int64)
    std::uint64_t unsigned_integer = 0;  // Kind::unsigned_integer (above INT64_MAX only)
    double floating = 0;
    std::string text;                // Kind::string; for numbers, the number as written
    std::vector<Value> items;        // Kind::array
    std::vector<std::pair<std::string, Value>> members;  // Kind::object, in file order
    Position pos;                    // where the value ends being read

    bool is_object() const { return kind == Kind::object; }
    bool is_array() const { return kind == Kind::array; }
    const Value* find(std::string_view key) const;
};

std::string kind_name(const Value& v);  // "string", "integer 5", "floating point 5.0", ...

Result<Value> parse(std::string_view text);

// Typed field access for records. Each getter returns false and sets `error` when the field
// is invalid; an absent optional field leaves `out` untouched.
class Fields {
public:
    explicit Fields(const Value& object) : obj_(object) {}

    enum Need { required, optional };

    bool text(std::string_view key, std::string& out, Need need);
    bool text_or_null(std::string_view key, std::optional<std::string>& out, Need need);
    bool boolean(std::string_view key, bool& out, Need need);
    bool i64(std::string_view key, std::int64_t& out, Need need);
    bool i32(std::string_view key, std::int32_t& out, Need need);
    bool u32(std::string_view key, std::uint32_t& out, Need need);
    // The raw value, whatever it is (for nested records and free-form objects).
    const Value* value(std::string_view key, Need need);

    const std::string& error() const { return error_; }

private:
    bool fail(std::string text, Position at);
    bool integer_in(std::string_view key, const Value* v, std::int64_t lo, std::int64_t hi,
                    std::string_view type, std::int64_t& out);
    const Value& obj_;
    std::string error_;
};

// Error text for a top-level value of the wrong kind: "invalid type: string, expected an object at line 1 column 7".
std::string expected_error(const Value& v, std::string_view expected);

}  // namespace norvane::json
