/*
 * Parses JSON text into one flat, pre-order array of nodes, with string contents and wide integers
 * in side buffers, and reads it back through light views. nlohmann's SAX parser pulls characters
 * through CountingIter and sends events to Builder, which appends nodes, rejects duplicate keys
 * and fills in a container's count and end index when it closes. A shared counter of bytes read
 * gives Locator the character index behind each line and column. Document then shares the finished
 * tape as const; Value and Member point into it without owning it. Fields reads typed members and
 * keeps the latest failure's text.
 */
#include "json/strict.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <vector>

namespace norvane::json {
namespace detail {

// One value of the tape. `head` holds the tag in its low 4 bits and a 28-bit count or length
// above it; `at` is the character index the value's position is derived from.
struct Node {
    std::uint32_t head;
    std::uint32_t at;
    std::uint32_t payload;
};
static_assert(sizeof(Node) == 12);

// A tag has four bits in `head`, so values must stay below 16.
enum Tag : std::uint32_t {
    t_null,
    t_false,
    t_true,
    t_small_int,  // payload: the int32 value
    t_wide_int,   // payload: index into `wide`, an int64
    t_big_uint,   // payload: index into `wide`, a uint64 above INT64_MAX
    t_floating,   // aux: length, payload: offset into `text` of the number as written
    t_string,     // aux: length, payload: offset into `text`
    t_array,      // aux: element count, payload: index of the node after the array
    t_object,     // aux: member count, payload: index of the node after the object
    t_key,        // as t_string; the member's value is the next node
};

// 268435455, the largest value 28 bits hold. A bigger one would lose its top bits in make(), so
// Builder refuses it in stash() and count_child() before a node is built.
constexpr std::uint32_t max_aux = (1u << 28) - 1;

inline std::uint32_t tag_of(const Node& n) {
    return n.head & 0xF;
}
inline std::uint32_t aux_of(const Node& n) {
    return n.head >> 4;
}
// An array of two elements gets head 8 | (2 << 4) = 40; tag_of() takes 40 & 15 = 8 and aux_of()
// takes 40 >> 4 = 2. The caller must keep `tag` below 16 and `aux` within max_aux.
inline Node make(std::uint32_t tag, std::uint32_t aux, std::uint32_t at, std::uint32_t payload) {
    return Node{tag | (aux << 4), at, payload};
}

struct Tape {
    std::vector<Node> nodes;
    std::string text;                  // string contents and floating-point numbers as written
    std::vector<std::uint64_t> wide;   // integers that do not fit 32 bits
    std::vector<std::uint32_t> lines;  // character index just after each line break
    // A copied part of a document keeps only the line breaks it needs; these stand for the rest.
    std::uint32_t lines_before = 0;
    std::uint32_t line_start_before = 0;

    std::string_view str(const Node& n) const { return std::string_view(text).substr(n.payload, aux_of(n)); }

    // Index of the node after this value, jumping over everything nested in it. {"a":[1,2],"b":3}
    // is stored as object 0, key 1, array 2, numbers 3 and 4, key 5, number 6; next(2) is the
    // array's payload 5, so stepping from key 1 with next(1 + 1) lands on key 5. For a key it
    // gives the key's own value. A container's payload is valid only once Builder::close() has run
    // for it.
    std::uint32_t next(std::uint32_t i) const {
        const Node& n = nodes[i];
        const auto tag = tag_of(n);
        return tag == t_array || tag == t_object ? n.payload : i + 1;
    }

