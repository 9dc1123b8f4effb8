#pragma once
// What a row needs before the window shows it, beyond what the feed made of the message.
#include "feed/feed.hpp"

namespace norvane::app {

// A markdown body's card excerpt is its text without markup, so the card shows no raw `**`.
void prepare_for_window(feed::MessageRow& row);

}  // namespace norvane::app
