// The tray for real: trayer is the system tray and dunst the notification daemon (desktop-session.sh).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>

#include <nlohmann/json.hpp>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "linux/tray_qt.hpp"
#include "shell/menu.hpp"
#include "shell/tray.hpp"
#include "support/temp_dir.hpp"
#include "unit/shell/recorder.hpp"

using namespace norvane;
using namespace norvane::shell;

namespace {

using Recorder = norvane::test::CommandRecorder;

// A stand-in for xdg-open that writes each link it is given on a line of its own.
class LinkOpener {
public:
    LinkOpener() {
        // The temporary stream closes at the end of this statement, so the script is complete and
        // no longer open for writing before anything runs it. The link reaches printf as an
        // argument to %s, so shell syntax inside a link is recorded and not expanded.
        std::ofstream(script()) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record().string() << "'\n";
        std::filesystem::permissions(script(), std::filesystem::perms::owner_all);
        setenv("NORVANE_URL_OPENER", script().c_str(), 1);
    }
    ~LinkOpener() { unsetenv("NORVANE_URL_OPENER"); }
    // Until the first link arrives the record file does not exist; the read then fails quietly and
    // the result is an empty string.
    std::string opened() const {
        std::ifstream in(record());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Compares the whole record, so one link too many, or two in another order, runs into the 20
    // second limit and gives false.
    bool wait_for(const std::string& text) const {
        return QTest::qWaitFor([&] { return opened() == text; }, 20000);
    }
    // The links opened so far, sorted.
    std::vector<std::string> lines() const {
        std::istringstream in(opened());
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::filesystem::path script() const { return dir_.path() / "opener"; }
    std::filesystem::path record() const { return dir_.path() / "opened"; }
    test::TempDir dir_;
};

// Blocks until dunstctl ends, for at most 20 seconds, and returns its output with the trailing
// newline. If the program cannot start, the result is empty.
std::string dunstctl(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("dunstctl"), args);
    p.waitForFinished(20000);
    return p.readAllStandardOutput().toStdString();
}

// The notifications dunst has received, oldest first (closing them moves them into its history).
nlohmann::json received_notifications(std::size_t expected) {
    (void)QTest::qWaitFor(
        [&] {
            auto count = dunstctl({"count", "displayed"});
            // std::stoul throws on text without digits, so empty output has to be ruled out first.
            // It stops at the newline: "2\n" becomes 2.
            return !count.empty() && std::stoul(count) >= expected;
        },
        20000);
    // A timed-out wait is not an error here. The history then comes out shorter, and the size
    // checks in the callers report that together with a dump.
    dunstctl({"close-all"});
    auto history = nlohmann::json::parse(dunstctl({"history"}));
    nlohmann::json out = nlohmann::json::array();
    // dunstctl lists the newest entry first. Inserting each one at the front reverses that, so
    // [second, first] becomes [first, second].
    for (const auto& n : history["data"][0]) out.insert(out.begin(), n);
    return out;
}

// Qt's widget inside the tray. Qt re-creates it whenever the tray's manager window changes, so it is
// looked up afresh for every use.
QWidget* icon_widget() {
    // QSystemTrayIconSys is private to Qt, so the widget is recognised by its meta-object's class
    // name. Null means there is no such widget at the moment.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qstrcmp(w->metaObject()->className(), "QSystemTrayIconSys") == 0) return w;
    return nullptr;
}

// The ASSERT leaves only this helper: with no widget the failure is recorded, and the calling test
// still goes on to its next line.
void click_icon(Qt::MouseButton button, bool twice = false) {
    QWidget* widget = icon_widget();
    ASSERT_NE(widget, nullptr);
    if (twice)
        QTest::mouseDClick(widget, button, {}, widget->rect().center());
    else
        QTest::mouseClick(widget, button, {}, widget->rect().center());
}

// One menu entry as plain values, so that a whole menu compares in a single EXPECT_EQ. The tests
// fill it by position, so reordering the fields changes what their tables mean.
struct MenuRow {
    std::string text;
    bool separator, enabled, checkable, checked;
    bool operator==(const MenuRow&) const = default;
};

std::vector<MenuRow> rows(QMenu* menu) {
    std::vector<MenuRow> out;
    for (QAction* a : menu->actions())
        out.push_back({a->text().toStdString(), a->isSeparator(), a->isEnabled(), a->isCheckable(), a->isChecked()});
    return out;
}

// Finds an entry by the id kept in its data. Separators are left out because an action without
// data reads as 0, which could pass for an id. Callers use the result directly, so the id has to
// be in the menu.
QAction* action(QMenu* menu, std::uint32_t id) {
    for (QAction* a : menu->actions())
        if (!a->isSeparator() && a->data().toUInt() == id) return a;
    return nullptr;
}

// Installs a tray with default flags before each test and fetches the Qt icon and menu behind its
// handle, so that tests can act on the widgets and compare the outcome with the recorder and the
// shared state. No test uses icon_ or menu_ once tray_ has been reset.
class TrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20000))
            << "trayer did not come up";
        auto tray = install_tray(rec_.commands(), {});
        ASSERT_TRUE(tray) << tray.error();
        tray_ = *tray;
        icon_ = linux_shell::tray_icon(*tray_);
        menu_ = linux_shell::tray_menu(*tray_);
        ASSERT_TRUE(icon_ && menu_);
        // Clicks and grabs go to this widget, which appears some time after install_tray returns,
        // so a test may start only when it is visible.
        ASSERT_TRUE(QTest::qWaitFor([] { return icon_widget() && icon_widget()->isVisible(); }, 20000))
            << "the icon was not embedded in the tray";
    }
    // Resetting again is harmless for a test that has already released the tray itself.
    void TearDown() override { tray_.reset(); }

    // Declared before tray_, so it is destroyed after the tray that was given its commands.
    Recorder rec_;
    std::shared_ptr<TrayHandle> tray_;
    QSystemTrayIcon* icon_ = nullptr;
    QMenu* menu_ = nullptr;
};

}  // namespace

