#pragma once
// What the tray menu holds and what its entries and the icon's events do: the same on every platform.
// The platform code only draws the entries and forwards ids and events here.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/tray.hpp"

namespace norvane::shell {

inline constexpr std::uint32_t menu_id_open = 1;
inline constexpr std::uint32_t menu_id_unread = 2;
inline constexpr std::uint32_t menu_id_pause = 3;
inline constexpr std::uint32_t menu_id_settings = 4;
inline constexpr std::uint32_t menu_id_reconnect = 5;
inline constexpr std::uint32_t menu_id_quit = 6;

struct MenuEntry {
    std::string text;  // UTF-8; empty for a separator
    std::uint32_t id = 0;
    bool separator = false;
    bool grayed = false;  // shown, not selectable
    bool checked = false;
    bool operator==(const MenuEntry&) const = default;
};

// "新消息：{}" with the count in decimal.
std::string unread_text(std::uint32_t unread);

// The eight positions, in order, from the current unread count and pause state.
std::vector<MenuEntry> tray_menu(const TrayShared& shared);

// A chosen menu id: 1 open (unread to 0), 3 flip `paused` and report the new value, 4 settings,
// 5 reconnect, 6 quit; 0 (menu dismissed) and any other id do nothing.
void dispatch_menu_id(std::uint32_t id, TrayShared& shared, const TrayCommands& commands);

// Another start of the program asked this one to show itself: unread to 0, then `open`.
void dispatch_activation(TrayShared& shared, const TrayCommands& commands);

enum class IconEvent { double_click, context_menu, other };
enum class IconAction { none, show_menu };

// Double-click opens (unread to 0); the context-menu event asks the platform to show the menu;
// anything else, a single left click included, does nothing.
IconAction dispatch_icon_event(IconEvent event, TrayShared& shared, const TrayCommands& commands);

// The shell's fixed-size text fields, counted in UTF-16 code units without the terminator
// (common/utf16.hpp cuts them).
inline constexpr std::string_view tray_tooltip = "Norvane";
inline constexpr std::size_t tooltip_limit = 127;
inline constexpr std::size_t balloon_title_limit = 63;
inline constexpr std::size_t balloon_text_limit = 255;

}  // namespace norvane::shell
