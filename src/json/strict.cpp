#include "json/strict.hpp"

#include <nlohmann/json.hpp>

#include <iterator>
#include <limits>
#include <memory>

namespace norvane::json {
namespace {

// Input iterator over the text that tells the reader how far the lexer has read, so that
// events and errors can be given a line and column.
struct CountingIter {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* p = nullptr;
    std::size_t* consumed = nullptr;

    reference operator*() const { return *p; }
    CountingIter& operator++() {
        ++p;
        ++*consumed;
        return *this;
    }
    CountingIter operator++(int) {
        auto copy = *this;
        ++*this;
        return copy;
    }
    bool operator==(const CountingIter& o) const { return p == o.p; }
    bool operator!=(const CountingIter& o) const { return p != o.p; }
};

// Line and column of a byte offset, counting on from an earlier answer: the reader only moves
// forward, so the whole text is walked once however many values it holds.
class Locator {
public:
    explicit Locator(std::string_view text) : text_(text) {}

    Position at(std::size_t offset) {
        if (offset > text_.size()) offset = text_.size();
        if (offset < offset_) {
            offset_ = 0;
            pos_ = Position{};
        }
        for (; offset_ < offset; ++offset_) {
            const char c = text_[offset_];
            if (c == '\n') {
                ++pos_.line;
                pos_.column = 1;
            } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
                ++pos_.column;
            }
        }
        return pos_;
    }

private:
    std::string_view text_;
    std::size_t offset_ = 0;
    Position pos_;
};

// The reader quotes the text it was reading ("; last read: '...'"). That text may be a client
// token in a half-edited config.json, and error texts end up in log lines: leave it out.
std::string without_quoted_input(std::string reason) {
    const std::string marker = "; last read: '";
    auto start = reason.find(marker);
    if (start == std::string::npos) return reason;
    auto end = reason.find("'; expected ", start + marker.size());
    if (end == std::string::npos) return reason.substr(0, start);
    return reason.substr(0, start) + reason.substr(end + 1);
}

class Builder {
public:
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = std::string;
    using binary_t = nlohmann::json::binary_t;

    Builder(std::string_view text, const std::size_t* consumed) : locator_(text), consumed_(consumed) {}

    bool null() { return put(Value{}); }
    bool boolean(bool b) {
        Value v;
        v.kind = Value::Kind::boolean;
        v.boolean = b;
        return put(std::move(v));
    }
    bool number_integer(number_integer_t i) {
        Value v;
        v.kind = Value::Kind::integer;
        v.integer = i;
        v.text = std::to_string(i);
        return put(std::move(v));
    }
    bool number_unsigned(number_unsigned_t u) {
        Value v;
        if (u <= static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
            v.kind = Value::Kind::integer;
            v.integer = static_cast<std::int64_t>(u);
        } else {
            v.kind = Value::Kind::unsigned_integer;
            v.unsigned_integer = u;
        }
        v.text = std::to_string(u);
        return put(std::move(v));
    }
    bool number_float(number_float_t f, const string_t& raw) {
        Value v;
        v.kind = Value::Kind::floating;
        v.floating = f;
        v.text = raw;
        return put(std::move(v));
    }
    bool string(string_t& s) {
        Value v;
        v.kind = Value::Kind::string;
        v.text = std::move(s);
        return put(std::move(v));
    }
    bool binary(binary_t&) { return false; }
    bool start_object(std::size_t) {
        Value v;
        v.kind = Value::Kind::object;
        v.pos = here();
        stack_.push_back(std::move(v));
        return true;
    }
    bool key(string_t& k) {
        auto& obj = stack_.back();
        for (const auto& m : obj.members) {
            if (m.first == k) {
                error_ = "duplicate field `" + k + "` at " + describe(here());
                return false;
            }
        }
        pending_keys_.push_back(std::move(k));
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) {
        Value v;
        v.kind = Value::Kind::array;
        v.pos = here();
        stack_.push_back(std::move(v));
        return true;
    }
    bool end_array() { return close(); }
    bool parse_error(std::size_t offset, const std::string&, const nlohmann::detail::exception& ex) {
        std::string what = ex.what();
        // nlohmann's text reads "[json.exception.parse_error.101] parse error at line 1, column 2: reason".
        auto colon = what.find(": ", what.find("parse error"));
        std::string reason = colon == std::string::npos ? what : what.substr(colon + 2);
        error_ = without_quoted_input(reason) + " at " + describe(locator_.at(offset > 0 ? offset - 1 : 0));
        return false;
    }

    Result<Value> finish(bool ok) {
        if (!ok || !root_) return Err(error_.empty() ? "invalid JSON" : error_);
        return std::move(*root_);
    }

private:
    Position here() { return locator_.at(*consumed_); }

    bool put(Value v) {
        if (v.pos.line == 1 && v.pos.column == 1) v.pos = here();
        if (stack_.empty()) {
            root_ = std::make_unique<Value>(std::move(v));
            return true;
        }
        auto& top = stack_.back();
        if (top.kind == Value::Kind::array) {
            top.items.push_back(std::move(v));
        } else {
            top.members.emplace_back(std::move(pending_keys_.back()), std::move(v));
            pending_keys_.pop_back();
        }
        return true;
    }
    bool close() {
        Value v = std::move(stack_.back());
        stack_.pop_back();
        return put(std::move(v));
    }