    Position position(std::uint32_t at) const {
        auto it = std::upper_bound(lines.begin(), lines.end(), at);
        const auto count = static_cast<std::size_t>(it - lines.begin());
        const std::uint32_t start = count == 0 ? line_start_before : *(it - 1);
        return Position{1 + lines_before + count, static_cast<std::size_t>(at - start) + 1};
    }
};

}  // namespace detail

using detail::Node;
using detail::Tape;

namespace {

const Tape& null_tape() {
    static const Tape tape = [] {
        Tape t;
        t.nodes.push_back(detail::make(detail::t_null, 0, 0, 0));
        return t;
    }();
    return tape;
}

// A view without a tape reads as null, which spares the accessors a check of their own.
const Node& node_of(const Tape* tape, std::uint32_t index) {
    return tape ? tape->nodes[index] : null_tape().nodes[0];
}

// Input iterator over the text that tells the reader how far the lexer has read, so that
// events and errors can be given a line and column.
struct CountingIter {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* p = nullptr;
    // A pointer, because the parser works on copies of the iterator: all of them must advance the
    // one counter that Builder reads.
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

// Bytes of the form 10xxxxxx continue a UTF-8 character; leaving them out makes columns count
// characters, not bytes.
bool continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Character index of a byte offset, walking the text once from front to back and noting every
// line break in the tape on the way. A request slightly behind the walk counts back.
class Locator {
public:
    Locator(std::string_view text, std::vector<std::uint32_t>& lines) : text_(text), lines_(lines) {}

    std::uint32_t at(std::size_t offset) {
        // An error at the end of the input can be reported one past the last byte.
        if (offset > text_.size()) offset = text_.size();
        for (; walked_ < offset; ++walked_) {
            const char c = text_[walked_];
            if (!continuation(c)) ++chars_;
            // Pushed after the count was raised, so the entry is the index of the next line's
            // first character. For "é\nx" the break is character 1 and the entry is 2. Entries are
            // appended in ascending order, which the binary search in Tape::position() relies on.
            if (c == '\n') lines_.push_back(chars_);
        }
        std::uint32_t chars = chars_;
        // Going back leaves `walked_` and the recorded breaks alone, so no break is noted twice;
        // breaks beyond the returned index are passed over by the search in Tape::position().
        for (std::size_t i = offset; i < walked_; ++i)
            if (!continuation(text_[i])) --chars;
        return chars;
    }

private:
    std::string_view text_;
    std::vector<std::uint32_t>& lines_;
    std::size_t walked_ = 0;
    std::uint32_t chars_ = 0;
};

// The reader quotes the text it was reading ("; last read: '...'"). That text may be a client
// token in a half-edited config.json, and error texts end up in log lines: leave it out.
std::string without_quoted_input(std::string reason) {
    const std::string marker = "; last read: '";
    auto start = reason.find(marker);
    if (start == std::string::npos) return reason;
    auto end = reason.find("'; expected ", start + marker.size());
    if (end == std::string::npos) return reason.substr(0, start);
    // Cuts from the marker through the closing quote: "bad; last read: 'abc'; expected end"
    // becomes "bad; expected end". When nothing follows the quoted text, the branch above drops
    // the whole tail.
    return reason.substr(0, start) + reason.substr(end + 1);
}

// The keys of one large object in an open-addressed table of (hash, key node) pairs, so that
// each new key is checked against all earlier ones in constant time; keeping the hash in the
// slot spares a trip to the key's text for every slot a probe passes.
class KeySet {
public:
    explicit KeySet(const Tape& tape) : tape_(tape), slots_(64, 0) {}

    // False when an equal key is already there.
    bool insert(std::uint32_t key_node) {
        // Keeps at least half the slots empty, so a probe always meets a zero and ends. With 64
        // slots, 32 keys fit and the 33rd doubles the table first.
        if ((used_ + 1) * 2 > slots_.size()) grow();
        const std::string_view key = tape_.str(tape_.nodes[key_node]);
        const auto h = static_cast<std::uint32_t>(std::hash<std::string_view>{}(key));
        // The slot count starts at 64 and only doubles, so this mask is the remainder by a power
        // of two.
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            const std::uint64_t s = slots_[i];
            if (s == 0) {
                slots_[i] = pack(h, key_node);
                ++used_;
                return true;
            }
            // Different keys can share the 32 hash bits, so equal hashes still need the texts
            // compared.
            if (static_cast<std::uint32_t>(s >> 32) == h && tape_.str(tape_.nodes[node_of(s)]) == key) return false;
        }
    }

private:
    // The node index is stored plus one so that a used slot is never zero, even for hash 0; zero
    // marks an empty slot.
    static std::uint64_t pack(std::uint32_t h, std::uint32_t node) { return (std::uint64_t{h} << 32) | (node + 1u); }
    static std::uint32_t node_of(std::uint64_t s) { return static_cast<std::uint32_t>(s) - 1u; }

