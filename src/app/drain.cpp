#include "app/drain.hpp"

#include "app/finding.hpp"
#include "app/window_rows.hpp"

#include <chrono>

#include "app/connection.hpp"
#include "app/resolve_config.hpp"
#include "log/log.hpp"

namespace norvane::app {
namespace {

constexpr log::Logger logger{"norvane::app::drain"};

// Balloons beyond this many at once fold into one.
constexpr std::size_t kBalloonsAtOnce = 3;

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

bool drain(AppContext& ctx, gotify::RowReceiver* rows) {
    Budget budget(ctx.limits);
    TakenRows taken;
    bool landed = false;
    auto land = [&] {
        landed = landed || !taken.all.empty();
        land_rows(ctx, taken);
    };
    while (ctx.holds == 0 && !ctx.pending.empty() && budget.left()) {
        take_row(ctx, std::move(ctx.pending.front()), taken);
        ctx.pending.pop_front();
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
        if (ctx.holds > 0 || !ctx.pending.empty()) {
            ctx.pending.push_back(std::move(row));
        } else {
            take_row(ctx, std::move(row), taken);
        }
        budget.spend();
    }
    land();
    if (ctx.tray) {
        for (auto& b : fold_balloons(std::move(taken.balloons)))
            shell::post_balloon(*ctx.tray, std::make_unique<shell::BalloonRequest>(std::move(b)));
    }
    // The application filter's counts follow once per slice, not once per row.
    if (landed) refresh_applications(ctx);
    if (ctx.tray_shared && ctx.tray_shared->restart_requested.exchange(false)) serve_restart(ctx);
    // The tray's picture follows the unread count, the pause and the live stream, once a tick.
    if (ctx.tray_shared) ctx.tray_shared->connection_lost = ctx.link && ctx.link->state != gotify::LinkState::connected;
    if (ctx.tray) shell::refresh_tray_icon(*ctx.tray);
    return !budget.left();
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
    return shell::BalloonRequest{row.title.empty() ? row.app_name : row.title, row.body, level,
                                 row.has_link ? row.link : std::string()};
}

std::vector<shell::BalloonRequest> fold_balloons(std::vector<shell::BalloonRequest> balloons) {
    if (balloons.size() <= kBalloonsAtOnce) return balloons;
    std::uint32_t level = 0;
    for (const auto& b : balloons) level = std::max(level, b.level);
    // Several messages have no one link to open: the folded balloon opens nothing.
    shell::BalloonRequest folded{std::to_string(balloons.size()) + " 条新消息", balloons.back().title, level, {}};
    return {std::move(folded)};
}

bool take_row(AppContext& ctx, feed::MessageRow row, TakenRows& taken) {
    install_pending_tray(ctx);
    // Seen either way: a copy already in the feed (an older page asked for while the feed was
    // empty brings the newest rows too) must not leave its id out of the saved mark.
    if (row.id > ctx.app_state.last_message_id) ctx.app_state.last_message_id = row.id;
    if (row.id > ctx.highest_seen) ctx.highest_seen = row.id;
    if (!ctx.ids.insert(row.id)) {
        logger.debug("drain: message already in the feed, skipped", {{"id", row.id}});
        return false;
    }
    // The worker knows the applications of its start; later fetches may know more.
    if (is_placeholder_name(row)) {
        if (auto it = ctx.app_names.find(row.app_id); it != ctx.app_names.end()) row.app_name = it->second.name;
    }
    if (ctx.tray_shared) {
        ctx.tray_shared->unread.fetch_add(1);
        if (ctx.tray) {
            if (auto balloon = balloon_for(row, *ctx.tray_shared)) taken.balloons.push_back(std::move(*balloon));
        }
    }
    prepare_for_window(row);
    const bool visible = row_visible(ctx, row);
    auto shared = std::make_shared<const feed::MessageRow>(std::move(row));
    if (visible) taken.visible.push_back(shared);
    taken.all.push_back(std::move(shared));
    return true;
}

void land_rows(AppContext& ctx, TakenRows& taken) {
    if (taken.all.empty()) return;
    ctx.all_messages->prepend_many(std::move(taken.all));
    ctx.visible_messages->prepend_many(std::move(taken.visible));
    taken.all.clear();
    taken.visible.clear();
}

bool drain_events(AppContext& ctx, gotify::RowReceiver& rows) {
    return drain(ctx, &rows);
}

bool drain_tick(AppContext& ctx) {
    // The receiver is held here: a status report may replace the stream during the tick.
    auto rows = ctx.stream ? ctx.stream->rows : nullptr;
    return drain(ctx, rows.get());
}

void serve_restart(AppContext& ctx) {
    logger.info("drain: restart_requested set → refetching");
    auto config = resolve_config();
    if (!config.server) {
        logger.warn("drain: restart → no server configured");
        return;
    }
    // A stream waiting out its back-off tries again at once; a connected one is left alone.
    if (ctx.stream && !(ctx.link && ctx.link->state == gotify::LinkState::connected))
        ctx.stream->control->request_reconnect();
    const bool started =
        refetch_async(ctx, *config.server, [](AppContext& c, const std::optional<gotify::CatchUp>& got) {
            if (!got) {
                logger.warn("drain: restart → fetch failed");
                return;
            }
            apply_refetch(c, *got);
        });
    if (!started) logger.warn("drain: restart → fetch failed");
}

}  // namespace norvane::app
