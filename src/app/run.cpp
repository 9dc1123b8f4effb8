#include "app/run.hpp"

#include "storage/config.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "app/app_icons.hpp"
#include "app/background.hpp"
#include "app/connection.hpp"
#include "app/context.hpp"
#include "app/drain.hpp"
#include "app/finding.hpp"
#include "app/handlers.hpp"
#include "app/history.hpp"
#include "app/resolve_config.hpp"
#include "app/servers.hpp"
#include "gotify/api.hpp"
#include "gotify/websocket.hpp"
#include "log/log.hpp"
#include "norvane/version.hpp"
#include "shell/resume.hpp"
#include "shell/single_instance.hpp"
#include "ui/free_memory.hpp"
#include "ui/ui_thread.hpp"

namespace norvane::app {
namespace {

constexpr log::Logger logger{"norvane"};

ui::ThemeMode theme_of(const std::string& last_theme) {
    if (last_theme == "system") return ui::ThemeMode::system;
    if (last_theme == "light") return ui::ThemeMode::light;
    return ui::ThemeMode::dark;
}

RunResult ui_error(const std::string& text) {
    return RunResult{AppError{AppError::Kind::Ui, text}};
}

// The saved session: window size and theme.
void restore_session(AppContext& ctx, ui::MainWindow& window) {
    ctx.app_state = storage::load_state();
    const auto& st = ctx.app_state;
    logger.info("loaded state.json", {{"width", st.last_window_width},
                                      {"height", st.last_window_height},
                                      {"theme", st.last_theme},
                                      {"last_message_id", st.last_message_id}});
    window.set_theme(theme_of(st.last_theme));
    // A saved size larger than the screen (a damaged or foreign state.json) would open a window
    // that cannot be seen whole; it gets the default size instead.
    const auto [available_width, available_height] = window.available_screen_size();
    const auto size = storage::restored_window_size(st, {available_width, available_height});
    window.resize(size.width, size.height);
}

// The settings page's switches show the configuration's preferences.
void show_preferences(ui::MainWindow& window, const ResolvedConfig& config) {
    window.set_switch("desktop_notifications", config.desktop_notifications);
    window.set_switch("sound", config.sound);
    window.set_switch("notify_high", config.notify_high);
    window.set_switch("notify_max", config.notify_max);
    window.set_switch("start_with_windows", config.start_with_windows);
    window.set_switch("start_minimized", config.start_minimized);
    window.set_switch("close_to_tray", config.close_to_tray);
    window.set_switch("load_remote_images", config.load_remote_images);
    window.set_switch("compact_cards", config.compact_cards);
    window.set_keep_messages(config.keep_messages);
}

// The tray, when the desktop has one; the program goes on without it.
void install_tray_icon(const std::shared_ptr<AppContext>& ctx, const ResolvedConfig& config) {
    shell::TrayFlags flags{config.notifications_paused, config.desktop_notifications, config.notify_high,
                           config.notify_max, config.sound};
    if (auto tray = shell::install_tray(tray_commands(ctx), flags)) {
        ctx->tray = std::move(tray.value());
        ctx->tray_shared = ctx->tray->shared();
        logger.info("tray: installed (Phase 7 C1 menu + C2 toast)");
        refresh_tray_tooltip(*ctx);
        show_stored_unread(*ctx);
    } else {
        logger.warn("tray: failed to install, continuing without it", {{"error", tray.error()}});
    }
}

// The first feed: the demonstration rows without a server (already in the list); with one, the
// connecting state while the catch-up runs off this thread (its answer also starts the live stream).
void start_first_feed(AppContext& ctx, const ResolvedConfig& config) {
    ctx.session.server = config.server;
    ctx.rows.current_filter = 0;
    show_stored_icons(ctx);
    show_active_server(ctx);
    if (!config.server) {
        logger.info("no server configured; mock feed only");
        // The rows went in before the window was made; their applications reach it now.
        refresh_applications(ctx);
        return;
    }
    start_catch_up(ctx);
    // The history could not be used and was built anew: said once, with the connecting state.
    if (const auto note = history_note_words(ctx); !note.empty())
        if (auto w = ctx.window.lock()) w->set_status_text(note + " · " + w->status_text());
    show_stored_unread(ctx);
}

// The window's callbacks, a second start's activation and the machine's wake-ups.
void serve_requests(const std::shared_ptr<AppContext>& ctx, ui::MainWindow& window) {
    register_window_handlers(ctx, window);
    register_server_handlers(ctx, window);
    publish_servers(*ctx);
    std::weak_ptr<AppContext> weak = ctx;
    shell::serve_activation([weak] {
        if (auto c = weak.lock()) activate(*c);
    });
    shell::serve_resume([weak] {
        if (auto c = weak.lock()) resume_from_sleep(*c);
    });
}

}  // namespace

RunResult run() {
    ui::keep_large_blocks_returnable();
    logger.info(std::string("starting norvane v") + norvane::version);

    auto ctx = std::make_shared<AppContext>();
    // However run() ends, the threads end before anything they use does: the stream is asked to
    // stop, REST calls under way are cut off, and both are joined.
    struct ThreadsEnd {
        AppContext& ctx;
        ~ThreadsEnd() {
            if (ctx.session.stream) ctx.session.stream->control->request_stop();
            gotify::abort_requests();
            join_background_threads();
            // Nothing writes to the history any more: what is queued is committed.
            stop_history(ctx);
        }
    } threads_end{*ctx};
    const ResolvedConfig config = resolve_config();
    // With a server its stored messages are the first rows, so the history opens first. Without
    // one nothing reads it before the first frame, which then does not wait for it (on a first
    // start that is making the file, a few disk syncs); it opens right after that frame.
    const bool history_first = config.server || config.start_minimized;
    if (history_first) open_history(*ctx, config.keep_messages);
    // The first rows are known before the window exists: it is made showing them, so that the
    // list it lays out first is the one it paints. Without a server the demonstration rows; with
    // one, its stored messages while the network brings the rest.
    replace_feed(*ctx, config.server ? stored_rows(*ctx, *config.server) : feed::mock_feed());

    auto created = ui::MainWindow::create(ctx->rows.visible_messages);
    if (!created) return ui_error(created.error());
    std::shared_ptr<ui::MainWindow> window = std::move(created.value());
    ctx->window = window->weak();
    restore_session(*ctx, *window);
    follow_system_theme(*ctx);
    show_preferences(*window, config);
    // A window that starts hidden needs the tray to come back from, before it decides; a shown
    // one puts its first frame on the screen first.
    if (config.start_minimized) {
        install_tray_icon(ctx, config);
    } else {
        // The settings as they are then: a switch may have been flipped meanwhile.
        ctx->pending_tray = [weak = std::weak_ptr<AppContext>(ctx)] {
            if (auto c = weak.lock()) install_tray_icon(c, resolve_config());
        };
    }
    start_first_feed(*ctx, config);

    // No timer: the stream's channel, a gap fill and the tray wake the drain when they have
    // something for it (request_drain).
    std::weak_ptr<AppContext> weak = ctx;
    serve_requests(ctx, *window);

    // Hidden in the tray only when there is a tray to bring it back from.
    if (config.start_minimized && ctx->tray) {
        logger.info("startup: started minimised to the tray");
    } else {
        window->show();
        window->after_first_frame(
            [weak, history_first, keep = config.keep_messages] {
                auto c = weak.lock();
                if (!c) return;
                if (!history_first) open_history(*c, keep);
                install_pending_tray(*c);
            },
            std::chrono::seconds(1));
    }
    if (auto ran = window->run_event_loop(); !ran) return ui_error(ran.error());
    if (ctx->fatal) return RunResult{ctx->fatal};
    window->hide();

    ctx->system_theme.reset();
    ctx->tray.reset();
    ctx->tray_shared.reset();
    ctx->rows.all_messages->reset({});
    ctx->rows.visible_messages->reset({});
    return {};
}

}  // namespace norvane::app
