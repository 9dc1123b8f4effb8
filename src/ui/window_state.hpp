#pragma once
// The window's state, owned by the core and read by the QML. Each object holds one concern; QML
// binds to its typed properties and asks for changes by calling its request signals, which the
// adapter hands to the core's handlers. Only C++ writes these properties (they have no WRITE), so
// a value shown is always the value the core holds. All of it lives on the UI thread.
#include <QColor>
#include <QObject>
#include <QTimer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "ui/app_list_model_qt.hpp"
#include "ui/row_model_qt.hpp"
#include "words/words.hpp"

#include <utility>

namespace norvane::ui {

// Sets a property's field and tells its bindings, only when the value changed.
template <class Owner, class T, class V>
void put(Owner* owner, T& field, V&& value, void (Owner::*changed)()) {
    if (field == value) return;
    field = std::forward<V>(value);
    (owner->*changed)();
}

// One of the program's words, for a property's first value.
inline QString word(words::Word w) {
    const std::string_view t = words::text(w);
    return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}

// The active server and the live connection, as the sidebar, the header and the empty list show them.
class ConnectionState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program's core")
    Q_PROPERTY(QString server_name READ server_name NOTIFY server_name_changed)
    Q_PROPERTY(QString server_host READ server_host NOTIFY server_host_changed)
    Q_PROPERTY(QString server_url READ server_url NOTIFY server_url_changed)
    Q_PROPERTY(QString status_text READ status_text NOTIFY status_text_changed)
    Q_PROPERTY(QString link_status READ link_status NOTIFY link_status_changed)
    Q_PROPERTY(int link READ link NOTIFY link_changed)
    Q_PROPERTY(bool connected READ connected NOTIFY connected_changed)
    Q_PROPERTY(bool connecting READ connecting NOTIFY connecting_changed)
    Q_PROPERTY(bool server_online READ server_online NOTIFY server_online_changed)
    Q_PROPERTY(bool testing_connection READ testing_connection NOTIFY testing_connection_changed)
    // Why the last 测试连接 failed, as the settings page says it; empty once one passes or starts.
    Q_PROPERTY(QString test_failure READ test_failure NOTIFY test_failure_changed)
    Q_PROPERTY(bool has_server READ has_server NOTIFY has_server_changed)
    Q_PROPERTY(bool server_feed READ server_feed NOTIFY server_feed_changed)
    Q_PROPERTY(QString test_notification_note READ test_notification_note NOTIFY test_notification_note_changed)

public:
    // What the connection is doing, for the dot's colour and the empty list's words.
    enum Link { Idle = 0, Connecting = 1, Connected = 2, Lost = 3, TokenRejected = 4, Failed = 5 };
    Q_ENUM(Link)

    using QObject::QObject;

    QString server_name() const { return server_name_; }
    QString server_host() const { return server_host_; }
    QString server_url() const { return server_url_; }
    QString status_text() const { return status_text_; }
    QString link_status() const { return link_status_; }
    int link() const { return link_; }
    bool connected() const { return connected_; }
    bool connecting() const { return connecting_; }
    bool server_online() const { return server_online_; }
    bool testing_connection() const { return testing_connection_; }
    QString test_failure() const { return test_failure_; }
    bool has_server() const { return has_server_; }
    bool server_feed() const { return server_feed_; }
    QString test_notification_note() const { return test_notification_note_; }

    void set_server_name(QString v) { put(this, server_name_, std::move(v), &ConnectionState::server_name_changed); }
    void set_server_host(QString v) { put(this, server_host_, std::move(v), &ConnectionState::server_host_changed); }
    void set_server_url(QString v) { put(this, server_url_, std::move(v), &ConnectionState::server_url_changed); }
    void set_status_text(QString v) { put(this, status_text_, std::move(v), &ConnectionState::status_text_changed); }
    void set_link_status(QString v) { put(this, link_status_, std::move(v), &ConnectionState::link_status_changed); }
    void set_link(int v) { put(this, link_, v, &ConnectionState::link_changed); }
    void set_connected(bool v) { put(this, connected_, v, &ConnectionState::connected_changed); }
    void set_connecting(bool v) { put(this, connecting_, v, &ConnectionState::connecting_changed); }
    void set_server_online(bool v) { put(this, server_online_, v, &ConnectionState::server_online_changed); }
    void set_testing_connection(bool v) {
        put(this, testing_connection_, v, &ConnectionState::testing_connection_changed);
    }
    void set_test_failure(QString v) { put(this, test_failure_, std::move(v), &ConnectionState::test_failure_changed); }
    void set_has_server(bool v) { put(this, has_server_, v, &ConnectionState::has_server_changed); }
    void set_server_feed(bool v) { put(this, server_feed_, v, &ConnectionState::server_feed_changed); }
    void set_test_notification_note(QString v) {
        put(this, test_notification_note_, std::move(v), &ConnectionState::test_notification_note_changed);
    }

signals:
    void server_name_changed();
    void server_host_changed();
    void server_url_changed();
    void status_text_changed();
    void link_status_changed();
    void link_changed();
    void connected_changed();
    void connecting_changed();
    void server_online_changed();
    void testing_connection_changed();
    void test_failure_changed();
    void has_server_changed();
    void server_feed_changed();
    void test_notification_note_changed();

