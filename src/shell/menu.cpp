#include "shell/menu.hpp"

#include "common/utf8.hpp"

namespace norvane::shell {
namespace {

template <class F, class... A>
void invoke(const F& f, A... args) {
    if (f) f(args...);
}

void open_from_tray(TrayShared& shared, const TrayCommands& commands) {
    shared.unread = 0;
    invoke(commands.open);
}

constexpr char16_t replacement = 0xFFFD;

bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string unread_text(std::uint32_t unread) { return "新消息：" + std::to_string(unread); }

std::vector<MenuEntry> tray_menu(const TrayShared& shared) {
    return {
        {"打开", menu_id_open},
        {unread_text(shared.unread.load()), menu_id_unread, false, true},
        {"", 0, true},
        {"暂停通知", menu_id_pause, false, false, shared.paused.load()},
        {"设置...", menu_id_settings},
        {"重新连接", menu_id_reconnect},
        {"", 0, true},
        {"退出", menu_id_quit},
    };
}

void dispatch_menu_id(std::uint32_t id, TrayShared& shared, const TrayCommands& commands) {
    switch (id) {
        case menu_id_open: open_from_tray(shared, commands); break;
        case menu_id_pause: {
            // One atomic flip, so a concurrent reader never sees the flag set twice or lost.
            bool was = shared.paused.load();
            while (!shared.paused.compare_exchange_weak(was, !was)) {
            }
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

void dispatch_activation(TrayShared& shared, const TrayCommands& commands) { open_from_tray(shared, commands); }

IconAction dispatch_icon_event(IconEvent event, TrayShared& shared, const TrayCommands& commands) {
    switch (event) {
        case IconEvent::double_click: open_from_tray(shared, commands); return IconAction::none;
        case IconEvent::context_menu: return IconAction::show_menu;
        case IconEvent::other: return IconAction::none;
    }
    return IconAction::none;
}

std::u16string to_utf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        auto ch = decode_utf8(utf8, i);
        if (!ch) {
            out += replacement;
            ++i;
            while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
            continue;
        }
        char32_t c = ch->code_point;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += ch->length;
    }
    return out;
}

std::string to_utf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char16_t u = utf16[i];
        if (is_high_surrogate(u) && i + 1 < utf16.size() && is_low_surrogate(utf16[i + 1])) {
            append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(utf16[i + 1]) - 0xDC00));
            ++i;
        } else if (is_high_surrogate(u) || is_low_surrogate(u)) {
            append_utf8(out, replacement);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

std::u16string truncate_utf16(std::u16string_view text, std::size_t max_units) {
    if (text.size() <= max_units) return std::u16string(text);
    std::size_t cut = max_units;
    if (cut > 0 && is_high_surrogate(text[cut - 1]) && is_low_surrogate(text[cut])) --cut;
    return std::u16string(text.substr(0, cut));
}

}  // namespace norvane::shell
