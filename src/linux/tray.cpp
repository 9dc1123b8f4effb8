#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusMessage>
#include <QDBusPendingReply>

#include <array>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "common/utf16.hpp"
#include "icons/icons.hpp"
#include "linux/tray_qt.hpp"
#include "log/log.hpp"
#include "norvane/version.hpp"
#include "shell/menu.hpp"
#include "shell/url.hpp"
#include "words/words.hpp"

namespace norvane::linux_shell {
namespace {

constexpr log::Logger logger{"norvane::linux::tray"};

QString qtext(std::string_view utf8, std::size_t limit) {
    return QString::fromStdU16String(utf16_limited(utf8, limit));
}

// The tray's picture for each TrayIconState, in the enum's order.
std::array<QIcon, 4> tray_pictures() {
    std::array<QIcon, 4> out;
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = icons::icon(shell::tray_icon_name(static_cast<shell::TrayIconState>(i)));
    return out;
}

// The level's meaning for the notification daemon: 2 warning, 3 error, as on Windows. The daemon shows
// the program's icon; the level is its urgency (and the icon of Qt's own balloon).
struct Appearance {
    unsigned char urgency;
    QSystemTrayIcon::MessageIcon fallback;
};
Appearance appearance(std::uint32_t level) {
    switch (level) {
        case 1: return {1, QSystemTrayIcon::Information};
        case 2: return {1, QSystemTrayIcon::Warning};
        case 3: return {2, QSystemTrayIcon::Critical};
        default: return {1, QSystemTrayIcon::NoIcon};
    }
}

// The notification daemon's signals, which Qt's D-Bus delivers to slots only. Connected for the daemon's
// well-known name, so Qt passes on only what its current owner sends, not another client's imitation.
class DaemonSignals final : public QObject {
    Q_OBJECT
public:
    std::function<void(uint, const QString&)> on_action;
    std::function<void(uint)> on_closed;

public slots:
    void action_invoked(uint id, const QString& key) {
        if (on_action) on_action(id, key);
    }
    void notification_closed(uint id, uint /*reason*/) {
        if (on_closed) on_closed(id);
    }
};

class QtTray final : public shell::TrayHandle {
public:
    QtTray(std::shared_ptr<shell::TrayShared> shared, shell::TrayCommands commands)
        : TrayHandle(shared, nullptr),
          commands_(std::move(commands)),
          pictures_(tray_pictures()),
          shown_(shell::tray_icon_state(*shared)),
          notification_icon_(notification_icon(std::filesystem::read_symlink("/proc/self/exe", ignored_))) {
        icon_ = std::make_unique<QSystemTrayIcon>(pictures_[static_cast<std::size_t>(shown_)]);
        set_helper_window(icon_.get());
        icon_->setToolTip(qtext(shell::tray_tooltip, shell::tooltip_limit));
        icon_->setContextMenu(&menu_);
        rebuild_menu();
        QObject::connect(&menu_, &QMenu::aboutToShow, icon_.get(), [this] { rebuild_menu(); });
        QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                         [this](QSystemTrayIcon::ActivationReason reason) { on_activated(reason); });
        // Qt's own balloon, shown when the daemon cannot be reached, reports a click on the last one.
        QObject::connect(icon_.get(), &QSystemTrayIcon::messageClicked, icon_.get(),
                         [this] { open_link(std::exchange(fallback_link_, {})); });
        icon_->show();
        // Asked now, so that the first balloon rarely has to wait for the answer.
        if (QDBusConnection::sessionBus().isConnected()) {
            listen_to_daemon();
            ask_capabilities();
        }
    }

    ~QtTray() override {
        icon_->hide();
        icon_.reset();
    }

    QSystemTrayIcon* icon() const { return icon_.get(); }
    QMenu* menu() const { return const_cast<QMenu*>(&menu_); }

    // Nothing is set while the state is the one shown.
    void refresh_picture() {
        const shell::TrayIconState state = shell::tray_icon_state(*shared());
        if (state == shown_) return;
        shown_ = state;
        icon_->setIcon(pictures_[static_cast<std::size_t>(state)]);
    }

    void show_balloon(const shell::BalloonRequest& request) {
        if (!QDBusConnection::sessionBus().isConnected()) {
            Appearance look = appearance(request.level);
            balloon_failed(request.title, "no D-Bus session bus", qtext(request.title, shell::balloon_title_limit),
                           qtext(request.body, shell::balloon_text_limit), look, request.url);
            return;
        }
        if (!body_markup_) {
            // The daemon has not said yet whether it reads markup: hold the balloon until it has.
            waiting_.push_back(request);
            ask_capabilities();
            return;
        }
        notify(request);
    }

private:
    static inline const QString service = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString path = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString interface = QStringLiteral("org.freedesktop.Notifications");