    // The stored keys are known to differ, so each slot moves to the first free place from its
    // hash without any text being read. Slots must be placed again because the wider mask uses one
    // more bit of the hash.
    void grow() {
        std::vector<std::uint64_t> bigger(slots_.size() * 2, 0);
        const std::size_t mask = bigger.size() - 1;
        for (std::uint64_t s : slots_) {
            if (!s) continue;
            std::size_t i = static_cast<std::uint32_t>(s >> 32) & mask;
            while (bigger[i]) i = (i + 1) & mask;
            bigger[i] = s;
        }
        slots_ = std::move(bigger);
    }

    const Tape& tape_;
    std::vector<std::uint64_t> slots_;
    std::size_t used_ = 0;
};

// Objects up to this many members are checked for duplicates by a plain scan.
constexpr std::uint32_t scan_limit = 16;

// Receives the parser's events in text order. A handler that returns false stops the parse, and
// apart from binary() it leaves the reason in `error_`. Nodes are appended in the order of the
// events, so a key is directly followed by its value and a container by its contents.
class Builder {
public:
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = std::string;
    using binary_t = nlohmann::json::binary_t;

    Builder(std::string_view text, const std::size_t* consumed, Tape& tape)
        : tape_(tape), locator_(text, tape.lines), consumed_(consumed) {
        // Every value takes at least two bytes of text but the last one, and no string comes
        // out longer than it was written: both buffers are sized once and never moved.
        tape_.nodes.reserve(text.size() / 2 + 2);
        tape_.text.reserve(text.size());
    }

    bool null() { return put(detail::t_null, 0, 0); }
    bool boolean(bool b) { return put(b ? detail::t_true : detail::t_false, 0, 0); }
    bool number_integer(number_integer_t i) {
        // The value itself goes into the payload as its 32-bit pattern: -1 is stored as
        // 0xFFFFFFFF, and Value::integer() casts back to int32 first to recover the sign.
        // 3000000000 does not fit and goes to `wide`.
        if (i >= std::numeric_limits<std::int32_t>::min() && i <= std::numeric_limits<std::int32_t>::max())
            return put(detail::t_small_int, 0, static_cast<std::uint32_t>(static_cast<std::int32_t>(i)));
        tape_.wide.push_back(static_cast<std::uint64_t>(i));
        return put(detail::t_wide_int, 0, static_cast<std::uint32_t>(tape_.wide.size() - 1));
    }
    bool number_unsigned(number_unsigned_t u) {
        // The parser reports non-negative integers here. Those an int64 can hold join the signed
        // path, so 5 and -5 get the same kind; t_big_uint starts at 9223372036854775808.
        if (u <= static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max()))
            return number_integer(static_cast<number_integer_t>(u));
        tape_.wide.push_back(u);
        return put(detail::t_big_uint, 0, static_cast<std::uint32_t>(tape_.wide.size() - 1));
    }
    bool number_float(number_float_t, const string_t& raw) {
        std::uint32_t offset = 0;
        // The parsed double is dropped and the text kept, so literal() can show the digits that
        // were read. The && matters: stash() must set `offset` before put() receives it.
        return stash(raw, offset) && put(detail::t_floating, static_cast<std::uint32_t>(raw.size()), offset);
    }
    bool string(string_t& s) {
        std::uint32_t offset = 0;
        return stash(s, offset) && put(detail::t_string, static_cast<std::uint32_t>(s.size()), offset);
    }
    bool binary(binary_t&) { return false; }
    bool start_object(std::size_t) { return open(detail::t_object); }
    bool key(string_t& k) {
        std::uint32_t offset = 0;
        if (!stash(k, offset)) return false;
        Frame& f = frames_.back();
        const auto index = static_cast<std::uint32_t>(tape_.nodes.size());
        // The node goes in before the check, because both the scan and KeySet reach the key's text
        // through its node index. A duplicate leaves it behind, but the parse then fails and the
        // tape is discarded.
        tape_.nodes.push_back(detail::make(detail::t_key, static_cast<std::uint32_t>(k.size()), here(), offset));
        if (!unique(f, index)) {
            error_ = "duplicate field `" + k + "` at " + describe(tape_.position(tape_.nodes[index].at));
            return false;
        }
        return count_child(f);
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(detail::t_array); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t offset, const std::string&, const nlohmann::detail::exception& ex) {
        std::string what = ex.what();
        // nlohmann's text reads "[json.exception.parse_error.101] parse error at line 1, column 2: reason".
        auto colon = what.find(": ", what.find("parse error"));
        // A message without the expected prefix is kept whole.
        std::string reason = colon == std::string::npos ? what : what.substr(colon + 2);
        // `offset` counts the bytes read, including the offending one, so that byte sits at offset
        // - 1. For "[}" it is 2, which gives character index 1 and column 2.
        error_ = without_quoted_input(reason) + " at " + describe(position_of(offset > 0 ? offset - 1 : 0));
        return false;
    }

