/*
 * Turns the text of server answers into typed records, giving up at the first broken rule. Each
 * parse function first parses the whole text, then hands the root value to a reader for one record
 * or for a list. The readers check the value's kind before they touch its fields, and errors pass
 * up unchanged through the returned Result. No state is kept between calls.
 */
#include "gotify/records.hpp"

#include <utility>

namespace norvane::gotify {
namespace {

using json::Fields;
using json::Value;

Result<GotifyHealth> health_from(Value v) {
    if (!v.is_object()) return Err(json::expected_error(v, "struct GotifyHealth"));
    GotifyHealth h;
    Fields f(v);
    // The chain stops at the first field that fails, so the error returned is that field's.
    if (!f.text("health", h.health, Fields::required) || !f.text("database", h.database, Fields::required))
        return Err(f.error());
    return h;
}

// Reads an array element by element with `read`, keeping order and duplicates. One bad element
// fails the whole list, so a caller never gets a partial one; an empty array gives an empty
// vector.
template <class T, class Read>
Result<std::vector<T>> list_from(Value v, Read read) {
    if (!v.is_array()) return Err(json::expected_error(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (const Value item : v.items()) {
        auto one = read(item);
        if (!one) return Err(one.error());
        out.push_back(std::move(one).value());
    }
    return out;
}

}  // namespace

Result<GotifyApplication> application_from(Value v) {
    if (!v.is_object()) return Err(json::expected_error(v, "struct GotifyApplication"));
    GotifyApplication app;
    Fields f(v);
    if (!f.i64("id", app.id, Fields::required) || !f.text("name", app.name, Fields::required) ||
        !f.text("description", app.description, Fields::optional) ||
        !f.i32("defaultPriority", app.default_priority, Fields::optional))
        return Err(f.error());
    // The picture is an extra: a value the program cannot use leaves the application without one
    // rather than failing the whole list, and the catch-up with it.
    if (auto image = f.value("image", Fields::optional); image && image->kind() == json::Kind::string)
        app.image = std::string(image->text());
    return app;
}

Result<GotifyMessage> message_from(Value v) {
    if (!v.is_object()) return Err(json::expected_error(v, "struct GotifyMessage"));
    GotifyMessage m;
    Fields f(v);
    if (!f.i64("id", m.id, Fields::required) || !f.i64("appid", m.appid, Fields::required) ||
        !f.text("message", m.message, Fields::required) || !f.text("title", m.title, Fields::required) ||
        !f.i32("priority", m.priority, Fields::required) || !f.text("date", m.date, Fields::required))
        return Err(f.error());
    // Without extras, or with an empty object, the record keeps its default empty object, so
    // readers can rely on `extras` being an object.
    if (auto extras = f.value("extras", Fields::optional)) {
        // Unlike an application's picture, extras of the wrong kind fail the message, and with it
        // the list it stands in.
        if (!extras->is_object()) return Err(json::expected_error(*extras, "a map"));
        // A copy of its own, so that the record does not keep the whole answer alive.
        if (extras->size() > 0) m.extras = json::Document::copy_of(*extras);
    }
    return m;
}

Result<GotifyHealth> parse_health(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return Err(v.error());
    return health_from(v->root());
}

Result<std::vector<GotifyApplication>> parse_applications(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return Err(v.error());
    return list_from<GotifyApplication>(v->root(), application_from);
}

Result<MessagePage> parse_message_page(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return Err(v.error());
    // The server wraps the list in a paging object; older answers and proxies may send it bare.
    const Value root = v->root();
    MessagePage page;
    if (root.is_object()) {
        Fields f(root);
        auto list = f.value("messages", Fields::required);
        // An object without `messages`, such as an error answer, is a failure and not an empty
        // page.
        if (!list) return Err(f.error());
        auto msgs = list_from<GotifyMessage>(*list, message_from);
        if (!msgs) return Err(msgs.error());
        page.messages = std::move(msgs).value();
        // Only the end of the paging is read: where the next page starts is the caller's lowest id.
        if (auto paging = root.find("paging"); paging && paging->is_object()) {
            const auto next = paging->find("next");
            const auto since = paging->find("since");
            // A `next` link with `since` 25 gives false; `since` 0 gives true even beside a link.
            // A missing or null `next` is enough by itself, so an empty paging object also means
            // the end. A `since` that is not an integer is ignored.
            page.last =
                !next || next->is_null() || (since && since->kind() == json::Kind::integer && since->integer() == 0);
        }
        return page;
    }
    if (!root.is_array()) return Err(json::expected_error(root, "a sequence or a paged message object"));
    auto msgs = list_from<GotifyMessage>(root, message_from);
    if (!msgs) return Err(msgs.error());
    page.messages = std::move(msgs).value();
    return page;
}

// Takes both list shapes through parse_message_page but drops `last`, so a caller that pages
// backwards needs that function instead.
Result<std::vector<GotifyMessage>> parse_messages(std::string_view text) {
    auto page = parse_message_page(text);
    if (!page) return Err(page.error());
    return std::move(page->messages);
}

// The root must be a single message object; an array fails here even if it holds just one message.
Result<GotifyMessage> parse_message(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return Err(v.error());
    return message_from(v->root());
}

}  // namespace norvane::gotify
