#include "feed/markdown.hpp"

#include <md4c.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

namespace norvane::feed {
namespace {

// The dialect of Qt's importer (GitHub); HTML stays on so that it is seen, and escaped.
constexpr unsigned parse_flags = MD_DIALECT_GITHUB;

constexpr std::string_view picture_label = "图片";

bool ascii_punct(char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

// Every ASCII punctuation character escaped: such text can start no markup at all.
void append_escaped(std::string& out, std::string_view text) {
    for (char c : text) {
        if (ascii_punct(c)) out += '\\';
        out += c;
    }
}

std::string decode_entity(std::string_view e) {
    static constexpr std::pair<std::string_view, std::string_view> named[] = {
        {"&amp;", "&"},
        {"&lt;", "<"},
        {"&gt;", ">"},
        {"&quot;", "\""},
        {"&apos;", "'"},
        {"&nbsp;", " "},
        {"&copy;", "\xC2\xA9"},
        {"&mdash;", "\xE2\x80\x94"},
        {"&ndash;", "\xE2\x80\x93"},
        {"&hellip;", "\xE2\x80\xA6"},
    };
    for (auto [name, text] : named)
        if (e == name) return std::string(text);
    if (e.size() > 3 && e[1] == '#') {
        const bool hex = e[2] == 'x' || e[2] == 'X';
        unsigned long cp = 0;
        for (char c : e.substr(hex ? 3 : 2, e.size() - (hex ? 4 : 3))) {
            cp = cp * (hex ? 16 : 10) + static_cast<unsigned long>(std::isdigit(static_cast<unsigned char>(c))
                                                                       ? c - '0'
                                                                       : (c | 0x20) - 'a' + 10);
            if (cp > 0x10FFFF) break;
        }
        if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        std::string out;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        return out;
    }
    return std::string(e);
}

std::string attribute_raw(const MD_ATTRIBUTE& a) {
    return std::string(a.text, a.size);
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// An entity can only start with "&", so a literal "http://" at the front is what the importer
// reads too.
bool web_url(const MD_ATTRIBUTE& a) {
    const std::string_view s(a.text, a.size);
    return (starts_with_nocase(s, "http://") || starts_with_nocase(s, "https://")) &&
           std::none_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// A destination in angle brackets, with its entities kept for the importer to decode.
void append_destination(std::string& out, const MD_ATTRIBUTE& a) {
    out += '<';
    for (unsigned i = 0; a.substr_offsets[i] < a.size; ++i) {
        const std::string_view part(a.text + a.substr_offsets[i], a.substr_offsets[i + 1] - a.substr_offsets[i]);
        if (a.substr_types[i] == MD_TEXT_ENTITY) {
            out += part;
            continue;
        }
        for (char c : part) {
            if (c == '<' || c == '>' || c == '\\' || c == '&') out += '\\';
            out += c;
        }
    }
    out += '>';
}

struct Container {
    bool quote = false;
    std::string first;  // the first line's prefix (a list item's marker)
    std::string rest;
    bool first_pending = false;
};

struct List {
    bool ordered = false;
    bool tight = true;
    char mark = '-';
    unsigned next = 1;
};

enum class Inline { none, link, image_as_image, image_as_link, image_as_text, link_as_text };

// What becomes of a web picture: a link to it, a picture the importer fetches by its URL, or a
// picture the window serves under "image://picture/{n}" from what the program fetched.
enum class Pictures { links, web, provider };

bool ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A picture's URL as the importer reads it: its entities decoded.
std::string decoded(const MD_ATTRIBUTE& a) {
    std::string out;
    for (unsigned i = 0; a.substr_offsets[i] < a.size; ++i) {
        const std::string_view part(a.text + a.substr_offsets[i], a.substr_offsets[i + 1] - a.substr_offsets[i]);
        out += a.substr_types[i] == MD_TEXT_ENTITY ? decode_entity(part) : std::string(part);
    }
    return out;
}

// The importer draws the first two heading levels larger than the pane's 16 px title of the
// message (at a 13 px body), the third a little below it and the fourth as bold body text. So
// the pane's headings start at the third level, and the ones below the second are the fourth.
unsigned shown_heading_level(unsigned level) {
    return level <= 2 ? 3 : 4;
}

class Writer {
public:
    // `limit`: the most the form may grow to; past it the writer stops and says so.
    Writer(Pictures pictures, std::size_t limit, std::int64_t message_id)
        : pictures_mode_(pictures), limit_(limit), message_id_(message_id) {}
    std::string out;
    std::vector<std::string> pictures;
    bool too_long = false;

    // Every callback's answer to the parser: a non-zero one stops it.
    int go_on() {
        if (out.size() > limit_) too_long = true;
        return too_long ? 1 : 0;
    }

    int enter_block(MD_BLOCKTYPE type, void* detail) {
        switch (type) {
            case MD_BLOCK_DOC: break;
            case MD_BLOCK_QUOTE:
                separate();
                stack_.push_back({true, "> ", "> ", false});
                break;
            case MD_BLOCK_UL: {
                separate();
                auto* d = static_cast<MD_BLOCK_UL_DETAIL*>(detail);
                lists_.push_back({false, d->is_tight != 0, d->mark, 1});
                fresh_list_ = true;
                break;
            }
            case MD_BLOCK_OL: {
                separate();
                auto* d = static_cast<MD_BLOCK_OL_DETAIL*>(detail);
                lists_.push_back({true, d->is_tight != 0, d->mark_delimiter, d->start});
                fresh_list_ = true;
                break;
            }
            case MD_BLOCK_LI: {
                if (!fresh_list_) separate(true);
                fresh_list_ = false;
                auto* d = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
                List& l = lists_.back();
                std::string marker = l.ordered ? std::to_string(l.next++) + l.mark + " " : std::string(1, l.mark) + " ";
                const std::string rest(marker.size(), ' ');
                if (d->is_task) marker += d->task_mark == ' ' ? "[ ] " : "[x] ";
                stack_.push_back({false, marker, rest, true});
                break;
            }
            case MD_BLOCK_HR:
                separate();
                begin_line();
                out += "* * *";
                end_block();
                break;
            case MD_BLOCK_H:
                separate();
                begin_line();
                out += std::string(shown_heading_level(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level), '#') + " ";
                in_heading_ = true;
                break;
            case MD_BLOCK_CODE:
                separate();
                code_.clear();
                lang_.clear();
                for (char c : attribute_raw(static_cast<MD_BLOCK_CODE_DETAIL*>(detail)->lang))
                    if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '_' || c == '#')
                        lang_ += c;
                in_code_block_ = true;
                break;
            case MD_BLOCK_HTML:
                separate();
                code_.clear();
                in_html_block_ = true;
                break;
            case MD_BLOCK_P: separate(); break;
            case MD_BLOCK_TABLE: separate(); break;
            case MD_BLOCK_THEAD:
            case MD_BLOCK_TBODY: break;
            case MD_BLOCK_TR:
                begin_line();
                out += '|';
                aligns_.clear();
                break;
            case MD_BLOCK_TH:
            case MD_BLOCK_TD:
                out += ' ';
                aligns_.push_back(static_cast<MD_BLOCK_TD_DETAIL*>(detail)->align);
                in_cell_ = true;
                break;
        }
        return go_on();
    }

    int leave_block(MD_BLOCKTYPE type, void*) {
        switch (type) {
            case MD_BLOCK_DOC: break;
            case MD_BLOCK_QUOTE:
                finish_line();
                stack_.pop_back();
                need_blank_ = true;
                break;
            case MD_BLOCK_UL:
            case MD_BLOCK_OL:
                finish_line();
                lists_.pop_back();
                need_blank_ = true;
                break;
            case MD_BLOCK_LI:
                if (stack_.back().first_pending) begin_line();  // an empty item still shows its marker
                finish_line();
                stack_.pop_back();
                need_blank_ = true;
                break;
            case MD_BLOCK_HR: break;
            case MD_BLOCK_H:
                in_heading_ = false;
                end_block();
                break;
            case MD_BLOCK_CODE: write_code_block(); break;
            case MD_BLOCK_HTML: write_html_block(); break;
            case MD_BLOCK_P: end_block(); break;
            case MD_BLOCK_TABLE: end_block(); break;
            case MD_BLOCK_THEAD: {
                begin_line();
                out += '|';
                for (MD_ALIGN a : aligns_)
                    out += a == MD_ALIGN_LEFT     ? " :--- |"
                           : a == MD_ALIGN_CENTER ? " :---: |"
                           : a == MD_ALIGN_RIGHT  ? " ---: |"
                                                  : " --- |";
                newline();
                break;
            }
            case MD_BLOCK_TBODY: break;
            case MD_BLOCK_TR: newline(); break;
            case MD_BLOCK_TH:
            case MD_BLOCK_TD:
                out += " |";
                in_cell_ = false;
                break;
        }
        return go_on();
    }

    int enter_span(MD_SPANTYPE type, void* detail) {
        open_inline();
        switch (type) {
            case MD_SPAN_EM: out += '*'; break;
            case MD_SPAN_STRONG: out += "**"; break;
            case MD_SPAN_DEL: out += "~~"; break;
            case MD_SPAN_U: break;
            case MD_SPAN_CODE:
                in_code_span_ = true;
                code_.clear();
                break;
            case MD_SPAN_A: {
                const auto& href = static_cast<MD_SPAN_A_DETAIL*>(detail)->href;
                const bool link = web_url(href) && !in_link() && !in_image();
                spans_.push_back(link ? Inline::link : Inline::link_as_text);
                if (link) {
                    out += '[';
                    target_ = std::string();
                    append_destination(target_, href);
                    targets_.push_back(target_);
                }
                break;
            }
            case MD_SPAN_IMG: {
                const auto& src = static_cast<MD_SPAN_IMG_DETAIL*>(detail)->src;
                Inline how = Inline::image_as_text;
                std::size_t picture = 0;
                if (web_url(src) && !in_link() && !in_image()) {
                    how = Inline::image_as_link;
                    if (pictures_mode_ != Pictures::links) {
                        // Each picture costs a fetch and its decoded pixels: only so many per message.
                        const std::string url = decoded(src);
                        picture = static_cast<std::size_t>(std::find(pictures.begin(), pictures.end(), url) -
                                                           pictures.begin());
                        if (picture == pictures.size() && pictures.size() < max_pictures) pictures.push_back(url);
                        if (picture < pictures.size()) how = Inline::image_as_image;
                    }
                }
                spans_.push_back(how);
                if (how != Inline::image_as_text) {
                    out += how == Inline::image_as_image ? "![" : "[";
                    label_start_ = out.size();
                    std::string t;
                    if (how == Inline::image_as_image && pictures_mode_ == Pictures::provider)
                        t = "<" + picture_name(message_id_, picture) + ">";
                    else
                        append_destination(t, src);
                    targets_.push_back(t);
                }
                break;
            }
            default: break;
        }
        return go_on();
    }

    int leave_span(MD_SPANTYPE type, void*) {
        switch (type) {
            case MD_SPAN_EM: out += '*'; break;
            case MD_SPAN_STRONG: out += "**"; break;
            case MD_SPAN_DEL: out += "~~"; break;
            case MD_SPAN_CODE: write_code_span(); break;
            case MD_SPAN_A:
            case MD_SPAN_IMG: {
                const Inline how = spans_.back();
                spans_.pop_back();
                if (how == Inline::link || how == Inline::image_as_image || how == Inline::image_as_link) {
                    if (how == Inline::image_as_link && out.size() == label_start_) out += picture_label;
                    out += "](" + targets_.back() + ")";
                    targets_.pop_back();
                }
                break;
            }
            default: break;
        }
        return go_on();
    }

    int text(MD_TEXTTYPE type, std::string_view t) {
        if (in_code_block_ || in_html_block_ || in_code_span_) {
            if (type == MD_TEXT_NULLCHAR)
                code_ += "\xEF\xBF\xBD";
            else if (type == MD_TEXT_SOFTBR || type == MD_TEXT_BR)
                code_ += in_code_span_ ? " " : "\n";
            else
                code_ += t;
            return go_on();
        }
        open_inline();
        switch (type) {
            case MD_TEXT_NULLCHAR: out += "\xEF\xBF\xBD"; break;
            case MD_TEXT_BR:
                if (in_heading_ || in_cell_) {
                    out += ' ';
                } else {
                    out += "\\";
                    newline();
                    begin_line();
                }
                break;
            case MD_TEXT_SOFTBR:
                if (in_heading_ || in_cell_) {
                    out += ' ';
                } else {
                    newline();
                    begin_line();
                }
                break;
            case MD_TEXT_ENTITY: out += t; break;  // decoded by the importer to text, never to markup
            default: append_text(t); break;        // normal text and raw HTML alike
        }
        return go_on();
    }

private:
    // The form so far ends in a scheme that md4c turns into a link with "://" (http, https, ftp).
    bool after_scheme() const {
        const std::string_view o(out);
        for (std::string_view scheme : {"http", "https", "ftp"})
            if (o.size() >= scheme.size() && starts_with_nocase(o.substr(o.size() - scheme.size()), scheme))
                return true;
        return false;
    }
    bool in_label() const {
        return std::any_of(spans_.begin(), spans_.end(), [](Inline i) {
            return i == Inline::link || i == Inline::image_as_image || i == Inline::image_as_link;
        });
    }
    bool in_link() const { return std::find(spans_.begin(), spans_.end(), Inline::link) != spans_.end(); }
    bool in_image() const {
        return std::any_of(spans_.begin(), spans_.end(), [](Inline i) {
            return i == Inline::image_as_image || i == Inline::image_as_link || i == Inline::image_as_text;
        });
    }

    void begin_line() {
        for (auto& c : stack_) {
            if (c.first_pending) {
                out += c.first;
                c.first_pending = false;
            } else {
                out += c.rest;
            }
        }
        line_open_ = true;
        line_text_ = out.size();
    }

    // Text as text, with a backslash only before a mark that could start markup where it stands,
    // so that ordinary punctuation stays within one run of the importer. A mark at the end of
    // the piece is escaped whenever what follows could matter: the next piece is not known here.
    // Whatever slips through is caught by the check of the result.
    void append_text(std::string_view t) {
        for (std::size_t i = 0; i < t.size(); ++i) {
            const char c = t[i];
            if (ascii_punct(c) && needs_escape(t, i)) out += '\\';
            out += c;
        }
    }

    bool needs_escape(std::string_view t, std::size_t i) const {
        const char c = t[i];
        const char next = i + 1 < t.size() ? t[i + 1] : '\0';
        const std::string_view line = std::string_view(out).substr(line_text_);
        // Block marks at the start of a line: headings, quotes, lists, rules, setext underlines,
        // fences, tables, definitions and tasks, raw HTML.
        if (line.empty() && std::string_view("#>-+*=_`~|[<\\").find(c) != std::string_view::npos) return true;
        if ((c == '.' || c == ')') && line.size() <= 9 &&
            line.find_first_not_of("0123456789") == std::string_view::npos)
            return true;  // "1." starts an ordered list
        switch (c) {
            case '\\':
            case '`':
            case '*':
            case '~':
            case '|':
            case '@': return true;  // escapes, code, emphasis, strikethrough, cells, e-mail autolinks
            case '_':
                return !(i > 0 && ascii_alnum(t[i - 1]) && ascii_alnum(next));  // within a word it is text
            // Inside a label the writer's own "](" follows; elsewhere only "](" and "][" make links,
            // since the form holds no reference definitions.
            case '[': return next == '\0' || in_label();
            case ']': return next == '\0' || next == '(' || next == '[' || in_label();
            case '<':
                return next == '\0' || next == '/' || next == '!' || next == '?' ||
                       ascii_alnum(next);                                       // HTML, autolinks
            case '&': return next == '\0' || next == '#' || ascii_alnum(next);  // entities
            case ':': return (next == '\0' || next == '/') && after_scheme();   // "http://" autolinks
            case '.': {                                                         // "www." autolinks
                const std::string_view before =
                    std::string_view(out).substr(out.size() - std::min<std::size_t>(out.size(), 3));
                return before.size() == 3 && starts_with_nocase(before, "www");
            }
            case '#': return in_heading_;  // a closing sequence of the heading
            default: return false;
        }
    }
    void newline() {
        out += '\n';
        line_open_ = false;
    }
    void finish_line() {
        if (line_open_) newline();
    }
    void open_inline() {
        if (!line_open_) begin_line();
    }
    void end_block() {
        finish_line();
        need_blank_ = true;
    }
    // A blank line between blocks, except between the items and blocks of a tight list.
    void separate(bool item = false) {
        finish_line();
        if (!need_blank_ || out.empty()) return;
        need_blank_ = false;
        const bool in_item = item || (!stack_.empty() && !stack_.back().quote);
        if (!lists_.empty() && lists_.back().tight && in_item) return;
        std::string blank;
        for (const auto& c : stack_) {
            if (c.first_pending) break;
            blank += c.rest;
        }
        while (!blank.empty() && blank.back() == ' ') blank.pop_back();
        out += blank + "\n";
    }

    static std::size_t longest_run(std::string_view s, char c) {
        std::size_t best = 0, run = 0;
        for (char x : s) {
            run = x == c ? run + 1 : 0;
            best = std::max(best, run);
        }
        return best;
    }

    void write_code_span() {
        in_code_span_ = false;
        std::string content = code_;
        if (in_cell_) {  // a pipe would end the table cell even inside code
            std::string escaped;
            for (char c : content) {
                if (c == '|') escaped += '\\';
                escaped += c;
            }
            content = escaped;
        }
        const std::string fence(longest_run(content, '`') + 1, '`');
        const bool all_spaces = content.find_first_not_of(' ') == std::string::npos;
        const bool pad =
            !content.empty() && !all_spaces &&
            (content.front() == '`' || content.back() == '`' || content.front() == ' ' || content.back() == ' ');
        out += fence + (pad ? " " : "") + content + (pad ? " " : "") + fence;
    }

    void write_code_block() {
        in_code_block_ = false;
        const std::string fence(std::max<std::size_t>(3, longest_run(code_, '`') + 1), '`');
        begin_line();
        out += fence + lang_;
        newline();
        std::string_view rest(code_);
        if (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
        if (!code_.empty()) {
            for (std::size_t start = 0;;) {
                const auto end = rest.find('\n', start);
                begin_line();
                out += rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
                newline();
                if (end == std::string_view::npos) break;
                start = end + 1;
            }
        }
        begin_line();
        out += fence;
        end_block();
    }

    // Raw HTML as text: its lines kept apart by hard breaks.
    void write_html_block() {
        in_html_block_ = false;
        bool first = true;
        std::string_view rest(code_);
        for (std::size_t start = 0; start < rest.size();) {
            auto end = rest.find('\n', start);
            if (end == std::string_view::npos) end = rest.size();
            const auto line = rest.substr(start, end - start);
            start = end + 1;
            if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
            if (!first) {
                out += "\\";
                newline();
            }
            begin_line();
            append_text(line.substr(line.find_first_not_of(" \t")));
            first = false;
        }
        end_block();
    }

    Pictures pictures_mode_;
    std::size_t limit_;
    std::int64_t message_id_;
    std::size_t line_text_ = 0;  // where the current line's text starts in `out`, after its prefix
    std::vector<Container> stack_;
    std::vector<List> lists_;
    std::vector<Inline> spans_;
    std::vector<std::string> targets_;
    std::vector<MD_ALIGN> aligns_;
    std::string code_, lang_, target_;
    std::size_t label_start_ = 0;
    bool line_open_ = false, need_blank_ = false, fresh_list_ = false;
    bool in_heading_ = false, in_code_block_ = false, in_html_block_ = false, in_code_span_ = false, in_cell_ = false;
};

template <class Handler>
bool parse(std::string_view text, Handler& h) {
    MD_PARSER p{};
    p.flags = parse_flags;
    p.enter_block = [](MD_BLOCKTYPE t, void* d, void* u) { return static_cast<Handler*>(u)->enter_block(t, d); };
    p.leave_block = [](MD_BLOCKTYPE t, void* d, void* u) { return static_cast<Handler*>(u)->leave_block(t, d); };
    p.enter_span = [](MD_SPANTYPE t, void* d, void* u) { return static_cast<Handler*>(u)->enter_span(t, d); };
    p.leave_span = [](MD_SPANTYPE t, void* d, void* u) { return static_cast<Handler*>(u)->leave_span(t, d); };
    p.text = [](MD_TEXTTYPE t, const MD_CHAR* s, MD_SIZE n, void* u) {
        return static_cast<Handler*>(u)->text(t, std::string_view(s, n));
    };
    return md_parse(text.data(), static_cast<MD_SIZE>(text.size()), &p, &h) == 0;
}

// "image://picture/{id}/{n}" and nothing else.
bool provided_picture(const MD_ATTRIBUTE& a) {
    const std::string prefix = "image://" + std::string(picture_provider) + "/";
    std::string_view s(a.text, a.size);
    if (!s.starts_with(prefix)) return false;
    s.remove_prefix(prefix.size());
    if (s.starts_with('-')) s.remove_prefix(1);
    const auto slash = s.find('/');
    auto number = [](std::string_view n) {
        return !n.empty() && n.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return slash != std::string_view::npos && number(s.substr(0, slash)) && number(s.substr(slash + 1));
}

// Reads a result as the window's importer will, finds anything it would interpret or fetch, and
// adds up what laying it out costs, up to the bounds: the pieces it makes (blocks, spans, text
// runs), and for each paragraph its pieces times its bytes, since the layout of a paragraph is
// redone at every piece the importer adds to it. A code block's lines are blocks of their own.
struct Checker {
    Pictures pictures;
    bool unsafe = false;
    bool too_many = false;
    std::size_t pieces = 0;
    std::uint64_t layout_cost = 0;
    struct Open {
        std::uint64_t pieces = 0, bytes = 0;
        bool code = false;
    };
    std::vector<Open> open{Open{}};

    int counted(std::size_t bytes = 0) {
        ++pieces;
        open.back().pieces += 1;
        open.back().bytes += bytes;
        too_many = too_many || pieces > max_markdown_pieces;
        return unsafe || too_many ? 1 : 0;
    }
    int enter_block(MD_BLOCKTYPE t, void*) {
        if (t == MD_BLOCK_HTML) unsafe = true;
        const int go = counted();
        open.push_back({0, 0, t == MD_BLOCK_CODE});
        return go;
    }
    int leave_block(MD_BLOCKTYPE, void*) {
        const Open done = open.back();
        if (open.size() > 1) open.pop_back();
        layout_cost += done.code ? done.bytes : done.pieces * done.bytes;
        too_many = too_many || layout_cost > max_markdown_layout_cost;
        return too_many ? 1 : 0;
    }
    int enter_span(MD_SPANTYPE t, void* d) {
        if (t == MD_SPAN_A && !web_url(static_cast<MD_SPAN_A_DETAIL*>(d)->href)) unsafe = true;
        if (t == MD_SPAN_IMG) {
            const auto& src = static_cast<MD_SPAN_IMG_DETAIL*>(d)->src;
            const bool allowed = pictures == Pictures::web        ? web_url(src)
                                 : pictures == Pictures::provider ? provided_picture(src)
                                                                  : false;
            if (!allowed) unsafe = true;
        }
        if (t == MD_SPAN_WIKILINK) unsafe = true;
        return counted();
    }
    int leave_span(MD_SPANTYPE, void*) { return 0; }
    int text(MD_TEXTTYPE t, std::string_view s) {
        if (t == MD_TEXT_HTML) unsafe = true;
        return counted(s.size());
    }
};

struct PlainText {
    std::string out;
    int skip = 0;  // inside raw HTML
    void space() {
        if (!out.empty() && out.back() != ' ') out += ' ';
    }
    int enter_block(MD_BLOCKTYPE t, void*) {
        space();
        if (t == MD_BLOCK_HTML) ++skip;
        return 0;
    }
    int leave_block(MD_BLOCKTYPE t, void*) {
        if (t == MD_BLOCK_HTML) --skip;
        space();
        return 0;
    }
    int enter_span(MD_SPANTYPE, void*) { return 0; }
    int leave_span(MD_SPANTYPE, void*) { return 0; }
    int text(MD_TEXTTYPE t, std::string_view s) {
        if (skip || t == MD_TEXT_HTML) return 0;
        if (t == MD_TEXT_BR || t == MD_TEXT_SOFTBR) {
            space();
        } else if (t == MD_TEXT_NULLCHAR) {
            out += "\xEF\xBF\xBD";
        } else if (t == MD_TEXT_ENTITY) {
            out += decode_entity(s);
        } else {
            for (char c : s) {
                if (c == '\n' || c == '\t' || c == '\r' || c == ' ')
                    space();
                else
                    out += c;
            }
        }
        return 0;
    }
};

// The pane's rich text, written from the safe form: the window's HTML reader draws quotes, code
// and tables as the pane wants them, where its markdown reader gives bare indentation, code
// without a background and cramped tables. Every tag and attribute is written here; all text is
// escaped, links are http(s) only, and pictures are only the program's own names. The theme's
// colours are not known here: an attribute holds a placeholder `"@name"` (see rich_text_colours)
// that the window replaces. Text can never hold one, since a quote mark in it is escaped.
class RichWriter {
public:
    // `table_cells`: the cells of each table of the form, in order.
    RichWriter(Pictures pictures, std::vector<std::size_t> table_cells)
        : pictures_(pictures), table_cells_(std::move(table_cells)) {}
    std::string out;

    int enter_block(MD_BLOCKTYPE type, void* detail) {
        switch (type) {
            case MD_BLOCK_DOC: break;
            case MD_BLOCK_QUOTE:
                quotes_.push_back(open_box("@quote_background"));
                out += quotes_.back() ? "<font color=\"@quote_text\">" : "<blockquote><font color=\"@quote_text\">";
                break;
            case MD_BLOCK_UL: out += "<ul>"; break;
            case MD_BLOCK_OL: {
                const unsigned start = static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start;
                out += start == 1 ? std::string("<ol>") : "<ol start=\"" + std::to_string(start) + "\">";
                break;
            }
            case MD_BLOCK_LI: {
                auto* d = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
                out += "<li>";
                if (d->is_task) out += d->task_mark == ' ' ? "\xE2\x98\x90 " : "\xE2\x98\x91 ";  // ☐ ☑
                break;
            }
            case MD_BLOCK_HR: out += "<hr/>"; break;
            case MD_BLOCK_H:
                // The safe form's levels are already those the pane shows.
                heading_ = std::min(4u, std::max(3u, static_cast<MD_BLOCK_H_DETAIL*>(detail)->level));
                out += "<h" + std::to_string(heading_) + ">";
                break;
            case MD_BLOCK_CODE:
                code_box_ = open_box("@code_background");
                out += code_box_ ? "<pre style=\"margin:0\">" : "<pre style=\"@code_block\">";
                in_pre_ = true;
                break;
            case MD_BLOCK_HTML: out += "<p>"; break;  // never in the safe form; text if it were
            case MD_BLOCK_P: out += "<p>"; break;
            case MD_BLOCK_TABLE: {
                // Collapsed into single lines, the borders double the time a table takes to lay
                // out: a large one keeps the importer's own, thin but doubled.
                const bool large = tables_ < table_cells_.size() && table_cells_[tables_] > max_collapsed_cells;
                ++tables_;
                out += large ? "<table border=\"1\" cellspacing=\"0\" cellpadding=\"6\" style=\"@large_table_style\">"
                             : "<table border=\"1\" cellspacing=\"0\" cellpadding=\"6\" style=\"@table_style\">";
            } break;
            case MD_BLOCK_THEAD:
            case MD_BLOCK_TBODY: break;
            case MD_BLOCK_TR: out += "<tr>"; break;
            case MD_BLOCK_TH:
            case MD_BLOCK_TD: {
                out += type == MD_BLOCK_TH ? "<th" : "<td";
                switch (static_cast<MD_BLOCK_TD_DETAIL*>(detail)->align) {
                    case MD_ALIGN_CENTER: out += " align=\"center\""; break;
                    case MD_ALIGN_RIGHT: out += " align=\"right\""; break;
                    case MD_ALIGN_LEFT: out += " align=\"left\""; break;
                    default: break;
                }
                out += '>';
                break;
            }
        }
        return 0;
    }

    int leave_block(MD_BLOCKTYPE type, void*) {
        switch (type) {
            case MD_BLOCK_DOC: break;
            case MD_BLOCK_QUOTE:
                out += quotes_.back() ? "</font></td></tr></table>" : "</font></blockquote>";
                quotes_.pop_back();
                break;
            case MD_BLOCK_UL: out += "</ul>"; break;
            case MD_BLOCK_OL: out += "</ol>"; break;
            case MD_BLOCK_LI: out += "</li>"; break;
            case MD_BLOCK_HR: break;
            case MD_BLOCK_H: out += "</h" + std::to_string(heading_) + ">"; break;
            case MD_BLOCK_CODE:
                if (out.ends_with('\n')) out.pop_back();  // the last line's break is no empty line
                out += code_box_ ? "</pre></td></tr></table>" : "</pre>";
                in_pre_ = false;
                break;
            case MD_BLOCK_HTML:
            case MD_BLOCK_P: out += "</p>"; break;
            case MD_BLOCK_TABLE: out += "</table>"; break;
            case MD_BLOCK_THEAD:
            case MD_BLOCK_TBODY: break;
            case MD_BLOCK_TR: out += "</tr>"; break;
            case MD_BLOCK_TH: out += "</th>"; break;
            case MD_BLOCK_TD: out += "</td>"; break;
        }
        return 0;
    }

    int enter_span(MD_SPANTYPE type, void* detail) {
        if (in_alt_) {
            ++in_alt_;
            return 0;
        }
        switch (type) {
            case MD_SPAN_EM: out += "<i>"; break;
            case MD_SPAN_STRONG: out += "<b>"; break;
            case MD_SPAN_DEL: out += "<s>"; break;
            case MD_SPAN_CODE: out += "<code style=\"@code_span\">"; break;
            case MD_SPAN_A: {
                const auto& href = static_cast<MD_SPAN_A_DETAIL*>(detail)->href;
                const bool link = web_url(href);
                links_.push_back(link);
                if (link) {
                    out += "<a href=\"";
                    append_html(decoded(href));
                    out += "\">";
                }
                break;
            }
            case MD_SPAN_IMG: {
                const auto& src = static_cast<MD_SPAN_IMG_DETAIL*>(detail)->src;
                if (pictures_ == Pictures::provider && provided_picture(src)) {
                    out += "<img src=\"";
                    append_html(std::string_view(src.text, src.size));
                    out += "\"/>";
                    in_alt_ = 1;  // the alt text is no text of the pane
                }
                break;
            }
            default: break;
        }
        return 0;
    }

    int leave_span(MD_SPANTYPE type, void*) {
        if (in_alt_) {
            --in_alt_;
            return 0;
        }
        switch (type) {
            case MD_SPAN_EM: out += "</i>"; break;
            case MD_SPAN_STRONG: out += "</b>"; break;
            case MD_SPAN_DEL: out += "</s>"; break;
            case MD_SPAN_CODE: out += "</code>"; break;
            case MD_SPAN_A:
                if (links_.back()) out += "</a>";
                links_.pop_back();
                break;
            default: break;
        }
        return 0;
    }

    int text(MD_TEXTTYPE type, std::string_view t) {
        if (in_alt_) return 0;
        switch (type) {
            case MD_TEXT_NULLCHAR: out += "\xEF\xBF\xBD"; break;
            case MD_TEXT_BR: out += in_pre_ ? "\n" : "<br/>"; break;
            case MD_TEXT_SOFTBR: out += in_pre_ ? '\n' : ' '; break;
            case MD_TEXT_ENTITY: append_html(decode_entity(t)); break;
            default: append_html(t); break;  // normal text, code and raw HTML alike
        }
        return 0;
    }

private:
    void append_html(std::string_view t) {
        for (char c : t) {
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                default: out += c; break;
            }
        }
    }

    // A quote or code block as a box: a one-cell table of the background, with room around the
    // text. A table costs the layout far more than a block, so past `max_boxes` of them in one
    // body the rest stay blocks (a quote indented in its colour, code on its background).
    bool open_box(const char* background) {
        if (boxes_ == max_boxes) return false;
        ++boxes_;
        out += "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"8\" bgcolor=\"";
        out += background;
        out += "\" style=\"margin-top:4px; margin-bottom:4px\"><tr><td>";
        return true;
    }

    static constexpr int max_boxes = 8;
    Pictures pictures_;
    static constexpr std::size_t max_collapsed_cells = 200;
    std::vector<std::size_t> table_cells_;
    std::size_t tables_ = 0;
    std::vector<bool> links_, quotes_;
    int boxes_ = 0;
    bool code_box_ = false;
    unsigned heading_ = 3;
    int in_alt_ = 0;
    bool in_pre_ = false;
};

// The cells of each table, counted before the rich text is written.
struct TableCells {
    std::vector<std::size_t> cells;
    int enter_block(MD_BLOCKTYPE t, void*) {
        if (t == MD_BLOCK_TABLE) cells.push_back(0);
        if ((t == MD_BLOCK_TD || t == MD_BLOCK_TH) && !cells.empty()) ++cells.back();
        return 0;
    }
    int leave_block(MD_BLOCKTYPE, void*) { return 0; }
    int enter_span(MD_SPANTYPE, void*) { return 0; }
    int leave_span(MD_SPANTYPE, void*) { return 0; }
    int text(MD_TEXTTYPE, std::string_view) { return 0; }
};

// The last resort: every line as escaped text, kept apart by hard breaks.
std::string escaped_plain(std::string_view body) {
    std::string out;
    for (std::size_t start = 0; start <= body.size();) {
        auto end = body.find('\n', start);
        if (end == std::string_view::npos) end = body.size();
        std::string_view line = body.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto first = line.find_first_not_of(" \t");
        if (!out.empty()) out += first == std::string_view::npos ? "\n\n" : "\\\n";
        if (first != std::string_view::npos) append_escaped(out, line.substr(first));
        start = end + 1;
    }
    return out;
}

}  // namespace

std::string markdown_plain_text(std::string_view body) {
    // Read on the UI thread for every row that lands: past the bound only the beginning counts,
    // up to its last line break, which is all a card shows anyway.
    if (body.size() > max_markdown_bytes) {
        body = body.substr(0, max_markdown_bytes);
        if (const auto end = body.rfind('\n'); end != std::string_view::npos && end > 0) body = body.substr(0, end);
    }
    PlainText p;
    if (!parse(body, p)) return std::string(body);
    while (!p.out.empty() && p.out.back() == ' ') p.out.pop_back();
    return p.out.substr(p.out.empty() || p.out.front() != ' ' ? 0 : 1);
}

namespace {

// How far the form may grow: a few times the body for escapes, markers and prefixes, never past
// the bound of the form.
std::size_t growth_limit(std::size_t body) {
    return std::min(max_markdown_bytes, 3 * body + 1024);
}

// The form when it is within the bounds and the importer finds nothing unsafe in it.
enum class Checked { fits, unsafe, too_large };

Checked check(const std::string& form, Pictures pictures) {
    if (form.size() > max_markdown_bytes) return Checked::too_large;
    Checker c{pictures};
    parse(form, c);
    if (c.too_many) return Checked::too_large;
    return c.unsafe ? Checked::unsafe : Checked::fits;
}

PaneBody make_pane_body(std::string_view body, Pictures pictures, std::int64_t message_id) {
    PaneBody pane;
    auto as_plain = [&] {
        pane = PaneBody{};
        pane.plain_because_of_size = true;
        return pane;
    };
    // Not even the escaped text of the body would fit.
    if (body.size() > max_markdown_bytes) return as_plain();
    Writer w(pictures, growth_limit(body.size()), message_id);
    const bool written = parse(body, w);
    if (w.too_long) return as_plain();
    if (written) {
        switch (check(w.out, pictures)) {
            case Checked::fits:
                pane.markdown = std::move(w.out);
                pane.pictures = std::move(w.pictures);
                return pane;
            case Checked::too_large: return as_plain();
            case Checked::unsafe: break;
        }
    }
    pane.markdown = escaped_plain(body);
    if (check(pane.markdown, Pictures::links) != Checked::fits) return as_plain();
    return pane;
}

}  // namespace

std::string picture_name(std::int64_t message_id, std::size_t n) {
    return "image://" + std::string(picture_provider) + "/" + std::to_string(message_id) + "/" + std::to_string(n);
}

PaneBody pane_body(std::string_view body, bool load_remote_images, std::int64_t message_id) {
    const Pictures pictures = load_remote_images ? Pictures::provider : Pictures::links;
    PaneBody pane = make_pane_body(body, pictures, message_id);
    if (pane.markdown.empty()) return pane;
    TableCells cells;
    parse(pane.markdown, cells);
    RichWriter w(pictures, std::move(cells.cells));
    w.out.reserve(pane.markdown.size() * 2);
    parse(pane.markdown, w);
    if (w.out.size() > max_rich_text_bytes) {
        PaneBody plain;
        plain.plain_because_of_size = true;
        return plain;
    }
    pane.safe_form = std::move(pane.markdown);
    pane.markdown = std::move(w.out);
    return pane;
}

std::string safe_markdown(std::string_view body, bool load_remote_images) {
    return make_pane_body(body, load_remote_images ? Pictures::web : Pictures::links, 0).markdown;
}

}  // namespace norvane::feed
