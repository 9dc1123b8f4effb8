// The desktop's light or dark setting on Linux: the desktop portal's "color-scheme" in the
// "org.freedesktop.appearance" namespace (1 dark, 2 light, 0 no preference), which GNOME, KDE and the
// other portal back-ends serve, and its SettingChanged signal. Without a portal, or when it states no
// preference, the toolkit's own hint stands in: Qt's colour scheme (Qt 6.5 and later), else the GTK
// theme the user chose, whose name says "dark" for a dark one.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QObject>
#include <QSettings>
#include <QtGlobal>
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
#include <QGuiApplication>
#include <QStyleHints>
#endif

#include <cstdlib>
#include <optional>

#include "log/log.hpp"
#include "shell/system_theme.hpp"

namespace norvane::linux_shell {
namespace {

constexpr log::Logger logger{"norvane::linux::system_theme"};

const QString portal_service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portal_path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settings_interface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearance_namespace = QStringLiteral("org.freedesktop.appearance");
const QString scheme_key = QStringLiteral("color-scheme");

// A start-up read must not hold the window long when the portal is slow to start.
constexpr int portal_timeout_ms = 1000;

shell::SystemScheme scheme_of_portal(uint value) {
    switch (value) {
        case 1: return shell::SystemScheme::dark;
        case 2: return shell::SystemScheme::light;
        default: return shell::SystemScheme::no_preference;
    }
}

// ReadOne answers the value in a variant; the older Read wraps that variant in another one.
std::optional<uint> unwrap(QVariant value) {
    for (int depth = 0; depth < 3 && value.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint out = value.toUInt(&ok);
    if (!ok) return std::nullopt;
    return out;
}

// The portal's value, or nothing when there is no portal or it has no such setting.
std::optional<uint> portal_value() {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    for (const char* method : {"ReadOne", "Read"}) {
        QDBusMessage call = QDBusMessage::createMethodCall(portal_service, portal_path, settings_interface,
                                                           QString::fromLatin1(method));
        call << appearance_namespace << scheme_key;
        const QDBusMessage reply = bus.call(call, QDBus::Block, portal_timeout_ms);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            return unwrap(reply.arguments().first());
        // A portal older than ReadOne answers UnknownMethod; anything else ends the asking.
        if (reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) {
            logger.debug("system_theme: portal not read",
                         {{"method", method}, {"error", reply.errorMessage().toStdString()}});
            return std::nullopt;
        }
    }
    return std::nullopt;
}

bool names_dark(const QString& theme) {
    return theme.contains(QLatin1String("dark"), Qt::CaseInsensitive);
}

// The toolkit's hint: Qt's scheme where Qt knows one, then GTK_THEME, then GTK's own settings file.
shell::SystemScheme toolkit_scheme() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        switch (QGuiApplication::styleHints()->colorScheme()) {
            case Qt::ColorScheme::Dark: return shell::SystemScheme::dark;
            case Qt::ColorScheme::Light: return shell::SystemScheme::light;
            default: break;
        }
    }
#endif
    const QString theme = qEnvironmentVariable("GTK_THEME");
    if (!theme.isEmpty()) return names_dark(theme) ? shell::SystemScheme::dark : shell::SystemScheme::light;
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty()) config = qEnvironmentVariable("HOME") + QStringLiteral("/.config");
    const QString file = config + QStringLiteral("/gtk-3.0/settings.ini");
    if (!QFile::exists(file)) return shell::SystemScheme::no_preference;
    QSettings gtk(file, QSettings::IniFormat);
    gtk.beginGroup(QStringLiteral("Settings"));
    const QString prefer = gtk.value(QStringLiteral("gtk-application-prefer-dark-theme")).toString();
    if (prefer == QLatin1String("1") || prefer.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return shell::SystemScheme::dark;
    const QString name = gtk.value(QStringLiteral("gtk-theme-name")).toString();
    if (name.isEmpty()) return shell::SystemScheme::no_preference;
    return names_dark(name) ? shell::SystemScheme::dark : shell::SystemScheme::light;
}

shell::SystemScheme combined(std::optional<uint> portal) {
    const shell::SystemScheme from_portal = portal ? scheme_of_portal(*portal) : shell::SystemScheme::no_preference;
    return from_portal != shell::SystemScheme::no_preference ? from_portal : toolkit_scheme();
}

// Qt's D-Bus delivers signals to slots only.
class PortalWatch final : public QObject, public shell::SystemSchemeWatch {
    Q_OBJECT
public:
    PortalWatch(std::function<void(shell::SystemScheme)> changed, std::optional<uint> portal)
        : changed_(std::move(changed)), last_(combined(portal)), portal_scheme_(portal) {}

    shell::SystemScheme current() const override { return last_; }

    bool listen() {
        bool any = false;
        auto bus = QDBusConnection::sessionBus();
        // Connected for the portal's well-known name: only its current owner's signals arrive.
        if (bus.isConnected())
            any = bus.connect(portal_service, portal_path, settings_interface, QStringLiteral("SettingChanged"), this,
                              SLOT(setting_changed(QString, QString, QDBusVariant)));
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QObject::connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, this,
                             [this] { report(combined(portal_scheme_)); });
            any = true;
        }
#endif
        return any;
    }

public slots:
    void setting_changed(const QString& space, const QString& key, const QDBusVariant& value) {
        if (space != appearance_namespace || key != scheme_key) return;
        portal_scheme_ = unwrap(value.variant());
        report(combined(portal_scheme_));
    }

private:
    void report(shell::SystemScheme now) {
        if (now == last_) return;
        last_ = now;
        logger.info("system_theme: changed", {{"scheme", std::string(shell::system_scheme_name(now))}});
        if (changed_) changed_(now);
    }

    std::function<void(shell::SystemScheme)> changed_;
    shell::SystemScheme last_;
    std::optional<uint> portal_scheme_;
};

}  // namespace
}  // namespace norvane::linux_shell

namespace norvane::shell {

SystemScheme read_system_scheme() {
    return linux_shell::combined(linux_shell::portal_value());
}

Result<std::unique_ptr<SystemSchemeWatch>> watch_system_scheme(std::function<void(SystemScheme)> changed) {
    if (!QCoreApplication::instance()) return Err("watching the system theme needs a QCoreApplication");
    auto watch = std::make_unique<linux_shell::PortalWatch>(std::move(changed), linux_shell::portal_value());
    if (!watch->listen()) return Err("no D-Bus session bus to hear the desktop portal on");
    return std::unique_ptr<SystemSchemeWatch>(std::move(watch));
}

}  // namespace norvane::shell

#include "system_theme.moc"