TEST_F(TrayTest, IconSitsInTheTrayUntilReleased) {
    EXPECT_TRUE(icon_->isVisible());
    EXPECT_EQ(icon_->toolTip(), QStringLiteral("Norvane"));
    EXPECT_FALSE(icon_->icon().isNull());
    EXPECT_EQ(tray_->helper_window(), icon_);
    EXPECT_FALSE(icon_->geometry().isEmpty());
    tray_.reset();
    // The handle is gone at once, but the widget's disappearance is polled, with events handled in
    // between.
    EXPECT_TRUE(QTest::qWaitFor([] { return icon_widget() == nullptr; }, 20000));
}

TEST_F(TrayTest, RightClickShowsTheMenuOfTheCurrentState) {
    auto shared = tray_->shared();
    // Set without any refresh: the 3 in the expected second row shows that the menu reads the
    // shared state when it opens.
    shared->unread = 3;
    click_icon(Qt::RightButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu_->isVisible(); }, 20000));
    // The values follow MenuRow's order: text, separator, enabled, checkable, checked. The unread
    // row is the one disabled entry, and separators count as enabled with an empty text.
    const std::vector<MenuRow> expected = {
        {"打开", false, true, false, false},    {"新消息：3", false, false, false, false},
        {"", true, true, false, false},         {"暂停通知", false, true, true, false},
        {"设置...", false, true, false, false}, {"重新连接", false, true, false, false},
        {"", true, true, false, false},         {"退出", false, true, false, false},
    };
    EXPECT_EQ(rows(menu_), expected);

    QTest::keyClick(menu_, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !menu_->isVisible(); }, 20000));
    EXPECT_TRUE(rec_.calls.empty()) << "dismissing the menu invokes nothing";
    EXPECT_EQ(shared->unread, 3u);
}

