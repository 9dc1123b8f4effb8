#pragma once
// What the user does to messages from the window: the detail pane's preparation (safe markdown,
// the picture), opening a link written in a message, and deleting on the server. The deletes
// and the picture fetch run off the UI thread; everything here is called on it.
#include <cstdint>
#include <functional>
#include <string>

#include "app/context.hpp"

namespace norvane::app {

// The pane opened (or shows another message): its body as safe markdown, computed once here,
// and its picture when remote pictures are allowed (from the session's cache or fetched).
void show_detail(AppContext& ctx, std::int64_t id);

// The message's own link (its "↗" mark, 打开链接), through the link rules.
void open_row_link(AppContext& ctx, std::int64_t id);
// A link from a message's text or its picture link: opened only through the link rules.
void open_message_link(AppContext& ctx, const std::string& url);

// DELETE /message/{id} of a message the list shows.
void delete_message(AppContext& ctx, std::int64_t id);
// DELETE /message: every message of the server; the rows up to the highest id held then leave.
void delete_all_messages(AppContext& ctx);
// DELETE /application/{id}/message.
void delete_application_messages(AppContext& ctx, std::int64_t app_id);

// Takes the rows `gone` picks out of both lists; the detail pane closes when its row went.
void remove_rows(AppContext& ctx, const std::function<bool(const feed::MessageRow&)>& gone);

// The setting 加载远程图片 changed.
void remote_images_changed(AppContext& ctx);

}  // namespace norvane::app