    bool finished() const { return error_.empty() && frames_.empty() && !tape_.nodes.empty(); }
    const std::string& error() const { return error_; }

private:
    // One open container. It refers to its node by index, and holds the element count until
    // close() writes it into that node.
    struct Frame {
        std::uint32_t node;
        std::uint32_t count = 0;
        // Null until an object reaches scan_limit members, so small objects and arrays allocate no
        // table.
        std::unique_ptr<KeySet> keys;
    };

    // Characters read up to now. At a string's event that is just behind the closing quote, and
    // the column derived from it follows from that.
    std::uint32_t here() { return locator_.at(*consumed_); }
    Position position_of(std::size_t offset) { return tape_.position(locator_.at(offset)); }

    bool fail_here(const std::string& what) {
        error_ = what + " at " + describe(tape_.position(here()));
        return false;
    }

    bool stash(const std::string& s, std::uint32_t& offset) {
        if (s.size() > detail::max_aux)
            return fail_here("string longer than " + std::to_string(detail::max_aux) + " bytes");
        // Taken before the append, so it points at the first byte of `s`. An empty string gets the
        // current end with length 0, which Tape::str() turns into an empty view.
        offset = static_cast<std::uint32_t>(tape_.text.size());
        tape_.text += s;
        return true;
    }

    bool count_child(Frame& f) {
        // Checked before the increment, so the count stored by close() fits its 28 bits.
        if (f.count == detail::max_aux) return fail_here("more than " + std::to_string(detail::max_aux) + " elements");
        ++f.count;
        return true;
    }

    bool put(std::uint32_t tag, std::uint32_t aux, std::uint32_t payload) {
        // Object members were counted at their key.
        if (!frames_.empty() && detail::tag_of(tape_.nodes[frames_.back().node]) == detail::t_array &&
            !count_child(frames_.back()))
            return false;
        tape_.nodes.push_back(detail::make(tag, aux, here(), payload));
        return true;
    }

    bool open(std::uint32_t tag) {
        if (frames_.size() >= max_depth)
            return fail_here("nesting deeper than " + std::to_string(max_depth) + " levels");
        // The index is taken before put() appends the node, and the frame is pushed after it.
        // put() looks at the innermost frame, so a nested array is counted in its parent; with the
        // frame pushed first it would count itself.
        const auto index = static_cast<std::uint32_t>(tape_.nodes.size());
        if (!put(tag, 0, 0)) return false;
        frames_.push_back(Frame{index, 0, nullptr});
        return true;
    }

