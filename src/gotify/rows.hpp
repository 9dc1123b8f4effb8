#pragma once
// A server message as a row of the feed: the application's name looked up, the date as a
// relative label, the priority as a class, the link, markdown flag and picture from the extras.
#include <cstdint>
#include <map>
#include <vector>

#include "feed/feed.hpp"
#include "gotify/extras.hpp"
#include "gotify/records.hpp"

namespace norvane::gotify {

// The applications by id; a later entry with the same id replaces the earlier one. app_names
// makes each name visible_name's (common/display_text.hpp), as the sidebar and the rows show it;
// message_row applies it again for a map filled otherwise, which changes nothing on a visible name.
using AppNames = std::map<std::int64_t, GotifyApplication>;

AppNames app_names(const std::vector<GotifyApplication>& apps);
feed::MessageRow message_row(const GotifyMessage& msg, const AppNames& names);
feed::MessageRow message_row(const GotifyMessage& msg, const AppNames& names, std::int64_t now);
// The same row from extras that were read before (the message store keeps only what the row
// takes from them); `msg.extras` is not looked at.
feed::MessageRow message_row(const GotifyMessage& msg, MessageExtras extras, const AppNames& names, std::int64_t now);
// The rows in the server's order, duplicates kept.
std::vector<feed::MessageRow> build_rows(const std::vector<GotifyMessage>& msgs,
                                         const std::vector<GotifyApplication>& apps);

}  // namespace norvane::gotify
