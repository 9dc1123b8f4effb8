#include "app/handlers.hpp"

#include <cstdio>
#include <cstdlib>

#include "app/app_error.hpp"
#include "app/connection.hpp"
#include "app/finding.hpp"
#include "app/message_actions.hpp"
#include "app/older_pages.hpp"
#include "app/resolve_config.hpp"
#include "log/log.hpp"
#include "shell/startup.hpp"
#include "shell/url.hpp"
#include "storage/config.hpp"
#include "storage/state.hpp"

namespace norvane::app {
namespace {

constexpr log::Logger logger{"norvane::app::handlers"};

enum class TrayFlag { none, desktop_notifications, notify_high, notify_max };

struct ToggleRow {
    const char* label;
    bool storage::AppConfig::*field;
    TrayFlag tray_flag;
};

const ToggleRow kToggles[] = {
    {"启用桌面通知", &storage::AppConfig::desktop_notifications, TrayFlag::desktop_notifications},
    {"播放声音", &storage::AppConfig::sound, TrayFlag::none},
    {"高级别时通知", &storage::AppConfig::notify_high, TrayFlag::notify_high},
    {"最高级别时通知", &storage::AppConfig::notify_max, TrayFlag::notify_max},
    {"随 Windows 一起启动", &storage::AppConfig::start_with_windows, TrayFlag::none},
    {"启动时最小化到托盘", &storage::AppConfig::start_minimized, TrayFlag::none},
    {"关闭按钮最小化到托盘", &storage::AppConfig::close_to_tray, TrayFlag::none},
    {"加载远程图片", &storage::AppConfig::load_remote_images, TrayFlag::none},
};

std::string storage_error(const std::string& text) {
    return AppError{AppError::Kind::Storage, text}.display();
}

}  // namespace

void card_clicked(AppContext& ctx, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= ctx.visible_messages->size()) {
        logger.debug("message card clicked but index out of range", {{"idx", index}});
        return;
    }
    const feed::MessageRow row = ctx.visible_messages->at(static_cast<std::size_t>(index));
    logger.debug("message card clicked", {{"idx", index}, {"title", row.title}});
    if (row.has_link) {
        bool opened = !row.link.empty() && shell::open_url(row.link).ok();
        if (!opened) logger.warn("message card click: url::open refused the URL", {{"idx", index}, {"url", row.link}});
    }
    if (auto w = ctx.window.lock()) w->set_selected_index(index);
}

void filter_changed(AppContext& ctx, int filter) {
    logger.info("sidebar: priority filter changed", {{"filter", filter}});
    ctx.current_filter = filter;
    filter_rows(ctx, filter);
}

void about_clicked(AppContext& ctx) {
    logger.info("about-clicked");
    if (auto w = ctx.window.lock()) w->set_page(ui::Page::about);
}

void theme_changed(AppContext& ctx, int index) {
    const char* name = index == 0 ? "system" : index == 1 ? "light" : "dark";
    logger.info("settings: theme changed → persisting", {{"theme", name}});
    ctx.app_state.last_theme = name;
}

void toggle_changed(AppContext& ctx, const std::string& label, bool value) {
    auto config = storage::load_config();
    const ToggleRow* row = nullptr;
    for (const auto& t : kToggles)
        if (label == t.label) row = &t;
    if (!row) {
        logger.warn("settings: unknown toggle label", {{"label", label}});
        return;
    }
    config.*(row->field) = value;
    if (ctx.tray_shared) {
        switch (row->tray_flag) {
            case TrayFlag::desktop_notifications: ctx.tray_shared->desktop_notifications = value; break;
            case TrayFlag::notify_high: ctx.tray_shared->notify_high = value; break;
            case TrayFlag::notify_max: ctx.tray_shared->notify_max = value; break;
            case TrayFlag::none: break;
        }
    }
    if (row->field == &storage::AppConfig::start_with_windows) {
        if (!shell::set_start_with_windows(value)) logger.warn("startup: HKCU Run write failed");
    }
    // A user who flips the close-button setting expects the close button to follow at once.
    if (row->field == &storage::AppConfig::close_to_tray) {
        if (auto w = ctx.window.lock()) w->set_close_to_tray(value);
    }
    if (row->field == &storage::AppConfig::load_remote_images) remote_images_changed(ctx, value);
    auto saved = storage::save_config(config);
    if (!saved) {
        logger.warn("settings: save_config failed", {{"error", storage_error(saved.error())}, {"label", label}});
    } else {
        logger.info("settings: toggle persisted", {{"label", label}, {"value", value}});
    }
}