TEST_F(TrayTest, MenuEntriesRunTheirCommands) {
    auto shared = tray_->shared();
    // The order is part of the expectation: the first pause trigger switches the pause on and the
    // second switches it off again.
    const std::pair<std::uint32_t, const char*> entries[] = {
        {menu_id_pause, "pause:true"},  {menu_id_pause, "pause:false"}, {menu_id_settings, "settings"},
        {menu_id_reconnect, "restart"}, {menu_id_quit, "quit"},         {menu_id_open, "open"},
    };
    shared->unread = 2;
    for (const auto& [id, call] : entries) {
        emit menu_->aboutToShow();  // what Qt does before each showing
        // Looked up anew after each aboutToShow, so that no action pointer is kept across a menu
        // that has been filled again.
        action(menu_, id)->trigger();
        EXPECT_EQ(rec_.calls.back(), call);
    }
    // Six triggers and six calls: back() alone would not notice a command that ran twice.
    EXPECT_EQ(rec_.calls.size(), 6u);
    EXPECT_EQ(shared->unread, 0u);
    // Written straight into the shared state, not through the command, so the check mark must come
    // from that state. The unread entry stays in the menu at zero.
    shared->paused = true;
    emit menu_->aboutToShow();
    EXPECT_TRUE(action(menu_, menu_id_pause)->isChecked());
    EXPECT_EQ(action(menu_, menu_id_unread)->text(), QStringLiteral("新消息：0"));
}

// Which picture an image of the icon shows, by the pixels that tell them apart: the square's colour left
// of the bell, the unread dot at the top right, the lost badge at the bottom right.
std::string picture_in(const QImage& image) {
    const int w = image.width(), h = image.height();
    auto at = [&](int x, int y) { return image.pixelColor(x, y); };
    // Colours are matched by range, so a pixel slightly altered by scaling or blending still
    // counts.
    auto blue = [](QColor c) { return c.blue() > c.red() + 80 && c.blue() > 150; };
    auto grey = [](QColor c) { return std::abs(c.red() - c.green()) < 16 && c.red() > 80 && c.red() < 140; };
    // The sample points scale with the image. At 16x16 they are (2, 8) for the square, (12, 3) for
    // the dot and (10, 13) for the badge, as 16 / 5 rounds down to 3.
    const QColor square = at(w / 8, h / 2), dot = at(w * 3 / 4, h / 5), badge = at(w * 5 / 8, h * 13 / 16);
    // The square's colour is decided first: blue leaves only unread or plain, grey only lost or
    // paused. An unread dot therefore plays no part on a grey picture. Any other colour is
    // returned by name, which shows up in the failed comparison.
    if (blue(square)) return dot.red() > 200 && dot.green() < 110 ? "unread" : "plain";
    if (grey(square)) return badge.red() > 220 && badge.green() > 120 && badge.blue() < 60 ? "lost" : "paused";
    return "other " + square.name().toStdString();
}

TEST_F(TrayTest, ThePictureFollowsTheSharedState) {
    auto shared = tray_->shared();
    // The icon as Qt hands it out, and as the tray shows it on the screen.
    auto shown = [&] {
        std::string from_icon = picture_in(icon_->icon().pixmap(QSize(16, 16)).toImage());
        // Lets the widget handle pending events, such as an icon change, before it is grabbed.
        QApplication::processEvents();
        QWidget* widget = icon_widget();
        std::string on_screen = widget ? picture_in(widget->grab().toImage()) : "no widget";
        // When both views agree one name comes back. Otherwise the joined text equals none of the
        // expected names, so a stale widget fails the check even if the icon itself is right.
        return from_icon == on_screen ? from_icon : from_icon + " / on screen " + on_screen;
    };
    EXPECT_EQ(shown(), "plain");
    shared->unread = 2;
    EXPECT_EQ(shown(), "plain") << "only a refresh changes the picture";
    refresh_tray_icon(*tray_);
    EXPECT_EQ(shown(), "unread");

    // The tray's own commands switch it at once.
    emit menu_->aboutToShow();
    action(menu_, menu_id_pause)->trigger();
    EXPECT_EQ(shown(), "paused");
    // The pause from the step above is still on, so "lost" below also shows that a lost connection
    // takes precedence over a pause.
    shared->connection_lost = true;
    refresh_tray_icon(*tray_);
    EXPECT_EQ(shown(), "lost");
    shared->connection_lost = false;
    emit menu_->aboutToShow();
    action(menu_, menu_id_pause)->trigger();
    // The count of 2 was never cleared, so the unread picture returns once neither the pause nor
    // the lost connection covers it.
    EXPECT_EQ(shown(), "unread");
    click_icon(Qt::LeftButton, true);  // opens the window: nothing unread any more
    EXPECT_EQ(shown(), "plain");
}