    bool close() {
        Frame& f = frames_.back();
        Node& n = tape_.nodes[f.node];
        // Keeps the tag and the position of the opening bracket, and fills in what was unknown at
        // open(): the count, and the current end of the tape as the index after the container.
        // From here on Tape::next() can jump over it.
        n = detail::make(detail::tag_of(n), f.count, n.at, static_cast<std::uint32_t>(tape_.nodes.size()));
        frames_.pop_back();
        return true;
    }

    // Must run before count_child(): `f.count` is still the number of earlier members. False means
    // that an equal key is among them.
    bool unique(Frame& f, std::uint32_t key_node) {
        if (f.keys) return f.keys->insert(key_node);
        const std::string_view key = tape_.str(tape_.nodes[key_node]);
        // Steps from key to key: i + 1 is a key's value and next() passes over it. Earlier values
        // are complete by now, so their end indices are set.
        for (std::uint32_t i = f.node + 1; i < key_node; i = tape_.next(i + 1))
            if (tape_.str(tape_.nodes[i]) == key) return false;
        // The 16th key arrives with a count of 15 and is still scanned, then the table is built
        // with all 16 keys; from the 17th on, the first line answers.
        if (f.count + 1 < scan_limit) return true;
        // Large object from here on: every key so far goes into a table.
        f.keys = std::make_unique<KeySet>(tape_);
        for (std::uint32_t i = f.node + 1; i <= key_node; i = tape_.next(i + 1)) f.keys->insert(i);
        return true;
    }

    Tape& tape_;
    Locator locator_;
    const std::size_t* consumed_;
    std::vector<Frame> frames_;
    std::string error_;
};

std::string quoted_key(std::string_view key) {
    return "`" + std::string(key) + "`";
}

}  // namespace

std::string describe(Position p) {
    return "line " + std::to_string(p.line) + " column " + std::to_string(p.column);
}

// ---- Value ----

Kind Value::kind() const {
    switch (detail::tag_of(node_of(tape_, index_))) {
        case detail::t_false:
        case detail::t_true: return Kind::boolean;
        case detail::t_small_int:
        case detail::t_wide_int: return Kind::integer;
        case detail::t_big_uint: return Kind::unsigned_integer;
        case detail::t_floating: return Kind::floating;
        case detail::t_string:
        case detail::t_key: return Kind::string;
        case detail::t_array: return Kind::array;
        case detail::t_object: return Kind::object;
        default: return Kind::null;
    }
}

bool Value::boolean() const {
    return detail::tag_of(node_of(tape_, index_)) == detail::t_true;
}

std::int64_t Value::integer() const {
    const Node& n = node_of(tape_, index_);
    switch (detail::tag_of(n)) {
        // Through int32 first, so that the sign extends: payload 0xFFFFFFFF gives -1, not
        // 4294967295.
        case detail::t_small_int: return static_cast<std::int32_t>(n.payload);
        case detail::t_wide_int: return static_cast<std::int64_t>(tape_->wide[n.payload]);
        default: return 0;
    }
}

// Answers only for values above INT64_MAX. An ordinary integer such as 5 gives 0 here and has to
// be read through integer().
std::uint64_t Value::unsigned_integer() const {
    const Node& n = node_of(tape_, index_);
    return detail::tag_of(n) == detail::t_big_uint ? tape_->wide[n.payload] : 0;
}

double Value::floating() const {
    if (kind() != Kind::floating) return 0;
    // The copy supplies the terminator strtod needs. In the shared buffer the next string follows
    // directly, so "1.5" followed by "2" would be read as 1.52.
    return std::strtod(std::string(text()).c_str(), nullptr);
}

