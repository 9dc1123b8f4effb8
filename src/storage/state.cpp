#include "storage/state.hpp"

#include "storage/file_io.hpp"
#include "storage/paths.hpp"

namespace norvane::storage {
namespace {

using json::Fields;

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

Result<AppState> state_from_text(std::string_view text) {
    auto parsed = parse_object(text, "a state object");
    if (!parsed.ok()) return Err(parsed.error());
    const json::Value root = parsed->root();

    AppState s;
    Fields f(root);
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
    return save_text(state_file, layout_text(state_layout(state)));
}

}  // namespace norvane::storage
