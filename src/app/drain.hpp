#pragma once
// Moves live rows from the stream worker into the feed on the UI thread, applies the
// notification policy, and serves the tray's reconnect request.
#include <memory>
#include <optional>

#include "app/context.hpp"
#include "gotify/row_channel.hpp"

namespace norvane::app {

// The balloon a live row raises under the current flags, if any (flags read now).
std::optional<shell::BalloonRequest> balloon_for(const feed::MessageRow& row, const shell::TrayShared& flags);

void drain_events(AppContext& ctx, gotify::RowReceiver& rows);

// The restart refetch alone: the configuration from disk, a catch-up without `since`, and the
// feed replaced on success.
void serve_restart(AppContext& ctx);

}  // namespace norvane::app
