/*
 * Holds the tray logic that the platforms share: the wording of balloons and tooltip, the start
 * flags and the choice of icon. Server text passes through field_text on its way into a
 * BalloonRequest, while the fixed test words skip it. The flags live in one TrayShared of atomics,
 * from which the icon state and the note on withheld balloons are worked out at each call.
 */
#include "shell/tray.hpp"

#include "common/display_text.hpp"
#include "common/utf16.hpp"
#include "shell/menu.hpp"
#include "words/words.hpp"

namespace norvane::shell {
namespace {

// The isolate's two marks take one code unit each.
std::string field_text(std::string_view text, std::size_t limit) {
    // White space is cut before the length is measured, so it uses up none of the limit; a text of
    // nothing else stays empty, without isolate marks.
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    const std::string clean = without_bidi_overrides(text);
    const std::u16string units = to_utf16(clean);
    if (units.size() <= limit) return isolated_text(clean);
    // Three units are held back, one for the ellipsis and two for the marks: with a limit of 10, a
    // text of 12 units keeps at most 7.
    return isolated_text(to_utf8(truncate_utf16(units, limit - 3)) + "\xE2\x80\xA6");
}

}  // namespace

BalloonRequest message_balloon(std::string_view title, std::string_view text, std::uint32_t level, std::string url) {
    return BalloonRequest{field_text(title, balloon_title_limit), field_text(text, balloon_text_limit), level,
                          std::move(url)};
}

BalloonRequest test_balloon() {
    return BalloonRequest{std::string(words::text(words::Word::test_balloon_title)),
                          std::string(words::text(words::Word::test_balloon_body)),
                          1,
                          {}};
}

std::string balloons_withheld_words(const TrayShared& shared) {
    // Off is tested before paused, so with both set the note names the one that ending the pause
    // would not lift.
    if (!shared.desktop_notifications.load()) return std::string(words::text(words::Word::notifications_off_note));
    if (shared.paused.load()) return std::string(words::text(words::Word::notifications_paused_note));
    return {};
}

std::u16string tray_tip_text(std::string_view status_line) {
    std::string tip(tray_tooltip);
    if (!status_line.empty()) tip += std::string(" \xE2\x80\x94 ") + std::string(status_line);
    return utf16_limited(tip, tooltip_limit);
}

TrayHandle::~TrayHandle() = default;

std::shared_ptr<TrayShared> make_tray_shared(const TrayFlags& flags) {
    auto shared = std::make_shared<TrayShared>();
    shared->paused = flags.notifications_paused;
    shared->desktop_notifications = flags.desktop_notifications;
    shared->notify_high = flags.notify_high;
    shared->notify_max = flags.notify_max;
    shared->sound = flags.sound;
    return shared;
}

TrayIconState tray_icon_state(const TrayShared& shared) {
    // The loads are separate, not one snapshot. Paused with 5 unread gives paused; the unread
    // picture can show once the pause ends.
    if (shared.connection_lost.load()) return TrayIconState::connection_lost;
    if (shared.paused.load()) return TrayIconState::paused;
    if (shared.unread.load() > 0) return TrayIconState::unread;
    return TrayIconState::plain;
}

std::string_view tray_icon_name(TrayIconState state) {
    switch (state) {
        case TrayIconState::unread: return "norvane-unread";
        case TrayIconState::paused: return "norvane-paused";
        case TrayIconState::connection_lost: return "norvane-lost";
        case TrayIconState::plain: break;
    }
    return "norvane";
}

}  // namespace norvane::shell