TEST_F(TrayTest, DoubleClickOpensAndASingleClickDoesNothing) {
    auto shared = tray_->shared();
    shared->unread = 5;
    click_icon(Qt::LeftButton);
    // Handles the events already queued, so that a reaction which was merely postponed would be
    // recorded before the checks.
    QApplication::processEvents();
    EXPECT_TRUE(rec_.calls.empty());
    EXPECT_EQ(shared->unread, 5u);
    click_icon(Qt::LeftButton, true);
    // Exactly one call: the presses that make up a double click must not add commands of their
    // own.
    EXPECT_EQ(rec_.calls, std::vector<std::string>{"open"});
    EXPECT_EQ(shared->unread, 0u);
}

TEST_F(TrayTest, BalloonsBecomeDesktopNotifications) {
    post_balloon(*tray_,
                 std::make_unique<BalloonRequest>(BalloonRequest{std::string(100, 'T'), "构建失败 <b>&", 3, ""}));
    post_balloon(*tray_, std::make_unique<BalloonRequest>(BalloonRequest{"", "second", 2, ""}));
    auto received = received_notifications(2);
    ASSERT_EQ(received.size(), 2u) << received.dump(2);
    const auto& first = received[0];
    EXPECT_EQ(first["appname"]["data"], "Norvane");
    // The title of 100 characters arrives cut to 63. The message field joins title and body: the
    // bold tags around the title there are real markup, while those from the body arrive escaped.
    EXPECT_EQ(first["summary"]["data"], std::string(63, 'T'));
    // Shown as plain text: the body's markup characters appear as themselves.
    EXPECT_EQ(first["message"]["data"], "<b>" + std::string(63, 'T') + "</b>\n构建失败 &lt;b&gt;&amp;");
    const auto& second = received[1];
    EXPECT_EQ(second["summary"]["data"], "");
    EXPECT_EQ(second["body"]["data"], "second");
    // dunst keeps critical notifications (level 3) until closed; warnings time out.
    EXPECT_EQ(first["timeout"]["data"], 0);
    EXPECT_NE(second["timeout"]["data"], 0);
    EXPECT_EQ(icon_->toolTip(), QStringLiteral("Norvane")) << "a balloon leaves the tooltip alone";
}

TEST_F(TrayTest, ClickingANotificationOpensItsLink) {
    // Created before the balloon, so the environment already names the script by the time the link
    // is opened.
    LinkOpener opener;
    // Mixes non-ASCII text, an ampersand and shell syntax. The exact comparison below requires all
    // of it to arrive unchanged.
    const std::string link = "https://ci.example.com/构建/7?a=1&b=$(x)";
    post_balloon(*tray_, std::make_unique<BalloonRequest>(BalloonRequest{"构建失败", "main", 3, link}));
    // Action 0 below goes to the first displayed notification, so exactly one must be on show. The
    // newline is there because dunstctl() returns the raw output.
    ASSERT_TRUE(QTest::qWaitFor([] { return dunstctl({"count", "displayed"}) == "1\n"; }, 20000));
    dunstctl({"action", "0"});  // what a click does: the notification's default action
    EXPECT_TRUE(opener.wait_for(link + "\n")) << opener.opened();
    EXPECT_TRUE(rec_.calls.empty()) << "a click on a notification runs no tray command";
}

// The settings' test button raises a real notification, the way a message's balloon goes.
TEST_F(TrayTest, TheTestBalloonIsARealNotification) {
    post_balloon(*tray_, std::make_unique<BalloonRequest>(test_balloon()));
    auto received = received_notifications(1);
    ASSERT_EQ(received.size(), 1u) << received.dump(2);
    EXPECT_EQ(received[0]["appname"]["data"], "Norvane");
    EXPECT_EQ(received[0]["summary"]["data"], "Norvane 测试通知");
    EXPECT_EQ(received[0]["body"]["data"], test_balloon().body);
}

