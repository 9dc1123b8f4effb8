#pragma once
// The program's one window, seen from the core: typed accessors over the window's state objects
// (src/ui/window_state.hpp), which the QML only reads, one handler per request of the window, the
// close-request hook, show/hide and the event loop. All calls belong to the UI thread.
#include <chrono>
#include <functional>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "common/secret.hpp"
#include "ui/row_model.hpp"

namespace norvane::ui {

enum class Page { messages = 0, settings = 1, about = 2 };
enum class ThemeMode { system = 0, light = 1, dark = 2 };
// The paging of older rows as the list's footer shows it: nothing asked, a page on its way, the
// server has nothing older, the last fetch failed (the footer offers a retry).
enum class OlderState { idle, loading, end, failed };
// What the live connection is doing, for the status dot and the empty list.
enum class LinkKind { idle = 0, connecting = 1, connected = 2, lost = 3, token_rejected = 4, failed = 5 };

// One configured server as the settings page lists it.
struct ServerItem {
    std::string id;
    std::string name;
    std::string host;
    std::string base_url;
    bool enabled = true;
    bool active = false;
    std::string user = {};  // the account signed in with; empty when unknown
};

// The server dialog's check.
enum class ServerCheckState { idle = 0, checking = 1, saved = 2, failed = 3 };

// The certificate a server's check was refused for, as the dialog shows it.
struct ServerCertificate {
    bool changed = false;  // a certificate was trusted for the server and it shows another one
    std::string subject;
    std::string issuer;
    std::string not_before;
    std::string not_after;
    std::string sha256;               // 64 lower-case hex digits: what 信任此证书 trusts
    std::string fingerprint;          // the same as shown: "AB:CD:…"
    std::string trusted_fingerprint;  // changed: the one trusted until now, as shown
    std::string problem;              // why the system does not trust it (the TLS library's words)

    bool operator==(const ServerCertificate&) const = default;
};

// One entry of the sidebar's application filter: the server's application and how many of the
// loaded rows are its.
struct AppEntry {
    std::int64_t id = 0;
    std::string name;
    int count = 0;
};

class MainWindow : public std::enable_shared_from_this<MainWindow> {
public:
    // Creates the application object when none exists yet, then loads Main.qml; the error text
    // is the toolkit's own when loading fails. `messages` (an empty list when null) is the
    // list the window shows from its creation on, so that its first layout is the real one.
    static Result<std::shared_ptr<MainWindow>> create(std::shared_ptr<RowModel> messages = nullptr);
    std::weak_ptr<MainWindow> weak();

    // The list. A model replaced keeps the selection when the new list holds its message.
    void set_messages(std::shared_ptr<RowModel> model);
    std::shared_ptr<RowModel> messages() const;

    // Navigation.
    void set_page(Page page);
    Page page() const;
    void set_show_about(bool show);
    bool show_about() const;
    std::string app_version() const;

    // The selection: a message id (-1: none). An id the visible list does not hold selects
    // nothing; a selected message that leaves the list is unselected and its pane closes.
    void select_message(std::int64_t id);
    std::int64_t selected_id() const;
    // Where the selected message is in the visible list (-1: none); follows the list.
    int selected_index() const;

    // What narrows the list.
    void set_priority_filter(int filter);
    int priority_filter() const;
    void set_applications(const std::vector<AppEntry>& apps);
    std::vector<AppEntry> applications() const;
    void set_app_filter(std::int64_t app_id);  // -1: none
    std::int64_t app_filter() const;
    void set_search_text(const std::string& text);
    // The cards' times are read against a clock that ticks at each minute's start; this stops it
    // at `seconds` since 1970 (tests, screenshots), so that every time reads as seen then.
    void freeze_clock(std::int64_t seconds);
    std::string search_text() const;
    // Rows in the whole feed, whatever the filters show.
    void set_total_count(int count);
    int total_count() const;
    void set_older_state(OlderState state);
    OlderState older_state() const;
    // Below the last card: about `count` messages the history knows are missing there (0: no
    // such row), and whether they are being fetched.
    void set_missing(std::int64_t count, bool loading);
    std::int64_t missing_count() const;
    bool missing_loading() const;
    // The active server's unread messages (全部标为已读 is offered while there are some).
    void set_unread_count(std::int64_t count);
    int unread_count() const;
    // 保留消息: 0 keeps every message.
    void set_keep_messages(std::int64_t count);
    std::int64_t keep_messages() const;
    // True while a delete runs; its buttons show it and take no click.
    void set_deleting(bool on);
    bool deleting() const;