    Locator locator_;
    const std::size_t* consumed_;
    std::vector<Value> stack_;
    std::vector<std::string> pending_keys_;
    std::unique_ptr<Value> root_;
    std::string error_;
};

std::string quoted_key(std::string_view key) {
    return "`" + std::string(key) + "`";
}

}  // namespace

std::string describe(Position p) {
    return "line " + std::to_string(p.line) + " column " + std::to_string(p.column);
}

const Value* Value::find(std::string_view key) const {
    for (const auto& m : members)
        if (m.first == key) return &m.second;
    return nullptr;
}

std::string kind_name(const Value& v) {
    switch (v.kind) {
        case Value::Kind::null: return "null";
        case Value::Kind::boolean: return v.boolean ? "boolean `true`" : "boolean `false`";
        case Value::Kind::integer:
        case Value::Kind::unsigned_integer: return "integer `" + v.text + "`";
        case Value::Kind::floating: return "floating point `" + v.text + "`";
        case Value::Kind::string: return "string";
        case Value::Kind::array: return "array";
        case Value::Kind::object: return "object";
    }
    return "value";
}

std::string expected_error(const Value& v, std::string_view expected) {
    return "invalid type: " + kind_name(v) + ", expected " + std::string(expected) + " at " + describe(v.pos);
}

Result<Value> parse(std::string_view text) {
    std::size_t consumed = 0;
    CountingIter first{text.data(), &consumed};
    CountingIter last{text.data() + text.size(), &consumed};
    Builder builder(text, &consumed);
    // strict = true: anything but white space after the value is an error.
    bool ok = nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, true, false);
    return builder.finish(ok);
}

bool Fields::fail(std::string text, Position at) {
    error_ = std::move(text) + " at " + describe(at);
    return false;
}

const Value* Fields::value(std::string_view key, Need need) {
    const Value* v = obj_.find(key);
    if (!v && need == required) {
        fail("missing field " + quoted_key(key), obj_.pos);
        return nullptr;
    }
    return v;
}

bool Fields::text(std::string_view key, std::string& out, Need need) {
    const Value* v = obj_.find(key);
    if (!v) return need == optional ? true : fail("missing field " + quoted_key(key), obj_.pos);
    if (v->kind != Value::Kind::string) return fail("invalid type: " + kind_name(*v) + ", expected a string", v->pos);
    out = v->text;
    return true;
}

bool Fields::text_or_null(std::string_view key, std::optional<std::string>& out, Need need) {
    const Value* v = obj_.find(key);
    if (!v) return need == optional ? true : fail("missing field " + quoted_key(key), obj_.pos);
    if (v->kind == Value::Kind::null) {
        out.reset();
        return true;
    }
    if (v->kind != Value::Kind::string)
        return fail("invalid type: " + kind_name(*v) + ", expected a string or null", v->pos);
    out = v->text;
    return true;
}

bool Fields::boolean(std::string_view key, bool& out, Need need) {
    const Value* v = obj_.find(key);
    if (!v) return need == optional ? true : fail("missing field " + quoted_key(key), obj_.pos);
    if (v->kind != Value::Kind::boolean) return fail("invalid type: " + kind_name(*v) + ", expected a boolean", v->pos);
    out = v->boolean;
    return true;
}

bool Fields::integer_in(std::string_view key, const Value* v, std::int64_t lo, std::int64_t hi,
                        std::string_view type, std::int64_t& out) {
    (void)key;
    if (v->kind == Value::Kind::unsigned_integer)
        return fail("invalid value: integer `" + v->text + "`, expected " + std::string(type), v->pos);
    if (v->kind != Value::Kind::integer)
        return fail("invalid type: " + kind_name(*v) + ", expected " + std::string(type), v->pos);
    if (v->integer < lo || v->integer > hi)
        return fail("invalid value: integer `" + v->text + "`, expected " + std::string(type), v->pos);
    out = v->integer;
    return true;
}

bool Fields::i64(std::string_view key, std::int64_t& out, Need need) {
    const Value* v = obj_.find(key);
    if (!v) return need == optional ? true : fail("missing field " + quoted_key(key), obj_.pos);
    return integer_in(key, v, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                      "i64", out);
}

bool Fields::i32(std::string_view key, std::int32_t& out, Need need) {
    const Value* v = obj_.find(key);
    if (!v) return need == optional ? true : fail("missing field " + quoted_key(key), obj_.pos);
    std::int64_t x = 0;
    if (!integer_in(key, v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), "i32",
                    x))
        return false;
    out = static_cast<std::int32_t>(x);
    return true;
}

bool Fields::u32(std::string_view key, std::uint32_t& out, Need need) {
    const Value* v = obj_.find(key);
    if (!v) return need == optional ? true : fail("missing field " + quoted_key(key), obj_.pos);
    std::int64_t x = 0;
    if (!integer_in(key, v, 0, std::numeric_limits<std::uint32_t>::max(), "u32", x)) return false;
    out = static_cast<std::uint32_t>(x);
    return true;
}

}  // namespace norvane::json
