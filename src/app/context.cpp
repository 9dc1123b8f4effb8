#include "app/context.hpp"

#include "app/connection.hpp"
#include "app/finding.hpp"
#include "app/window_rows.hpp"

#include <algorithm>

namespace norvane::app {

void filter_rows(AppContext& ctx, std::int32_t filter) {
    feed::RowFilter rule = row_filter(ctx);
    rule.priority = filter;
    // The visible list points at the feed's own rows: a rebuild copies pointers, never rows.
    std::vector<feed::SharedRow> kept;
    for (const auto& row : ctx.all_messages->rows())
        if (feed::is_visible(*row, rule)) kept.push_back(row);
    ctx.visible_messages->reset(std::move(kept));
    refresh_applications(ctx);
}

void replace_feed(AppContext& ctx, std::vector<feed::MessageRow> rows) {
    // A fresh set: clear() would keep the bucket array sized for the largest feed held.
    ctx.ids = std::unordered_set<std::int64_t>();
    // A server that lists an id twice still gets one card for it.
    std::erase_if(rows, [&](const feed::MessageRow& r) { return !ctx.ids.insert(r.id).second; });
    std::vector<feed::SharedRow> shared;
    shared.reserve(rows.size());
    for (auto& row : rows) {
        prepare_for_window(row);
        shared.push_back(std::make_shared<const feed::MessageRow>(std::move(row)));
    }
    ctx.all_messages->reset(std::move(shared));
    filter_rows(ctx, ctx.current_filter);
}

void install_pending_tray(AppContext& ctx) {
    if (!ctx.pending_tray) return;
    auto install = std::move(ctx.pending_tray);
    ctx.pending_tray = nullptr;
    install();
}

void apply_refetch(AppContext& ctx, const gotify::CatchUp& fetched) {
    ctx.app_names = gotify::app_names(fetched.apps);
    replace_feed(ctx, gotify::build_rows(fetched.msgs, fetched.apps));
    ctx.highest_seen = 0;
    for (const auto& m : fetched.msgs) ctx.highest_seen = std::max(ctx.highest_seen, m.id);
    ctx.server_feed = true;
    reset_older_pages(ctx);
    ctx.server_status = fetched.status_line;
    if (auto w = ctx.window.lock()) {
        w->set_status_text(fetched.status_line);
        w->set_connected(true);
        w->set_link_status("已连接");
        w->set_connecting(false);
    }
    refresh_tray_tooltip(ctx);
}

}  // namespace norvane::app