TEST_F(TrayTest, TooltipHoldsTheNameAndTheStatusLineCutAt127Units) {
    // The prefix takes 10 units: seven letters, two spaces and the dash. That leaves 127 - 10 =
    // 117 for the status, hence the 117 x's below. An empty status drops the dash as well.
    const QString name = QStringLiteral("Norvane \u2014 ");
    const std::pair<std::string, QString> cases[] = {
        {"连接中断 · 4 秒后重连", name + QStringLiteral("连接中断 · 4 秒后重连")},
        {std::string(200, 'x'), name + QString(117, QLatin1Char('x'))},
        {"", QStringLiteral("Norvane")},
    };
    // All the cases run on one tray, so each status has to replace the one before it.
    for (const auto& [text, shown] : cases) {
        set_tray_tooltip(*tray_, text);
        EXPECT_EQ(icon_->toolTip(), shown);
    }
}

namespace {

// A notification daemon served from this test's own UI thread: a blocking call to it from that thread
// could only time out. It holds its answer to GetCapabilities until the test releases it.
class SlowDaemon final : public QDBusVirtualObject {
public:
    // True tells Qt that the message is taken care of, even if the reply is still to come, as for
    // GetCapabilities. False leaves it to Qt to answer with an error.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == QLatin1String("GetCapabilities")) {
            ++capability_calls;
            // The kept copy carries the sender and serial, which is all createReply needs to
            // answer much later.
            held.push_back(message);
            return true;
        }
        if (message.member() == QLatin1String("Notify")) {
            const auto args = message.arguments();
            // The arguments of Notify are positional: 4 is the body.
            bodies.push_back(args.value(4).toString().toStdString());
            // The reply is the notification's id. The body was added just before, so ids start at
            // 1; the notification specification does not allow 0.
            connection.send(message.createReply(QVariant::fromValue(static_cast<uint>(bodies.size()))));
            return true;
        }
        return false;
    }
    QString introspect(const QString&) const override { return {}; }

    void answer(const QDBusConnection& connection, const QStringList& capabilities) {
        for (const auto& m : held) connection.send(m.createReply(QVariant::fromValue(capabilities)));
        // Emptied so that a further answer() cannot reply twice to one call. The total is kept
        // apart in capability_calls for that reason.
        held.clear();
    }

    int capability_calls = 0;
    std::vector<QDBusMessage> held;
    std::vector<std::string> bodies;
};

}  // namespace

