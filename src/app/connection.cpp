#include "app/connection.hpp"

#include <algorithm>

#include "app/background.hpp"
#include "shell/trusted_roots.hpp"
#include "log/log.hpp"

namespace norvane::app {
namespace {

// The start-up lines keep the program's root target; the rest is this module's.
constexpr log::Logger startup_logger{"norvane"};
constexpr log::Logger logger{"norvane::app::connection"};

std::string without_trailing_slashes(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

}  // namespace

void start_catch_up(AppContext& ctx) {
    if (!ctx.server) return;
    if (auto w = ctx.window.lock()) {
        w->set_connecting(true);
        w->set_connected(false);
        w->set_link_status("正在连接");
        w->set_status_text("正在连接 · " + ctx.server->base_url);
    }
    const ServerConnection server = *ctx.server;
    const std::uint64_t epoch = ctx.server_epoch;
    // The server pages `since` backwards, so start-up asks for the newest messages, like a restart.
    const bool started = run_in_background<std::optional<gotify::CatchUp>>(
        ctx, [server] { return gotify::catch_up(server.base_url, server.token, std::nullopt); },
        [epoch](AppContext& c, std::optional<gotify::CatchUp> fetched) {
            if (c.server_epoch == epoch) apply_startup_catch_up(c, fetched);
        });
    if (!started) apply_startup_catch_up(ctx, std::nullopt);
}

void apply_startup_catch_up(AppContext& ctx, const std::optional<gotify::CatchUp>& fetched) {
    if (!ctx.server) return;
    const ServerConnection& server = *ctx.server;
    auto w = ctx.window.lock();
    if (!fetched) {
        startup_logger.warn("gotify: HTTP fetch failed; using mock data, WS worker skipped",
                            {{"server", server.base_url}});
        replace_feed(ctx, feed::mock_feed());
        ctx.server_feed = false;
        ctx.server_status.clear();
        if (w) {
            w->set_status_text("未连接 · 模拟数据 · " + server.base_url);
            w->set_connected(false);
            w->set_link_status("未连接");
            w->set_server_online(false);
            w->set_connecting(false);
        }
        refresh_tray_tooltip(ctx);
    } else {
        startup_logger.info(
            "gotify: HTTP catch-up ok",
            {{"server", server.base_url}, {"msgs", fetched->msgs.size()}, {"apps", fetched->apps.size()}});
        apply_refetch(ctx, *fetched);
        for (const auto& m : fetched->msgs)
            ctx.app_state.last_message_id = std::max(ctx.app_state.last_message_id, m.id);
        if (w) w->set_server_online(true);
    }
    // The worker runs either way: it joins the server as soon as it can be reached.
    startup_logger.info("startup: starting the live stream", {{"server", server.base_url}});
    if (auto err = start_stream(ctx, server, ctx.app_names)) {
        ctx.fatal = AppError{AppError::Kind::Gotify, "ws thread spawn: " + *err};
        if (w) w->quit_event_loop();
    }
}

std::optional<std::string> start_stream(AppContext& ctx, const ServerConnection& server, gotify::AppNames names) {
    if (ctx.stream) ctx.stream->control->request_stop();
    ctx.stream.reset();
    ctx.link.reset();
    auto [tx, rx] = gotify::row_channel();
    auto control = std::make_shared<gotify::StreamControl>();
    // The worker takes the base URL as the REST client keeps it, without trailing slashes.
    if (auto err = gotify::spawn_stream_worker(std::move(tx), without_trailing_slashes(server.base_url), server.token,
                                               std::move(names), control, shell::system_trusted_roots()))
        return err;
    ctx.stream =
        LiveStream{server.base_url, server.token, control, std::make_shared<gotify::RowReceiver>(std::move(rx))};
    return std::nullopt;
}

void show_link(AppContext& ctx) {
    if (!ctx.link) return;  // before the worker's first report the start-up texts stand
    auto w = ctx.window.lock();
    if (!w) return;
    const std::string server = ctx.server ? ctx.server->base_url : std::string();
    const std::string wait = std::to_string(ctx.link->retry_in_s);
    switch (ctx.link->state) {
        case gotify::LinkState::connected:
            w->set_connected(true);
            w->set_link_status("已连接");
            w->set_status_text(ctx.server_status.empty() ? "已连接 · " + server : ctx.server_status);
            break;
        case gotify::LinkState::lost:
            w->set_connected(false);
            w->set_link_status("连接中断");
            w->set_status_text("连接中断 · " + wait + " 秒后重连");
            break;
        case gotify::LinkState::token_rejected:
            w->set_connected(false);
            w->set_link_status("令牌被拒绝");
            w->set_status_text("令牌被拒绝 · " + wait + " 秒后重连");
            break;
    }
    w->set_connecting(false);
    refresh_tray_tooltip(ctx);
}

std::string tooltip_text(const AppContext& ctx) {
    auto w = ctx.window.lock();
    return w ? w->status_text() : std::string();
}

void refresh_tray_tooltip(AppContext& ctx) {
    if (!ctx.tray) return;
    shell::set_tray_tooltip(*ctx.tray, tooltip_text(ctx));
}

void on_stream_status(AppContext& ctx, const gotify::StreamStatus& status) {
    ctx.link = status;
    show_link(ctx);
    if (status.state != gotify::LinkState::connected || !ctx.server) return;
    if (ctx.server_feed) {
        start_gap_fill(ctx);
        return;
    }
    // Start-up fell back to the demonstration feed: the server is reachable now, so join it.
    logger.info("connection: stream connected → refetching the feed", {{"server", ctx.server->base_url}});
    const bool started = refetch_async(ctx, *ctx.server, [](AppContext& c, const std::optional<gotify::CatchUp>& got) {
        if (!got) {
            logger.warn("connection: join refetch failed");
            return;
        }
        apply_refetch(c, *got);
        for (const auto& m : got->msgs) c.app_state.last_message_id = std::max(c.app_state.last_message_id, m.id);
        if (auto w = c.window.lock()) w->set_server_online(true);
        show_link(c);
        logger.info("connection: joined the server", {{"msgs", got->msgs.size()}});
    });
    if (!started) logger.warn("connection: join refetch failed", {{"error", "no thread"}});
}

bool refetch_async(AppContext& ctx, const ServerConnection& server, RefetchDone done) {
    ++ctx.holds;
    const std::uint64_t epoch = ctx.server_epoch;
    const bool started = run_in_background<std::optional<gotify::CatchUp>>(
        ctx, [server] { return gotify::catch_up(server.base_url, server.token, std::nullopt); },
        [epoch, done = std::move(done)](AppContext& c, std::optional<gotify::CatchUp> got) {
            // The switch that raised the epoch reset the holds and every flag of this fetch.
            if (c.server_epoch != epoch) return;
            --c.holds;
            done(c, got);
        });
    if (!started) --ctx.holds;
    return started;
}

void start_gap_fill(AppContext& ctx) {
    if (!ctx.server) return;
    if (ctx.gap_in_flight) {
        ctx.gap_again = true;
        return;
    }
    ctx.gap_in_flight = true;
    ++ctx.holds;
    const ServerConnection server = *ctx.server;
    const std::int64_t above = ctx.highest_seen;
    // Rows queued before this reconnect are older than the gap; those after it are newer.
    const std::size_t insert_at = ctx.pending.size();
    const std::uint64_t epoch = ctx.server_epoch;
    const bool started = run_in_background<Result<gotify::GapFill>>(
        ctx,
        [server, above]() -> Result<gotify::GapFill> { return gotify::gap_fill(server.base_url, server.token, above); },
        [above, insert_at, epoch](AppContext& c, Result<gotify::GapFill> got) {
            if (c.server_epoch != epoch) return;
            --c.holds;
            c.gap_in_flight = false;
            if (got) {
                accept_gap_fill(c, above, insert_at, got.value());
            } else {
                logger.warn("connection: gap fill failed", {{"above", above}, {"error", got.error()}});
            }
            if (c.gap_again) {
                c.gap_again = false;
                start_gap_fill(c);
            }
        });
    if (!started) {
        --ctx.holds;
        ctx.gap_in_flight = false;
        logger.warn("connection: gap fill failed", {{"above", above}, {"error", "no thread"}});
    }
}

void accept_gap_fill(AppContext& ctx, std::int64_t above, std::size_t insert_at, const gotify::GapFill& gap) {
    logger.info("connection: gap fill", {{"above", above}, {"msgs", gap.msgs.size()}});
    if (gap.cut_off)
        logger.warn("connection: gap fill stopped at the bound; older missed messages are left out",
                    {{"above", above}, {"bound", gotify::GAP_FILL_BOUND}});
    for (const auto& a : gap.apps) ctx.app_names[a.id] = a;
    std::vector<feed::MessageRow> rows;
    rows.reserve(gap.msgs.size());
    const std::int64_t now = feed::now_seconds();
    for (const auto& m : gap.msgs) {
        logger.debug("connection: gap message received", {{"id", m.id}, {"appid", m.appid}, {"priority", m.priority}});
        rows.push_back(gotify::message_row(m, ctx.app_names, now));
    }
    const auto at = ctx.pending.begin() + static_cast<std::ptrdiff_t>(std::min(insert_at, ctx.pending.size()));
    ctx.pending.insert(at, rows.begin(), rows.end());
}

void resume_from_sleep(AppContext& ctx) {
    logger.info("connection: resumed → reconnecting now");
    if (ctx.stream) ctx.stream->control->request_reconnect();
}

}  // namespace norvane::app
