#include "app/handlers.hpp"

#include <algorithm>
#include <limits>

#include "app/history.hpp"

#include "app/app_error.hpp"
#include "app/connection.hpp"
#include "app/drain.hpp"
#include "app/finding.hpp"
#include "app/message_actions.hpp"
#include "app/older_pages.hpp"
#include "app/resolve_config.hpp"
#include "app/servers.hpp"
#include "common/url.hpp"
#include "log/log.hpp"
#include "shell/startup.hpp"
#include "shell/system_theme.hpp"
#include "shell/url.hpp"
#include "ui/ui_thread.hpp"
#include "storage/config.hpp"
#include "storage/state.hpp"
#include "words/words.hpp"

namespace norvane::app {
namespace {

constexpr log::Logger logger{"norvane::app::handlers"};

enum class TrayFlag { none, desktop_notifications, sound, notify_high, notify_max };

// The switches of the settings page, by the configuration key the window names them with.
struct ToggleRow {
    const char* key;
    bool storage::AppConfig::*field;
    TrayFlag tray_flag;
};

const ToggleRow kToggles[] = {
    {"desktop_notifications", &storage::AppConfig::desktop_notifications, TrayFlag::desktop_notifications},
    {"sound", &storage::AppConfig::sound, TrayFlag::sound},
    {"notify_high", &storage::AppConfig::notify_high, TrayFlag::notify_high},
    {"notify_max", &storage::AppConfig::notify_max, TrayFlag::notify_max},
    {"start_with_windows", &storage::AppConfig::start_with_windows, TrayFlag::none},
    {"start_minimized", &storage::AppConfig::start_minimized, TrayFlag::none},
    {"close_to_tray", &storage::AppConfig::close_to_tray, TrayFlag::none},
    {"load_remote_images", &storage::AppConfig::load_remote_images, TrayFlag::none},
    {"compact_cards", &storage::AppConfig::compact_cards, TrayFlag::none},
};

std::string storage_error(const std::string& text) {
    return AppError{AppError::Kind::Storage, text}.display();
}

// state.json as the session has it now, window size included when there is a window.
void save_session_state(AppContext& ctx, const char* when) {
    if (auto w = ctx.window.lock()) {
        auto [width, height] = w->size();
        ctx.app_state.last_window_width = width;
        ctx.app_state.last_window_height = height;
    }
    const storage::AppState snapshot = ctx.app_state;
    if (auto saved = storage::save_state(snapshot)) {
        logger.info(std::string("saved state.json ") + when, {{"width", snapshot.last_window_width},
                                                              {"height", snapshot.last_window_height},
                                                              {"last_message_id", snapshot.last_message_id},
                                                              {"theme", snapshot.last_theme}});
    } else {
        logger.warn(std::string(when) + ": failed to save state.json", {{"error", storage_error(saved.error())}});
    }
}

}  // namespace

void card_clicked(AppContext& ctx, std::int64_t id) {
    const auto at = ctx.rows.visible_messages->index_of(id);
    if (!at) {
        logger.debug("message card clicked but the message is not in the list", {{"id", id}});
        return;
    }
    const feed::MessageRow& row = ctx.rows.visible_messages->at(*at);
    logger.debug("message card clicked", {{"id", id}, {"title", row.title}});
    // Choosing a card only selects it: the link opens from the card's mark or the pane's button.
    if (auto w = ctx.window.lock()) w->select_message(id);
    show_detail(ctx, id);
}

void detail_closed(AppContext& ctx) {
    if (auto w = ctx.window.lock()) w->select_message(-1);
}

void filter_changed(AppContext& ctx, int filter) {
    logger.info("sidebar: priority filter changed", {{"filter", filter}});
    auto w = ctx.window.lock();
    if (w) w->set_page(ui::Page::messages);
    // 全部 shows every message: it clears the application filter too.
    if (filter == 0 && ctx.rows.app_filter) {
        ctx.rows.app_filter.reset();
        if (w) w->set_app_filter(-1);
    }
    ctx.rows.current_filter = filter;
    if (w) w->set_priority_filter(filter);
    filter_rows(ctx, filter);
}

void about_clicked(AppContext&) {
    logger.info("about-clicked");
}

void theme_changed(AppContext& ctx, int index) {
    const char* name = index == 0 ? "system" : index == 1 ? "light" : "dark";
    logger.info("settings: theme changed → persisting", {{"theme", name}});
    ctx.app_state.last_theme = name;
    if (auto w = ctx.window.lock()) w->set_theme(static_cast<ui::ThemeMode>(index == 0 ? 0 : index == 1 ? 1 : 2));
    // On disk at once: a quit from the tray or a signal must not lose it.
    save_session_state(ctx, "on theme change");
}

void toggle_changed(AppContext& ctx, const std::string& key, bool value) {
    const ToggleRow* row = nullptr;
    for (const auto& t : kToggles)
        if (key == t.key) row = &t;
    if (!row) {
        logger.warn("settings: unknown switch", {{"key", key}});
        return;
    }
    auto config = storage::load_config();
    config.*(row->field) = value;
    auto w = ctx.window.lock();
    auto saved = storage::save_config(config);
    if (!saved) {
        logger.warn("settings: save_config failed", {{"error", storage_error(saved.error())}, {"key", key}});
        // The switch shows what is saved, and the page says why the change did not stick.
        if (w) {
            w->set_switch(key, !value);
            w->set_save_error(words::fill(words::Word::settings_save_failed, {saved.error()}));
        }
        return;
    }
    logger.info("settings: toggle persisted", {{"key", key}, {"value", value}});
    if (w) {
        w->set_switch(key, value);
        w->set_save_error("");
    }
    if (ctx.tray_shared) {
        switch (row->tray_flag) {
            case TrayFlag::desktop_notifications: ctx.tray_shared->desktop_notifications = value; break;
            case TrayFlag::sound: ctx.tray_shared->sound = value; break;
            case TrayFlag::notify_high: ctx.tray_shared->notify_high = value; break;
            case TrayFlag::notify_max: ctx.tray_shared->notify_max = value; break;
            case TrayFlag::none: break;
        }
    }
    if (row->field == &storage::AppConfig::start_with_windows) {
        if (!shell::set_start_with_windows(value)) logger.warn("startup: HKCU Run write failed");
    }
    if (row->field == &storage::AppConfig::load_remote_images) remote_images_changed(ctx);
}

void test_connection(AppContext& ctx) {
    logger.info("settings: Test Connection clicked");
    // One test at a time: the button shows that one runs.
    if (ctx.session.test_in_flight) return;
    auto config = resolve_config();
    if (!config.server) return;
    const ServerConnection server = *config.server;
    const bool same_server = ctx.session.server && ctx.session.server->base_url == server.base_url &&
                             ctx.session.server->token == server.token;
    if (!same_server) {
        // The configuration names another server than the active one: the test adopts it, as a
        // switch would, so nothing of the old server's rows or work stays under its name.
        reset_for(ctx, server);
        show_active_server(ctx);
    }
    ctx.session.test_in_flight = true;
    if (auto w = ctx.window.lock()) {
        w->set_testing_connection(true);
        w->set_test_failure("");
    }
    const bool started = refetch_async(ctx, server, [server](AppContext& c, const FetchOutcome& got) {
        c.session.test_in_flight = false;
        auto w = c.window.lock();
        if (w) w->set_testing_connection(false);
        if (!got.fetched) {
            logger.warn("Test Connection: failed", {{"error", got.error}});
            explain_test_failure(c, server, got);
            if (!c.session.server_feed) {
                c.session.fetch_failure = fetch_failure_words(got);
                if (w) {
                    w->set_status_text(c.session.fetch_failure + " · " + url::without_user_info(server.base_url));
                    w->set_connected(false);
                    w->set_server_online(false);
                }
            }
            return;
        }
        apply_refetch(c, *got.fetched);
        logger.info("Test Connection: ok", {{"msgs", got.fetched->msgs.size()}});
        // The server answers: its live stream should run too.
        if (!c.session.stream) {
            if (auto err = start_stream(c, server, c.session.app_names))
                logger.warn("Test Connection: live stream not started", {{"error", *err}});
            else
                logger.info("Test Connection: live stream started",
                            {{"server", url::without_user_info(server.base_url)}});
        } else if (!(c.session.link && c.session.link->state == gotify::LinkState::connected)) {
            c.session.stream->control->request_reconnect();
        }
    });
    if (!started) {
        ctx.session.test_in_flight = false;
        if (auto w = ctx.window.lock()) w->set_testing_connection(false);
        logger.warn("Test Connection: failed");
    }
}

void send_test_notification(AppContext& ctx) {
    // A tray still waiting for the first frame is needed now: balloons go through it.
    install_pending_tray(ctx);
    std::string words = ctx.tray && ctx.tray_shared ? shell::balloons_withheld_words(*ctx.tray_shared)
                                                    : std::string(words::text(words::Word::no_tray_note));
    const bool sent = words.empty();
    if (sent) {
        // The way of a message's balloon, so that what shows is what a message would show.
        shell::post_balloon(*ctx.tray, std::make_unique<shell::BalloonRequest>(shell::test_balloon()));
        words = words::text(words::Word::test_sent_note);
    }
    logger.info("tray: test notification requested", {{"sent", sent}});
    if (auto w = ctx.window.lock()) w->set_test_notification_note(words);
}

void follow_system_theme(AppContext& ctx) {
    auto w = ctx.window.lock();
    if (!w) return;
    // Anything but an explicit light setting keeps the dark look the window has without one.
    auto watch = shell::watch_system_scheme([weak = ctx.weak_from_this()](shell::SystemScheme scheme) {
        // Windows reports from the watch's own thread.
        ui::post_to_ui_thread([weak, scheme] {
            auto c = weak.lock();
            if (auto w = c ? c->window.lock() : nullptr) w->set_system_dark(scheme != shell::SystemScheme::light);
        });
    });
    if (!watch) {
        logger.info("system_theme: changes are not followed", {{"error", watch.error()}});
        w->set_system_dark(shell::read_system_scheme() != shell::SystemScheme::light);
        return;
    }
    // The watch read the setting as it started: that read serves the first look too.
    w->set_system_dark(watch.value()->current() != shell::SystemScheme::light);
    ctx.system_theme = std::move(watch.value());
}

bool close_requested(AppContext& ctx) {
    auto w = ctx.window.lock();
    const bool to_tray = w ? w->close_to_tray() : false;
    save_session_state(ctx, "on close");
    // A hidden window without a tray icon could never be brought back: close instead.
    if (to_tray) install_pending_tray(ctx);
    if (to_tray && w && ctx.tray) {
        w->hide();
        logger.info("close: window hidden (close-to-tray)");
        return false;
    }
    return true;
}

void quit(AppContext& ctx) {
    save_session_state(ctx, "on quit");
    if (auto w = ctx.window.lock()) w->quit_event_loop();
}

void open_window(AppContext& ctx) {
    if (auto w = ctx.window.lock()) {
        w->show();
        logger.info("tray: Open → window shown");
    }
}

void activate(AppContext& ctx) {
    // Brought to the front, the list is in sight: without a history, what the tray counted as
    // unread is seen. With one, the cards that come into view are read and the rest stay unread.
    if (ctx.tray_shared && !history_counts_unread(ctx)) ctx.tray_shared->unread = 0;
    open_window(ctx);
}

void keep_messages_chosen(AppContext& ctx, std::int64_t keep) {
    if (keep < 0) keep = 0;  // all
    auto config = storage::load_config();
    config.keep_messages =
        static_cast<std::uint32_t>(std::min<std::int64_t>(keep, std::numeric_limits<std::uint32_t>::max()));
    auto saved = storage::save_config(config);
    auto w = ctx.window.lock();
    if (!saved) {
        logger.warn("settings: save_config (keep_messages) failed", {{"error", storage_error(saved.error())}});
        if (w) w->set_save_error("无法保存设置：" + saved.error());
    } else if (w) {
        w->set_save_error("");
    }
    logger.info("settings: 保留消息 changed", {{"keep", keep}, {"saved", saved.ok()}});
    // Applied for this run either way, like a switch whose save failed.
    if (w) w->set_keep_messages(keep);
    apply_retention(ctx, keep);
}

shell::TrayCommands tray_commands(const std::shared_ptr<AppContext>& ctx) {
    std::weak_ptr<AppContext> weak = ctx;
    shell::TrayCommands c;
    c.open = [weak] {
        if (auto ctx = weak.lock()) open_window(*ctx);
    };
    c.pause_toggled = [weak](bool paused) {
        logger.info("tray: Pause notifications toggled", {{"paused", paused}});
        auto config = storage::load_config();
        config.notifications_paused = paused;
        auto saved = storage::save_config(config);
        if (!saved) logger.warn("tray: save_config (pause) failed", {{"error", storage_error(saved.error())}});
        // The pause holds for this run either way; the settings page says when it will not last.
        auto ctx = weak.lock();
        if (auto w = ctx ? ctx->window.lock() : nullptr)
            w->set_save_error(saved ? std::string() : words::fill(words::Word::settings_save_failed, {saved.error()}));
    };
    c.show_settings = [weak] {
        auto ctx = weak.lock();
        if (!ctx) return;
        if (auto w = ctx->window.lock()) {
            w->set_page(ui::Page::settings);
            w->show();
            logger.info("tray: Settings → sidebar switched");
        }
    };
    c.restart_connection = [weak] {
        logger.info("tray: Restart connection requested");
        if (auto ctx = weak.lock(); ctx && ctx->tray_shared) {
            ctx->tray_shared->restart_requested = true;
            request_drain(*ctx);
        }
    };
    // Quit is an orderly end: the state is saved, the event loop ends, and start-up's tear-down
    // stops and joins the threads. The loop ends after the tray's own event handling returns.
    c.quit = [weak] {
        logger.info("tray: Quit → exit");
        if (auto ctx = weak.lock()) quit(*ctx);
    };
    return c;
}

void register_window_handlers(const std::shared_ptr<AppContext>& ctx, ui::MainWindow& window) {
    std::weak_ptr<AppContext> weak = ctx;
    auto with = [weak](auto fn) {
        return [weak, fn](auto&&... args) {
            if (auto c = weak.lock()) fn(*c, std::forward<decltype(args)>(args)...);
        };
    };
    window.on_card_clicked(with([](AppContext& c, std::int64_t id) { card_clicked(c, id); }));
    window.on_detail_closed(with([](AppContext& c) { detail_closed(c); }));
    window.on_app_filter_changed(with([](AppContext& c, std::int64_t id) { app_filter_changed(c, id); }));
    window.on_search_changed(with([](AppContext& c, const std::string& text) { search_changed(c, text); }));
    window.on_delete_requested(with([](AppContext& c, std::int64_t id) { delete_message(c, id); }));
    window.on_clear_all_requested(with([](AppContext& c) { delete_all_messages(c); }));
    window.on_clear_app_requested(with([](AppContext& c, std::int64_t id) { delete_application_messages(c, id); }));
    window.on_link_activated(with([](AppContext& c, const std::string& url) { open_message_link(c, url); }));
    window.on_message_link_requested(with([](AppContext& c, std::int64_t id) { open_row_link(c, id); }));
    window.on_filter_changed(with([](AppContext& c, int f) { filter_changed(c, f); }));
    window.on_about_clicked(with([](AppContext& c) { about_clicked(c); }));
    window.on_theme_changed(with([](AppContext& c, int i) { theme_changed(c, i); }));
    window.on_toggle_changed(
        with([](AppContext& c, const std::string& key, bool value) { toggle_changed(c, key, value); }));
    window.on_test_connection(with([](AppContext& c) { test_connection(c); }));
    window.on_retry(with([](AppContext& c) { serve_restart(c); }));
    window.on_send_test_notification(with([](AppContext& c) { send_test_notification(c); }));
    window.on_older_requested(with([](AppContext& c) { request_older(c); }));
    window.on_missing_requested(with([](AppContext& c) { load_missing(c); }));
    window.on_mark_all_read(with([](AppContext& c) { mark_all_read(c); }));
    window.on_rows_shown(with([](AppContext& c, int first, int last) { mark_rows_shown(c, first, last); }));
    window.on_keep_messages_chosen(with([](AppContext& c, std::int64_t keep) { keep_messages_chosen(c, keep); }));
    window.on_close_requested([weak] {
        auto c = weak.lock();
        return c ? close_requested(*c) : true;
    });
}

}  // namespace norvane::app
