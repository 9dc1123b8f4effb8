#pragma once
// What start-up creates and shares with the drain and the command handlers. Everything here
// belongs to the UI thread; only the tray's flags are shared with other threads (atomics).
#include <cstdint>
#include <memory>

#include "feed/feed.hpp"
#include "gotify/api.hpp"
#include "shell/tray.hpp"
#include "storage/state.hpp"
#include "ui/main_window.hpp"
#include "ui/row_model.hpp"

namespace norvane::app {

struct AppContext {
    storage::AppState app_state;
    std::shared_ptr<ui::RowModel> all_messages = ui::make_row_model();
    std::shared_ptr<ui::RowModel> visible_messages = ui::make_row_model();
    std::int32_t current_filter = 0;
    std::weak_ptr<ui::MainWindow> window;
    // Filled once the tray is installed; empty when installation failed.
    std::shared_ptr<shell::TrayShared> tray_shared;
    std::shared_ptr<shell::TrayHandle> tray;
};

// Replaces the visible rows with those of `all_messages` that pass `filter`, as one reset.
void filter_rows(AppContext& ctx, std::int32_t filter);

// Replaces the whole feed and rebuilds the visible rows under the current filter.
void replace_feed(AppContext& ctx, std::vector<feed::MessageRow> rows);

// The newest messages of a server (no `since`). On success the feed is replaced and the window
// shows the status line as connected; on failure nothing changes.
std::optional<gotify::CatchUp> refetch_feed(AppContext& ctx, const std::string& base_url, const std::string& token);

}  // namespace norvane::app
