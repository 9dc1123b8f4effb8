// Wake-ups and the network's return as the system bus announces them. A private bus daemon stands in
// for the system bus, and this process owns the names of logind and NetworkManager on it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>

#include <cstdlib>
#include <string>

#include "shell/resume.hpp"
#include "support/log_capture.hpp"
#include "support/process.hpp"

using namespace norvane;
using namespace std::chrono_literals;

namespace {

QCoreApplication& application() {
    static int argc = 1;
    static char arg0[] = "resume_test";
    static char* argv[] = {arg0, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

}  // namespace

TEST(Resume, WakeUpsAndTheNetworkComingBackReachTheCallback) {
    auto bus = test::Process::start({.argv = {"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"},
                                     .env = test::environment_with({})});
    ASSERT_TRUE(bus) << bus.error();
    ASSERT_TRUE((*bus)->wait_for_line("unix:", 20s)) << "dbus-daemon did not start\n" << (*bus)->all_output();
    const std::string address = (*bus)->matching("unix:").front();
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    application();
    QDBusConnection services = QDBusConnection::connectToBus(QString::fromStdString(address), "system-services");
    ASSERT_TRUE(services.isConnected());
    ASSERT_TRUE(services.registerService(QStringLiteral("org.freedesktop.login1")));
    ASSERT_TRUE(services.registerService(QStringLiteral("org.freedesktop.NetworkManager")));

    test::LogCapture log;
    int resumed = 0;
    shell::serve_resume([&] { ++resumed; });

    struct Step {
        bool logind;  // PrepareForSleep, else NetworkManager's StateChanged
        QVariant argument;
        int expected;  // callbacks so far; a step that must not count is caught by the next one that does
    };
    const Step steps[] = {
        {true, true, 0}, {true, false, 1},  // going to sleep, then awake
        {false, 20u, 1}, {false, 70u, 2},   // disconnected, then connected (global)
        {false, 70u, 2}, {false, 60u, 2},   // a repeat, then only the local site
        {false, 70u, 3}, {true, false, 4},
    };
    for (const auto& step : steps) {
        QDBusMessage signal = step.logind
                                  ? QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                               QStringLiteral("org.freedesktop.login1.Manager"),
                                                               QStringLiteral("PrepareForSleep"))
                                  : QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/NetworkManager"),
                                                               QStringLiteral("org.freedesktop.NetworkManager"),
                                                               QStringLiteral("StateChanged"));
        signal << step.argument;
        ASSERT_TRUE(services.send(signal));
        if (step.expected > 0) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return resumed == step.expected; }, 10000))
                << "after " << step.argument.toString().toStdString() << ": " << resumed << " calls";
        }
    }
    EXPECT_EQ(log.count({"INFO", "norvane::linux::resume", "resume: woke from sleep"}), 2u) << log.dump();
    EXPECT_EQ(log.count({"INFO", "norvane::linux::resume", "resume: network connected"}), 2u) << log.dump();
    QDBusConnection::disconnectFromBus("system-services");
}

TEST(Resume, WithoutASystemBusNothingIsHeardAndOnlyDebugIsLogged) {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/norvane-test-bus", 1);
    application();
    test::LogCapture log;
    shell::serve_resume([] {});
    EXPECT_EQ(log.count({"DEBUG", "resume: no system bus; wake-ups are not noticed"}), 1u) << log.dump();
    EXPECT_EQ(log.lines().size(), 1u) << log.dump();
}