    // The detail pane of the message `id`: its body as safe markdown (empty: the plain body is
    // shown), its picture (already fetched, encoded as the server sent it; empty: none), and the
    // words of a failed action on it. The pane uses them only while it shows that message.
    // `plain` is the same text without its markup, for screen readers.
    void set_detail(std::int64_t id, const std::string& markdown, const std::string& plain = {});
    // The same for a body too long to lay out as one text: shown in `chunks` (feed::text_chunks)
    // with no markdown; `because_of_size` says in the pane that a markdown body is shown as
    // plain text because of its size.
    void set_detail_chunks(std::int64_t id, const std::vector<std::string_view>& chunks, bool because_of_size);
    std::int64_t detail_id() const;
    std::string detail_markdown() const;
    std::size_t detail_chunk_count() const;
    bool detail_plain_because_of_size() const;
    // Decoded scaled to the window's width, at most feed::max_picture_pixels; false when the
    // bytes do not decode (the caller forgets them), true otherwise (also for another message).
    bool set_detail_image(std::int64_t id, const std::string& encoded);
    // The n-th picture of the pane's markdown (feed::picture_name), decoded like the above.
    bool set_pane_picture(std::int64_t id, std::size_t n, const std::string& encoded);
    // The decoded size of the pane's n-th markdown picture; {0, 0} while it has none.
    std::pair<int, int> pane_picture_size(std::size_t n) const;
    bool detail_image_shown() const;
    void set_detail_error(const std::string& words);
    std::string detail_error() const;

    // The connection.
    void set_server_host(const std::string& host);
    std::string server_host() const;
    void set_server_url(const std::string& url);
    std::string server_url() const;
    // The sidebar's server group: the active server's name, or its host.
    void set_server_name(const std::string& name);
    std::string server_name() const;
    void set_status_text(const std::string& text);
    std::string status_text() const;
    // The live connection as the sidebar words it ("已连接", "连接中断", "令牌被拒绝", ...), and
    // what it is doing.
    void set_link_status(const std::string& text);
    std::string link_status() const;
    void set_link(LinkKind link);
    LinkKind link() const;
    void set_server_online(bool online);
    bool server_online() const;
    void set_connected(bool connected);
    bool connected() const;
    // True until the server's first answer: the empty list says it is connecting.
    void set_connecting(bool on);
    bool connecting() const;
    // True while a connection test runs; the settings page's button shows it and takes no click.
    void set_testing_connection(bool on);
    bool testing_connection() const;
    // Why the last connection test failed, shown with the active server; empty: nothing to say.
    void set_test_failure(const std::string& words);
    std::string test_failure() const;
    // A server is configured; and the feed holds that server's rows (not the demonstration).
    void set_has_server(bool on);
    bool has_server() const;
    void set_server_feed(bool on);
    bool server_feed() const;
    // What came of the empty list's 发送测试通知, shown beside the button.
    void set_test_notification_note(const std::string& words);
    std::string test_notification_note() const;

    // Preferences, by their configuration keys ("desktop_notifications", "sound", ...).
    void set_switch(const std::string& key, bool on);
    bool switch_value(const std::string& key) const;
    void set_theme(ThemeMode theme);
    ThemeMode theme() const;
    bool is_dark() const;
    // The desktop's own setting, which the system theme (ThemeMode::system) shows.
    void set_system_dark(bool dark);
    int appearance_index() const;
    // Why the last change of a preference was not saved; empty when it was.
    void set_save_error(const std::string& words);
    std::string save_error() const;
    // Shorthands for the switches the core reads often.
    bool close_to_tray() const { return switch_value("close_to_tray"); }
    bool load_remote_images() const { return switch_value("load_remote_images"); }

    // Servers and the server dialog.
    void set_servers(const std::vector<ServerItem>& servers);
    std::vector<ServerItem> servers() const;
    void set_server_check(ServerCheckState state, const std::string& message);
    ServerCheckState server_check_state() const;
    std::string server_check_message() const;
    void set_server_address_warning(const std::string& text);
    std::string server_address_warning() const;
    // None: the dialog shows no certificate.
    void set_server_certificate(const std::optional<ServerCertificate>& certificate);
    std::optional<ServerCertificate> server_certificate() const;