    void rebuild_menu() {
        menu_.clear();
        for (const auto& entry : shell::tray_menu(*shared())) {
            if (entry.separator) {
                menu_.addSeparator();
                continue;
            }
            QAction* action = menu_.addAction(QString::fromStdString(entry.text));
            action->setData(entry.id);
            action->setEnabled(!entry.grayed);
            if (entry.id == shell::menu_id_pause) {
                action->setCheckable(true);
                action->setChecked(entry.checked);
            }
            QObject::connect(action, &QAction::triggered, icon_.get(), [this, id = entry.id] {
                shell::dispatch_menu_id(id, *shared(), commands_);
                refresh_picture();
            });
        }
    }

    void on_activated(QSystemTrayIcon::ActivationReason reason) {
        // Qt opens the context menu itself, rebuilt on aboutToShow.
        shell::IconEvent event = reason == QSystemTrayIcon::DoubleClick ? shell::IconEvent::double_click
                                 : reason == QSystemTrayIcon::Context   ? shell::IconEvent::context_menu
                                                                        : shell::IconEvent::other;
        shell::dispatch_icon_event(event, *shared(), commands_);
        refresh_picture();
    }

    void notify(const shell::BalloonRequest& request) {
        QString title = qtext(request.title, shell::balloon_title_limit);
        QString body = qtext(request.body, shell::balloon_text_limit);
        Appearance look = appearance(request.level);
        // Message text is plain text; a daemon that reads markup in the body must not interpret it.
        if (*body_markup_) body = body.toHtmlEscaped();
        QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue(look.urgency)},
                          {QStringLiteral("desktop-entry"), QString::fromLatin1(norvane::app_id)}};
        if (notification_icon_.startsWith(QLatin1Char('/')))
            hints.insert(QStringLiteral("image-path"), notification_icon_);
        // The sound theme's name for a new message, which the daemon plays; off, the daemon is asked to
        // stay silent, since some play a sound of their own for every notification.
        if (shared()->sound.load())
            hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
        else
            hints.insert(QStringLiteral("suppress-sound"), true);
        // A click on the notification is its "default" action; without a link there is nothing to offer.
        const bool clickable = actions_ && !request.url.empty();
        QStringList actions;
        if (clickable)
            actions << QStringLiteral("default") << QString::fromUtf8(words::text(words::Word::open_link).data());
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
        call << QStringLiteral("Norvane") << 0u << notification_icon_ << title << body << actions << hints << -1;
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), icon_.get());
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, icon_.get(),
                         [this, watcher, raw_title = request.title, title, body, look, url = request.url, clickable] {
                             QDBusPendingReply<uint> reply = *watcher;
                             if (reply.isError())
                                 balloon_failed(raw_title, reply.error().message().toStdString(), title, body, look,
                                                url);
                             else if (clickable)
                                 remember_link(reply.value(), url);
                             watcher->deleteLater();
                         });
    }

    void listen_to_daemon() {
        signals_.on_action = [this](uint id, const QString& key) {
            if (key != QLatin1String("default")) return;
            // Not found: another application's notification, or one without a link.
            if (auto link = take_link(id)) open_link(*link);
        };
        signals_.on_closed = [this](uint id) { (void)take_link(id); };
        auto bus = QDBusConnection::sessionBus();
        bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), &signals_,
                    SLOT(action_invoked(uint, QString)));
        bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), &signals_,
                    SLOT(notification_closed(uint, uint)));
    }

    void open_link(const std::string& link) {
        if (link.empty()) return;
        logger.info("tray: notification clicked, opening its link", {{"url", link}});
        if (auto opened = shell::open_url(link); !opened)
            logger.warn("tray: notification link not opened", {{"error", opened.error()}});
    }

    // Daemons that keep notifications without ever closing them would let the list grow; the oldest
    // links go first, as their notifications are the least likely to be clicked.
    void remember_link(uint id, std::string link) {
        if (links_.size() == max_links) links_.pop_front();
        links_.emplace_back(id, std::move(link));
    }
    std::optional<std::string> take_link(uint id) {
        for (auto it = links_.begin(); it != links_.end(); ++it) {
            if (it->first != id) continue;
            std::string link = std::move(it->second);
            links_.erase(it);
            return link;
        }
        return std::nullopt;
    }

    // Asked once per tray, without waiting on the UI thread: a slow daemon must not freeze the window.
    // Balloons that arrive meanwhile wait in `waiting_` and go out in order with the answer.
    void ask_capabilities() {
        if (asking_ || body_markup_) return;
        asking_ = true;
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
        auto* watcher = new QDBusPendingCallWatcher(
            QDBusConnection::sessionBus().asyncCall(call, capabilities_timeout_ms), icon_.get());
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, icon_.get(), [this, watcher] {
            QDBusPendingReply<QStringList> caps = *watcher;
            // Unknown: escape, since showing "&amp;" is better than running markup from a message.
            body_markup_ = caps.isError() || caps.value().contains(QStringLiteral("body-markup"));
            actions_ = !caps.isError() && caps.value().contains(QStringLiteral("actions"));
            if (caps.isError())
                logger.debug("tray: notification daemon capabilities unknown",
                             {{"error", caps.error().message().toStdString()}});
            asking_ = false;
            watcher->deleteLater();
            auto waiting = std::move(waiting_);
            waiting_.clear();
            for (const auto& request : waiting) notify(request);
        });
    }

    void balloon_failed(const std::string& raw_title, const std::string& error, const QString& title,
                        const QString& body, const Appearance& look, const std::string& link) {
        logger.warn("tray: desktop notification failed (toast failed)", {{"title", raw_title}, {"error", error}});
        fallback_link_ = link;  // Qt shows one balloon at a time; this one replaces the one before
        icon_->showMessage(title, body, look.fallback);
    }

    shell::TrayCommands commands_;
    std::error_code ignored_;  // an unreadable /proc/self/exe leaves the theme's name
    std::array<QIcon, 4> pictures_;
    shell::TrayIconState shown_;
    QString notification_icon_;
    DaemonSignals signals_;
    QMenu menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    static constexpr int capabilities_timeout_ms = 2000;
    std::optional<bool> body_markup_;
    bool asking_ = false;
    bool actions_ = false;
    std::vector<shell::BalloonRequest> waiting_;
    static constexpr std::size_t max_links = 64;
    std::deque<std::pair<uint, std::string>> links_;  // notification id → its link, oldest first
    std::string fallback_link_;                       // the link of Qt's own balloon on screen
};

}  // namespace

