#include "app/older_pages.hpp"

#include <algorithm>
#include <vector>

#include "app/background.hpp"
#include "app/context.hpp"
#include "app/finding.hpp"
#include "app/history.hpp"
#include "app/window_rows.hpp"
#include "feed/row_pool.hpp"
#include "gotify/api.hpp"
#include "log/log.hpp"
#include "store/store.hpp"

namespace norvane::app {
namespace {

constexpr log::Logger logger{"norvane::app::older_pages"};

void show(AppContext& ctx, ui::OlderState state) {
    ctx.session.older.state = state;
    if (auto w = ctx.window.lock()) w->set_older_state(state);
}

// Where the next older page starts: the lowest id the feed holds, whoever brought it (a live row
// of a server that lost older ones, or a delete, may have changed it since the last page).
std::optional<std::int64_t> lowest_loaded(const AppContext& ctx) {
    const auto& rows = ctx.rows.all_messages->rows();
    if (rows.empty()) return std::nullopt;
    std::int64_t lowest = rows.front()->id;
    for (const auto& r : rows) lowest = std::min(lowest, r->id);
    return lowest;
}

// An older page: from the history while it holds the messages below the list without a hole
// between, else from the server (and then written to the history).
struct OlderFetch {
    Result<gotify::MessagePage> page = gotify::MessagePage{};
    std::vector<feed::MessageRow> stored;
    bool stored_end = false;  // the stored rows reach down to where the server has nothing older
};

struct StoredBelow {
    std::vector<feed::MessageRow> rows;
    bool end = false;
};

StoredBelow stored_below(const store::MessageStore& st, const ServerConnection& server, std::int64_t lowest,
                         const gotify::AppNames& names) {
    const std::int64_t epoch = st.epoch(server.id);
    // Stored messages below a hole are not next to the list: the hole's own ones come first.
    std::int64_t floor = 0;
    for (const auto& h : st.holes(server.id)) {
        if (h.below <= lowest) {
            floor = h.above;
            break;
        }
    }
    StoredBelow out;
    const std::int64_t now = feed::now_seconds();
    for (const auto& m : st.older(server.id, {epoch, lowest}, OLDER_PAGE)) {
        if (m.key.epoch != epoch || m.id() <= floor) break;
        out.rows.push_back(store::row_of(m, names, now));
    }
    // A short page with no hole below, over a held range that goes down to the server's end.
    const auto held = st.held_ranges(server.id);
    out.end = out.rows.size() < OLDER_PAGE && floor == 0 && !held.empty() && held.front().low == 0 &&
              (out.rows.empty() ? lowest : out.rows.back().id) >= held.front().low;
    return out;
}

void start_fetch(AppContext& ctx) {
    const ServerConnection server = *ctx.session.server;
    const std::optional<std::int64_t> since = lowest_loaded(ctx);
    const Ticket ticket = ctx.ticket();
    ctx.session.older.in_flight = true;
    show(ctx, ui::OlderState::loading);
    logger.debug("older: fetching a page", {{"since", since.value_or(0)}, {"limit", OLDER_PAGE}});
    std::shared_ptr<store::MessageStore> st = server.id.empty() ? nullptr : ctx.store;
    const bool started = run_in_background<OlderFetch>(
        ctx,
        [server, since, st, names = ctx.session.app_names]() -> OlderFetch {
            if (st && since) {
                auto below = stored_below(*st, server, *since, names);
                if (!below.rows.empty()) return {gotify::MessagePage{}, std::move(below.rows), below.end};
            }
            auto client = gotify::GotifyClient::create(server.base_url, server.token, server.trust);
            if (!client) return {Err(client.error()), {}};
            auto page = client->message_page(since, OLDER_PAGE);
            if (page) record_older(st.get(), server, since, *page);
            return {std::move(page), {}};
        },
        [ticket, since](AppContext& c, OlderFetch got) {
            if (!got.stored.empty()) {
                accept_stored_page(c, ticket, std::move(got.stored), got.stored_end);
                return;
            }
            accept_older_page(c, ticket, since, std::move(got.page));
        });
    if (!started) {
        ctx.session.older.in_flight = false;
        show(ctx, ui::OlderState::failed);
        logger.warn("older: page fetch failed", {{"error", "no thread"}});
    }
}

struct Appended {
    std::size_t added = 0;
    std::size_t shown = 0;
};

// Appends the rows below the list, each id once; the whole feed first, and still in flight: the
// window reacts to the visible list at once and may ask for the next page, which must start
// below this one.
Appended append_below(AppContext& ctx, std::vector<feed::MessageRow> rows) {
    Appended out;
    for (auto& row : rows) {
        if (!ctx.rows.ids.insert(row.id)) continue;
        // A page asked for while the feed was empty is the newest one: its rows are seen.
        ctx.app_state.last_message_id = std::max(ctx.app_state.last_message_id, row.id);
        ctx.session.highest_seen = std::max(ctx.session.highest_seen, row.id);
        ++out.added;
        prepare_for_window(row);
        const bool visible = row_visible(ctx, row);
        auto shared = feed::share_row(std::move(row));
        ctx.rows.all_messages->append(shared);
        if (visible) {
            ctx.rows.visible_messages->append(std::move(shared));
            ++out.shown;
        }
    }
    ctx.session.older.in_flight = false;
    // The sidebar's counts are of the loaded rows.
    if (out.added > 0) refresh_applications(ctx);
    return out;
}

}  // namespace

void request_older(AppContext& ctx) {
    // While the search field searches the history, the end of the list asks for its next matches.
    if (search_history_further(ctx)) return;
    // Stored rows shown while the server cannot be reached page on from the history.
    const bool stored = ctx.store && ctx.session.server && !ctx.session.server->id.empty();
    if (!ctx.session.server || (!ctx.session.server_feed && !stored)) {
        show(ctx, ui::OlderState::end);
        return;
    }
    if (ctx.session.older.in_flight) {
        // A page for the current feed is on its way; one for a replaced feed is dropped on arrival,
        // and this request follows it.
        if (ctx.session.older.state != ui::OlderState::loading) {
            ctx.session.older.again = true;
            show(ctx, ui::OlderState::loading);
        }
        return;
    }
    if (ctx.session.older.state == ui::OlderState::end) return;
    start_fetch(ctx);
}

void reset_older_pages(AppContext& ctx) {
    ctx.session.older.again = false;
    show(ctx, ui::OlderState::idle);
}

void accept_older_page(AppContext& ctx, const Ticket& ticket, std::optional<std::int64_t> since,
                       Result<gotify::MessagePage> page) {
    // A page of another server belongs to a session that is gone, flags and all.
    if (!ctx.current(ticket)) {
        logger.debug("older: page for another server dropped", {{"since", since.value_or(0)}});
        return;
    }
    if (!ctx.current_feed(ticket)) {
        ctx.session.older.in_flight = false;
        logger.debug("older: page for a replaced feed dropped", {{"since", since.value_or(0)}});
        if (ctx.session.older.again) {
            ctx.session.older.again = false;
            request_older(ctx);
        }
        return;
    }
    if (!page) {
        ctx.session.older.in_flight = false;
        logger.warn("older: page fetch failed", {{"since", since.value_or(0)}, {"error", page.error()}});
        show(ctx, ui::OlderState::failed);
        return;
    }
    const auto& msgs = page->messages;
    const std::int64_t now = feed::now_seconds();
    std::optional<std::int64_t> lowest;
    std::vector<feed::MessageRow> rows;
    rows.reserve(msgs.size());
    for (const auto& m : msgs) {
        lowest = lowest ? std::min(*lowest, m.id) : m.id;
        rows.push_back(gotify::message_row(m, ctx.session.app_names, now));
    }
    const auto [added, shown] = append_below(ctx, std::move(rows));
    // The server's own word, a short or empty page, or a server that does not page downwards
    // (asked again, it would send the same page for ever).
    const bool at_end = page->last || msgs.size() < OLDER_PAGE || (since && lowest && *lowest >= *since);
    logger.info(
        "older: page appended",
        {{"since", since.value_or(0)}, {"msgs", msgs.size()}, {"added", added}, {"shown", shown}, {"end", at_end}});
    if (at_end) {
        show(ctx, ui::OlderState::end);
    } else if (shown == 0) {
        // Nothing of it passes the filter: the list did not grow, so the window would not ask
        // again. The next page follows at once.
        start_fetch(ctx);
    } else {
        show(ctx, ui::OlderState::idle);
    }
}

void accept_stored_page(AppContext& ctx, const Ticket& ticket, std::vector<feed::MessageRow> rows, bool at_end) {
    if (!ctx.current_feed(ticket)) {
        if (ctx.current(ticket)) {
            ctx.session.older.in_flight = false;
            if (ctx.session.older.again) {
                ctx.session.older.again = false;
                request_older(ctx);
            }
        }
        return;
    }
    const std::size_t count = rows.size();
    const auto [added, shown] = append_below(ctx, std::move(rows));
    logger.info("older: page appended from the history",
                {{"msgs", count}, {"added", added}, {"shown", shown}, {"end", at_end}});
    // Else the history may hold more below, or the server does: the next request finds out.
    if (at_end)
        show(ctx, ui::OlderState::end);
    else if (shown == 0)
        start_fetch(ctx);
    else
        show(ctx, ui::OlderState::idle);
}

}  // namespace norvane::app
