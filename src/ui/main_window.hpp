#pragma once
// The program's one window, seen from the core: typed accessors over the properties of the QML
// root, one handler per callback, the close-request hook, show/hide and the event loop.
// All calls belong to the UI thread.
#include <chrono>
#include <functional>
#include <memory>
#include <cstdint>
#include <string>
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

// One configured server as the settings page lists it.
struct ServerItem {
    std::string id;
    std::string name;
    std::string host;
    std::string base_url;
    bool enabled = true;
    bool active = false;
};

// The server dialog's check: the values of the root's `server_check_state`.
enum class ServerCheckState { idle = 0, checking = 1, saved = 2, failed = 3 };

// One entry of the sidebar's application filter: the server's application and how many of the
// loaded rows are its.
struct AppEntry {
    std::int32_t id = 0;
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

    void set_messages(std::shared_ptr<RowModel> model);
    std::shared_ptr<RowModel> messages() const;
    void set_page(Page page);
    Page page() const;
    void set_priority_filter(int filter);
    int priority_filter() const;
    void set_selected_index(int index);
    int selected_index() const;
    void set_theme(ThemeMode theme);
    ThemeMode theme() const;
    bool is_dark() const;
    void set_appearance_index(int index);
    int appearance_index() const;
    void set_server_host(const std::string& host);
    std::string server_host() const;
    void set_server_url(const std::string& url);
    std::string server_url() const;
    void set_status_text(const std::string& text);
    std::string status_text() const;
    void set_server_online(bool online);
    bool server_online() const;
    void set_connected(bool connected);
    bool connected() const;
    void set_show_about(bool show);
    bool show_about() const;
    // The About dialog's version; create() writes the build's version.
    void set_app_version(const std::string& version);
    std::string app_version() const;
    void set_desktop_notifications(bool on);
    bool desktop_notifications() const;
    void set_play_sound(bool on);
    bool play_sound() const;
    void set_notify_high(bool on);
    bool notify_high() const;
    void set_notify_max(bool on);
    bool notify_max() const;
    void set_start_with_windows(bool on);
    bool start_with_windows() const;
    void set_start_minimized(bool on);
    bool start_minimized() const;
    void set_close_to_tray(bool on);
    bool close_to_tray() const;
    // The live connection as the sidebar words it ("已连接", "连接中断", "令牌被拒绝", ...).
    void set_link_status(const std::string& text);
    std::string link_status() const;
    // The sidebar's server group: the active server's name, or its host.
    void set_server_name(const std::string& name);
    std::string server_name() const;
    // True until the first answer of the server at start-up: the empty list says it is connecting.
    void set_connecting(bool on);
    bool connecting() const;
    // True while a connection test runs; the settings page's button shows it and takes no click.
    void set_testing_connection(bool on);
    bool testing_connection() const;
    void set_servers(const std::vector<ServerItem>& servers);
    std::vector<ServerItem> servers() const;
    void set_server_check_state(ServerCheckState state);
    ServerCheckState server_check_state() const;
    void set_server_check_message(const std::string& text);
    std::string server_check_message() const;
    void set_server_address_warning(const std::string& text);
    std::string server_address_warning() const;
    void set_older_state(OlderState state);
    OlderState older_state() const;
    void set_load_remote_images(bool on);
    bool load_remote_images() const;

    // The application filter: the entries below the priority filters and the chosen one (-1: none).
    void set_applications(const std::vector<AppEntry>& apps);
    std::vector<AppEntry> applications() const;
    void set_app_filter(int app_id);
    int app_filter() const;
    // The search field's text; the window writes it as the user types.
    void set_search_text(const std::string& text);
    std::string search_text() const;
    // Rows in the whole feed (the confirmation of 清空全部 names it), whatever the filters show.
    void set_total_count(int count);
    int total_count() const;

    // The detail pane of the message `id`: its body as safe markdown (empty: the plain body is
    // shown), its picture (already fetched, encoded as the server sent it; empty: none), and the
    // words of a failed action on it. The pane uses them only while it shows that message.
    // `plain` is the same text without its markup, for screen readers.
    void set_detail(std::int64_t id, const std::string& markdown, const std::string& plain = {});
    std::int64_t detail_id() const;
    std::string detail_markdown() const;
    void set_detail_image(std::int64_t id, const std::string& encoded);
    bool detail_image_shown() const;
    void set_detail_error(const std::string& words);
    std::string detail_error() const;
    // True while a delete runs; its buttons show it and take no click.
    void set_deleting(bool on);
    bool deleting() const;

    // One handler per callback; a later registration replaces the earlier one, and a callback
    // without a handler does nothing.
    void on_card_clicked(std::function<void(int index)> handler);
    void on_filter_changed(std::function<void(int filter)> handler);
    void on_about_clicked(std::function<void()> handler);
    void on_theme_changed(std::function<void(int index)> handler);
    void on_toggle_changed(std::function<void(const std::string& label, bool value)> handler);
    void on_test_connection(std::function<void()> handler);
    void on_send_test_notification(std::function<void()> handler);
    // The password arrives as a Secret: this side's copies of it are overwritten (the QML
    // engine's own string is the toolkit's and cannot be).
    using SignInHandler = std::function<void(const std::string& base_url, const std::string& name,
                                             const std::string& user, Secret password)>;
    using TokenHandler =
        std::function<void(const std::string& base_url, const std::string& name, const std::string& token)>;
    using EditHandler = std::function<void(const std::string& id, const std::string& base_url, const std::string& name,
                                           const std::string& token, bool enabled)>;
    void on_add_server_sign_in(SignInHandler handler);
    void on_add_server_token(TokenHandler handler);
    void on_edit_server(EditHandler handler);
    void on_remove_server(std::function<void(const std::string& id)> handler);
    void on_select_server(std::function<void(const std::string& id)> handler);
    void on_server_address_changed(std::function<void(const std::string& base_url)> handler);
    void on_app_filter_changed(std::function<void(int app_id)> handler);  // -1: cleared
    void on_search_changed(std::function<void(const std::string& text)> handler);
    void on_delete_requested(std::function<void(int index)> handler);  // the visible row's index
    void on_clear_all_requested(std::function<void()> handler);        // confirmed by the user
    void on_clear_app_requested(std::function<void(int app_id)> handler);
    // A link in a message's text or its picture's link was clicked; the URL is as written there.
    void on_link_activated(std::function<void(const std::string& url)> handler);
    // The list reached its end (once per arrival) or the footer's retry was pressed.
    void on_older_requested(std::function<void()> handler);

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
