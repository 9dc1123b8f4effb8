#include "app/run.hpp"

#include <algorithm>
#include <chrono>
#include <memory>

#include "app/context.hpp"
#include "app/drain.hpp"
#include "app/handlers.hpp"
#include "app/resolve_config.hpp"
#include "gotify/api.hpp"
#include "gotify/websocket.hpp"
#include "log/log.hpp"
#include "shell/single_instance.hpp"
#include "ui/repeating_timer.hpp"

namespace norvane::app {
namespace {

constexpr const char* kTarget = "norvane";

ui::ThemeMode theme_of(const std::string& last_theme) {
    if (last_theme == "system") return ui::ThemeMode::system;
    if (last_theme == "light") return ui::ThemeMode::light;
    return ui::ThemeMode::dark;
}

RunResult ui_error(const std::string& text) {
    return RunResult{AppError{AppError::Kind::Ui, text}};
}

}  // namespace

RunResult run() {
    log::info(kTarget, "starting norvane v0.1.0");

    auto created = ui::MainWindow::create();
    if (!created) return ui_error(created.error());
    std::shared_ptr<ui::MainWindow> window = std::move(created.value());

    auto ctx = std::make_shared<AppContext>();
    ctx->window = window->weak();
    ctx->app_state = storage::load_state();
    const auto& st = ctx->app_state;
    log::info(kTarget, "loaded state.json",
              {{"width", st.last_window_width},
               {"height", st.last_window_height},
               {"theme", st.last_theme},
               {"last_message_id", st.last_message_id}});

    const auto theme = theme_of(st.last_theme);
    window->set_theme(theme);
    window->set_appearance_index(static_cast<int>(theme));
    window->resize(std::max(0, st.last_window_width), std::max(0, st.last_window_height));

    const ResolvedConfig config = resolve_config();
    window->set_desktop_notifications(config.desktop_notifications);
    window->set_play_sound(config.sound);
    window->set_notify_high(config.notify_high);
    window->set_notify_max(config.notify_max);
    window->set_start_with_windows(config.start_with_windows);
    window->set_start_minimized(config.start_minimized);
    window->set_close_to_tray(config.close_to_tray);

    window->set_messages(ctx->visible_messages);

    shell::TrayFlags flags{config.notifications_paused, config.desktop_notifications, config.notify_high,
                           config.notify_max};
    if (auto tray = shell::install_tray(tray_commands(ctx), flags)) {
        ctx->tray = std::move(tray.value());
        ctx->tray_shared = ctx->tray->shared();
        log::info(kTarget, "tray: installed (Phase 7 C1 menu + C2 toast)");
    } else {
        log::warn(kTarget, "tray: failed to install, continuing without it", {{"error", tray.error()}});
    }

    std::optional<gotify::CatchUp> fetched;
    std::string status;
    if (!config.server) {
        log::info(kTarget, "no server configured; mock feed only");
        ctx->all_messages->reset(feed::mock_feed());
        status = "未配置服务器 · 模拟数据";
    } else {
        // The server pages `since` backwards, so start-up asks for the newest messages, like a restart.
        fetched = gotify::catch_up(config.server->base_url, config.server->token, std::nullopt);
        if (!fetched) {
            log::warn(kTarget, "gotify: HTTP fetch failed; using mock data, WS worker skipped",
                      {{"server", config.server->base_url}});
            ctx->all_messages->reset(feed::mock_feed());
            status = "未连接 · 模拟数据 · " + config.server->base_url;
        } else {
            log::info(kTarget, "gotify: HTTP catch-up ok",
                      {{"server", config.server->base_url},
                       {"msgs", fetched->msgs.size()},
                       {"apps", fetched->apps.size()}});
            ctx->all_messages->reset(feed::build_rows(fetched->msgs, fetched->apps));
            for (const auto& m : fetched->msgs)
                ctx->app_state.last_message_id = std::max(ctx->app_state.last_message_id, m.id);
            status = fetched->status_line;
        }
    }
    ctx->current_filter = 0;
    filter_rows(*ctx, 0);

    const bool live = fetched.has_value();
    window->set_status_text(status);
    window->set_connected(live);
    window->set_server_online(live);
    if (config.server) {
        window->set_server_url(config.server->base_url);
        window->set_server_host(server_host_of(config.server->base_url));
    } else {
        window->set_server_host("（未配置服务器）");
        window->set_server_url("");
    }

    std::unique_ptr<ui::RepeatingTimer> drain_timer;
    if (live) {
        auto [tx, rx] = gotify::row_channel();
        // The worker takes the base URL as the REST client keeps it, without trailing slashes.
        std::string stream_base = config.server->base_url;
        while (!stream_base.empty() && stream_base.back() == '/') stream_base.pop_back();
        if (auto err = gotify::spawn_stream_worker(std::move(tx), std::move(stream_base), config.server->token,
                                                   feed::app_names(fetched->apps)))
            return RunResult{AppError{AppError::Kind::Gotify, "ws thread spawn: " + *err}};
        auto receiver = std::make_shared<gotify::RowReceiver>(std::move(rx));
        std::weak_ptr<AppContext> weak = ctx;
        drain_timer = std::make_unique<ui::RepeatingTimer>(std::chrono::milliseconds(100), [weak, receiver] {
            if (auto c = weak.lock()) drain_events(*c, *receiver);
        });
    }

    register_window_handlers(ctx, *window);
    shell::serve_activation([weak = std::weak_ptr<AppContext>(ctx)] {
        if (auto c = weak.lock()) activate(*c);
    });

    if (auto shown = window->show(); !shown) return ui_error(shown.error());
    if (auto ran = window->run_event_loop(); !ran) return ui_error(ran.error());
    if (auto hidden = window->hide(); !hidden) return ui_error(hidden.error());

    ctx->tray.reset();
    ctx->tray_shared.reset();
    drain_timer.reset();
    ctx->all_messages->reset({});
    ctx->visible_messages->reset({});
    return {};
}

}  // namespace norvane::app
