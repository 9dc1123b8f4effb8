#pragma once
// The toolkit side of MainWindow, shared with the test hooks.
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ui/app_list_model_qt.hpp"
#include "ui/main_window.hpp"
#include "ui/window_state.hpp"

class QEventLoop;

namespace norvane::ui {

// The window's close events, handed to the core's close handler.
class CloseFilter : public QObject {
public:
    explicit CloseFilter(MainWindow::Impl& owner) : owner_(owner) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MainWindow::Impl& owner_;
};

struct MainWindow::Impl {
    std::unique_ptr<QQmlEngine> engine;
    // The state objects outlive the QML that binds to them (declared before the window).
    AppListModel applications;
    ConnectionState connection;
    FeedState feed;
    SettingsState settings;
    ServersState servers;
    NavigationState navigation_state;
    NavigationState* const navigation = &navigation_state;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<CloseFilter> close_filter;
    std::shared_ptr<RowModel> messages;
    QPointer<QEventLoop> loop;
    // The shown list's big drops collect the script heap's garbage (see use_messages).
    QMetaObject::Connection messages_dropped;
    void use_messages(std::shared_ptr<RowModel> model);
    void collect_after_drop();
    // Hands each request of the state objects to its handler.
    void connect_requests();

    std::function<void(std::int64_t)> card_clicked;
    std::function<void()> detail_closed;
    std::function<void(int)> filter_changed;
    std::function<void()> about_clicked;
    std::function<void(int)> theme_changed;
    std::function<void(const std::string&, bool)> toggle_changed;
    std::function<void()> test_connection;
    std::function<void()> retry;
    std::function<void()> send_test_notification;
    std::function<void()> older_requested;
    std::function<void()> missing_requested;
    std::function<void()> mark_all_read;
    std::function<void(int, int)> rows_shown;
    std::function<void(std::int64_t)> keep_messages_chosen;
    std::function<void(std::int64_t)> app_filter_changed;
    std::function<void(const std::string&)> search_changed;
    std::function<void(std::int64_t)> delete_requested;
    std::function<void()> clear_all_requested;
    std::function<void(std::int64_t)> clear_app_requested;
    std::function<void(const std::string&)> link_activated;
    std::function<void(std::int64_t)> message_link_requested;
    // The detail pane's pictures, served to QML as image://picture/detail/{generation} and, for
    // its markdown, image://picture/{message id}/{n}.
    class PictureProvider* pictures = nullptr;  // owned by the engine
    int picture_generation = 0;
    std::function<bool()> close_requested;
    MainWindow::SignInHandler add_server_sign_in;
    MainWindow::SignInAgainHandler sign_in_again;
    MainWindow::TokenHandler add_server_token;
    MainWindow::EditHandler edit_server;
    std::function<void(const std::string&)> remove_server;
    std::function<void(const std::string&)> select_server;
    std::function<void(const std::string&)> server_address_changed;
    std::function<void()> server_check_cancelled;
    std::function<void(const std::string&)> trust_certificate;
    std::function<void()> server_dialog_opened;

    void quit_loop();
};

}  // namespace norvane::ui