std::string_view Value::text() const {
    const Node& n = node_of(tape_, index_);
    switch (detail::tag_of(n)) {
        case detail::t_floating:
        case detail::t_string:
        case detail::t_key: return tape_->str(n);
        default: return {};
    }
}

// The number as text for messages, empty for other kinds. Floats come back from the stored text,
// not from a double, so no digits change.
std::string Value::literal() const {
    switch (kind()) {
        case Kind::integer: return std::to_string(integer());
        case Kind::unsigned_integer: return std::to_string(unsigned_integer());
        case Kind::floating: return std::string(text());
        default: return {};
    }
}

Position Value::pos() const {
    return tape_ ? tape_->position(tape_->nodes[index_].at) : Position{};
}

std::size_t Value::size() const {
    const Node& n = node_of(tape_, index_);
    const auto tag = detail::tag_of(n);
    return tag == detail::t_array || tag == detail::t_object ? detail::aux_of(n) : 0;
}

std::uint32_t Value::next() const {
    return tape_ ? tape_->next(index_) : index_ + 1;
}

Value::Items Value::items() const {
    if (!is_array()) return Items(Value(), 0);
    // For an empty array the start index already names the node after it, so the size of 0 must
    // keep it from being read.
    return Items(Value(tape_, index_ + 1), size());
}

Value::Members Value::members() const {
    if (!is_object()) return Members(nullptr, 0, 0);
    return Members(tape_, index_ + 1, size());
}

// A linear walk over the keys, for each call. Builder rejected duplicates, so the first match is
// the only one; anything but an object has no members and gives nullopt.
std::optional<Value> Value::find(std::string_view key) const {
    for (const Member m : members())
        if (m.key == key) return m.value();
    return std::nullopt;
}

Value::Items::iterator& Value::Items::iterator::operator++() {
    // Steps over a nested array or object in one go, so the walk stays on this array's own
    // elements.
    at_ = Value(at_.tape_, at_.next());
    --left_;
    return *this;
}

Member Value::Members::iterator::operator*() const {
    return Member{tape_->str(tape_->nodes[key_]), tape_, key_};
}

Value::Members::iterator& Value::Members::iterator::operator++() {
    // `key_` + 1 is the current member's value; the node after that value is the next key.
    key_ = tape_->next(key_ + 1);
    --left_;
    return *this;
}

Value Member::value() const {
    return Value(tape, key_index + 1);
}

// ---- Document ----

Document::Document() : tape_(std::shared_ptr<const Tape>(&null_tape(), [](const Tape*) {})) {}

Document Document::empty_object() {
    static const std::shared_ptr<const Tape> tape = [] {
        auto t = std::make_shared<Tape>();
        // Payload 1 is the index after the object, which ends the tape. All callers share this one
        // constant tape.
        t->nodes.push_back(detail::make(detail::t_object, 0, 0, 1));
        return std::shared_ptr<const Tape>(std::move(t));
    }();
    return Document(tape);
}

