/*
 * Converts the session state to JSON and back, and picks the window size to reopen with. Loading
 * and saving share state_file, which hands the path and a validity check to the file_io helpers.
 * That check is the loading parser itself, so a file that would load as defaults is not merged
 * into on a save either.
 */
#include "storage/state.hpp"

#include <algorithm>

#include "storage/file_io.hpp"
#include "storage/paths.hpp"

namespace norvane::storage {
namespace {

using json::Fields;

// Order matters: merge_layout puts a key the stored document lacks right after the key set before
// it here.
json::Ordered state_layout(const AppState& s) {
    json::Ordered o = json::Ordered::object();
    o["version"] = s.version;
    o["last_window_width"] = s.last_window_width;
    o["last_window_height"] = s.last_window_height;
    o["last_theme"] = s.last_theme;
    o["last_message_id"] = s.last_message_id;
    return o;
}

const StoredFile state_file{
    "norvane::storage::state",
    "state.json",
    &state_path,
    [](std::string_view text) { return state_from_text(text).ok(); },
};

}  // namespace

// Saved 1200×700 with 1000×800 available is too wide, so 960×680 is returned; with 800×600
// available neither fits and 800×600 is returned.
WindowSize restored_window_size(const AppState& state, WindowSize available) {
    const WindowSize saved{std::max(state.last_window_width, 0), std::max(state.last_window_height, 0)};
    if (available.width <= 0 || available.height <= 0) return saved;
    auto fits = [&](WindowSize s) { return s.width <= available.width && s.height <= available.height; };
    if (fits(saved)) return saved;
    const AppState defaults;
    const WindowSize standard{defaults.last_window_width, defaults.last_window_height};
    return fits(standard) ? standard : available;
}

Result<AppState> state_from_text(std::string_view text) {
    auto parsed = parse_object(text, "a state object");
    if (!parsed.ok()) return Err(parsed.error());
    const json::Value root = parsed->root();

    AppState s;
    Fields f(root);
    // The chain stops at the first field that fails, and the partly filled state is dropped for
    // its error.
    bool ok = f.u32("version", s.version, Fields::optional) &&
              f.i32("last_window_width", s.last_window_width, Fields::required) &&
              f.i32("last_window_height", s.last_window_height, Fields::required) &&
              f.text("last_theme", s.last_theme, Fields::optional) &&
              f.i64("last_message_id", s.last_message_id, Fields::optional);
    if (!ok) return Err(f.error());
    return s;
}

std::string state_to_text(const AppState& state) {
    return layout_text_lossy(state_layout(state));
}

AppState load_state() {
    return load_or_defaults<AppState>(state_file, state_from_text);
}

Status save_state(const AppState& state) {
    return save_in_place(state_file, state_layout(state), state_layout(AppState{}));
}

}  // namespace norvane::storage