    // Requests of the window.
    void test_connection();
    void retry();
    void send_test_notification();

private:
    QString server_name_ = word(words::Word::no_server);
    QString server_host_ = word(words::Word::no_server);
    QString server_url_;
    QString status_text_ = word(words::Word::not_connected);
    QString link_status_ = word(words::Word::not_connected);
    int link_ = Idle;
    bool connected_ = false;
    bool connecting_ = false;
    bool server_online_ = false;
    bool testing_connection_ = false;
    QString test_failure_;
    bool has_server_ = false;
    bool server_feed_ = false;
    QString test_notification_note_;
};

// The list and what narrows it, the selection and the detail pane of the selected message.
// The selection is a message id: rows arriving or leaving above it never change which message
// the pane shows, and a selected message that leaves the visible list closes the pane.
class FeedState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program's core")
    Q_PROPERTY(norvane::ui::RowListModel* messages READ model NOTIFY messages_changed)
    Q_PROPERTY(norvane::ui::AppListModel* applications READ app_model CONSTANT)
    Q_PROPERTY(int total_count READ total_count NOTIFY total_count_changed)
    Q_PROPERTY(int older_state READ older_state NOTIFY older_state_changed)
    Q_PROPERTY(int priority_filter READ priority_filter NOTIFY priority_filter_changed)
    Q_PROPERTY(double app_filter READ app_filter NOTIFY app_filter_changed)
    Q_PROPERTY(QString app_filter_name READ app_filter_name NOTIFY app_filter_changed)
    Q_PROPERTY(QString search_text READ search_text NOTIFY search_text_changed)
    Q_PROPERTY(bool deleting READ deleting NOTIFY deleting_changed)
    Q_PROPERTY(double selected_id READ selected_id NOTIFY selection_changed)
    Q_PROPERTY(int selected_index READ selected_index NOTIFY selection_changed)
    Q_PROPERTY(QVariantMap selected_row READ selected_row NOTIFY selection_changed)
    Q_PROPERTY(bool detail_open READ detail_open NOTIFY selection_changed)
    Q_PROPERTY(double detail_id READ detail_id NOTIFY detail_changed)
    Q_PROPERTY(QString detail_markdown READ detail_markdown NOTIFY detail_changed)
    Q_PROPERTY(QString detail_plain READ detail_plain NOTIFY detail_changed)
    // A body too long to lay out at once, in pieces (the pane's list makes only those in view);
    // empty when the body is one text. `detail_plain_because_of_size`: a markdown body shown as
    // plain text because of its size, which the pane says.
    Q_PROPERTY(QStringList detail_chunks READ detail_chunks NOTIFY detail_changed)
    Q_PROPERTY(bool detail_plain_because_of_size READ detail_plain_because_of_size NOTIFY detail_changed)
    Q_PROPERTY(QString detail_image READ detail_image NOTIFY detail_image_changed)
    // Raised whenever a picture of the pane's markdown arrived.
    Q_PROPERTY(int detail_pictures READ detail_pictures NOTIFY detail_image_changed)
    Q_PROPERTY(QString detail_error READ detail_error NOTIFY detail_error_changed)
    // The clock the cards read their times against, in seconds since 1970: one tick a minute
    // for the whole list, at the minute's start, so that "昨天 23:59" turns when the clock does.
    Q_PROPERTY(double now READ now NOTIFY now_changed)
    // Below the last card: about how many messages the history knows are missing there (0: none),
    // and whether they are being fetched.
    Q_PROPERTY(double missing_count READ missing_count NOTIFY missing_changed)
    Q_PROPERTY(bool missing_loading READ missing_loading NOTIFY missing_changed)
    // The active server's unread messages.
    Q_PROPERTY(int unread_count READ unread_count NOTIFY unread_count_changed)