// Copies the nodes of one value into a tape of its own, so a small part can be kept without
// holding the whole document. Character indices stay as they were, and pos() still gives the line
// and column in the original text.
Document Document::copy_of(const Value& v) {
    if (!v.tape_) return Document();
    const Tape& from = *v.tape_;
    const std::uint32_t first = v.index_;
    const std::uint32_t last = v.next();
    auto t = std::make_shared<Tape>();
    t->nodes.reserve(last - first);

    // Only the line breaks between the part's first and last position travel with it.
    std::uint32_t lo_at = from.nodes[first].at;
    std::uint32_t hi_at = lo_at;
    for (std::uint32_t i = first; i < last; ++i) hi_at = std::max(hi_at, from.nodes[i].at);
    auto lo = std::upper_bound(from.lines.begin(), from.lines.end(), lo_at);
    auto hi = std::upper_bound(lo, from.lines.end(), hi_at);
    // Adds the source's own values, so a copy made from a copy keeps the right lines too.
    t->lines_before = from.lines_before + static_cast<std::uint32_t>(lo - from.lines.begin());
    t->line_start_before = lo == from.lines.begin() ? from.line_start_before : *(lo - 1);
    t->lines.assign(lo, hi);

    for (std::uint32_t i = first; i < last; ++i) {
        Node n = from.nodes[i];
        switch (detail::tag_of(n)) {
            case detail::t_floating:
            case detail::t_string:
            case detail::t_key: {
                const auto offset = static_cast<std::uint32_t>(t->text.size());
                t->text += from.str(n);
                // Offsets and indices into the side buffers change with the copy, so they are
                // rewritten here and for wide integers below. A small integer's payload is the
                // value itself and stays.
                n.payload = offset;
                break;
            }
            case detail::t_wide_int:
            case detail::t_big_uint:
                t->wide.push_back(from.wide[n.payload]);
                n.payload = static_cast<std::uint32_t>(t->wide.size() - 1);
                break;
            case detail::t_array:
            // End indices become relative to the new tape: an array at 2 that ended at 5 ends at 3
            // when it is copied as node 0.
            case detail::t_object: n.payload -= first; break;
            default: break;
        }
        t->nodes.push_back(n);
    }
    return Document(std::shared_ptr<const Tape>(std::move(t)));
}

// The view holds a plain pointer, so some Document sharing this tape must stay alive while the
// view or anything reached from it is in use.
Value Document::root() const {
    return Value(tape_.get(), 0);
}

std::size_t Document::footprint() const {
    // Capacities, not sizes, since the buffers are reserved ahead of need. The Tape object itself
    // is not counted.
    return tape_->nodes.capacity() * sizeof(Node) + tape_->text.capacity() +
           tape_->wide.capacity() * sizeof(std::uint64_t) + tape_->lines.capacity() * sizeof(std::uint32_t);
}

std::string kind_name(const Value& v) {
    switch (v.kind()) {
        case Kind::null: return "null";
        case Kind::boolean: return v.boolean() ? "boolean `true`" : "boolean `false`";
        case Kind::integer:
        case Kind::unsigned_integer: return "integer `" + v.literal() + "`";
        case Kind::floating: return "floating point `" + v.literal() + "`";
        // The contents of a string are left out of the message, unlike the value of a number or
        // boolean.
        case Kind::string: return "string";
        case Kind::array: return "array";
        case Kind::object: return "object";
    }
    return "value";
}

std::string expected_error(const Value& v, std::string_view expected) {
    return "invalid type: " + kind_name(v) + ", expected " + std::string(expected) + " at " + describe(v.pos());
}

Result<Document> parse(std::string_view text) {
    // Offsets, node indices and character indices are 32 bits wide; the bound also leaves room for
    // the plus one in KeySet::pack().
    if (text.size() >= std::numeric_limits<std::uint32_t>::max())
        return Err("document larger than " + std::to_string(std::numeric_limits<std::uint32_t>::max() - 1) +
                   " bytes at line 1 column 1");
    std::size_t consumed = 0;
    CountingIter first{text.data(), &consumed};
    // Marks the end by its pointer alone; it shares the counter but is not advanced.
    CountingIter last{text.data() + text.size(), &consumed};
    auto tape = std::make_shared<Tape>();
    bool ok = false;
    std::string error;
    {
        // The builder refers to `consumed` and the tape, and its error text is copied out before
        // it goes. Comments in the text are errors too, as the last argument asks.
        Builder builder(text, &consumed, *tape);
        // strict = true: anything but white space after the value is an error.
        ok = nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, true, false) &&
             builder.finished();
        if (!ok) error = builder.error().empty() ? "invalid JSON" : builder.error();
    }
    if (!ok) return Err(std::move(error));
    return Document(std::shared_ptr<const Tape>(std::move(tape)));
}

// ---- Fields ----

bool Fields::fail(std::string text, Position at) {
    error_ = std::move(text) + " at " + describe(at);
    return false;
}

