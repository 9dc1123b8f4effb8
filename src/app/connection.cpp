/*
 * Brings the window onto the active server and keeps its messages up to date. A background fetch
 * of the newest messages comes first; whether it succeeds or fails, its result then starts the
 * live stream. Each connected status from the stream picks the next step on the UI thread: join
 * the server if the first fetch had failed, otherwise fill in what was missed. Network work goes
 * through run_for_session, so a result for a server no longer current is dropped. In-flight flags
 * in `ctx.session` keep joins, gap fills and application list requests from overlapping.
 */
#include "app/connection.hpp"

#include <algorithm>
#include <future>
#include <system_error>

#include "app/app_icons.hpp"
#include "app/background.hpp"
#include "app/finding.hpp"
#include "app/drain.hpp"
#include "app/history.hpp"
#include "common/thread_name.hpp"
#include "common/url.hpp"
#include "log/log.hpp"
#include "shell/trusted_roots.hpp"
#include "store/store.hpp"
#include "ui/ui_thread.hpp"
#include "words/words.hpp"

namespace norvane::app {
namespace {

// The start-up lines keep the program's root target; the rest is this module's.
constexpr log::Logger startup_logger{"norvane"};
constexpr log::Logger logger{"norvane::app::connection"};

// The application list is asked for again at most this often when unknown ids arrive.
constexpr auto kAppsRefreshEvery = std::chrono::seconds(5);

// Takes off every slash at the end, so "a/b//" becomes "a/b"; text made only of slashes becomes
// empty.
std::string without_trailing_slashes(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

// The empty list and the status line while the newest messages could not be fetched.
void show_fetch_failure(AppContext& ctx) {
    auto w = ctx.window.lock();
    // Once a server feed is shown, a failed fetch must not replace its status, so this does
    // nothing.
    if (!w || !ctx.session.server || ctx.session.server_feed) return;
    w->set_connecting(false);
    // A stream that connected says so itself; the list still says that its messages are missing.
    if (!(ctx.session.link && ctx.session.link->state != gotify::LinkState::connected)) {
        // Reached when the stream has not reported yet or is connected. A lost link or a rejected
        // token keeps the link words show_link gave it, and only the status text below changes.
        w->set_link(ui::LinkKind::failed);
        w->set_link_status(std::string(words::text(words::Word::not_connected)));
        w->set_connected(false);
    }
    w->set_status_text(words::joined(ctx.session.fetch_failure, url::without_user_info(ctx.session.server->base_url)));
    refresh_tray_tooltip(ctx);
}

void start_join(AppContext& ctx);

// What the sidebar and the status line say of a lost stream: why, when the worker knows it.
std::pair<std::string, std::string> lost_words(const gotify::StreamStatus& status) {
    // The first text is the short one for the link status, the second the long one that show_link
    // joins with the reconnect time. A loss without a known problem uses the same words for both.
    switch (status.problem) {
        case gotify::LinkProblem::proxy_refused:
            return {std::string(words::text(words::Word::proxy_refused_short)),
                    words::fill(words::Word::proxy_refused, {std::to_string(status.proxy_status)})};
        case gotify::LinkProblem::certificate_untrusted:
            return {std::string(words::text(words::Word::certificate_untrusted_short)),
                    certificate_words(false, {}, status.presented_sha256)};
        case gotify::LinkProblem::certificate_changed:
            return {std::string(words::text(words::Word::certificate_changed_short)),
                    certificate_words(true, status.trusted_sha256, status.presented_sha256)};
        case gotify::LinkProblem::none: break;
    }
    return {std::string(words::text(words::Word::connection_lost)),
            std::string(words::text(words::Word::connection_lost))};
}

// A failed join is tried again on the stream's back-off table, while the session lasts.
void retry_join_later(AppContext& ctx) {
    const std::size_t n = std::size(gotify::RECONNECT_DELAYS);
    // The index stops at the last entry, so a long outage keeps using the final delay. With no
    // failures counted yet the wait is the first entry, after one failure the second; a successful
    // join sets the count back to zero.
    const std::uint32_t wait = gotify::RECONNECT_DELAYS[std::min(ctx.session.join_failures, n - 1)];
    ++ctx.session.join_failures;
    logger.info("connection: join refetch failed → trying again", {{"delay", wait}});
    // Taken now, so a timer that fires after a change of server finds the ticket stale and does
    // nothing. The feed is checked again as well, because a reconnect may have joined the server
    // while the timer was waiting.
    const Ticket ticket = ctx.ticket();
    ui::run_on_ui_thread_after(std::chrono::seconds(wait), [weak = ctx.weak_from_this(), ticket] {
        auto c = weak.lock();
        if (!c || !c->current(ticket) || c->session.server_feed) return;
        start_join(*c);
    });
}

// Both a connected status and the retry timer lead here. The in-flight flag turns the second of
// two overlapping calls into a no-op, and a feed that is already the server's needs no join.
void start_join(AppContext& ctx) {
    if (!ctx.session.server || ctx.session.server_feed || ctx.session.join_in_flight) return;
    logger.info("connection: stream connected → refetching the feed",
                {{"server", url::without_user_info(ctx.session.server->base_url)}});
    ctx.session.join_in_flight = true;
    const bool started = refetch_async(ctx, *ctx.session.server, [](AppContext& c, const FetchOutcome& got) {
        // Cleared before the outcome is looked at, so that a failure too leaves the way open for
        // the retry; with the flag still set start_join would return at once.
        c.session.join_in_flight = false;
        if (!got.fetched) {
            logger.warn("connection: join refetch failed", {{"error", got.error}});
            c.session.fetch_failure = fetch_failure_words(got);
            show_fetch_failure(c);
            retry_join_later(c);
            return;
        }
        // The next outage starts again from the shortest place in the delay table instead of where
        // this one ended.
        c.session.join_failures = 0;
        apply_refetch(c, *got.fetched);
        // Taking the maximum means the mark can only rise: with 50 stored, a page holding 48 and
        // 53 moves it to 53, and an empty page leaves it at 50.
        for (const auto& m : got.fetched->msgs)
            c.app_state.last_message_id = std::max(c.app_state.last_message_id, m.id);
        // The call made when the stream connected left the status text alone because there was no
        // server feed yet, so the link is shown again after the join.
        show_link(c);
        logger.info("connection: joined the server", {{"msgs", got.fetched->msgs.size()}});
        // The stream connected before the join: the holes the history knows of are fetched now.
        if (c.store) start_gap_fill(c);
    });
    // The callback never runs when no thread was started, so the flag is cleared and the retry
    // arranged here instead.
    if (!started) {
        ctx.session.join_in_flight = false;
        logger.warn("connection: join refetch failed", {{"error", "no thread"}});
        retry_join_later(ctx);
    }
}

}  // namespace

// A changed certificate is described by two fingerprints, the trusted one first and then the one
// presented. An untrusted one has nothing to compare with, so `trusted_sha256` is ignored and may
// be empty.
std::string certificate_words(bool changed, const std::string& trusted_sha256, const std::string& presented_sha256) {
    if (changed)
        return words::fill(words::Word::certificate_changed,
                           {gotify::fingerprint_text(trusted_sha256), gotify::fingerprint_text(presented_sha256)});
    return words::fill(words::Word::certificate_untrusted, {gotify::fingerprint_text(presented_sha256)});
}

// Adds the certificate's words only when the fetch failed on a certificate refusal; other failures
// get the general text alone.
std::string fetch_failure_words(const FetchOutcome& failed) {
    if (!failed.refusal) return std::string(words::text(words::Word::fetch_failed));
    const auto& r = *failed.refusal;
    return words::joined(
        words::text(words::Word::fetch_failed),
        certificate_words(r.kind == gotify::CertificateRefusal::Kind::changed, r.trusted_sha256, r.presented_sha256));
}

// Without a server the link fields are reset as well, since no stream will report on them. With
// one, only its name, host and URL are set and it is marked offline; start_catch_up and show_link
// supply the link words.
void show_active_server(AppContext& ctx) {
    auto w = ctx.window.lock();
    if (!w) return;
    w->set_has_server(ctx.session.server.has_value());
    if (!ctx.session.server) {
        w->set_status_text(std::string(words::text(words::Word::no_server_demo)));
        w->set_connected(false);
        w->set_connecting(false);
        w->set_link(ui::LinkKind::idle);
        w->set_link_status(std::string(words::text(words::Word::not_connected)));
        w->set_server_online(false);
        w->set_server_host(std::string(words::text(words::Word::no_server)));
        w->set_server_name(std::string(words::text(words::Word::no_server)));
        w->set_server_url("");
        return;
    }
    const ServerConnection& server = *ctx.session.server;
    w->set_server_url(server.base_url);
    w->set_server_host(server_host_of(server.base_url));
    w->set_server_name(server_display_name(server));
    w->set_server_online(false);
}

void start_catch_up(AppContext& ctx) {
    if (!ctx.session.server) return;
    if (auto w = ctx.window.lock()) {
        w->set_connecting(true);
        w->set_connected(false);
        w->set_link(ui::LinkKind::connecting);
        w->set_link_status(std::string(words::text(words::Word::connecting)));
        w->set_status_text(
            words::joined(words::text(words::Word::connecting), url::without_user_info(ctx.session.server->base_url)));
    }
    // A copy, because the work reads it on another thread while the UI thread may replace the
    // session's server.
    const ServerConnection server = *ctx.session.server;
    // The server pages `since` backwards, so start-up asks for the newest messages, like a restart.
    const bool started = run_for_session<FetchOutcome>(
        ctx, "catch-up", false, [server, history = ctx.store] { return fetch_newest(server, history); },
        [](AppContext& c, FetchOutcome fetched) { apply_startup_catch_up(c, fetched); });
    // Applied directly as a failed fetch, so that the live stream is still started and the join
    // can follow from its connection.
    if (!started) apply_startup_catch_up(ctx, FetchOutcome{std::nullopt, "no thread"});
}

// Runs on a background thread and touches no context, only its own copy of the server and a shared
// hold on the history. An outcome without `fetched` carries the error text and, if a certificate
// was the cause, the refusal.
FetchOutcome fetch_newest(const ServerConnection& server, const std::shared_ptr<store::MessageStore>& history) {
    std::optional<gotify::CertificateRefusal> refusal;
    auto got = gotify::catch_up(server.base_url, server.token, std::nullopt, server.trust, &refusal);
    // The braces are evaluated from left to right, so the reason is read for the error text before
    // the refusal is moved into the result.
    if (!got)
        return {std::nullopt, refusal ? "the catch-up failed: " + refusal->reason : "the catch-up failed",
                std::move(refusal)};
    // Must come before the return, which moves the fetched lists out of `got`.
    record_newest(history.get(), server, got->apps, got->msgs, CATCH_UP_PAGE);
    return {std::move(got), {}, {}};
}

void apply_startup_catch_up(AppContext& ctx, const FetchOutcome& fetched) {
    if (!ctx.session.server) return;
    const ServerConnection& server = *ctx.session.server;
    const std::string shown_url = url::without_user_info(server.base_url);
    auto w = ctx.window.lock();
    if (!fetched.fetched) {
        startup_logger.warn("gotify: HTTP fetch failed; the live stream starts and the fetch follows its connection",
                            {{"server", shown_url}, {"error", fetched.error}});
        // Kept in the session because show_fetch_failure builds the status line from it, here and
        // after each failed join.
        ctx.session.fetch_failure = fetch_failure_words(fetched);
        show_fetch_failure(ctx);
    } else {
        startup_logger.info(
            "gotify: HTTP catch-up ok",
            {{"server", shown_url}, {"msgs", fetched.fetched->msgs.size()}, {"apps", fetched.fetched->apps.size()}});
        apply_refetch(ctx, *fetched.fetched);
        for (const auto& m : fetched.fetched->msgs)
            ctx.app_state.last_message_id = std::max(ctx.app_state.last_message_id, m.id);
    }
    // The worker runs either way: it joins the server as soon as it can be reached.
    startup_logger.info("startup: starting the live stream", {{"server", shown_url}});
    // An error here means the worker's thread could not be made. Unlike a failed fetch this is not
    // retried: the error is stored as fatal and the event loop is told to quit.
    if (auto err = start_stream(ctx, server, ctx.session.app_names)) {
        ctx.fatal = AppError{AppError::Kind::Gotify, "ws thread spawn: " + *err};
        if (w) w->quit_event_loop();
    }
}

// Replaces the session's stream with a new worker for `server`. Returns nothing on success, or the
// system's error text when no thread could be made, in which case the session is left without a
// stream.
std::optional<std::string> start_stream(AppContext& ctx, const ServerConnection& server, gotify::AppNames names) {
    // The old worker is only asked to stop, not waited for, so the UI thread does not block; its
    // thread is joined later by the code that owns it.
    if (ctx.session.stream) ctx.session.stream->control->request_stop();
    ctx.session.stream.reset();
    // With no link stored, show_link returns early, so the old stream's state is not shown as the
    // new one's.
    ctx.session.link.reset();
    auto [tx, rx] = gotify::row_channel();
    auto control = std::make_shared<gotify::StreamControl>();
    // The worker's thread is owned like the background work: stopped and joined at the end.
    struct WorkerStart {
        gotify::RowSender tx;
        std::string base_url;
        std::string token;
        gotify::AppNames names;
        // Shared with the session's LiveStream, which is how stop and reconnect requests reach the
        // running worker.
        std::shared_ptr<gotify::StreamControl> control;
        gotify::TrustedRoots roots;
        ServerTrust trust;
        // Fulfilled by the worker once its thread has its name; start_stream waits for that before
        // it returns.
        std::promise<void> named;
        gotify::StreamHooks hooks;
    };
    // The worker takes the base URL as the REST client keeps it, without trailing slashes.
    auto start = std::make_shared<WorkerStart>(WorkerStart{std::move(tx),
                                                           without_trailing_slashes(server.base_url),
                                                           server.token,
                                                           std::move(names),
                                                           control,
                                                           shell::system_trusted_roots(),
                                                           server.trust,
                                                           {}});
    // Live messages go into the history whole, as the server sent them; the write is queued.
    if (ctx.store && !server.id.empty())
        start->hooks.on_message = [history = ctx.store, id = server.id](const gotify::GotifyMessage& m) {
            // Holds the history and the server id itself and never reaches for the context, so it
            // does not depend on the context still existing.
            history->add_live(id, m);
        };
    auto is_named = start->named.get_future();
    try {
        start_owned_thread([start] {
            name_this_thread("gotify-ws");
            start->named.set_value();
            gotify::stream_worker(std::move(start->tx), std::move(start->base_url), std::move(start->token),
                                  std::move(start->names), std::move(start->hooks), std::move(start->control),
                                  std::move(start->roots), std::move(start->trust));
        });
    } catch (const std::system_error& e) {
        return std::string(e.what());
    }
    // Returning only once the name is set lets tools (and tests) see the thread by its name.
    is_named.wait();
    ctx.session.stream =
        LiveStream{server.base_url, server.token, control, std::make_shared<gotify::RowReceiver>(std::move(rx))};
    // Rows and statuses wake the drain; it runs on the UI thread, so the worker only posts.
    ctx.session.stream->rows->set_wake([weak = ctx.weak_from_this()] {
        // The weak pointer is locked only on the UI thread, so a wake that arrives after the
        // context is gone does nothing and the worker never keeps the context alive.
        ui::post_to_ui_thread([weak] {
            if (auto c = weak.lock()) request_drain(*c);
        });
    });
    return std::nullopt;
}

// Puts the stored link state into words for the window. It changes nothing in the session, so it
// can be called again whenever the feed or the link has changed.
void show_link(AppContext& ctx) {
    if (!ctx.session.link) return;  // before the worker's first report the start-up texts stand
    auto w = ctx.window.lock();
    if (!w) return;
    const std::string server =
        ctx.session.server ? url::without_user_info(ctx.session.server->base_url) : std::string();
    const std::string wait = std::to_string(ctx.session.link->retry_in_s);
    switch (ctx.session.link->state) {
        case gotify::LinkState::connected:
            w->set_connected(true);
            w->set_link(ui::LinkKind::connected);
            w->set_link_status(std::string(words::text(words::Word::connected)));
            // While the server's feed is not yet shown, the earlier status text, such as a failed
            // fetch, stays in place although the link is connected. Afterwards a status set for
            // the server goes before the plain connected text.
            if (ctx.session.server_feed)
                w->set_status_text(ctx.session.server_status.empty()
                                       ? words::joined(words::text(words::Word::connected), server)
                                       : ctx.session.server_status);
            break;
        case gotify::LinkState::lost: {
            w->set_connected(false);
            w->set_link(ui::LinkKind::lost);
            const auto [short_words, long_words] = lost_words(*ctx.session.link);
            w->set_link_status(short_words);
            w->set_status_text(words::joined(long_words, words::fill(words::Word::reconnect_in, {wait})));
            break;
        }
        case gotify::LinkState::token_rejected:
            w->set_connected(false);
            w->set_link(ui::LinkKind::token_rejected);
            w->set_link_status(std::string(words::text(words::Word::token_refused)));
            w->set_status_text(
                words::joined(words::text(words::Word::token_refused), words::fill(words::Word::reconnect_in, {wait})));
            break;
    }
    // Any report from the worker ends the connecting state, a loss or a rejected token included.
    w->set_connecting(false);
    refresh_tray_tooltip(ctx);
}

// The tooltip repeats the window's status line, so refresh_tray_tooltip has to be called after
// that text is set; it is empty when the window is gone.
std::string tooltip_text(const AppContext& ctx) {
    auto w = ctx.window.lock();
    return w ? w->status_text() : std::string();
}

void refresh_tray_tooltip(AppContext& ctx) {
    if (!ctx.tray) return;
    shell::set_tray_tooltip(*ctx.tray, tooltip_text(ctx));
}

void on_stream_status(AppContext& ctx, const gotify::StreamStatus& status) {
    // Stored first, since show_link and the failure texts read the state from the session and not
    // from the argument.
    ctx.session.link = status;
    show_link(ctx);
    if (status.state != gotify::LinkState::connected || !ctx.session.server) return;
    // Every reconnect with a feed in place looks for messages sent while the stream was down.
    if (ctx.session.server_feed) {
        start_gap_fill(ctx);
        return;
    }
    // The newest messages could not be fetched yet: the server is reachable now, so join it.
    start_join(ctx);
}

// `done` runs on the UI thread, and only if the server is still the current one. On a false return
// it is never called, so the caller must undo whatever it set beforehand, as start_join does with
// its flag.
bool refetch_async(AppContext& ctx, const ServerConnection& server, RefetchDone done) {
    return run_for_session<FetchOutcome>(
        ctx, "refetch", false, [server, history = ctx.store] { return fetch_newest(server, history); },
        [done = std::move(done)](AppContext& c, FetchOutcome got) { done(c, got); });
}

void start_gap_fill(AppContext& ctx) {
    if (!ctx.session.server) return;
    if (ctx.session.gap_in_flight) {
        // A request during a running fill is remembered as a single flag: three more reconnects
        // meanwhile lead to one more run, not three.
        ctx.session.gap_again = true;
        return;
    }
    ctx.session.gap_in_flight = true;
    const ServerConnection server = *ctx.session.server;
    // The same condition under which start_stream records live messages: with a history and a
    // server id the holes come from the history, otherwise from the highest id seen in this
    // session.
    if (ctx.store && !server.id.empty()) {
        start_hole_fill(ctx, server);
        return;
    }
    // Read before the work starts, so live messages that raise the mark during the fetch do not
    // move the lower edge of the gap.
    const std::int64_t above = ctx.session.highest_seen;
    const bool started = run_for_session<Result<gotify::GapFill>>(
        ctx, "gap fill", false,
        [server, above]() -> Result<gotify::GapFill> {
            return gotify::gap_fill(server.base_url, server.token, above, gotify::GAP_FILL_BOUND, gotify::GAP_FILL_PAGE,
                                    server.trust);
        },
        [above](AppContext& c, Result<gotify::GapFill> got) {
            // Cleared before the possible second call below, which would otherwise only set
            // `gap_again` and start nothing.
            c.session.gap_in_flight = false;
            if (got) {
                accept_gap_fill(c, above, got.value());
            } else {
                logger.warn("connection: gap fill failed", {{"above", above}, {"error", got.error()}});
            }
            if (c.session.gap_again) {
                c.session.gap_again = false;
                start_gap_fill(c);
            }
        });
    if (!started) {
        ctx.session.gap_in_flight = false;
        logger.warn("connection: gap fill failed", {{"above", above}, {"error", "no thread"}});
    }
}

// Expects start_gap_fill to have checked that there is a history and to have set `gap_in_flight`;
// this function clears the flag on every path that reports back.
void start_hole_fill(AppContext& ctx, const ServerConnection& server) {
    const bool started = run_for_session<Result<HoleFill>>(
        ctx, "hole fill", false, [server, history = ctx.store] { return fill_holes(*history, server); },
        [](AppContext& c, Result<HoleFill> got) {
            c.session.gap_in_flight = false;
            show_missing_rows(c);
            bool more = false;
            if (got) {
                accept_hole_fill(c, got.value());
                more = got->more;
            } else {
                logger.warn("connection: hole fill failed", {{"error", got.error()}});
            }
            // One run may leave holes over, so it repeats until `more` is false. A failed run
            // leaves `more` false and is repeated only if another request came in meanwhile.
            if (more || c.session.gap_again) {
                c.session.gap_again = false;
                start_gap_fill(c);
            }
        });
    if (!started) {
        ctx.session.gap_in_flight = false;
        logger.warn("connection: hole fill failed", {{"error", "no thread"}});
    }
}

void accept_hole_fill(AppContext& ctx, const HoleFill& fill) {
    logger.info("connection: hole fill", {{"pages", fill.pages}, {"msgs", fill.msgs.size()}, {"more", fill.more}});
    // Names are merged before the rows are built, because message_row looks them up; entries for
    // applications not in this list are kept.
    for (auto& [id, a] : gotify::app_names(fill.apps)) ctx.session.app_names[id] = std::move(a);
    refresh_app_icons(ctx, fill.apps);
    // Rows below the lowest one the list holds stay in the history: the older pages read them
    // from there in order, so the list never skips over what is not loaded yet.
    std::optional<std::int64_t> lowest;
    for (const auto& r : ctx.rows.all_messages->rows()) lowest = lowest ? std::min(*lowest, r->id) : r->id;
    const std::int64_t now = feed::now_seconds();
    for (const auto& m : fill.msgs) {
        // With 120 as the lowest row loaded, messages 95, 120 and 131 give two new rows: 95 is
        // skipped, 120 and 131 are queued. An empty list has no lowest row, so all are queued.
        if (lowest && m.id < *lowest) continue;
        ctx.session.pending.push_back(gotify::message_row(m, ctx.session.app_names, now));
    }
    if (!ctx.session.pending.empty()) request_drain(ctx);
}

// Used when there is no history to record holes in. Every fetched message is queued as a row, and
// the drain is asked for only when there was at least one.
void accept_gap_fill(AppContext& ctx, std::int64_t above, const gotify::GapFill& gap) {
    logger.info("connection: gap fill", {{"above", above}, {"msgs", gap.msgs.size()}});
    if (gap.cut_off)
        logger.warn("connection: gap fill stopped at the bound; older missed messages are left out",
                    {{"above", above}, {"bound", gotify::GAP_FILL_BOUND}});
    for (auto& [id, a] : gotify::app_names(gap.apps)) ctx.session.app_names[id] = std::move(a);
    refresh_app_icons(ctx, gap.apps);
    const std::int64_t now = feed::now_seconds();
    for (const auto& m : gap.msgs) {
        logger.debug("connection: gap message received", {{"id", m.id}, {"appid", m.appid}, {"priority", m.priority}});
        ctx.session.pending.push_back(gotify::message_row(m, ctx.session.app_names, now));
    }
    if (!gap.msgs.empty()) request_drain(ctx);
}

void refresh_application_list(AppContext& ctx) {
    if (!ctx.session.server || ctx.session.apps_in_flight) return;
    const auto now = std::chrono::steady_clock::now();
    // Measured from the last request, not its answer, so a failed one also holds back the next.
    // Asked at second 10, a call at 13 is ignored and one at 15 goes through.
    if (ctx.session.apps_asked_at && now - *ctx.session.apps_asked_at < kAppsRefreshEvery) return;
    ctx.session.apps_asked_at = now;
    ctx.session.apps_in_flight = true;
    const ServerConnection server = *ctx.session.server;
    logger.info("connection: unknown application → fetching the application list");
    const bool started = run_for_session<Result<std::vector<gotify::GotifyApplication>>>(
        ctx, "applications", false,
        [server]() -> Result<std::vector<gotify::GotifyApplication>> {
            auto client = gotify::GotifyClient::create(server.base_url, server.token, server.trust);
            if (!client) return Err(client.error());
            return client->applications();
        },
        [](AppContext& c, Result<std::vector<gotify::GotifyApplication>> got) {
            c.session.apps_in_flight = false;
            if (!got) {
                logger.warn("connection: application list failed", {{"error", got.error()}});
                return;
            }
            for (auto& [id, a] : gotify::app_names(*got)) c.session.app_names[id] = std::move(a);
            // Needs the names merged just above, since rows shown before their application was
            // known are renamed from them.
            rename_placeholder_rows(c);
            refresh_applications(c);
            refresh_app_icons(c, *got);
        });
    if (!started) ctx.session.apps_in_flight = false;
}

void resume_from_sleep(AppContext& ctx) {
    logger.info("connection: resumed → reconnecting now");
    // Without a stream there is nothing to hurry, and the call only writes the log line.
    if (ctx.session.stream) ctx.session.stream->control->request_reconnect();
}

}  // namespace norvane::app