QString notification_icon(const std::filesystem::path& exe) {
    if (!exe.empty()) {
        std::error_code ec;
        const auto installed =
            exe.parent_path().parent_path() / "share" / "icons" / "hicolor" / "128x128" / "apps" / "norvane.png";
        if (std::filesystem::is_regular_file(installed, ec)) return QString::fromStdString(installed.string());
    }
    return QStringLiteral("norvane");
}

QSystemTrayIcon* tray_icon(const shell::TrayHandle& tray) {
    auto* qt = dynamic_cast<const QtTray*>(&tray);
    return qt ? qt->icon() : nullptr;
}

QMenu* tray_menu(const shell::TrayHandle& tray) {
    auto* qt = dynamic_cast<const QtTray*>(&tray);
    return qt ? qt->menu() : nullptr;
}

}  // namespace norvane::linux_shell

namespace norvane::shell {

Result<std::shared_ptr<TrayHandle>> install_tray(TrayCommands commands, TrayFlags flags) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return Err("tray needs a QApplication, none exists");
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return Err("no system tray available on this desktop");
    return std::shared_ptr<TrayHandle>(
        std::make_shared<linux_shell::QtTray>(make_tray_shared(flags), std::move(commands)));
}

void refresh_tray_icon(TrayHandle& tray) {
    if (auto* qt = dynamic_cast<linux_shell::QtTray*>(&tray)) qt->refresh_picture();
}

void set_tray_tooltip(TrayHandle& tray, const std::string& text) {
    if (QSystemTrayIcon* icon = linux_shell::tray_icon(tray))
        icon->setToolTip(QString::fromStdU16String(tray_tip_text(text)));
}

void post_balloon(const TrayHandle& tray, std::unique_ptr<BalloonRequest> request) {
    auto* qt = dynamic_cast<const linux_shell::QtTray*>(&tray);
    if (!request || !qt) return;
    // Queued like the Windows message: shown after the drain pass, dropped with the icon.
    std::shared_ptr<BalloonRequest> held(std::move(request));
    QMetaObject::invokeMethod(
        qt->icon(), [qt = const_cast<linux_shell::QtTray*>(qt), held] { qt->show_balloon(*held); },
        Qt::QueuedConnection);
}

}  // namespace norvane::shell

#include "tray.moc"
