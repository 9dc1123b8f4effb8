#include "app/context.hpp"

#include "app/app_icons.hpp"
#include "app/connection.hpp"
#include "app/finding.hpp"
#include "app/history.hpp"
#include "app/older_pages.hpp"
#include "app/window_rows.hpp"
#include "feed/row_pool.hpp"
#include "words/words.hpp"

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
    for (const auto& row : ctx.rows.all_messages->rows())
        if (feed::is_visible(*row, rule)) kept.push_back(row);
    if (ctx.session.history_search && !ctx.session.found.empty()) {
        // The history's matches that are not loaded join the loaded ones, newest first by id.
        std::vector<feed::SharedRow> merged;
        merged.reserve(kept.size() + ctx.session.found.size());
        auto loaded = kept.begin();
        for (const auto& row : ctx.session.found) {
            if (ctx.rows.ids.contains(row->id) || !feed::is_visible(*row, rule)) continue;
            while (loaded != kept.end() && (*loaded)->id > row->id) merged.push_back(*loaded++);
            merged.push_back(row);
        }
        merged.insert(merged.end(), loaded, kept.end());
        kept = std::move(merged);
    }
    ctx.rows.visible_messages->reset(std::move(kept));
    refresh_applications(ctx);
}

void replace_feed(AppContext& ctx, std::vector<feed::MessageRow> rows) {
    std::vector<std::int64_t> ids;
    ids.reserve(rows.size());
    for (const auto& row : rows) ids.push_back(row.id);
    ctx.rows.ids.assign(std::move(ids));
    if (ctx.rows.ids.size() != rows.size()) {
        // A server that lists an id twice still gets one card for it, the first.
        std::unordered_set<std::int64_t> seen;
        std::erase_if(rows, [&](const feed::MessageRow& r) { return !seen.insert(r.id).second; });
    }
    std::vector<feed::SharedRow> shared;
    shared.reserve(rows.size());
    for (auto& row : rows) {
        prepare_for_window(row);
        shared.push_back(feed::share_row(std::move(row)));
    }
    ctx.rows.all_messages->reset(std::move(shared));
    filter_rows(ctx, ctx.rows.current_filter);
    // Work asked for the old feed (an older page) finds out that it is stale.
    ++ctx.feed_generation;
    reset_older_pages(ctx);
}

void install_pending_tray(AppContext& ctx) {
    if (!ctx.pending_tray) return;
    auto install = std::move(ctx.pending_tray);
    ctx.pending_tray = nullptr;
    install();
}

void apply_refetch(AppContext& ctx, const gotify::CatchUp& fetched) {
    ctx.session.app_names = gotify::app_names(fetched.apps);
    std::int64_t newest = 0;
    for (const auto& m : fetched.msgs) newest = std::max(newest, m.id);
    // Live rows are never held behind a fetch: those that landed while it ran and are newer than
    // its newest message stay on top of what it brought.
    std::vector<feed::MessageRow> rows;
    std::int64_t highest = newest;
    for (const auto& row : ctx.rows.all_messages->rows()) {
        if (row->id <= newest) continue;
        rows.push_back(*row);
        highest = std::max(highest, row->id);
    }
    auto fetched_rows = gotify::build_rows(fetched.msgs, fetched.apps);
    rows.insert(rows.end(), std::make_move_iterator(fetched_rows.begin()), std::make_move_iterator(fetched_rows.end()));
    replace_feed(ctx, std::move(rows));
    ctx.session.highest_seen = highest;
    ctx.session.server_feed = true;
    ctx.session.fetch_failure.clear();
    ctx.session.server_status = fetched.status_line;
    if (auto w = ctx.window.lock()) {
        w->set_server_feed(true);
        w->set_status_text(fetched.status_line);
        w->set_connected(true);
        w->set_link(ui::LinkKind::connected);
        w->set_link_status(std::string(words::text(words::Word::connected)));
        w->set_connecting(false);
        w->set_server_online(true);
    }
    refresh_tray_tooltip(ctx);
    refresh_app_icons(ctx, fetched.apps);
}

void reset_for(AppContext& ctx, std::optional<ServerConnection> server) {
    ++ctx.server_epoch;
    if (ctx.session.stream) ctx.session.stream->control->request_stop();
    ctx.session = ServerSession{};
    ctx.session.server = std::move(server);
    ctx.burst_balloons.clear();
    // An application of the old server names nothing on the new one.
    ctx.rows.app_filter.reset();
    if (auto w = ctx.window.lock()) {
        w->set_app_filter(-1);
        w->set_testing_connection(false);
        w->set_deleting(false);
        w->set_server_feed(false);
        w->set_has_server(ctx.session.server.has_value());
    }
    // The demonstration feed only for a program without a server: with one, its stored rows (or
    // what its connection does) until the server's own rows come.
    replace_feed(ctx, ctx.session.server ? stored_rows(ctx, *ctx.session.server) : feed::mock_feed());
    // With a history the unread count is the new server's.
    if (history_counts_unread(ctx)) show_stored_unread(ctx);
    show_stored_icons(ctx);
}

}  // namespace norvane::app
