#include "app/drain.hpp"

#include "app/resolve_config.hpp"
#include "log/log.hpp"

namespace norvane::app {
namespace {
constexpr const char* kTarget = "norvane::app::drain";
}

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
    return shell::BalloonRequest{row.title.empty() ? row.app_name : row.title, row.body, level};
}

void serve_restart(AppContext& ctx) {
    log::info(kTarget, "drain: restart_requested set → refetching");
    auto config = resolve_config();
    if (!config.server) {
        log::warn(kTarget, "drain: restart → no server configured");
        return;
    }
    if (!refetch_feed(ctx, config.server->base_url, config.server->token))
        log::warn(kTarget, "drain: restart → fetch failed");
}

void drain_events(AppContext& ctx, gotify::RowReceiver& rows) {
    while (auto row = rows.try_recv()) {
        if (row->id > ctx.app_state.last_message_id) ctx.app_state.last_message_id = row->id;
        if (ctx.tray_shared) {
            ctx.tray_shared->unread.fetch_add(1);
            if (ctx.tray) {
                if (auto balloon = balloon_for(*row, *ctx.tray_shared))
                    shell::post_balloon(*ctx.tray, std::make_unique<shell::BalloonRequest>(std::move(*balloon)));
            }
        }
        const auto f = ctx.current_filter;
        const bool narrowed = f >= 1 && f <= 4;
        ctx.all_messages->append(*row);
        if (!narrowed || static_cast<std::int32_t>(row->priority_class) == f - 1) ctx.visible_messages->append(*row);
    }
    if (ctx.tray_shared && ctx.tray_shared->restart_requested.exchange(false)) serve_restart(ctx);
}

}  // namespace norvane::app