public:
    // The paging of older rows as the list's footer shows it.
    enum Older { OlderIdle = 0, OlderLoading = 1, OlderEnd = 2, OlderFailed = 3 };
    Q_ENUM(Older)

    explicit FeedState(QObject* parent = nullptr);
    // The sidebar's applications; set once, before the window binds to it.
    void set_app_model(AppListModel* applications);

    RowListModel* model() const { return model_; }
    AppListModel* app_model() const { return applications_; }
    int total_count() const { return total_count_; }
    int older_state() const { return older_state_; }
    int priority_filter() const { return priority_filter_; }
    // Ids travel to QML as doubles: exact up to 2^53, where a JavaScript number stays exact.
    double app_filter() const { return static_cast<double>(app_filter_); }
    qint64 app_filter_id() const { return app_filter_; }
    QString app_filter_name() const;
    QString search_text() const { return search_text_; }
    bool deleting() const { return deleting_; }
    double selected_id() const { return static_cast<double>(selected_id_); }
    qint64 selected_message() const { return selected_id_; }
    int selected_index() const { return selected_index_; }
    QVariantMap selected_row() const;
    bool detail_open() const { return selected_index_ >= 0; }
    double detail_id() const { return static_cast<double>(detail_id_); }
    qint64 detail_message() const { return detail_id_; }
    QString detail_markdown() const { return detail_markdown_; }
    QString detail_plain() const { return detail_plain_; }
    QStringList detail_chunks() const { return detail_chunks_; }
    bool detail_plain_because_of_size() const { return detail_plain_because_of_size_; }
    QString detail_image() const { return detail_image_; }
    int detail_pictures() const { return detail_pictures_; }
    QString detail_error() const { return detail_error_; }
    double now() const { return static_cast<double>(now_); }
    double missing_count() const { return static_cast<double>(missing_count_); }
    qint64 missing_messages() const { return missing_count_; }
    bool missing_loading() const { return missing_loading_; }
    int unread_count() const { return unread_count_; }

    // Runs the clock: `now` from the system clock, set again at the start of every minute.
    void run_clock();
    // Stops the clock at `seconds`: every time then reads as seen at that instant.
    void freeze_clock(qint64 seconds);

    void set_model(RowListModel* model);
    void set_total_count(int v) { put(this, total_count_, v, &FeedState::total_count_changed); }
    void set_older_state(int v) { put(this, older_state_, v, &FeedState::older_state_changed); }
    void set_priority_filter(int v) { put(this, priority_filter_, v, &FeedState::priority_filter_changed); }
    void set_app_filter(qint64 v) { put(this, app_filter_, v, &FeedState::app_filter_changed); }
    void set_search_text(QString v) { put(this, search_text_, std::move(v), &FeedState::search_text_changed); }
    void set_deleting(bool v) { put(this, deleting_, v, &FeedState::deleting_changed); }
    void set_missing(qint64 count, bool loading) {
        if (count == missing_count_ && loading == missing_loading_) return;
        missing_count_ = count;
        missing_loading_ = loading;
        emit missing_changed();
    }
    void set_unread_count(int v) { put(this, unread_count_, v, &FeedState::unread_count_changed); }
    // -1: nothing selected. An id the visible list does not hold selects nothing.
    void select(qint64 id);
    void set_detail(qint64 id, QString markdown, QString plain, QStringList chunks = {},
                    bool plain_because_of_size = false);
    void set_detail_image(QString v) { put(this, detail_image_, std::move(v), &FeedState::detail_image_changed); }
    void set_detail_pictures(int v) { put(this, detail_pictures_, v, &FeedState::detail_image_changed); }
    void set_detail_error(QString v) { put(this, detail_error_, std::move(v), &FeedState::detail_error_changed); }

signals:
    void messages_changed();
    void total_count_changed();
    void older_state_changed();
    void priority_filter_changed();
    void app_filter_changed();
    void search_text_changed();
    void deleting_changed();
    void selection_changed();
    void detail_changed();
    void detail_image_changed();
    void detail_error_changed();
    void now_changed();
    void missing_changed();
    void unread_count_changed();

    // Requests of the window; ids are message or application ids, never positions.
    void choose_card(double id);
    void close_detail();
    void choose_filter(int filter);
    void choose_app(double app_id);
    void search_edited(const QString& text);
    void older_requested();
    void delete_requested(double id);
    void clear_all_requested();
    void clear_app_requested(double app_id);
    void copy_requested(double id);
    void message_link_requested(double id);
    void link_activated(const QString& url);
    // The row of missing messages came into view or was clicked: fetch them.
    void missing_requested();
    void mark_all_read_requested();
    // The cards at these places of the visible list were on the screen of a visible window.
    void rows_shown(int first, int last);

