/*
 * Builds the tray menu from the shared unread count and pause flag, and turns menu ids, icon
 * events and activation requests into changes of that state and calls to the supplied commands.
 * Opening takes one path from all three sources, so the unread count is reset the same way each
 * time.
 */
#include "shell/menu.hpp"
#include "words/words.hpp"

namespace norvane::shell {
namespace {

template <class F, class... A>
void invoke(const F& f, A... args) {
    // A command left empty is skipped; the state change made before it still stands.
    if (f) f(args...);
}

void open_from_tray(TrayShared& shared, const TrayCommands& commands) {
    // Reset before the call, so the open command already finds zero.
    shared.unread = 0;
    invoke(commands.open);
}

}  // namespace

std::string unread_text(std::uint32_t unread) {
    return words::fill(words::Word::tray_unread, {std::to_string(unread)});
}

// A snapshot: later changes to the state show only in a newly built list. Separators carry id 0
// and the grayed unread line its own id, and dispatch_menu_id acts on neither.
std::vector<MenuEntry> tray_menu(const TrayShared& shared) {
    return {
        {std::string(words::text(words::Word::menu_open)), menu_id_open},
        {unread_text(shared.unread.load()), menu_id_unread, false, true},
        {"", 0, true},
        {std::string(words::text(words::Word::menu_pause)), menu_id_pause, false, false, shared.paused.load()},
        {std::string(words::text(words::Word::menu_settings)), menu_id_settings},
        {std::string(words::text(words::Word::menu_reconnect)), menu_id_reconnect},
        {"", 0, true},
        {std::string(words::text(words::Word::menu_quit)), menu_id_quit},
    };
}

void dispatch_menu_id(std::uint32_t id, TrayShared& shared, const TrayCommands& commands) {
    switch (id) {
        case menu_id_open: open_from_tray(shared, commands); break;
        case menu_id_pause: {
            // One atomic flip, so a concurrent reader never sees the flag set twice or lost.
            bool was = shared.paused.load();
            // A failed exchange loads the current value into `was`, so the next try negates fresh
            // data. If `was` is false and another thread sets the flag first, the retry starts
            // from true and stores false.
            while (!shared.paused.compare_exchange_weak(was, !was)) {}
            // Taken from `was` rather than read again, so the command hears the result of this
            // flip even if another follows at once.
            bool now_paused = !was;
            invoke(commands.pause_toggled, now_paused);
            break;
        }
        case menu_id_settings: invoke(commands.show_settings); break;
        case menu_id_reconnect: invoke(commands.restart_connection); break;
        case menu_id_quit: invoke(commands.quit); break;
        default: break;
    }
}

void dispatch_activation(TrayShared& shared, const TrayCommands& commands) {
    open_from_tray(shared, commands);
}

IconAction dispatch_icon_event(IconEvent event, TrayShared& shared, const TrayCommands& commands) {
    switch (event) {
        case IconEvent::double_click: open_from_tray(shared, commands); return IconAction::none;
        case IconEvent::context_menu: return IconAction::show_menu;
        case IconEvent::other: return IconAction::none;
    }
    return IconAction::none;
}

}  // namespace norvane::shell
