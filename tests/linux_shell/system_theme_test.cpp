// The desktop's light or dark setting on a private session bus (desktop-session.sh), with a desktop
// portal of the tests' own (fake_portal) or none, and the GTK settings the fall-back reads.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "shell/system_theme.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

using namespace norvane;
using shell::SystemScheme;

namespace {

const QString portal_name = QStringLiteral("org.freedesktop.portal.Desktop");

// Asks the bus itself who is registered, so the answer does not depend on the state of the portal
// process.
bool portal_registered() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(portal_name).value();
}

// The portal process for as long as it lives; gone, its name is free again.
class FakePortal {
public:
    // Returns once the portal has printed "ready", which it does after taking its name, so a read
    // that follows finds it. Failures are recorded with EXPECT because gtest's ASSERT macros
    // cannot be used in a constructor.
    explicit FakePortal(std::vector<std::string> args) {
        args.insert(args.begin(), NORVANE_FAKE_PORTAL);
        auto started = test::Process::start({args, test::environment_with({})});
        EXPECT_TRUE(started) << (started ? "" : started.error());
        if (!started) return;
        process_ = std::move(started.value());
        EXPECT_TRUE(process_->wait_for_line("ready", test::Millis(20000))) << process_->all_output();
        EXPECT_TRUE(portal_registered());
    }
    ~FakePortal() {
        if (process_) process_->stop();
        // Waits until the bus has dropped the name. Otherwise a following case without a portal
        // could still see this one, or the next portal could fail to register.
        EXPECT_TRUE(QTest::qWaitFor([] { return !portal_registered(); }, 20000));
    }
    // What a desktop does when the user picks another look.
    void set(uint value) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(portal_name, QStringLiteral("/org/freedesktop/portal/desktop"),
                                           QStringLiteral("org.norvane.TestPortal"), QStringLiteral("Set"));
        call << value;
        // The portal sends its signals before this reply, so they are already on their way when
        // set returns. They reach a listener here only when the event loop runs.
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 20000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

private:
    std::unique_ptr<test::Process> process_;
};

// GTK's settings and GTK_THEME as one case sets them, put back afterwards.
class GtkSettings {
public:
    // A null gtk_theme removes the variable, and a null settings_ini leaves the folder without a
    // settings file.
    GtkSettings(const char* gtk_theme, const char* settings_ini) {
        setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
        if (gtk_theme)
            setenv("GTK_THEME", gtk_theme, 1);
        else
            unsetenv("GTK_THEME");
        if (settings_ini) {
            std::filesystem::create_directories(dir_.path() / "gtk-3.0");
            std::ofstream(dir_.path() / "gtk-3.0" / "settings.ini") << "[Settings]\n" << settings_ini << "\n";
        }
    }
    ~GtkSettings() {
        unsetenv("GTK_THEME");
        unsetenv("XDG_CONFIG_HOME");
    }

private:
    test::TempDir dir_;
};

}  // namespace

TEST(SystemTheme, ThePortalFirstThenTheGtkTheme) {
    struct Case {
        const char* what;
        std::vector<std::string> portal;  // empty: no portal on the bus
        const char* gtk_theme;
        const char* settings_ini;
        SystemScheme expected;
    };
    // The rows fix the order of the sources. "Adwaita" in GTK_THEME beats Yaru-dark in the file
    // and gives light; portal value 2 beats "Adwaita:dark" and gives light; portal value 0 leaves
    // the choice to GTK_THEME and gives dark. With 7 and no GTK settings nothing is left to decide
    // by.
    const Case cases[] = {
        {"nothing says", {}, nullptr, nullptr, SystemScheme::no_preference},
        {"GTK_THEME dark", {}, "Adwaita:dark", nullptr, SystemScheme::dark},
        {"GTK_THEME light", {}, "Adwaita", "gtk-theme-name=Yaru-dark", SystemScheme::light},
        {"the theme's name", {}, nullptr, "gtk-theme-name=Yaru-dark", SystemScheme::dark},
        {"GTK's preference",
         {},
         nullptr,
         "gtk-theme-name=Adwaita\ngtk-application-prefer-dark-theme=1",
         SystemScheme::dark},
        {"a light GTK theme", {}, nullptr, "gtk-theme-name=Adwaita", SystemScheme::light},
        {"portal dark", {"1"}, "Adwaita", nullptr, SystemScheme::dark},
        {"portal light", {"2"}, "Adwaita:dark", nullptr, SystemScheme::light},
        {"portal without a preference", {"0"}, "Adwaita:dark", nullptr, SystemScheme::dark},
        {"portal before ReadOne", {"1", "--old"}, nullptr, nullptr, SystemScheme::dark},
        {"a value the portal does not define", {"7"}, nullptr, nullptr, SystemScheme::no_preference},
    };
    for (const auto& c : cases) {
        // Made before the portal and destroyed after it, so the GTK settings hold for as long as
        // the portal runs.
        GtkSettings gtk(c.gtk_theme, c.settings_ini);
        std::unique_ptr<FakePortal> portal;
        // The portal ends with its iteration, and its destructor waits for the name, so the cases
        // do not affect each other.
        if (!c.portal.empty()) portal = std::make_unique<FakePortal>(c.portal);
        EXPECT_EQ(shell::read_system_scheme(), c.expected) << c.what;
    }
}

TEST(SystemTheme, TheWatchFollowsThePortalsChanges) {
    // Without any GTK settings, the values seen below can come only from the portal.
    GtkSettings gtk(nullptr, nullptr);
    FakePortal portal({"2"});
    // Declared before the watch, whose callback writes to it, so it outlives the watch.
    std::vector<SystemScheme> seen;
    auto watch = shell::watch_system_scheme([&](SystemScheme s) { seen.push_back(s); });
    ASSERT_TRUE(watch) << watch.error();
    // The starting value is available at once but is not reported: the first entry in seen must
    // come from the change below.
    EXPECT_EQ((*watch)->current(), SystemScheme::light) << "read as the watch started";

    portal.set(1);
    // qWaitFor runs the event loop while it waits, which lets the signal be delivered.
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen.size() == 1; }, 20000));
    EXPECT_EQ((*watch)->current(), SystemScheme::dark);
    // If the repeat were reported, seen would hold dark twice and the comparison with {dark,
    // light} below would fail.
    portal.set(1);  // the same again: nothing to report
    portal.set(2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen.size() == 2; }, 20000));
    // Another client imitating the portal's signal is not the portal.
    QDBusMessage imitation =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                   QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
    imitation << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
              << QVariant::fromValue(QDBusVariant(1u));
    // It goes out on the test's own connection, so its sender is not the owner of the portal's
    // name, although path, interface and arguments match a real change to dark.
    QDBusConnection::sessionBus().send(imitation);
    // There is no event to wait for when nothing should happen, so the loop runs for a fixed 300
    // ms to give a wrong callback time to arrive.
    QTest::qWait(300);
    EXPECT_EQ(seen, (std::vector<SystemScheme>{SystemScheme::dark, SystemScheme::light}));

    // This resets the pointer held in the result and so destroys the watch, while the portal lives
    // on and still emits the next change.
    watch->reset();
    portal.set(1);
    QTest::qWait(300);
    EXPECT_EQ(seen.size(), 2u) << "nothing after the watch ended";
}