void test_connection(AppContext& ctx) {
    logger.info("settings: Test Connection clicked");
    // One test at a time: the button shows that one runs.
    if (ctx.test_in_flight) return;
    auto config = resolve_config();
    if (!config.server) return;
    const ServerConnection server = *config.server;
    ctx.test_in_flight = true;
    if (auto w = ctx.window.lock()) w->set_testing_connection(true);
    const bool started = refetch_async(ctx, server, [server](AppContext& c, const std::optional<gotify::CatchUp>& got) {
        c.test_in_flight = false;
        auto w = c.window.lock();
        if (w) w->set_testing_connection(false);
        if (!got) {
            if (w) {
                w->set_status_text("未连接 · 模拟数据 · " + server.base_url);
                w->set_connected(false);
                w->set_server_online(false);
            }
            logger.warn("Test Connection: failed");
            return;
        }
        apply_refetch(c, *got);
        if (w) w->set_server_online(true);
        logger.info("Test Connection: ok", {{"msgs", got->msgs.size()}});
        // The server answers: its live stream should run too.
        const bool same_server = c.stream && c.stream->base_url == server.base_url && c.stream->token == server.token;
        if (!same_server) {
            // The configuration names another server than at start (or none was): follow it.
            c.server = server;
            if (w) {
                w->set_server_url(server.base_url);
                w->set_server_host(server_host_of(server.base_url));
                w->set_server_name(server_display_name(server));
            }
            if (auto err = start_stream(c, server, c.app_names))
                logger.warn("Test Connection: live stream not started", {{"error", *err}});
            else
                logger.info("Test Connection: live stream started", {{"server", server.base_url}});
        } else if (!(c.link && c.link->state == gotify::LinkState::connected)) {
            c.stream->control->request_reconnect();
        }
    });
    if (!started) {
        ctx.test_in_flight = false;
        if (auto w = ctx.window.lock()) w->set_testing_connection(false);
        logger.warn("Test Connection: failed");
    }
}

void send_test_notification(AppContext&) {
    logger.info("empty-state: Test Notification clicked (stub)");
}

bool close_requested(AppContext& ctx) {
    auto w = ctx.window.lock();
    const bool to_tray = w ? w->close_to_tray() : false;
    if (w) {
        auto [width, height] = w->size();
        ctx.app_state.last_window_width = width;
        ctx.app_state.last_window_height = height;
    }
    const storage::AppState snapshot = ctx.app_state;
    if (auto saved = storage::save_state(snapshot)) {
        logger.info("saved state.json on close", {{"width", snapshot.last_window_width},
                                                  {"height", snapshot.last_window_height},
                                                  {"last_message_id", snapshot.last_message_id},
                                                  {"theme", snapshot.last_theme}});
    } else {
        logger.warn("on close: failed to save state.json", {{"error", storage_error(saved.error())}});
    }
    // A hidden window without a tray icon could never be brought back: close instead.
    if (to_tray) install_pending_tray(ctx);
    if (to_tray && w && ctx.tray) {
        w->hide();
        logger.info("close: window hidden (close-to-tray)");
        return false;
    }
    return true;
}

void open_window(AppContext& ctx) {
    if (auto w = ctx.window.lock()) {
        w->show();
        logger.info("tray: Open → window shown");
    }
}

void activate(AppContext& ctx) {
    if (ctx.tray_shared) ctx.tray_shared->unread = 0;
    open_window(ctx);
}

shell::TrayCommands tray_commands(const std::shared_ptr<AppContext>& ctx) {
    std::weak_ptr<AppContext> weak = ctx;
    shell::TrayCommands c;
    c.open = [weak] {
        if (auto ctx = weak.lock()) open_window(*ctx);
    };
    c.pause_toggled = [](bool paused) {
        logger.info("tray: Pause notifications toggled", {{"paused", paused}});
        auto config = storage::load_config();
        config.notifications_paused = paused;
        if (auto saved = storage::save_config(config); !saved)
            logger.warn("tray: save_config (pause) failed", {{"error", storage_error(saved.error())}});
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
        if (auto ctx = weak.lock(); ctx && ctx->tray_shared) ctx->tray_shared->restart_requested = true;
    };
    c.quit = [] {
        logger.info("tray: Quit → exit");
        // Quit ends the process here and now, without the tear-down that closing the window runs:
        // state.json stays as it was, by design. A normal exit would run static destructors (the
        // logger, libcurl, Qt's objects) while the stream worker, which is never joined and may
        // sit in a blocking read, still uses them, and this callback runs inside the tray's own
        // event handling. Settings are saved when they change, so nothing is lost. _Exit skips
        // stdio's buffers: the log line above is flushed first.
        std::fflush(stdout);
        std::_Exit(0);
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
    window.on_card_clicked(with([](AppContext& c, int i) {
        card_clicked(c, i);
        show_detail(c, i);
    }));
    window.on_app_filter_changed(with([](AppContext& c, int id) { app_filter_changed(c, id); }));
    window.on_search_changed(with([](AppContext& c, const std::string& text) { search_changed(c, text); }));
    window.on_delete_requested(with([](AppContext& c, int i) { delete_message(c, i); }));
    window.on_clear_all_requested(with([](AppContext& c) { delete_all_messages(c); }));
    window.on_clear_app_requested(with([](AppContext& c, int id) { delete_application_messages(c, id); }));
    window.on_link_activated(with([](AppContext& c, const std::string& url) { open_message_link(c, url); }));
    window.on_filter_changed(with([](AppContext& c, int f) { filter_changed(c, f); }));
    window.on_about_clicked(with([](AppContext& c) { about_clicked(c); }));
    window.on_theme_changed(with([](AppContext& c, int i) { theme_changed(c, i); }));
    window.on_toggle_changed(
        with([](AppContext& c, const std::string& label, bool value) { toggle_changed(c, label, value); }));
    window.on_test_connection(with([](AppContext& c) { test_connection(c); }));
    window.on_send_test_notification(with([](AppContext& c) { send_test_notification(c); }));
    window.on_older_requested(with([](AppContext& c) { request_older(c); }));
    window.on_close_requested([weak] {
        auto c = weak.lock();
        return c ? close_requested(*c) : true;
    });
}

}  // namespace norvane::app
