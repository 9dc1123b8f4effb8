#include "gotify/rows.hpp"

#include <string>
#include <utility>

#include "common/display_text.hpp"
#include "gotify/extras.hpp"

namespace norvane::gotify {

AppNames app_names(const std::vector<GotifyApplication>& apps) {
    AppNames names;
    for (const auto& app : apps) {
        GotifyApplication shown = app;
        shown.name = visible_name(app.name);
        names.insert_or_assign(app.id, std::move(shown));
    }
    return names;
}

feed::MessageRow message_row(const GotifyMessage& msg, const AppNames& names) {
    return message_row(msg, names, feed::now_seconds());
}

feed::MessageRow message_row(const GotifyMessage& msg, const AppNames& names, std::int64_t now) {
    return message_row(msg, read_extras(msg.extras.root()), names, now);
}

feed::MessageRow message_row(const GotifyMessage& msg, MessageExtras extras, const AppNames& names,
                             std::int64_t /*now*/) {
    feed::MessageRow row;
    // What the server sends is shown beside the program's own words: no directional override
    // may reorder it, and an application's name shows what would make it look like another's.
    auto it = names.find(msg.appid);
    row.app_name = it != names.end() ? visible_name(it->second.name) : "App #" + std::to_string(msg.appid);
    row.body = without_bidi_overrides(msg.message);
    feed::set_excerpt(row, row.body);
    // The full instant: a date past 2038 is not an old one.
    const std::int64_t ts = feed::parse_rfc3339(msg.date).value_or(0);
    row.title = isolated_text(msg.title);
    row.app_id = msg.appid;
    row.id = msg.id;
    row.timestamp = ts;
    row.priority_class = feed::priority_class_of(msg.priority);
    // The click URL is the message's link: the card's mark, the detail pane's button and the
    // balloon's click all open `link`.
    row.has_link = !extras.click_url.empty();
    row.link = std::move(extras.click_url);
    row.markdown = extras.markdown;
    row.image_url = std::move(extras.image_url);
    return row;
}

std::vector<feed::MessageRow> build_rows(const std::vector<GotifyMessage>& msgs,
                                         const std::vector<GotifyApplication>& apps) {
    const AppNames names = app_names(apps);
    const std::int64_t now = feed::now_seconds();
    std::vector<feed::MessageRow> rows;
    rows.reserve(msgs.size());
    for (const auto& msg : msgs) rows.push_back(message_row(msg, names, now));
    return rows;
}

}  // namespace norvane::gotify