TEST(TrayDaemon, CapabilitiesAreAskedOnceWithoutHoldingTheUiThread) {
    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20000));
    // This test's daemon takes the place of dunst.
    const char* dunst = std::getenv("NORVANE_TEST_DUNST_PID");
    ASSERT_NE(dunst, nullptr);
    ::kill(std::atoi(dunst), SIGTERM);
    auto bus = QDBusConnection::sessionBus();
    const QString name = QStringLiteral("org.freedesktop.Notifications");
    // SIGTERM only asks dunst to leave. While it still owns the name, registerService below would
    // fail, so the name has to be free first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bus.interface()->isServiceRegistered(name).value(); }, 20000));
    // A connection of its own makes the daemon a separate peer on the bus, although this same
    // thread serves both ends.
    auto daemon_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("slow-daemon"));
    SlowDaemon daemon;
    // The object is in place before the name is claimed, so a caller that finds the name also
    // finds something to answer it.
    ASSERT_TRUE(daemon_bus.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &daemon));
    ASSERT_TRUE(daemon_bus.registerService(name));

    Recorder rec;
    auto tray = install_tray(rec.commands(), {});
    ASSERT_TRUE(tray) << tray.error();
    post_balloon(**tray, std::make_unique<BalloonRequest>(BalloonRequest{"t1", "a <b>", 2, ""}));
    post_balloon(**tray, std::make_unique<BalloonRequest>(BalloonRequest{"t2", "c & d", 3, ""}));
    // The question reaches the daemon while it is still open: the tray's thread did not wait on it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !daemon.held.empty(); }, 20000));
    // Gives balloons that were sent too early the time to arrive; without it the check below could
    // pass merely by being quick.
    QTest::qWait(300);
    EXPECT_TRUE(daemon.bodies.empty()) << "balloons wait for the answer, or the question was given up";

    daemon.answer(daemon_bus, {QStringLiteral("body"), QStringLiteral("body-markup")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return daemon.bodies.size() == 2; }, 20000));
    // The daemon offers body-markup, so special characters are expected escaped. The two balloons
    // must also keep the order in which they were posted.
    EXPECT_EQ(daemon.bodies, (std::vector<std::string>{"a &lt;b&gt;", "c &amp; d"}));
    // Posted after the answer, this one must go out on the remembered capabilities: the count
    // below is still 1 after three balloons.
    post_balloon(**tray, std::make_unique<BalloonRequest>(BalloonRequest{"t3", "e", 2, ""}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return daemon.bodies.size() == 3; }, 20000));
    EXPECT_EQ(daemon.capability_calls, 1);
    // This is the reset of the shared pointer inside the result. It releases the tray while the
    // recorder and the daemon still exist.
    tray->reset();
    daemon_bus.unregisterService(name);
    // Qt keeps connections by name, and connectToBus with a name in use would hand back the old
    // connection.
    QDBusConnection::disconnectFromBus(QStringLiteral("slow-daemon"));
}

namespace {

// A notification daemon of the test's own, on a bus connection of its own: it lists the capabilities it
// is given, records the actions of every Notify (numbering notifications from 1) and emits what a user's
// clicks would.
class ClickDaemon final : public QDBusVirtualObject {
public:
    ClickDaemon(QDBusConnection bus, QStringList capabilities) : bus_(bus), capabilities_(std::move(capabilities)) {}
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == QLatin1String("GetCapabilities")) {
            connection.send(message.createReply(QVariant::fromValue(capabilities_)));
            return true;
        }
        if (message.member() == QLatin1String("Notify")) {
            app_icons.push_back(message.arguments().value(2).toString());
            // The hints arrive as a QDBusArgument, which qdbus_cast unpacks into a map. The
            // actions' string list has already been converted by Qt.
            hints.push_back(qdbus_cast<QVariantMap>(message.arguments().value(6)));
            actions.push_back(message.arguments().value(5).toStringList());
            // The call is recorded before it is answered, so a refused Notify is still visible to
            // the test. The first one gets id 1.
            connection.send(refuse_notify
                                ? message.createErrorReply(QDBusError::NotSupported, QStringLiteral("refused"))
                                : message.createReply(QVariant::fromValue(static_cast<uint>(actions.size()))));
            return true;
        }
        return false;
    }
    QString introspect(const QString&) const override { return {}; }

    // Sends from the daemon's own connection and returns without waiting for the receiver, so a
    // test has to wait before it checks the effect.
    void emit_signal(const char* name, const QVariantList& args) {
        auto signal =
            QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                       QStringLiteral("org.freedesktop.Notifications"), QString::fromLatin1(name));
        signal.setArguments(args);
        bus_.send(signal);
    }
    void click(uint id, const char* key = "default") { emit_signal("ActionInvoked", {id, QString::fromLatin1(key)}); }
    // D-Bus signals are typed: a plain 2 would travel as a signed int and change the signal's
    // signature.
    void close(uint id) { emit_signal("NotificationClosed", {id, 2u}); }

    std::vector<QStringList> actions;
    std::vector<QString> app_icons;
    std::vector<QVariantMap> hints;
    // Read at each Notify, so it can be switched after the daemon is up.
    bool refuse_notify = false;

private:
    QDBusConnection bus_;
    QStringList capabilities_;
};