private:
    // Finds the selected id again after the list changed.
    void follow_selection();
    void tick();

    QTimer clock_;
    qint64 now_ = 0;

    RowListModel* model_ = nullptr;
    AppListModel* applications_ = nullptr;
    QMetaObject::Connection model_links_[4];
    int total_count_ = 0;
    int older_state_ = OlderIdle;
    int priority_filter_ = 0;
    qint64 app_filter_ = -1;
    QString search_text_;
    bool deleting_ = false;
    qint64 selected_id_ = -1;
    int selected_index_ = -1;
    qint64 detail_id_ = -1;
    QString detail_markdown_;
    QString detail_plain_;
    QStringList detail_chunks_;
    bool detail_plain_because_of_size_ = false;
    QString detail_image_;
    int detail_pictures_ = 0;
    QString detail_error_;
    qint64 missing_count_ = 0;
    bool missing_loading_ = false;
    int unread_count_ = 0;
};

// The preferences the settings page shows, named as the configuration file names them.
class SettingsState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program's core")
    Q_PROPERTY(bool desktop_notifications READ desktop_notifications NOTIFY changed)
    Q_PROPERTY(bool sound READ sound NOTIFY changed)
    Q_PROPERTY(bool notify_high READ notify_high NOTIFY changed)
    Q_PROPERTY(bool notify_max READ notify_max NOTIFY changed)
    Q_PROPERTY(bool start_with_windows READ start_with_windows NOTIFY changed)
    Q_PROPERTY(bool start_minimized READ start_minimized NOTIFY changed)
    Q_PROPERTY(bool close_to_tray READ close_to_tray NOTIFY changed)
    Q_PROPERTY(bool load_remote_images READ load_remote_images NOTIFY changed)
    Q_PROPERTY(bool compact_cards READ compact_cards NOTIFY changed)
    Q_PROPERTY(int theme READ theme NOTIFY theme_changed)
    Q_PROPERTY(int appearance_index READ appearance_index NOTIFY theme_changed)
    Q_PROPERTY(bool is_dark READ is_dark NOTIFY theme_changed)
    Q_PROPERTY(QString save_error READ save_error NOTIFY save_error_changed)
    // "保留消息": how many messages a server keeps, 0 for all (config.json's keep_messages).
    Q_PROPERTY(int keep_messages READ keep_messages NOTIFY keep_messages_changed)

public:
    using QObject::QObject;

    bool desktop_notifications() const { return desktop_notifications_; }
    bool sound() const { return sound_; }
    bool notify_high() const { return notify_high_; }
    bool notify_max() const { return notify_max_; }
    bool start_with_windows() const { return start_with_windows_; }
    bool start_minimized() const { return start_minimized_; }
    bool close_to_tray() const { return close_to_tray_; }
    bool load_remote_images() const { return load_remote_images_; }
    bool compact_cards() const { return compact_cards_; }
    int theme() const { return theme_; }
    int appearance_index() const { return appearance_index_; }
    // 跟随系统 takes the desktop's setting; without a report from it the look is dark.
    bool is_dark() const { return theme_ == 0 ? system_dark_ : theme_ != 1; }
    QString save_error() const { return save_error_; }
    int keep_messages() const { return keep_messages_; }
    void set_keep_messages(int v) { put(this, keep_messages_, v, &SettingsState::keep_messages_changed); }

    // The switch of configuration key `key`; false for a key this page does not show.
    bool set_switch(const QString& key, bool value);
    bool switch_value(const QString& key) const;
    void set_theme(int theme, int appearance_index);
    void set_system_dark(bool dark) { put(this, system_dark_, dark, &SettingsState::theme_changed); }
    void set_save_error(QString v) { put(this, save_error_, std::move(v), &SettingsState::save_error_changed); }

signals:
    void changed();
    void theme_changed();
    void save_error_changed();
    void keep_messages_changed();
    void keep_messages_chosen(int count);

    // Requests of the window: a switch by its configuration key, an appearance by its place.
    void switch_flipped(const QString& key, bool value);
    void appearance_chosen(int index);

private:
    bool* field(const QString& key);

    bool desktop_notifications_ = true;
    bool sound_ = true;
    bool notify_high_ = true;
    bool notify_max_ = true;
    bool start_with_windows_ = false;
    bool start_minimized_ = false;
    bool close_to_tray_ = true;
    bool load_remote_images_ = false;
    bool compact_cards_ = false;
    int theme_ = 2;
    int appearance_index_ = 2;
    bool system_dark_ = true;
    QString save_error_;
    int keep_messages_ = 10'000;
};

