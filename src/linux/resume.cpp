// Wake-ups and the return of the network, from the system bus: logind's PrepareForSleep(false) after
// sleep, NetworkManager's StateChanged to NM_STATE_CONNECTED_GLOBAL after the network was lost. A
// machine without a system bus, or without either service, simply reports nothing.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QObject>
#include <QPointer>

#include <functional>
#include <utility>

#include "log/log.hpp"
#include "shell/resume.hpp"

namespace norvane::linux_shell {
namespace {

constexpr log::Logger logger{"norvane::linux::resume"};
constexpr unsigned nm_connected_global = 70;

class ResumeWatch final : public QObject {
    Q_OBJECT
public:
    explicit ResumeWatch(QObject* parent) : QObject(parent) {}

    std::function<void()> on_resume;

    void subscribe() {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) {
            logger.debug("resume: no system bus; wake-ups are not noticed",
                         {{"error", bus.lastError().message().toStdString()}});
            return;
        }
        // A match on a name nobody owns yet is kept by the bus, so a service that starts later is heard too.
        bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                    QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                    SLOT(prepare_for_sleep(bool)));
        bus.connect(QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("/org/freedesktop/NetworkManager"),
                    QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("StateChanged"), this,
                    SLOT(network_state_changed(uint)));
        // The state before the first change, so that a change to "connected" is told from a repeat.
        QDBusMessage get = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("/org/freedesktop/NetworkManager"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.freedesktop.NetworkManager") << QStringLiteral("State");
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(get), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
            QDBusPendingReply<QDBusVariant> reply = *watcher;
            if (reply.isError()) {
                logger.debug("resume: NetworkManager not reachable; network changes are not noticed",
                             {{"error", reply.error().message().toStdString()}});
            } else if (!state_seen_) {
                network_state_ = reply.value().variant().toUInt();
            }
            watcher->deleteLater();
        });
    }

private slots:
    void prepare_for_sleep(bool going_to_sleep) {
        if (going_to_sleep) return;
        logger.info("resume: woke from sleep");
        if (on_resume) on_resume();
    }

    void network_state_changed(uint state) {
        const bool back = state == nm_connected_global && network_state_ != nm_connected_global;
        network_state_ = state;
        state_seen_ = true;
        if (!back) return;
        logger.info("resume: network connected");
        if (on_resume) on_resume();
    }

private:
    unsigned network_state_ = 0;  // unknown until NetworkManager answers
    bool state_seen_ = false;
};

QPointer<ResumeWatch> watch;

}  // namespace
}  // namespace norvane::linux_shell

namespace norvane::shell {

void serve_resume(std::function<void()> on_resume) {
    using linux_shell::watch;
    auto* app = QCoreApplication::instance();
    if (!app) {
        linux_shell::logger.warn("resume: not served, no Qt application yet");
        return;
    }
    if (!watch) {
        watch = new linux_shell::ResumeWatch(app);
        watch->on_resume = std::move(on_resume);
        watch->subscribe();
        return;
    }
    watch->on_resume = std::move(on_resume);
}

}  // namespace norvane::shell

#include "resume.moc"