// An absent optional member and a missing required one both give nullopt; only the second sets the
// error. The kind of the value is left to the caller.
std::optional<Value> Fields::value(std::string_view key, Need need) {
    auto v = obj_.find(key);
    if (!v && need == required) {
        fail("missing field " + quoted_key(key), obj_.pos());
        return std::nullopt;
    }
    return v;
}

bool Fields::text(std::string_view key, std::string& out, Need need) {
    auto v = obj_.find(key);
    // An absent optional member succeeds and leaves `out` alone, so a default set by the caller
    // survives. The other readers below do the same.
    if (!v) return need == optional ? true : fail("missing field " + quoted_key(key), obj_.pos());
    if (v->kind() != Kind::string) return fail("invalid type: " + kind_name(*v) + ", expected a string", v->pos());
    out = v->text();
    return true;
}

bool Fields::text_or_null(std::string_view key, std::optional<std::string>& out, Need need) {
    auto v = obj_.find(key);
    if (!v) return need == optional ? true : fail("missing field " + quoted_key(key), obj_.pos());
    if (v->kind() == Kind::null) {
        // An explicit null clears `out`, while an absent optional member keeps what it held.
        out.reset();
        return true;
    }
    if (v->kind() != Kind::string)
        return fail("invalid type: " + kind_name(*v) + ", expected a string or null", v->pos());
    out = std::string(v->text());
    return true;
}

bool Fields::boolean(std::string_view key, bool& out, Need need) {
    auto v = obj_.find(key);
    if (!v) return need == optional ? true : fail("missing field " + quoted_key(key), obj_.pos());
    if (v->kind() != Kind::boolean) return fail("invalid type: " + kind_name(*v) + ", expected a boolean", v->pos());
    out = v->boolean();
    return true;
}

bool Fields::integer_in(const Value& v, std::int64_t lo, std::int64_t hi, std::string_view type, std::int64_t& out) {
    // These values lie above INT64_MAX and so above any `hi`: the type is right but the value is
    // not, and integer() would give 0 for them. A float such as 1.0 falls to the next check and is
    // refused as the wrong type.
    if (v.kind() == Kind::unsigned_integer)
        return fail("invalid value: integer `" + v.literal() + "`, expected " + std::string(type), v.pos());
    if (v.kind() != Kind::integer)
        return fail("invalid type: " + kind_name(v) + ", expected " + std::string(type), v.pos());
    if (v.integer() < lo || v.integer() > hi)
        return fail("invalid value: integer `" + v.literal() + "`, expected " + std::string(type), v.pos());
    out = v.integer();
    return true;
}

bool Fields::i64(std::string_view key, std::int64_t& out, Need need) {
    auto v = obj_.find(key);
    if (!v) return need == optional ? true : fail("missing field " + quoted_key(key), obj_.pos());
    return integer_in(*v, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), "i64",
                      out);
}

bool Fields::i32(std::string_view key, std::int32_t& out, Need need) {
    auto v = obj_.find(key);
    if (!v) return need == optional ? true : fail("missing field " + quoted_key(key), obj_.pos());
    // Read into a wide local first, so `out` changes only after the range check has passed and the
    // narrowing loses nothing.
    std::int64_t x = 0;
    if (!integer_in(*v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), "i32", x))
        return false;
    out = static_cast<std::int32_t>(x);
    return true;
}

bool Fields::u32(std::string_view key, std::uint32_t& out, Need need) {
    auto v = obj_.find(key);
    if (!v) return need == optional ? true : fail("missing field " + quoted_key(key), obj_.pos());
    std::int64_t x = 0;
    // The upper bound 4294967295 fits an int64, so one signed check refuses both -1 and
    // 4294967296.
    if (!integer_in(*v, 0, std::numeric_limits<std::uint32_t>::max(), "u32", x)) return false;
    out = static_cast<std::uint32_t>(x);
    return true;
}

}  // namespace norvane::json
