#include "app/context.hpp"

#include "app/connection.hpp"
#include "app/finding.hpp"
#include "app/window_rows.hpp"

#include <algorithm>
#include <unordered_set>

namespace norvane::app {

bool IdSet::insert(std::int64_t id) {
    if (ids_.empty() || id > ids_.back()) {
        ids_.push_back(id);
        return true;
    }
    const auto at = std::lower_bound(ids_.begin(), ids_.end(), id);
    if (at != ids_.end() && *at == id) return false;
    ids_.insert(at, id);
    return true;
}

void IdSet::assign(std::vector<std::int64_t> ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    ids.shrink_to_fit();
    ids_ = std::move(ids);
}

void IdSet::erase(std::int64_t id) {
    const auto at = std::lower_bound(ids_.begin(), ids_.end(), id);
    if (at != ids_.end() && *at == id) ids_.erase(at);
}

void IdSet::erase_all(std::vector<std::int64_t> ids) {
    std::sort(ids.begin(), ids.end());
    std::erase_if(ids_, [&](std::int64_t id) { return std::binary_search(ids.begin(), ids.end(), id); });
}

bool IdSet::contains(std::int64_t id) const {
    return std::binary_search(ids_.begin(), ids_.end(), id);
}

void IdSet::clear() {
    std::vector<std::int64_t>().swap(ids_);
}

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
    std::vector<std::int64_t> ids;
    ids.reserve(rows.size());
    for (const auto& row : rows) ids.push_back(row.id);
    ctx.ids.assign(std::move(ids));
    if (ctx.ids.size() != rows.size()) {
        // A server that lists an id twice still gets one card for it, the first.
        std::unordered_set<std::int64_t> seen;
        std::erase_if(rows, [&](const feed::MessageRow& r) { return !seen.insert(r.id).second; });
    }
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
