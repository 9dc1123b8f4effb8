#pragma once
// The program's own words: every text that the program itself makes and that reaches the user
// (the window's status line and sidebar, error texts, the tray and its balloons). Names,
// addresses and what a server sent are not words of the program and do not pass through here.
//
// A text is named by its `Word`; the texts of one language are one table (zh_cn.cpp), so a second
// language is one more table. Tests name the word they expect, never a copy of the sentence.
// Texts with parts filled in at run time hold "{1}", "{2}", ... in the order `fill` takes them.

#include <initializer_list>
#include <string>
#include <string_view>

namespace words {

enum class Word {
    // The connection, in the sidebar's short form and on the status line.
    not_connected,
    connecting,
    connected,
    connection_lost,
    token_refused,
    proxy_refused_short,
    proxy_refused,  // {1} the proxy's HTTP status
    certificate_untrusted_short,
    certificate_untrusted,  // {1} the presented certificate's fingerprint
    certificate_changed_short,
    certificate_changed,  // {1} the trusted fingerprint, {2} the presented one
    reconnect_in,         // {1} seconds
    no_server,
    no_server_demo,
    fetch_failed,
    cannot_reach_server,  // {1} why, as the transfer said
    // Deleting and clearing.
    delete_cannot_reach,
    delete_not_allowed,    // {1} the HTTP status
    delete_failed_status,  // {1} the HTTP status
    message_already_gone,
    app_already_gone,
    demo_cannot_delete,
    delete_no_thread,
    clear_failed,  // {1} why
    // Balloons.
    new_messages,  // {1} how many
    // Times: a card's age in words and the exact local time.
    just_now,
    minutes_ago,     // {1}
    hours_ago,       // {1}
    yesterday_at,    // {1} HH:mm
    month_day,       // {1} month, {2} day
    month_day_at,    // {1} month, {2} day, {3} HH:mm
    year_month_day,  // {1} year, {2} month, {3} day
    exact_time,      // {1} year, {2} month, {3} day, {4} HH:mm:ss
    unknown_time,
    // Servers: the dialog's checks, the settings page's test, saving.
    setup_invalid_address,
    setup_unreachable,
    setup_proxy_refused,
    setup_certificate_untrusted,
    setup_certificate_changed,
    setup_not_gotify,
    setup_unhealthy,
    setup_bad_credentials,
    setup_token_rejected,
    setup_server_error,
    setup_cancelled,
    plain_http_warning,
    check_could_not_start,
    config_save_failed,
    server_already_added,
    server_gone,
    test_failed,
    test_failed_certificate,
    settings_save_failed,
    tray_unread,
    menu_open,
    menu_pause,
    menu_settings,
    menu_reconnect,
    menu_quit,
    open_link,
    test_balloon_title,
    test_balloon_body,
    notifications_off_note,
    notifications_paused_note,
    no_tray_note,
    test_sent_note,
    history_set_aside,
    count_,  // not a word: the number of entries above
};

// The text of `w` in the program's language, "{n}" marks still in it.
std::string_view text(Word w);

// `text(w)` with "{1}", "{2}", ... replaced by `parts` in order; a mark without a part stays.
std::string fill(Word w, std::initializer_list<std::string_view> parts);

// The status line's two halves as the window joins them: "已连接 · gotify.example".
std::string joined(std::string_view left, std::string_view right);

}  // namespace words
