#include "app/history.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <unordered_set>

#include "app/message_actions.hpp"
#include "app/background.hpp"
#include "app/connection.hpp"
#include "app/window_rows.hpp"
#include "common/url.hpp"
#include "feed/row_pool.hpp"
#include "gotify/api.hpp"
#include "log/log.hpp"
#include "shell/tray.hpp"
#include "store/store.hpp"
#include "ui/ui_thread.hpp"
#include "words/words.hpp"

namespace norvane::app {
namespace {

constexpr log::Logger logger{"norvane::app::history"};

// A reset found while fetching starts the fill again at the newest page; a server that keeps
// looking reset is not followed round for ever.
constexpr std::size_t kResetsPerRun = 2;

std::vector<store::StoredApplication> stored_apps(const std::vector<gotify::GotifyApplication>& apps) {
    std::vector<store::StoredApplication> out;
    out.reserve(apps.size());
    for (const auto& a : apps) out.push_back({a.id, a.name, a.description, a.image, {}});
    return out;
}

bool usable(const store::MessageStore* store, const ServerConnection& server) {
    return store && !server.id.empty();
}

// The active server's unread count in the tray (its picture too) and the window.
void show_unread(AppContext& ctx, std::int64_t unread) {
    if (ctx.tray_shared) {
        ctx.tray_shared->unread =
            static_cast<std::uint32_t>(std::clamp<std::int64_t>(unread, 0, std::numeric_limits<std::uint32_t>::max()));
        if (ctx.tray) shell::refresh_tray_icon(*ctx.tray);
    }
    if (auto w = ctx.window.lock()) w->set_unread_count(unread);
}

}  // namespace

void open_history(AppContext& ctx, std::uint32_t keep_messages) {
    // NORVANE_HISTORY=off runs as a machine without a history would: the benchmarks measure the
    // history's cost against it in the same run.
    if (const char* knob = std::getenv("NORVANE_HISTORY"); knob && std::string_view(knob) == "off") {
        logger.info("store: NORVANE_HISTORY=off; running without a message history");
        return;
    }
    const auto file = store::default_database_path();
    if (!file) {
        logger.warn("store: no configuration folder; running without a message history");
        return;
    }
    std::weak_ptr<AppContext> weak = ctx.weak_from_this();
    store::StoreOptions options;
    options.keep = static_cast<std::int64_t>(keep_messages);
    options.on_event = [weak](const store::StoreEvent& event) {
        ui::post_to_ui_thread([weak, event] {
            if (auto c = weak.lock()) apply_store_event(*c, event);
        });
    };
    auto opened = store::MessageStore::open(*file, std::move(options));
    if (!opened) {
        logger.warn("store: the message history cannot be opened; running without it",
                    {{"file", file->string()}, {"error", opened.error()}});
        return;
    }
    ctx.store = std::shared_ptr<store::MessageStore>(std::move(opened.value()));
    const auto& report = ctx.store->report();
    if (report.state != store::OpenState::opened && report.state != store::OpenState::created) {
        logger.warn("store: the message history was set aside and built anew",
                    {{"state", store::open_state_name(report.state)},
                     {"set_aside", report.set_aside.string()},
                     {"detail", report.detail}});
        ctx.history_set_aside = true;
    } else {
        logger.info("store: opened", {{"state", store::open_state_name(report.state)}, {"keep", options.keep}});
    }
}

std::string history_note_words(const AppContext& ctx) {
    return ctx.history_set_aside ? std::string(words::text(words::Word::history_set_aside)) : std::string();
}

std::vector<feed::MessageRow> stored_rows(const AppContext& ctx, const ServerConnection& server) {
    if (!usable(ctx.store.get(), server)) return {};
    const auto& st = *ctx.store;
    const auto names = store::app_names(st.applications(server.id));
    const std::int64_t epoch = st.epoch(server.id);
    const std::int64_t now = feed::now_seconds();
    std::vector<feed::MessageRow> rows;
    // The list stops above the first hole below its newest row, as the older pages do: what lies
    // below a hole is not next to it, and the row of missing messages stands in for the hole.
    const auto holes = st.holes(server.id);
    std::optional<std::int64_t> floor;
    for (const auto& m : st.newest(server.id, STORED_FIRST_ROWS)) {
        // Messages from before a reset of the server's ids share ids with the new ones: the
        // list, which names messages by id, shows the current ones.
        if (m.key.epoch != epoch) continue;
        if (!floor) {
            floor = std::numeric_limits<std::int64_t>::min();
            for (const auto& h : holes)
                if (h.above < m.id()) {
                    floor = h.above;
                    break;
                }
        }
        if (m.id() <= *floor) break;
        rows.push_back(store::row_of(m, names, now));
    }
    return rows;
}

void record_newest(store::MessageStore* st, const ServerConnection& server,
                   const std::vector<gotify::GotifyApplication>& apps, const std::vector<gotify::GotifyMessage>& msgs,
                   std::uint32_t limit) {
    if (!usable(st, server)) return;
    st->put_applications(server.id, stored_apps(apps));
    const bool first = !st->held_top(server.id).has_value();
    const auto outcome = st->record_page(server.id, {msgs, std::nullopt, msgs.size() < limit, first});
    if (outcome.reset)
        logger.warn("store: the server's ids started again", {{"server", server.id}, {"reason", outcome.reset_reason}});
}

void record_older(store::MessageStore* st, const ServerConnection& server, std::optional<std::int64_t> since,
                  const gotify::MessagePage& page) {
    if (!usable(st, server)) return;
    // Below everything held lies old history: it is not news when it is read in.
    const auto outcome = st->record_page(server.id, {page.messages, since, page.last, true});
    if (outcome.reset)
        logger.warn("store: the server's ids started again", {{"server", server.id}, {"reason", outcome.reset_reason}});
}

Result<HoleFill> fill_holes(store::MessageStore& st, const ServerConnection& server) {
    auto client = gotify::GotifyClient::create(server.base_url, server.token, server.trust);
    if (!client) return Err(client.error());
    auto apps = client->applications();
    if (!apps) return Err(apps.error());
    HoleFill out;
    out.apps = std::move(apps.value());
    st.put_applications(server.id, stored_apps(out.apps));
    bool from_newest = true;
    std::vector<store::Hole> before;
    while (out.pages < HOLE_PAGES_PER_RUN) {
        std::optional<std::int64_t> since;
        std::int64_t above = 0;
        if (!from_newest) {
            auto holes = st.holes(server.id);
            if (holes.empty()) return out;
            if (holes == before) {
                // The last page closed nothing: asking again would fetch the same page.
                logger.warn("store: a hole did not close; the fill stops for now",
                            {{"server", server.id}, {"above", holes.front().above}, {"below", holes.front().below}});
                return out;
            }
            since = holes.front().since();
            above = holes.front().above;
            before = std::move(holes);
        }
        // The newest page is as long as the catch-up's: a longer one would bring messages below
        // everything held, which are old history, not new ones, as if they had just come.
        auto page = client->message_page(since, since ? HOLE_PAGE : CATCH_UP_PAGE);
        if (!page) {
            if (out.pages == 0) return Err(page.error());
            logger.warn("store: a page of the hole fill failed; the rest waits for the next connection",
                        {{"server", server.id}, {"since", since.value_or(0)}, {"error", page.error()}});
            out.more = false;
            return out;
        }
        ++out.pages;
        // The first page ever is taken as read: an account the history meets for the first time
        // does not start with everything unread; what came while the program was closed is new.
        const bool read = !since && !st.held_top(server.id).has_value();
        const auto outcome = st.record_page(server.id, {page->messages, since, page->last, read});
        if (outcome.reset) {
            logger.warn("store: the server's ids started again; the fill starts at the newest page",
                        {{"server", server.id}, {"reason", outcome.reset_reason}});
            if (++out.resets > kResetsPerRun) return out;
            from_newest = true;
            before.clear();
            continue;
        }
        for (auto& m : page->messages)
            if (!since || m.id > above) out.msgs.push_back(std::move(m));
        from_newest = false;
    }
    out.more = !st.holes(server.id).empty();
    return out;
}

void apply_store_event(AppContext& ctx, const store::StoreEvent& event) {
    using Kind = store::StoreEvent::Kind;
    const bool active = ctx.store && ctx.session.server && ctx.session.server->id == event.server;
    switch (event.kind) {
        case Kind::deleted:
        case Kind::trimmed: {
            logger.info(event.kind == Kind::deleted ? "store: messages gone from the server leave the list"
                                                    : "store: retention dropped the oldest messages",
                        {{"server", event.server}, {"count", event.keys.size()}});
            if (!active) return;
            const std::int64_t epoch = ctx.store->epoch(event.server);
            std::unordered_set<std::int64_t> gone;
            for (const auto& k : event.keys)
                if (k.epoch == epoch) gone.insert(k.id);
            // Retention drops what is stored only; rows the list already shows stay for the session.
            if (gone.empty() || event.kind == Kind::trimmed) return;
            remove_rows(ctx, [&](const feed::MessageRow& row) { return gone.contains(row.id); });
            return;
        }
        case Kind::reset:
            logger.warn("store: the server's ids started again; older messages are kept as from before the reset",
                        {{"server", event.server}, {"reason", event.text}});
            if (!active) return;
            // Old rows share ids with the new ones: the list starts again from the new epoch's
            // stored rows (the old ones stay in the history, before the reset), so a new message
            // is not taken for one already shown.
            replace_feed(ctx, stored_rows(ctx, *ctx.session.server));
            if (ctx.session.server_feed) start_gap_fill(ctx);
            return;
        case Kind::write_failed:
            logger.warn("store: a batch of writes was lost", {{"server", event.server}, {"reason", event.text}});
            return;
        case Kind::damaged:
            logger.warn("store: the history file failed its check; the next start sets it aside");
            return;
        case Kind::held:
            if (active) show_missing_rows(ctx);
            return;
        case Kind::unread:
            if (active) show_unread(ctx, event.count);
            return;
    }
}

namespace {

struct FoundPage {
    std::vector<feed::MessageRow> rows;
    std::optional<std::pair<std::int64_t, std::int64_t>> next;
};

void show_search_state(AppContext& ctx) {
    auto w = ctx.window.lock();
    if (!w) return;
    if (ctx.session.search_in_flight)
        w->set_older_state(ui::OlderState::loading);
    else
        w->set_older_state(ctx.session.found_next ? ui::OlderState::idle : ui::OlderState::end);
}

void fetch_found(AppContext& ctx) {
    const ServerConnection server = *ctx.session.server;
    store::SearchRequest request;
    request.text = ctx.rows.search.folded();
    if (ctx.session.found_next)
        request.before = store::MessageKey{ctx.session.found_next->first, ctx.session.found_next->second};
    request.limit = STORED_FIRST_ROWS;
    ctx.session.search_in_flight = true;
    show_search_state(ctx);
    const std::uint64_t round = ctx.session.search_round;
    const bool started = run_for_session<FoundPage>(
        ctx, "history search", false,
        [history = ctx.store, server, request]() {
            const auto page = history->search(server.id, request);
            const auto names = store::app_names(history->applications(server.id));
            const std::int64_t epoch = history->epoch(server.id);
            const std::int64_t now = feed::now_seconds();
            FoundPage out;
            for (const auto& m : page.rows)
                if (m.key.epoch == epoch) out.rows.push_back(store::row_of(m, names, now));
            if (page.next) out.next = std::pair{page.next->epoch, page.next->id};
            return out;
        },
        [round](AppContext& c, FoundPage page) {
            if (round != c.session.search_round) return;  // asked for an earlier text
            c.session.search_in_flight = false;
            const std::size_t count = page.rows.size();
            for (auto& row : page.rows) {
                prepare_for_window(row);
                c.session.found.push_back(feed::share_row(std::move(row)));
            }
            c.session.found_next = page.next;
            logger.debug("search: history page", {{"found", count}, {"more", page.next.has_value()}});
            const std::size_t shown = c.rows.visible_messages->size();
            filter_rows(c, c.rows.current_filter);
            // A short page of a short text is "not finished yet"; a page that showed nothing new
            // would leave the list where it is, so the next one follows at once.
            if (c.session.found_next && (count < STORED_FIRST_ROWS || c.rows.visible_messages->size() == shown))
                fetch_found(c);
            else
                show_search_state(c);
        });
    if (!started) {
        ctx.session.search_in_flight = false;
        logger.warn("search: no thread for the history search");
    }
}

}  // namespace

void search_history(AppContext& ctx) {
    ++ctx.session.search_round;
    ctx.session.found.clear();
    ctx.session.found_next.reset();
    ctx.session.search_in_flight = false;
    ctx.session.history_search =
        !ctx.rows.search.empty() && ctx.session.server && usable(ctx.store.get(), *ctx.session.server);
    if (ctx.session.history_search) {
        fetch_found(ctx);
    } else if (auto w = ctx.window.lock()) {
        w->set_older_state(ctx.session.older.state);
    }
    show_missing_rows(ctx);
}

bool search_history_further(AppContext& ctx) {
    if (!ctx.session.history_search) return false;
    if (!ctx.session.search_in_flight && ctx.session.found_next) fetch_found(ctx);
    show_search_state(ctx);
    return true;
}

void mark_shown(AppContext& ctx, std::int64_t id) {
    if (!ctx.session.server || !usable(ctx.store.get(), *ctx.session.server) || id < 0) return;
    ctx.store->mark_read(ctx.session.server->id, {id});
}

void mark_rows_shown(AppContext& ctx, int first, int last) {
    if (!history_counts_unread(ctx)) return;
    const auto& list = *ctx.rows.visible_messages;
    if (first < 0 || last < first || list.size() == 0) return;
    const std::size_t end = std::min(static_cast<std::size_t>(last) + 1, list.size());
    std::vector<std::int64_t> ids;
    // Each card once a session: the history's mark is idempotent, but a list scrolled to and fro
    // would queue the same writes again and again.
    for (std::size_t i = static_cast<std::size_t>(first); i < end; ++i)
        if (ctx.session.shown.insert(list.at(i).id)) ids.push_back(list.at(i).id);
    if (ids.empty()) return;
    logger.debug("store: cards shown are read", {{"server", ctx.session.server->id}, {"count", ids.size()}});
    ctx.store->mark_read(ctx.session.server->id, std::move(ids));
}

void mark_all_shown(AppContext& ctx) {
    if (!ctx.session.server || !usable(ctx.store.get(), *ctx.session.server)) return;
    ctx.store->mark_all_read(ctx.session.server->id);
}

void mark_all_read(AppContext& ctx) {
    if (!ctx.session.server) return;
    logger.info("store: every message marked read", {{"server", ctx.session.server->id}});
    mark_all_shown(ctx);
    show_unread(ctx, 0);
}

void show_stored_unread(AppContext& ctx) {
    if (!ctx.session.server || !usable(ctx.store.get(), *ctx.session.server)) return;
    const auto unread = ctx.store->unread_count(ctx.session.server->id);
    show_unread(ctx, unread);
    logger.info("store: unread messages from the history", {{"server", ctx.session.server->id}, {"unread", unread}});
}

bool history_counts_unread(const AppContext& ctx) {
    return ctx.session.server && usable(ctx.store.get(), *ctx.session.server);
}

std::int64_t missing_below(const AppContext& ctx) {
    if (!history_counts_unread(ctx) || ctx.session.history_search) return 0;
    const auto& rows = ctx.rows.all_messages->rows();
    if (rows.empty()) return 0;
    std::int64_t lowest = rows.front()->id;
    for (const auto& r : rows) lowest = std::min(lowest, r->id);
    // The nearest hole below the lowest row; ids between it and the hole's top are not held.
    for (const auto& h : ctx.store->holes(ctx.session.server->id)) {
        if (h.above >= lowest) continue;
        return std::min(lowest, h.below) - h.above - 1;
    }
    return 0;
}

void show_missing_rows(AppContext& ctx) {
    auto w = ctx.window.lock();
    if (!w) return;
    w->set_missing(missing_below(ctx), ctx.session.gap_in_flight);
}

void load_missing(AppContext& ctx) {
    if (!history_counts_unread(ctx)) return;
    const auto missing = missing_below(ctx);
    if (missing <= 0) return;
    logger.info("store: fetching the missing messages below the list",
                {{"server", ctx.session.server->id}, {"missing", missing}});
    start_gap_fill(ctx);
    show_missing_rows(ctx);
}

void apply_retention(AppContext& ctx, std::int64_t keep) {
    if (!ctx.store) return;
    logger.info("store: retention changed", {{"keep", keep}});
    ctx.store->set_keep(keep);
}

void forget_messages(AppContext& ctx, std::vector<std::int64_t> ids) {
    if (!ctx.session.server || !usable(ctx.store.get(), *ctx.session.server)) return;
    ctx.store->remove(ctx.session.server->id, std::move(ids));
}

void forget_all_messages(AppContext& ctx) {
    if (!ctx.session.server || !usable(ctx.store.get(), *ctx.session.server)) return;
    ctx.store->remove_all(ctx.session.server->id);
}

void forget_server_history(AppContext& ctx, const std::string& id) {
    if (!ctx.store || id.empty()) return;
    logger.info("store: a removed server's messages leave the history", {{"server", id}});
    ctx.store->forget_server(id);
}

void stop_history(AppContext& ctx) {
    if (ctx.store) ctx.store->stop();
}

}  // namespace norvane::app
