#pragma once
// The session state "state.json": window size, theme and the newest message seen. Loaded once
// at start-up and written only when the window is asked to close.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace norvane::storage {

struct AppState {
    std::uint32_t version = 1;
    std::int32_t last_window_width = 960;
    std::int32_t last_window_height = 680;
    std::string last_theme = "dark";
    std::int64_t last_message_id = 0;

    bool operator==(const AppState&) const = default;
};

// Never fails; the same reading rules as the configuration. Both window dimensions are
// required, so "{}" is malformed.
AppState load_state();

// Writes through a temporary sibling and a rename; an invalid target is first kept as "state.json.bak".
Status save_state(const AppState& state);

// The size to open the window at, in logical pixels: the saved one when it fits the screen's
// available area (the desktop without task bars), else the default 960×680 when that fits, else
// the whole available area. A negative dimension counts as 0. Without a known area (0×0 or
// less) the saved size stands as it is.
struct WindowSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const WindowSize&) const = default;
};
WindowSize restored_window_size(const AppState& state, WindowSize available);

Result<AppState> state_from_text(std::string_view text);
std::string state_to_text(const AppState& state);

}  // namespace norvane::storage
