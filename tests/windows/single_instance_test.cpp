/*
 * Checks that a second process notices the first and brings its window back. The second process is
 * the helper executable, whose exit code tells what it saw, while this process plays the running
 * instance with a tray, a window titled like the main one, or neither. The mutex test needs a
 * process that has not yet passed the gate, because the marker stays held after the test.
 */
#include <gtest/gtest.h>

#include "shell/single_instance.hpp"
#include "shell/tray.hpp"
#include "windows/shell_win.hpp"
#include "windows/win_support.hpp"

using namespace norvane;

namespace {

// A stand-in for the running instance's main window, hidden or minimised the way the user left it.
class GotifyWindow {
public:
    // What counts is the title, by which activation finds the window when there is no tray. The
    // class name is the test's own.
    explicit GotifyWindow(int show) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"NorvaneTest.MainWindow";
        RegisterClassExW(&wc);
        hwnd_ = CreateWindowExW(0, wc.lpszClassName, windows::main_window_title, WS_OVERLAPPEDWINDOW, 10, 10, 300, 200,
                                nullptr, nullptr, wc.hInstance, nullptr);
        ShowWindow(hwnd_, show);
        test::pump_messages();
    }
    // The class can be unregistered only once its window is gone, and the next GotifyWindow
    // registers the same name again.
    ~GotifyWindow() {
        DestroyWindow(hwnd_);
        UnregisterClassW(L"NorvaneTest.MainWindow", GetModuleHandleW(nullptr));
    }
    HWND hwnd() const { return hwnd_; }

private:
    HWND hwnd_ = nullptr;
};

}  // namespace

TEST(SingleInstance, TheMutexGateWithinOneProcessAndAcrossTwo) {
    ASSERT_EQ(test::run_helper({L"gate"}), 0) << "nobody holds the marker yet";
    HANDLE probe = OpenMutexW(SYNCHRONIZE, FALSE, windows::single_instance_mutex_name);
    EXPECT_EQ(probe, nullptr) << "the helper's marker went with its process";

    EXPECT_TRUE(shell::acquire_single_instance());
    EXPECT_FALSE(shell::acquire_single_instance()) << "a second gate in the same process";
    EXPECT_EQ(test::run_helper({L"gate"}), 1);

    probe = OpenMutexW(SYNCHRONIZE, FALSE, windows::single_instance_mutex_name);
    ASSERT_NE(probe, nullptr) << "the first instance keeps its handle open";
    EXPECT_EQ(WaitForSingleObject(probe, 0), static_cast<DWORD>(WAIT_OBJECT_0)) << "never owned, only a marker";
    // The wait above took ownership, so it is given back before the handle is closed.
    ReleaseMutex(probe);
    CloseHandle(probe);
}

TEST(SingleInstance, ActivationReachesTheTrayAndShowsTheWindow) {
    int open_calls = 0;
    shell::TrayCommands commands;
    commands.open = [&] { ++open_calls; };
    // Replaced before install_tray, so that adding the icon reports success without a real
    // notification area.
    windows::hooks::set_shell_notify_icon([](DWORD, PNOTIFYICONDATAW) -> BOOL { return TRUE; });
    auto tray = shell::install_tray(commands, {});
    ASSERT_TRUE(tray) << tray.error();
    (*tray)->shared()->unread = 5;
    GotifyWindow main(SW_SHOWMINIMIZED);
    ShowWindow(main.hwnd(), SW_HIDE);  // hidden to the tray
    ASSERT_FALSE(IsWindowVisible(main.hwnd()));

    // The helper runs in its own process, yet the effects show up here: open is called once and
    // the unread count drops from 5 to 0.
    EXPECT_EQ(test::run_helper({L"activate"}), 0);
    EXPECT_EQ(open_calls, 1);
    EXPECT_EQ((*tray)->shared()->unread, 0u);
    EXPECT_TRUE(IsWindowVisible(main.hwnd()));
    EXPECT_FALSE(IsIconic(main.hwnd())) << "restored";
    // The tray goes first, so that calls made while it is removed still meet the replacement.
    tray->reset();
    windows::hooks::set_shell_notify_icon(nullptr);
}

TEST(SingleInstance, WithoutATrayTheWindowIsStillFoundByItsTitle) {
    GotifyWindow main(SW_SHOWMINIMIZED);
    ASSERT_TRUE(IsIconic(main.hwnd()));
    // Exit code 2 only reports the missing tray window; the checks below show that the search by
    // title went on and restored the window.
    EXPECT_EQ(test::run_helper({L"activate"}), 2) << "the missing helper window is reported";
    EXPECT_TRUE(IsWindowVisible(main.hwnd()));
    EXPECT_FALSE(IsIconic(main.hwnd()));
}

TEST(SingleInstance, NothingToActivate) {
    EXPECT_EQ(test::run_helper({L"activate"}), 2);
    // The callback fails the test if it is called, so serve_activation has to leave it alone here.
    shell::serve_activation([] { FAIL() << "Windows serves activation through the tray window"; });
}