// The configured servers and the server dialog's check.
class ServersState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program's core")
    Q_PROPERTY(QVariantList list READ list NOTIFY list_changed)
    Q_PROPERTY(int check_state READ check_state NOTIFY check_changed)
    Q_PROPERTY(QString check_message READ check_message NOTIFY check_changed)
    Q_PROPERTY(QString address_warning READ address_warning NOTIFY address_warning_changed)
    // The certificate a failed check was refused for, for the dialog to show before the user
    // trusts it: {changed, subject, issuer, not_before, not_after, sha256, fingerprint,
    // trusted_fingerprint, problem}; empty when the last check met no certificate problem.
    Q_PROPERTY(QVariantMap certificate READ certificate NOTIFY certificate_changed)

public:
    // 0 idle, 1 checking (the dialog waits), 2 saved (it may close), 3 failed.
    enum Check { CheckIdle = 0, Checking = 1, Saved = 2, CheckFailed = 3 };
    Q_ENUM(Check)

    using QObject::QObject;

    QVariantList list() const { return list_; }
    int check_state() const { return check_state_; }
    QString check_message() const { return check_message_; }
    QString address_warning() const { return address_warning_; }
    QVariantMap certificate() const { return certificate_; }

    void set_list(QVariantList v) { put(this, list_, std::move(v), &ServersState::list_changed); }
    void set_check(int state, QString message);
    void set_address_warning(QString v) {
        put(this, address_warning_, std::move(v), &ServersState::address_warning_changed);
    }
    void set_certificate(QVariantMap v) { put(this, certificate_, std::move(v), &ServersState::certificate_changed); }

signals:
    void list_changed();
    void check_changed();
    void address_warning_changed();
    void certificate_changed();

    // Requests of the window.
    void dialog_opened();
    void sign_in_requested(const QString& base_url, const QString& name, const QString& user, const QString& password);
    // 重新登录 for the server `id`: a new token replaces its own, the entry stays.
    void sign_in_again_requested(const QString& id, const QString& base_url, const QString& name, const QString& user,
                                 const QString& password, bool enabled);
    void token_requested(const QString& base_url, const QString& name, const QString& token);
    // An empty token keeps the server's token.
    void edit_requested(const QString& id, const QString& base_url, const QString& name, const QString& token,
                        bool enabled);
    void remove_requested(const QString& id);
    void select_requested(const QString& id);
    void address_edited(const QString& base_url);
    // The dialog was closed while its check ran.
    void cancel_requested();
    // 信任此证书 for the certificate shown (its SHA-256 in hex): the dialog's next check of that
    // server trusts it, and saving keeps it with the server.
    void certificate_trusted(const QString& sha256);

private:
    QVariantList list_;
    int check_state_ = CheckIdle;
    QString check_message_;
    QString address_warning_;
    QVariantMap certificate_;
};

// Which page shows and whether the About dialog is open.
class NavigationState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program's core")
    Q_PROPERTY(int page READ page NOTIFY page_changed)
    Q_PROPERTY(bool show_about READ show_about NOTIFY show_about_changed)
    Q_PROPERTY(QString app_version READ app_version CONSTANT)
    // The system the program was built for and runs on, as the sidebar and About name it.
    Q_PROPERTY(QString platform_name READ platform_name CONSTANT)

public:
    enum Page { Messages = 0, Settings = 1, About = 2 };
    Q_ENUM(Page)

    using QObject::QObject;
    // The build's version; set once, before the window binds to it.
    void set_app_version(QString version) { app_version_ = std::move(version); }

    int page() const { return page_; }
    bool show_about() const { return show_about_; }
    QString app_version() const { return app_version_; }
    QString platform_name() const {
#ifdef Q_OS_WIN
        return QStringLiteral("Windows");
#else
        return QStringLiteral("Linux");
#endif
    }

    void set_page(int v) {
        put(this, page_, v, &NavigationState::page_changed);
    }
    void set_show_about(bool v) {
        put(this, show_about_, v, &NavigationState::show_about_changed);
    }

signals:
    void page_changed();
    void show_about_changed();

    // Requests of the window.
    void page_chosen(int page);
    void about_closed();
    // The theme's accent, for what the toolkit draws from the application palette (markdown links).
    void accent_reported(const QColor& accent);

private:
    int page_ = Messages;
    bool show_about_ = false;
    QString app_version_;
};

}  // namespace norvane::ui