// A ClickDaemon named on the session bus, on a connection of its own, for as long as this lives.
struct ServedDaemon {
    // Members are initialised in the order they are declared below, and each needs the earlier
    // ones: bus uses the connection name, daemon takes bus, and served registers daemon. If the
    // object cannot be registered, the service name is not claimed. The constructor does not fail
    // by itself, so callers assert served.
    ServedDaemon(const QString& connection, QStringList capabilities)
        : name(connection),
          bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection)),
          daemon(bus, std::move(capabilities)),
          served(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &daemon) &&
                 bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {}
    // A copy would give up the service name and the connection a second time, and bus holds the
    // address of this very daemon.
    ServedDaemon(const ServedDaemon&) = delete;
    ServedDaemon& operator=(const ServedDaemon&) = delete;
    ~ServedDaemon() {
        // Frees the name so that the next ServedDaemon, such as the one in a loop's second round,
        // can own it.
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        QDBusConnection::disconnectFromBus(name);
    }

    QString name;
    QDBusConnection bus;
    ClickDaemon daemon;
    bool served;
};

// Stops dunst so that this test's daemon can own the notification service.
void replace_dunst() {
    const char* dunst = std::getenv("NORVANE_TEST_DUNST_PID");
    // A failed ASSERT ends only this helper. The calling test notices through its check of served,
    // because the name cannot be taken while dunst holds it.
    ASSERT_NE(dunst, nullptr);
    ::kill(std::atoi(dunst), SIGTERM);
    auto bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value(); },
        20000));
}

}  // namespace

TEST(TrayDaemon, OnlyALinkedNotificationOnADaemonWithActionsIsClickable) {
    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20000));
    replace_dunst();
    // Actions travel as pairs of key and label, so these two strings describe a single action.
    const QStringList offered{QStringLiteral("default"), QStringLiteral("打开链接")};
    for (bool with_actions : {true, false}) {
        LinkOpener opener;
        QStringList capabilities{QStringLiteral("body")};
        if (with_actions) capabilities << QStringLiteral("actions");
        ServedDaemon served(with_actions ? QStringLiteral("with-actions") : QStringLiteral("without-actions"),
                            capabilities);
        ASSERT_TRUE(served.served);
        ClickDaemon& daemon = served.daemon;

        Recorder rec;
        auto tray = install_tray(rec.commands(), {});
        ASSERT_TRUE(tray) << tray.error();
        // The daemon numbers notifications from 1, so these links belong to ids 1 to 4, and id 2
        // has none.
        const char* links[] = {"https://example.com/1", "", "https://example.com/3", "https://example.com/4"};
        for (const char* link : links)
            post_balloon(**tray, std::make_unique<BalloonRequest>(BalloonRequest{"t", "b", 2, link}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return daemon.actions.size() == 4; }, 20000));

        // Run from the build tree, with no installed picture beside it: the icon theme's name.
        EXPECT_EQ(daemon.app_icons, std::vector<QString>(4, QStringLiteral("norvane")));
        EXPECT_EQ(daemon.hints[0].value(QStringLiteral("desktop-entry")).toString(),
                  QStringLiteral("org.norvane.Norvane"));
        EXPECT_FALSE(daemon.hints[0].contains(QStringLiteral("image-path")));
        if (with_actions) {
            EXPECT_EQ(daemon.actions, (std::vector<QStringList>{offered, {}, offered, offered}));
        } else {
            EXPECT_EQ(daemon.actions, (std::vector<QStringList>(4))) << "nothing to click without \"actions\"";
        }
        // Only the clicks on 4 and 1 may open something. Id 1 first gets an unknown key, which
        // must not use up its link, and id 3 is closed before its click. The round without actions
        // gets the same signals and must open nothing.
        daemon.click(2);           // no link
        daemon.click(99);          // not one of ours
        daemon.click(1, "other");  // an action that was never offered
        daemon.close(3);           // closed: its link is forgotten
        daemon.click(3);
        daemon.click(4);
        daemon.click(4);  // one link, one opening
        daemon.click(1);
        // Each link goes to an opener process of its own, so they may finish in either order.
        const std::vector<std::string> expected =
            with_actions ? std::vector<std::string>{"https://example.com/1", "https://example.com/4"}
                         : std::vector<std::string>{};
        // With nothing expected this is true at once, so in that round the fixed wait below is
        // what gives a wrong opening its chance to show.
        EXPECT_TRUE(QTest::qWaitFor([&] { return opener.lines().size() == expected.size(); }, 20000));
        QTest::qWait(500);  // time for an opening that should not happen
        EXPECT_EQ(opener.lines(), expected);
        // Releases the tray before its daemon and opener go out of scope, so the next round starts
        // with a fresh one.
        tray->reset();
    }
}

