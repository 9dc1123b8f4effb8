#include "app/drain.hpp"

#include "app/finding.hpp"
#include "app/window_rows.hpp"

#include <chrono>
#include <limits>
#include <map>

#include "app/connection.hpp"
#include "app/history.hpp"
#include "app/resolve_config.hpp"
#include "feed/markdown.hpp"
#include "feed/row_pool.hpp"
#include "log/log.hpp"
#include "ui/ui_thread.hpp"
#include "words/words.hpp"

namespace norvane::app {
namespace {

constexpr log::Logger logger{"norvane::app::drain"};

// Balloons beyond this many at once fold into one.
constexpr std::size_t kBalloonsAtOnce = 3;

// Rows that arrive one after the other land at most this often: the first after a quiet spell
// at once, the next ones together a moment later, so a steady stream paints ten frames a second
// rather than one per message. While a flood comes in (rows within a frame's time of the last
// drain, or a last drain that landed many) the pace is a frame's, so that its rows keep landing
// one slice per painted frame.
constexpr auto kDrainPace = std::chrono::milliseconds(100);
constexpr auto kFloodPace = std::chrono::milliseconds(16);
constexpr std::size_t kFloodRows = 16;

class Budget {
public:
    explicit Budget(const DrainLimits& limits)
        : rows_left_(limits.rows), deadline_(std::chrono::steady_clock::now() + limits.time) {}
    bool left() const { return rows_left_ > 0 && std::chrono::steady_clock::now() < deadline_; }
    void spend() {
        if (rows_left_ > 0) --rows_left_;
    }

private:
    std::size_t rows_left_;
    std::chrono::steady_clock::time_point deadline_;
};

bool is_placeholder_name(const feed::MessageRow& row) {
    return row.app_name == "App #" + std::to_string(row.app_id);
}

void post_balloons(AppContext& ctx) {
    auto balloons = std::move(ctx.burst_balloons);
    ctx.burst_balloons.clear();
    ctx.burst_started.reset();
    if (!ctx.tray) return;
    for (auto& b : fold_balloons(std::move(balloons)))
        shell::post_balloon(*ctx.tray, std::make_unique<shell::BalloonRequest>(std::move(b)));
}

// A burst is over once no balloon has come for a short quiet time: a flood that the drain keeps
// up with, slice by slice, still gives one balloon. A flood that goes on shows one at least every
// kBurstAtMost.
constexpr auto kBurstQuiet = std::chrono::milliseconds(150);
constexpr auto kBurstAtMost = std::chrono::seconds(2);

void end_burst_when_quiet(AppContext& ctx) {
    if (ctx.burst_balloons.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    if (!ctx.burst_started) ctx.burst_started = now;
    const std::uint64_t mark = ++ctx.burst_mark;
    ui::run_on_ui_thread_after(kBurstQuiet, [weak = ctx.weak_from_this(), mark] {
        auto c = weak.lock();
        if (!c || c->burst_balloons.empty()) return;
        const bool quiet = c->burst_mark == mark;
        const bool long_enough = std::chrono::steady_clock::now() - *c->burst_started >= kBurstAtMost;
        if (quiet || long_enough) post_balloons(*c);
    });
}

bool drain(AppContext& ctx, gotify::RowReceiver* rows) {
    const std::size_t balloons_before = ctx.burst_balloons.size();
    Budget budget(ctx.limits);
    TakenRows taken;
    bool landed = false;
    auto land = [&] {
        landed = landed || !taken.all.empty();
        land_rows(ctx, taken);
        for (auto& b : taken.balloons) ctx.burst_balloons.push_back(std::move(b));
        taken.balloons.clear();
    };
    while (!ctx.session.pending.empty() && budget.left()) {
        take_row(ctx, std::move(ctx.session.pending.front()), taken);
        ctx.session.pending.pop_front();
        budget.spend();
    }
    while (rows && budget.left()) {
        auto event = rows->try_recv_event();
        if (!event) break;
        if (auto* status = std::get_if<gotify::StreamStatus>(&*event)) {
            // What follows a status (a gap fill, a refetch) starts from the feed as taken so far.
            land();
            on_stream_status(ctx, *status);
            continue;
        }
        auto& row = std::get<feed::MessageRow>(*event);
        logger.debug("drain: message received",
                     {{"id", row.id}, {"appid", row.app_id}, {"priority_class", static_cast<int>(row.priority_class)}});
        take_row(ctx, std::move(row), taken);
        budget.spend();
    }
    land();
    const bool stopped = !budget.left();
    if (ctx.burst_balloons.size() > balloons_before) end_burst_when_quiet(ctx);
    // The application filter's counts follow once per slice, not once per row.
    if (landed) refresh_applications(ctx);
    if (ctx.tray_shared && ctx.tray_shared->restart_requested.exchange(false)) serve_restart(ctx);
    // The tray's picture follows the unread count, the pause and the live stream, once a tick.
    if (ctx.tray_shared)
        ctx.tray_shared->connection_lost = ctx.session.link && ctx.session.link->state != gotify::LinkState::connected;
    if (ctx.tray) shell::refresh_tray_icon(*ctx.tray);
    return stopped;
}

}  // namespace

std::optional<shell::BalloonRequest> balloon_for(const feed::MessageRow& row, const shell::TrayShared& flags) {
    std::uint32_t level = 0;
    bool wanted = false;
    switch (row.priority_class) {
        case feed::PriorityClass::high:
            level = 2;
            wanted = flags.notify_high.load();
            break;
        case feed::PriorityClass::max:
            level = 3;
            wanted = flags.notify_max.load();
            break;
        default: return std::nullopt;
    }
    if (!wanted || !flags.desktop_notifications.load() || flags.paused.load()) return std::nullopt;
    // A click on the balloon opens the message's link, as the card's link mark does.
    return shell::message_balloon(row.title.empty() ? row.app_name : row.title,
                                  row.markdown ? feed::markdown_plain_text(row.body) : row.body, level,
                                  row.has_link ? row.link : std::string());
}

std::vector<shell::BalloonRequest> fold_balloons(std::vector<shell::BalloonRequest> balloons) {
    if (balloons.size() <= kBalloonsAtOnce) return balloons;
    std::uint32_t level = 0;
    for (const auto& b : balloons) level = std::max(level, b.level);
    // Several messages have no one link to open: the folded balloon opens nothing.
    shell::BalloonRequest folded{
        words::fill(words::Word::new_messages, {std::to_string(balloons.size())}), balloons.back().title, level, {}};
    return {std::move(folded)};
}

bool take_row(AppContext& ctx, feed::MessageRow row, TakenRows& taken) {
    install_pending_tray(ctx);
    // Seen either way: a copy already in the feed (an older page asked for while the feed was
    // empty brings the newest rows too) must not leave its id out of the saved mark.
    if (row.id > ctx.app_state.last_message_id) ctx.app_state.last_message_id = row.id;
    if (row.id > ctx.session.highest_seen) ctx.session.highest_seen = row.id;
    if (!ctx.rows.ids.insert(row.id)) {
        logger.debug("drain: message already in the feed, skipped", {{"id", row.id}});
        return false;
    }
    // The worker knows the applications of its start; later fetches may know more, and an
    // application made since then has the list fetched again.
    if (is_placeholder_name(row)) {
        if (auto it = ctx.session.app_names.find(row.app_id); it != ctx.session.app_names.end())
            row.app_name = it->second.name;
        else
            refresh_application_list(ctx);
    }
    if (ctx.tray_shared) {
        // With a history the count is the history's, which has written the row by now or soon.
        if (!history_counts_unread(ctx)) ctx.tray_shared->unread.fetch_add(1);
        if (ctx.tray) {
            if (auto balloon = balloon_for(row, *ctx.tray_shared)) taken.balloons.push_back(std::move(*balloon));
        }
    }
    prepare_for_window(row);
    const bool visible = row_visible(ctx, row);
    auto shared = feed::share_row(std::move(row));
    if (visible) taken.visible.push_back(shared);
    taken.all.push_back(std::move(shared));
    return true;
}

namespace {

// Live rows arrive newest last and above everything held: one insertion on top. Anything else
// (a gap's rows, a live row older than the top) goes where its id belongs.
void land_in(ui::RowModel& list, std::vector<feed::SharedRow> rows) {
    if (rows.empty()) return;
    const std::int64_t top = list.size() > 0 ? list.at(0).id : std::numeric_limits<std::int64_t>::min();
    bool ascending = rows.front()->id > top;
    for (std::size_t i = 1; i < rows.size() && ascending; ++i) ascending = rows[i]->id > rows[i - 1]->id;
    if (ascending)
        list.prepend_many(std::move(rows));
    else
        list.insert_by_id(std::move(rows));
}

}  // namespace

void land_rows(AppContext& ctx, TakenRows& taken) {
    if (taken.all.empty()) return;
    land_in(*ctx.rows.all_messages, std::move(taken.all));
    land_in(*ctx.rows.visible_messages, std::move(taken.visible));
    taken.all.clear();
    taken.visible.clear();
}

void rename_placeholder_rows(AppContext& ctx) {
    // The visible list shares the feed's copies: both take the renamed copy.
    std::map<std::int64_t, feed::SharedRow> renamed;
    ctx.rows.all_messages->update([&](const feed::SharedRow& row) -> feed::SharedRow {
        if (!is_placeholder_name(*row)) return nullptr;
        const auto it = ctx.session.app_names.find(row->app_id);
        if (it == ctx.session.app_names.end()) return nullptr;
        feed::MessageRow copy = *row;
        copy.app_name = it->second.name;
        auto shared = feed::share_row(std::move(copy));
        renamed[row->id] = shared;
        return shared;
    });
    if (renamed.empty()) return;
    ctx.rows.visible_messages->update([&](const feed::SharedRow& row) -> feed::SharedRow {
        const auto it = renamed.find(row->id);
        return it == renamed.end() ? nullptr : it->second;
    });
}

bool drain_events(AppContext& ctx, gotify::RowReceiver& rows) {
    return drain(ctx, &rows);
}

namespace {

void run_drain(const std::weak_ptr<AppContext>& weak) {
    auto c = weak.lock();
    if (!c) return;
    c->drain_continues = false;
    const std::size_t before = c->rows.all_messages->size();
    const bool stopped = drain_tick(*c);
    c->last_drain = std::chrono::steady_clock::now();
    const std::size_t after = c->rows.all_messages->size();
    c->last_drain_rows = after > before ? after - before : 0;
    if (stopped) {
        // A slice stopped at its limits goes on after the event loop's turn, unpaced.
        c->drain_continues = true;
        ui::post_to_ui_thread([weak] { run_drain(weak); });
    }
}

}  // namespace

void request_drain(AppContext& ctx) {
    if (ctx.drain_continues) return;
    ctx.drain_continues = true;
    const auto since = std::chrono::steady_clock::now() - ctx.last_drain;
    const bool flood = ctx.last_drain_rows >= kFloodRows || since < kFloodPace;
    const auto pace = flood ? kFloodPace : kDrainPace;
    if (since >= pace) {
        ui::post_to_ui_thread([weak = ctx.weak_from_this()] { run_drain(weak); });
    } else {
        ui::run_on_ui_thread_after(std::chrono::ceil<std::chrono::milliseconds>(pace - since),
                                   [weak = ctx.weak_from_this()] { run_drain(weak); });
    }
}

bool drain_tick(AppContext& ctx) {
    // The receiver is held here: a status report may replace the stream during the tick.
    auto rows = ctx.session.stream ? ctx.session.stream->rows : nullptr;
    return drain(ctx, rows.get());
}

void serve_restart(AppContext& ctx) {
    logger.info("drain: restart_requested set → refetching");
    if (!ctx.session.server) {
        logger.warn("drain: restart → no server configured");
        return;
    }
    // A stream waiting out its back-off tries again at once; a connected one is left alone.
    if (ctx.session.stream && !(ctx.session.link && ctx.session.link->state == gotify::LinkState::connected))
        ctx.session.stream->control->request_reconnect();
    const bool started = refetch_async(ctx, *ctx.session.server, [](AppContext& c, const FetchOutcome& got) {
        if (!got.fetched) {
            logger.warn("drain: restart → fetch failed", {{"error", got.error}});
            return;
        }
        logger.info("drain: restart → the newest page replaces the feed", {{"messages", got.fetched->msgs.size()}});
        apply_refetch(c, *got.fetched);
        show_link(c);
    });
    if (!started) logger.warn("drain: restart → fetch failed");
}

}  // namespace norvane::app