    // One handler per request; a later registration replaces the earlier one, and a request
    // without a handler does nothing.
    void on_card_clicked(std::function<void(std::int64_t id)> handler);
    void on_detail_closed(std::function<void()> handler);
    void on_filter_changed(std::function<void(int filter)> handler);
    void on_about_clicked(std::function<void()> handler);
    void on_theme_changed(std::function<void(int index)> handler);
    // A switch flipped, named by its configuration key.
    void on_toggle_changed(std::function<void(const std::string& key, bool value)> handler);
    void on_test_connection(std::function<void()> handler);
    // 重试 of the empty list: connect again now.
    void on_retry(std::function<void()> handler);
    void on_send_test_notification(std::function<void()> handler);
    // The password arrives as a Secret: this side's copies of it are overwritten (the QML
    // engine's own string is the toolkit's and cannot be).
    using SignInHandler = std::function<void(const std::string& base_url, const std::string& name,
                                             const std::string& user, Secret password)>;
    using TokenHandler =
        std::function<void(const std::string& base_url, const std::string& name, const std::string& token)>;
    using EditHandler = std::function<void(const std::string& id, const std::string& base_url, const std::string& name,
                                           const std::string& token, bool enabled)>;
    using SignInAgainHandler =
        std::function<void(const std::string& id, const std::string& base_url, const std::string& name,
                           const std::string& user, Secret password, bool enabled)>;
    void on_add_server_sign_in(SignInHandler handler);
    void on_sign_in_again(SignInAgainHandler handler);
    void on_add_server_token(TokenHandler handler);
    void on_edit_server(EditHandler handler);
    void on_remove_server(std::function<void(const std::string& id)> handler);
    void on_select_server(std::function<void(const std::string& id)> handler);
    void on_server_address_changed(std::function<void(const std::string& base_url)> handler);
    // The dialog closed (取消, Escape) while its check ran: the check stops and saves nothing.
    void on_server_check_cancelled(std::function<void()> handler);
    // 信任此证书: the SHA-256 (hex) of the certificate the dialog showed.
    void on_trust_certificate(std::function<void(const std::string& sha256)> handler);
    // The server dialog opened: what an earlier one chose to trust no longer counts.
    void on_server_dialog_opened(std::function<void()> handler);
    void on_app_filter_changed(std::function<void(std::int64_t app_id)> handler);  // the entry chosen
    void on_search_changed(std::function<void(const std::string& text)> handler);
    void on_delete_requested(std::function<void(std::int64_t id)> handler);
    void on_clear_all_requested(std::function<void()> handler);  // confirmed by the user
    void on_clear_app_requested(std::function<void(std::int64_t app_id)> handler);
    // A link in a message's text or its picture's link was clicked; the URL is as written there.
    void on_link_activated(std::function<void(const std::string& url)> handler);
    // The message's own link (its "↗" mark, 打开链接).
    void on_message_link_requested(std::function<void(std::int64_t id)> handler);
    // The list reached its end (once per arrival) or the footer's retry was pressed.
    void on_older_requested(std::function<void()> handler);
    // The row of missing messages came into view or was clicked.
    void on_missing_requested(std::function<void()> handler);
    void on_mark_all_read(std::function<void()> handler);
    // Cards on the screen of a visible window: their places in the visible list, first to last.
    void on_rows_shown(std::function<void(int first, int last)> handler);
    // 保留消息 chosen (0: all).
    void on_keep_messages_chosen(std::function<void(std::int64_t count)> handler);

    // The window's close button: the handler returns true to let the window close (the event loop
    // then ends), false to keep it (the handler has hidden it). Without a handler the window closes.
    void on_close_requested(std::function<bool()> handler);

    void show();
    // Once, on the UI thread, after the window's first frame is on the screen, or after `limit`
    // when no frame came by then (a desktop that never exposes the window).
    void after_first_frame(std::function<void()> then, std::chrono::milliseconds limit);
    void hide();
    bool visible() const;
    void resize(int width, int height);  // logical pixels
    std::pair<int, int> size() const;    // logical pixels
    // The available area (without task bars) of the screen the window is on, in logical pixels;
    // {0, 0} when no screen is known.
    std::pair<int, int> available_screen_size() const;

    // Runs until the window has closed or quit_event_loop() is called.
    Status run_event_loop();
    void quit_event_loop();

    // The platform's window id (HWND on Windows, the X11 window on Linux), for the shell.
    void* native_handle() const;

    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // The toolkit side, for the test hooks (tests/support/window_hooks.hpp).
    struct Impl;
    Impl& impl() const;

private:
    MainWindow();
    std::unique_ptr<Impl> impl_;
};

}  // namespace norvane::ui
