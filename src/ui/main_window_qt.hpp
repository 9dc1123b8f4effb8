#pragma once
// The toolkit side of MainWindow, shared with the test hooks.
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>

#include <functional>
#include <memory>
#include <string>

#include "ui/main_window.hpp"

class QEventLoop;

namespace norvane::ui {

// Receives the QML root's signals and its close events and hands them to the core's handlers.
class WindowBridge : public QObject {
    Q_OBJECT

public:
    explicit WindowBridge(MainWindow::Impl& owner) : owner_(owner) {}

public slots:
    void card_clicked(int index);
    void filter_changed(int filter);
    void about_clicked();
    void theme_changed(int index);
    void toggle_changed(const QString& label, bool value);
    void test_connection();
    void send_test_notification();
    void add_server_sign_in(const QString& base_url, const QString& name, const QString& user, const QString& password);
    void add_server_token(const QString& base_url, const QString& name, const QString& token);
    void edit_server(const QString& id, const QString& base_url, const QString& name, const QString& token,
                     bool enabled);
    void remove_server(const QString& id);
    void select_server(const QString& id);
    void server_address_changed(const QString& base_url);
    void older_requested();
    void app_filter_changed(int app_id);
    void search_changed(const QString& text);
    void delete_requested(int index);
    void clear_all_requested();
    void clear_app_requested(int app_id);
    void link_activated(const QString& url);
    // The detail pane's 复制 and Ctrl+C on a card: the text goes to the system clipboard.
    void copy_text(const QString& text);
    // Links in markdown take their colour from the application palette, not from the Text's
    // linkColor: the palette follows the theme's accent.
    void accent_changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MainWindow::Impl& owner_;
};

struct MainWindow::Impl {
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<WindowBridge> bridge;
    std::shared_ptr<RowModel> messages;
    QPointer<QEventLoop> loop;
    // The shown list's big drops collect the script heap's garbage (see use_messages).
    QMetaObject::Connection messages_dropped;
    void use_messages(std::shared_ptr<RowModel> model);
    void collect_after_drop();

    std::function<void(int)> card_clicked;
    std::function<void(int)> filter_changed;
    std::function<void()> about_clicked;
    std::function<void(int)> theme_changed;
    std::function<void(const std::string&, bool)> toggle_changed;
    std::function<void()> test_connection;
    std::function<void()> send_test_notification;
    std::function<void()> older_requested;
    std::function<void(int)> app_filter_changed;
    std::function<void(const std::string&)> search_changed;
    std::function<void(int)> delete_requested;
    std::function<void()> clear_all_requested;
    std::function<void(int)> clear_app_requested;
    std::function<void(const std::string&)> link_activated;
    // The detail pane's picture, served to QML as image://norvane/detail/{generation}.
    class PictureProvider* pictures = nullptr;  // owned by the engine
    int picture_generation = 0;
    std::function<bool()> close_requested;
    MainWindow::SignInHandler add_server_sign_in;
    MainWindow::TokenHandler add_server_token;
    MainWindow::EditHandler edit_server;
    std::function<void(const std::string&)> remove_server;
    std::function<void(const std::string&)> select_server;
    std::function<void(const std::string&)> server_address_changed;

    void quit_loop();
};

}  // namespace norvane::ui
