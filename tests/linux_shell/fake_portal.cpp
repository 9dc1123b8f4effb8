// A desktop portal of the tests' own on the session bus: org.freedesktop.portal.Settings with one
// setting, "color-scheme" of "org.freedesktop.appearance". It runs as a process of its own, since the
// program reads the portal with a blocking call. The tests change the setting through the method Set(u)
// of "org.norvane.TestPortal", which emits SettingChanged as a real portal does.
//   fake_portal <value>            ReadOne and Read answer the value
//   fake_portal <value> --old      only Read, as portals before ReadOne (UnknownMethod for ReadOne)
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const QString settings_interface = QStringLiteral("org.freedesktop.portal.Settings");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");

class Portal final : public QDBusVirtualObject {
public:
    Portal(uint value, bool old) : value_(value), old_(old) {}

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const auto args = message.arguments();
        const QString member = message.member();
        if (member == QLatin1String("Set")) {
            value_ = args.value(0).toUInt();
            QDBusMessage signal =
                QDBusMessage::createSignal(path, settings_interface, QStringLiteral("SettingChanged"));
            signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
                   << QVariant::fromValue(QDBusVariant(value_));
            connection.send(signal);
            // Another namespace's change, which the program must pass over.
            QDBusMessage other = QDBusMessage::createSignal(path, settings_interface, QStringLiteral("SettingChanged"));
            other << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("color-scheme")
                  << QVariant::fromValue(QDBusVariant(QStringLiteral("prefer-light")));
            connection.send(other);
            connection.send(message.createReply());
            return true;
        }
        const bool ours = args.value(0).toString() == QLatin1String("org.freedesktop.appearance") &&
                          args.value(1).toString() == QLatin1String("color-scheme");
        if (member == QLatin1String("ReadOne") && !old_) {
            connection.send(ours ? message.createReply(QVariant::fromValue(QDBusVariant(value_)))
                                 : message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                                            QStringLiteral("no such setting")));
            return true;
        }
        if (member == QLatin1String("Read")) {
            // The older call wraps the value in a second variant.
            const QDBusVariant inner(QVariant::fromValue(QDBusVariant(value_)));
            connection.send(ours ? message.createReply(QVariant::fromValue(inner))
                                 : message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                                            QStringLiteral("no such setting")));
            return true;
        }
        connection.send(
            message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), QStringLiteral("no")));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

private:
    uint value_;
    bool old_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    Portal portal(static_cast<uint>(std::atoi(argv[1])), argc > 2 && std::strcmp(argv[2], "--old") == 0);
    auto bus = QDBusConnection::sessionBus();
    if (!bus.registerVirtualObject(path, &portal) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "fake_portal: could not take the portal's name\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