// The sound switch, read when each notification goes out: the sound theme's name for a new message when
// on, and the daemon asked for silence when off.
TEST(TrayDaemon, TheSoundSwitchPicksTheSoundHints) {
    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20000));
    replace_dunst();
    ServedDaemon served(QStringLiteral("sound"), {QStringLiteral("body")});
    ASSERT_TRUE(served.served);
    ClickDaemon& daemon = served.daemon;
    Recorder rec;
    TrayFlags flags;
    // Only the starting value: the loop sets the shared switch anew before each balloon. Off, on,
    // off covers a change in both directions.
    flags.sound = false;
    auto tray = install_tray(rec.commands(), flags);
    ASSERT_TRUE(tray) << tray.error();
    std::size_t sent = 0;
    for (bool sound : {false, true, false}) {
        (*tray)->shared()->sound = sound;
        post_balloon(**tray, std::make_unique<BalloonRequest>(BalloonRequest{"t", "b", 2, ""}));
        ++sent;
        // The switch is read when the notification goes out, so each one must have arrived before
        // the next round changes it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return daemon.hints.size() == sent; }, 20000));
    }
    for (std::size_t i = 0; i < 3; ++i) {
        const bool sound = i == 1;
        const auto& hints = daemon.hints[i];
        // A missing hint yields an invalid QVariant, whose string equals QString(). With the sound
        // off no sound-name is expected at all.
        EXPECT_EQ(hints.value(QStringLiteral("sound-name")).toString(),
                  sound ? QStringLiteral("message-new-instant") : QString())
            << i;
        // With the sound on, the hint must be absent, not merely false.
        EXPECT_EQ(hints.contains(QStringLiteral("suppress-sound")), !sound) << i;
        if (!sound) EXPECT_TRUE(hints.value(QStringLiteral("suppress-sound")).toBool());
    }
    tray->reset();
}

// Qt's own balloon, which stands in when the daemon refuses, opens the link of the balloon it shows.
TEST(TrayDaemon, QtsFallbackBalloonOpensItsLink) {
    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20000));
    replace_dunst();
    ServedDaemon served(QStringLiteral("refusing"), {QStringLiteral("actions")});
    ASSERT_TRUE(served.served);
    served.daemon.refuse_notify = true;
    LinkOpener opener;
    Recorder rec;
    auto tray = install_tray(rec.commands(), {});
    ASSERT_TRUE(tray) << tray.error();
    // QBalloonTip is private to Qt and is found by class name. Hidden ones are passed over, since
    // a closed balloon can outlast its time on screen.
    auto balloon = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qstrcmp(w->metaObject()->className(), "QBalloonTip") == 0 && w->isVisible()) return w;
        return static_cast<QWidget*>(nullptr);
    };
    // The balloon without a link comes second, to show that a click on it does not open the link
    // of the one before.
    for (const char* link : {"https://example.com/shown", ""}) {
        post_balloon(**tray, std::make_unique<BalloonRequest>(BalloonRequest{"t", link, 3, link}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return balloon() != nullptr; }, 20000)) << link;
        QTest::mouseClick(balloon(), Qt::LeftButton, {}, QPoint(10, 10));
        // The old balloon must be gone, or the next round would find and click that one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return balloon() == nullptr; }, 20000));
    }
    EXPECT_TRUE(opener.wait_for("https://example.com/shown\n")) << opener.opened();
    // wait_for may succeed before a wrong second opening has been written; this pause lets it show
    // up in the final comparison.
    QTest::qWait(300);
    EXPECT_EQ(opener.lines(), std::vector<std::string>{"https://example.com/shown"});
    tray->reset();
}
