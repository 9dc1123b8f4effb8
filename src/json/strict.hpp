#pragma once
// Strict JSON reading: exactly one value with only white space around it, no duplicate keys,
// integers kept apart from fractions and exponents, nesting bounded, and every error naming its
// line and column.
//
// A parsed document is one flat, immutable tape of 12-byte nodes in document order plus one
// buffer for the text of its strings. Nothing in it refers to a child by pointer, so copying and
// destroying a document of any depth never recurses, and a large answer is a handful of large
// allocations that go back to the system whole when the document is dropped.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace norvane::json {

// Deeper than any document the program reads or a server sends; the reader stops there with a
// parse error instead of building (and later walking) a tree of unbounded depth.
inline constexpr std::size_t max_depth = 128;

struct Position {
    std::size_t line = 1;
    std::size_t column = 1;
};

std::string describe(Position p);  // "line 3 column 14"

enum class Kind : std::uint8_t { null, boolean, integer, unsigned_integer, floating, string, array, object };

namespace detail {
struct Tape;
}

class Value;

struct Member {
    std::string_view key;
    Value value() const;

    const detail::Tape* tape;
    std::uint32_t key_index;
};

// A view of one value inside a Document; valid as long as that document (or a copy of it) lives.
class Value {
public:
    Value() = default;  // null, with no document behind it

    Kind kind() const;
    bool is_object() const { return kind() == Kind::object; }
    bool is_array() const { return kind() == Kind::array; }
    bool is_null() const { return kind() == Kind::null; }

    bool boolean() const;
    std::int64_t integer() const;            // Kind::integer (negative or fits int64)
    std::uint64_t unsigned_integer() const;  // Kind::unsigned_integer (above INT64_MAX only)
    double floating() const;
    std::string_view text() const;  // Kind::string; Kind::floating: the number as written
    std::string literal() const;    // any number as written (integers in their shortest form)
    Position pos() const;           // where the value ends being read (containers: their opening)

    std::size_t size() const;  // elements of an array, members of an object, else 0

    class Items;
    class Members;
    Items items() const;      // empty unless an array
    Members members() const;  // empty unless an object; in file order
    std::optional<Value> find(std::string_view key) const;

private:
    friend class Document;
    friend struct Member;
    friend struct detail::Tape;
    Value(const detail::Tape* tape, std::uint32_t index) : tape_(tape), index_(index) {}
    std::uint32_t next() const;  // index of the value after this one and all it holds

    const detail::Tape* tape_ = nullptr;
    std::uint32_t index_ = 0;
};

class Value::Items {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Value;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Value;
        iterator() = default;
        iterator(Value at, std::size_t left) : at_(at), left_(left) {}
        Value operator*() const { return at_; }
        iterator& operator++();
        iterator operator++(int) {
            auto copy = *this;
            ++*this;
            return copy;
        }
        bool operator==(const iterator& o) const { return left_ == o.left_; }
        bool operator!=(const iterator& o) const { return left_ != o.left_; }

    private:
        Value at_;
        std::size_t left_ = 0;
    };
    Items(Value first, std::size_t count) : first_(first), count_(count) {}
    iterator begin() const { return {first_, count_}; }
    iterator end() const { return {first_, 0}; }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

private:
    Value first_;
    std::size_t count_;
};

class Value::Members {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Member;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Member;
        iterator() = default;
        iterator(const detail::Tape* tape, std::uint32_t key, std::size_t left) : tape_(tape), key_(key), left_(left) {}
        Member operator*() const;
        iterator& operator++();
        iterator operator++(int) {
            auto copy = *this;
            ++*this;
            return copy;
        }
        bool operator==(const iterator& o) const { return left_ == o.left_; }
        bool operator!=(const iterator& o) const { return left_ != o.left_; }

    private:
        const detail::Tape* tape_ = nullptr;
        std::uint32_t key_ = 0;
        std::size_t left_ = 0;
    };
    Members(const detail::Tape* tape, std::uint32_t first_key, std::size_t count)
        : tape_(tape), first_(first_key), count_(count) {}
    iterator begin() const { return {tape_, first_, count_}; }
    iterator end() const { return {tape_, first_, 0}; }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

private:
    const detail::Tape* tape_;
    std::uint32_t first_;
    std::size_t count_;
};

// An owned, immutable JSON value. Copies share the same tape, so they are cheap and may cross
// threads; `copy_of` makes a document of its own from a part of another one.
class Document {
public:
    Document();  // null
    static Document empty_object();
    static Document copy_of(const Value& v);

    Value root() const;

    // The root's accessors, for the common case of a document that is one record.
    bool is_object() const { return root().is_object(); }
    std::size_t size() const { return root().size(); }
    Value::Members members() const { return root().members(); }
    std::optional<Value> find(std::string_view key) const { return root().find(key); }

    // Bytes held by the tape and its string buffer (for measurements).
    std::size_t footprint() const;

private:
    explicit Document(std::shared_ptr<const detail::Tape> tape) : tape_(std::move(tape)) {}
    friend Result<Document> parse(std::string_view text);
    std::shared_ptr<const detail::Tape> tape_;
};

std::string kind_name(const Value& v);  // "string", "integer `5`", "floating point `5.0`", ...

Result<Document> parse(std::string_view text);

// Typed field access for records. Each getter returns false and sets `error` when the field
// is invalid; an absent optional field leaves `out` untouched.
class Fields {
public:
    explicit Fields(Value object) : obj_(object) {}

    enum Need { required, optional };

    bool text(std::string_view key, std::string& out, Need need);
    bool text_or_null(std::string_view key, std::optional<std::string>& out, Need need);
    bool boolean(std::string_view key, bool& out, Need need);
    bool i64(std::string_view key, std::int64_t& out, Need need);
    bool i32(std::string_view key, std::int32_t& out, Need need);
    bool u32(std::string_view key, std::uint32_t& out, Need need);
    // The raw value, whatever it is (for nested records and free-form objects).
    std::optional<Value> value(std::string_view key, Need need);

    const std::string& error() const { return error_; }

private:
    bool fail(std::string text, Position at);
    bool integer_in(const Value& v, std::int64_t lo, std::int64_t hi, std::string_view type, std::int64_t& out);
    Value obj_;
    std::string error_;
};

// Error text for a top-level value of the wrong kind: "invalid type: string, expected an object at line 1 column 7".
std::string expected_error(const Value& v, std::string_view expected);

}  // namespace norvane::json
