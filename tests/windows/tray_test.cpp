/*
 * Drives the tray's helper window with the messages the shell would send and checks what the tray
 * asks of the shell in return. The TrayTest fixture swaps two shell calls for fakes that record
 * into one Seen object through a global pointer, and hands install_tray a command recorder, so a
 * test finds notify calls, menus and commands in those two places. Icon events and commands are
 * sent and take effect at once; balloons and power events are posted, so those tests pump messages
 * before they look. TrayInstall has no fixture and therefore runs without the fakes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/menu.hpp"
#include "shell/resume.hpp"
#include "shell/tray.hpp"
#include "support/log_capture.hpp"
#include "unit/shell/recorder.hpp"
#include "windows/shell_win.hpp"
#include "windows/win_support.hpp"

using namespace norvane;
using namespace norvane::shell;
namespace hooks = norvane::windows::hooks;

namespace {

// What the tests saw of the shell: every Shell_NotifyIconW call, and every menu that would have opened.
struct Seen {
    // The structure is copied at the time of the call, but its hIcon is only a handle: the picture
    // behind it is not saved here.
    std::vector<std::pair<DWORD, NOTIFYICONDATAW>> notify;
    BOOL notify_result = TRUE;
    struct Menu {
        std::vector<std::wstring> texts;
        std::vector<UINT> ids, states;
        UINT flags;
        HWND owner;
    };
    std::vector<Menu> menus;
    // The id the fake menu answers with; 0 is what TrackPopupMenuEx returns under TPM_RETURNCMD
    // when the user dismisses the menu.
    UINT menu_choice = 0;
};
// The hooks are plain functions and can't carry a fixture pointer, so they reach the current
// test's record through this. It is null outside a TrayTest, and a fake called then would
// dereference null.
Seen* seen = nullptr;

BOOL WINAPI fake_notify(DWORD message, PNOTIFYICONDATAW data) {
    seen->notify.emplace_back(message, *data);
    // notify_result governs only adding and modifying; NIM_SETVERSION and NIM_DELETE succeed
    // whatever a test has set.
    return message == NIM_ADD || message == NIM_MODIFY ? seen->notify_result : TRUE;
}

// Reads the menu back instead of tracking it, and answers with the chosen id.
BOOL WINAPI fake_track(HMENU menu, UINT flags, int, int, HWND owner, LPTPMPARAMS) {
    Seen::Menu m{{}, {}, {}, flags, owner};
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        // Zeroed for every entry, so a separator, which has no text, reads back as an empty
        // string. Texts longer than 63 units would be cut.
        wchar_t text[64] = {};
        GetMenuStringW(menu, i, text, 64, MF_BYPOSITION);
        m.texts.push_back(text);
        m.ids.push_back(GetMenuItemID(menu, i));
        m.states.push_back(GetMenuState(menu, i, MF_BYPOSITION));
    }
    seen->menus.push_back(m);
    // Under TPM_RETURNCMD the BOOL result carries the chosen command id, not a plain yes or no.
    return static_cast<BOOL>(seen->menu_choice);
}

using Recorder = norvane::test::CommandRecorder;

class TrayTest : public ::testing::Test {
protected:
    // The hooks go in before the test body installs its tray, because NIM_ADD is sent during the
    // installation.
    void SetUp() override {
        seen = &seen_;
        hooks::set_shell_notify_icon(fake_notify);
        hooks::set_track_popup_menu(fake_track);
    }
    // Each test holds its tray in a local variable, so the tray is released, and its NIM_DELETE
    // recorded, before the hooks and `seen` are taken away here.
    void TearDown() override {
        hooks::set_shell_notify_icon(nullptr);
        hooks::set_track_popup_menu(nullptr);
        seen = nullptr;
    }
    // Uses EXPECT and a null result because ASSERT can't be used in a function that returns a
    // value. The caller becomes the owner: dropping the returned pointer removes the icon.
    std::shared_ptr<TrayHandle> install(TrayFlags flags = {}) {
        auto tray = install_tray(rec_.commands(), flags);
        EXPECT_TRUE(tray) << (tray ? "" : tray.error());
        return tray ? *tray : nullptr;
    }
    HWND window(const std::shared_ptr<TrayHandle>& t) { return static_cast<HWND>(t->helper_window()); }
    // Builds lParam as the version-4 protocol does, with the event in the low word and the icon id
    // 1 in the high word: WM_RBUTTONUP (0x0205) becomes 0x00010205. SendMessageW returns after the
    // window procedure has run, so effects can be checked straight away.
    LRESULT icon_event(HWND w, UINT event) {
        return SendMessageW(w, windows::tray_icon_message, 0, MAKELPARAM(event, 1));
    }

    // Fixture members outlive the locals of the test body, so the tray never records into a
    // destroyed object.
    Seen seen_;
    Recorder rec_;
};

// Turns the fixed character arrays of NOTIFYICONDATAW into strings, so that EXPECT_EQ compares
// their content up to the terminator and not their addresses.
std::wstring w(const wchar_t* s) {
    return s;
}

}  // namespace

TEST(TrayInstall, InstallsAndReleasesWithTheSystemShell) {
    for (int round = 0; round < 2; ++round) {  // the class is unregistered again, so a second install works
        auto tray = install_tray({}, {});
        ASSERT_TRUE(tray) << tray.error();
        HWND hwnd = static_cast<HWND>((*tray)->helper_window());
        ASSERT_NE(hwnd, nullptr);
        EXPECT_EQ(FindWindowW(windows::tray_class_name, nullptr), hwnd);
        EXPECT_FALSE(IsWindowVisible(hwnd));
        EXPECT_TRUE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
        // The first tray is still alive here, so its window class is still registered and the
        // second registration must fail.
        auto second = install_tray({}, {});
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error(), "RegisterClassExW failed: err=1410");  // ERROR_CLASS_ALREADY_EXISTS
        // Resets the shared pointer inside the result. It is the only owner, so the window and its
        // class are gone when the call returns.
        tray->reset();
        EXPECT_FALSE(IsWindow(hwnd));
        EXPECT_EQ(FindWindowW(windows::tray_class_name, nullptr), nullptr);
    }
}

TEST_F(TrayTest, IconIsAddedWithItsFixedValuesAndDeletedOnRelease) {
    // The flags are filled by position, so reordering the fields of TrayFlags would change what
    // this test sets up.
    auto tray = install({true, false, true, false});
    HWND hwnd = window(tray);
    // Fetched now because the last check reads it after the tray has been released.
    auto shared = tray->shared();
    EXPECT_TRUE(shared->paused);
    EXPECT_FALSE(shared->desktop_notifications);
    EXPECT_FALSE(shared->notify_max);

    // The order matters: NIM_SETVERSION applies to an icon that exists already, so it has to
    // follow NIM_ADD.
    ASSERT_EQ(seen_.notify.size(), 2u);
    // These are references into the vector. The NIM_DELETE recorded at tray.reset() may move its
    // elements, so `add` must not be read after that point.
    const auto& [add_msg, add] = seen_.notify[0];
    EXPECT_EQ(add_msg, static_cast<DWORD>(NIM_ADD));
    EXPECT_EQ(add.cbSize, sizeof(NOTIFYICONDATAW));
    EXPECT_EQ(add.hWnd, hwnd);
    EXPECT_EQ(add.uID, 1u);
    // The version-4 protocol shows the standard tooltip only for NIF_SHOWTIP.
    EXPECT_EQ(add.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP));
    EXPECT_EQ(add.uCallbackMessage, static_cast<UINT>(WM_USER + 1));
    // The program's own picture for a paused tray, from the resource file this executable carries.
    const int small = GetSystemMetrics(SM_CXSMICON);
    EXPECT_EQ(test::icon_colour(test::icon_pixel(add.hIcon, small, small / 8, small / 2)), test::IconColour::grey);
    EXPECT_EQ(w(add.szTip), L"Norvane");
    EXPECT_EQ(seen_.notify[1].first, static_cast<DWORD>(NIM_SETVERSION));
    EXPECT_EQ(seen_.notify[1].second.uVersion, static_cast<UINT>(NOTIFYICON_VERSION_4));

    tray.reset();
    ASSERT_EQ(seen_.notify.size(), 3u);
    EXPECT_EQ(seen_.notify[2].first, static_cast<DWORD>(NIM_DELETE));
    EXPECT_EQ(seen_.notify[2].second.uID, 1u);
    EXPECT_EQ(shared->paused, true) << "the shared state outlives the icon for its other holders";
}

TEST_F(TrayTest, ThePictureFollowsTheSharedState) {
    auto tray = install();
    HWND hwnd = window(tray);
    auto shared = tray->shared();
    const int small = GetSystemMetrics(SM_CXSMICON);
    // The picture of each NIF_ICON update sent since the last look, by the pixels that tell them apart.
    auto pictures_sent = [&] {
        // Returns the pictures in the order they were sent, as short names, and empties the record
        // so that the next look starts afresh.
        std::vector<std::string> out;
        for (const auto& [message, data] : seen_.notify) {
            // Other calls, such as tooltip or balloon updates, carry no picture and are skipped.
            if (message != NIM_MODIFY || !(data.uFlags & NIF_ICON)) continue;
            EXPECT_EQ(data.uFlags, static_cast<UINT>(NIF_ICON | NIF_SHOWTIP));
            EXPECT_EQ(data.hWnd, hwnd);
            EXPECT_EQ(data.uID, 1u);
            auto at = [&](int x, int y) { return test::icon_colour(test::icon_pixel(data.hIcon, small, x, y)); };
            // With a 16-pixel icon the probes are (2, 8) for the body, (12, 3) for the unread dot
            // and (10, 13) for the lost badge.
            const int dot = small * 3 / 4, badge = small * 5 / 8;
            // The body's colour picks the pair of names and one further pixel decides between
            // them. A body that is not blue falls to the second pair, so an unexpected colour is
            // reported as "paused" or "lost".
            out.push_back(at(small / 8, small / 2) == test::IconColour::blue
                              ? (at(dot, small / 5) == test::IconColour::red ? "unread" : "plain")
                              : (at(badge, small * 13 / 16) == test::IconColour::amber ? "lost" : "paused"));
        }
        seen_.notify.clear();
        return out;
    };
    ASSERT_EQ(seen_.notify[0].first, static_cast<DWORD>(NIM_ADD));
    // Drops the calls of the installation, so that only later updates are counted.
    seen_.notify.clear();

    shared->unread = 2;
    refresh_tray_icon(*tray);
    // The second call has nothing new to show and must not reach the shell.
    refresh_tray_icon(*tray);
    EXPECT_EQ(pictures_sent(), std::vector<std::string>{"unread"}) << "sent once, not again while unchanged";
    shared->unread = 5;
    refresh_tray_icon(*tray);
    EXPECT_TRUE(pictures_sent().empty()) << "more unread messages are the same picture";

    // The tray's own commands switch the picture at once.
    SendMessageW(hwnd, WM_COMMAND, menu_id_pause, 0);
    EXPECT_EQ(pictures_sent(), std::vector<std::string>{"paused"});
    // The tray is still paused here, so the result also shows that a lost connection takes
    // precedence over the paused picture.
    shared->connection_lost = true;
    refresh_tray_icon(*tray);
    EXPECT_EQ(pictures_sent(), std::vector<std::string>{"lost"});
    shared->connection_lost = false;
    refresh_tray_icon(*tray);
    SendMessageW(hwnd, WM_COMMAND, menu_id_pause, 0);
    // Two steps: with the connection back the tray is still paused, and the pause command then
    // resumes it. The unread count has stayed at 5 all along, so the dot comes back.
    EXPECT_EQ(pictures_sent(), (std::vector<std::string>{"paused", "unread"}));
    icon_event(hwnd, WM_LBUTTONDBLCLK);  // opens the window: nothing unread any more
    EXPECT_EQ(pictures_sent(), std::vector<std::string>{"plain"});
    // Set without a refresh, so the last picture sent is still the plain one. Once the activation
    // has put the count back to 0 there is no change to send.
    shared->unread = 1;
    SendMessageW(hwnd, RegisterWindowMessageW(windows::activation_message_name), 0, 0);
    EXPECT_TRUE(pictures_sent().empty()) << "the activation read unread as 0 before the picture was due";
}

TEST_F(TrayTest, FailedNimAddIsLoggedAndTheTrayStillInstalls) {
    // Has to exist before the tray is installed, since the warning is written during the
    // installation.
    test::LogCapture log;
    seen_.notify_result = FALSE;
    auto tray = install();
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(log.count({"WARN", "norvane::windows::tray", "tray: Shell_NotifyIconW NIM_ADD returned 0"}), 1u)
        << log.dump();
}

TEST_F(TrayTest, WindowProcedureRunsTheCommands) {
    auto tray = install();
    HWND hwnd = window(tray);
    auto shared = tray->shared();
    // Registering the same name yields the same message number throughout the session, so this is
    // the number the tray's window listens for.
    UINT activate = RegisterWindowMessageW(windows::activation_message_name);
    ASSERT_NE(activate, 0u);

    shared->unread = 3;
    EXPECT_EQ(SendMessageW(hwnd, activate, 0, 0), 0);
    EXPECT_EQ(shared->unread, 0u);

    struct Case {
        WPARAM command;
        const char* call;  // null: nothing
    };
    // The order of the two pause entries matters: the command toggles, so the first turns pausing
    // on and the second turns it off, which leaves `paused` false for the check after the loop. Id
    // 2 is the unread line of the menu and runs nothing, just like the unknown ids 0 and 77.
    const Case cases[] = {
        {1, "open"},        {3, "pause:true"},
        {3, "pause:false"}, {4, "settings"},
        {5, "restart"},     {6, "quit"},
        {2, nullptr},       {0, nullptr},
        {77, nullptr},      {MAKEWPARAM(4, 1), "settings"},  // the high word (notification code) is not part of the id
    };
    for (const auto& c : cases) {
        rec_.calls.clear();
        // Set anew for each case, so that a count of 0 afterwards can only come from this command.
        // Opening the window is the one command here that clears it.
        shared->unread = 9;
        EXPECT_EQ(SendMessageW(hwnd, WM_COMMAND, c.command, 0), 0);
        if (c.call) {
            EXPECT_EQ(rec_.calls, std::vector<std::string>{c.call}) << c.command;
        } else {
            EXPECT_TRUE(rec_.calls.empty()) << c.command;
        }
        EXPECT_EQ(shared->unread, c.command == 1 ? 0u : 9u) << c.command;
    }
    EXPECT_FALSE(shared->paused);
    // Sending WM_DESTROY only calls the window procedure; it does not destroy the window, which
    // therefore still exists afterwards.
    EXPECT_EQ(SendMessageW(hwnd, WM_DESTROY, 0, 0), 0);
    EXPECT_TRUE(IsWindow(hwnd));
}

TEST_F(TrayTest, IconEventsByTheLowWord) {
    auto tray = install();
    HWND hwnd = window(tray);
    auto shared = tray->shared();

    // Stays at 4 until the double click, which shows that the events before it did not count as
    // opening the window.
    shared->unread = 4;
    icon_event(hwnd, WM_LBUTTONUP);  // a single left click
    icon_event(hwnd, WM_LBUTTONDOWN);
    icon_event(hwnd, WM_MOUSEMOVE);
    EXPECT_TRUE(rec_.calls.empty());
    EXPECT_TRUE(seen_.menus.empty());
    EXPECT_EQ(shared->unread, 4u);

    icon_event(hwnd, WM_LBUTTONDBLCLK);
    EXPECT_EQ(rec_.calls, std::vector<std::string>{"open"});
    EXPECT_EQ(shared->unread, 0u);

    // Right button up: the menu, read back by the stand-in for TrackPopupMenuEx; dismissed (0).
    shared->unread = 3;
    rec_.calls.clear();
    EXPECT_EQ(icon_event(hwnd, WM_RBUTTONUP), 0);
    ASSERT_EQ(seen_.menus.size(), 1u);
    // A reference into the vector, good only until the next right click records another menu.
    const auto& m = seen_.menus[0];
    // With TPM_RETURNCMD the choice comes back as the return value and not as a WM_COMMAND, so the
    // tray has to run the command itself.
    EXPECT_EQ(m.flags, static_cast<UINT>(TPM_RETURNCMD | TPM_BOTTOMALIGN));
    EXPECT_EQ(m.owner, hwnd);
    EXPECT_EQ(m.texts, (std::vector<std::wstring>{L"打开", L"新消息：3", L"", L"暂停通知", L"设置...", L"重新连接", L"",
                                                  L"退出"}));
    // Ids and positions differ because the separators at positions 2 and 6 take up places: "quit"
    // has id 6 but stands at position 7. The state checks below go by position.
    EXPECT_EQ(m.ids, (std::vector<UINT>{1, 2, 0, 3, 4, 5, 0, 6}));
    EXPECT_TRUE(m.states[1] & MF_GRAYED);
    EXPECT_TRUE(m.states[2] & MF_SEPARATOR);
    EXPECT_TRUE(m.states[6] & MF_SEPARATOR);
    EXPECT_FALSE(m.states[3] & MF_CHECKED);
    EXPECT_FALSE(m.states[0] & (MF_GRAYED | MF_CHECKED));
    // The fake answered 0, so a dismissed menu runs no command, and merely showing it leaves the
    // unread count alone.
    EXPECT_TRUE(rec_.calls.empty());
    EXPECT_EQ(shared->unread, 3u);

    // Choosing entries from the menu.
    seen_.menu_choice = 3;
    icon_event(hwnd, WM_RBUTTONUP);
    EXPECT_EQ(rec_.calls, std::vector<std::string>{"pause:true"});
    icon_event(hwnd, WM_RBUTTONUP);
    // The menu is read before its choice is carried out, so it shows the pause set by the click
    // before, although this same click ends it.
    EXPECT_TRUE(seen_.menus.back().states[3] & MF_CHECKED) << "the check mark follows `paused`";
    seen_.menu_choice = 1;
    icon_event(hwnd, WM_RBUTTONUP);
    EXPECT_EQ(rec_.calls, (std::vector<std::string>{"pause:true", "pause:false", "open"}));
    EXPECT_EQ(shared->unread, 0u);
    // The choice is still 1, so this opens the window once more; only the text of the new menu
    // matters here.
    icon_event(hwnd, WM_RBUTTONUP);
    EXPECT_EQ(seen_.menus.back().texts[1], L"新消息：0");
}

TEST_F(TrayTest, BalloonRequestsAreShownAndReleased) {
    test::LogCapture log;
    auto tray = install();
    HWND hwnd = window(tray);
    // Forgets the calls of the installation, so that index 0 is the balloon.
    seen_.notify.clear();

    auto request = std::make_unique<BalloonRequest>();
    // Longer than the 64 units of szInfoTitle, which leave room for 63 characters and the
    // terminator.
    request->title = std::string(100, 'T');
    request->body = "消息正文";
    request->level = 3;
    // Must come before the move, while the address can still be read from the pointer.
    test::watch_delete(request.get());
    post_balloon(*tray, std::move(request));
    EXPECT_TRUE(seen_.notify.empty()) << "shown from the message queue, not during the hand-over";
    EXPECT_FALSE(test::watched_deleted());
    test::pump_messages();
    ASSERT_EQ(seen_.notify.size(), 1u);
    const auto& [msg, nid] = seen_.notify[0];
    EXPECT_EQ(msg, static_cast<DWORD>(NIM_MODIFY));
    EXPECT_EQ(nid.hWnd, hwnd);
    EXPECT_EQ(nid.uID, 1u);
    EXPECT_EQ(nid.uFlags, static_cast<UINT>(NIF_INFO | NIF_SHOWTIP)) << "the tooltip text is left as installed";
    EXPECT_EQ(w(nid.szInfoTitle), std::wstring(63, L'T'));
    EXPECT_EQ(w(nid.szInfo), L"消息正文");
    // The request's level goes into dwInfoFlags unchanged, as sound is on by default.
    EXPECT_EQ(nid.dwInfoFlags, 3u);
    EXPECT_EQ(nid.hIcon, nullptr);
    EXPECT_EQ(nid.uTimeout, 0u);
    EXPECT_TRUE(test::watched_deleted());

    // The shell refuses it: logged with the title, released all the same.
    seen_.notify_result = FALSE;
    request = std::make_unique<BalloonRequest>(BalloonRequest{"", "body", 2, ""});
    // Arms the watch for the second request and clears the result of the first.
    test::watch_delete(request.get());
    post_balloon(*tray, std::move(request));
    test::pump_messages();
    EXPECT_TRUE(test::watched_deleted());
    ASSERT_EQ(seen_.notify.size(), 2u);
    EXPECT_EQ(w(seen_.notify[1].second.szInfoTitle), L"") << "an empty title gives an untitled balloon";
    EXPECT_EQ(seen_.notify[1].second.dwInfoFlags, 2u);
    EXPECT_EQ(log.count({"WARN", "norvane::windows::tray",
                         "tray: Shell_NotifyIconW NIM_MODIFY returned 0 (toast failed)", "title=\"\""}),
              1u)
        << log.dump();
}

// The balloon's own sound is the platform's notification sound: NIIF_NOSOUND exactly when the switch is
// off, read when the balloon shows, whatever its level.
TEST_F(TrayTest, TheSoundSwitchSetsNoSoundOnTheBalloon) {
    TrayFlags flags;
    // Starts with sound off to show that the flag given at installation reaches the shared state.
    flags.sound = false;
    auto tray = install(flags);
    auto shared = tray->shared();
    EXPECT_FALSE(shared->sound);
    struct Case {
        bool sound;
        std::uint32_t level;
        DWORD flags;
    };
    // The level fills the low bits and NIIF_NOSOUND (0x10) is added to them: level 2 without sound
    // gives 0x12, with sound 0x02.
    const Case cases[] = {
        {false, 2, 2 | NIIF_NOSOUND}, {true, 2, 2}, {true, 3, 3}, {false, 1, NIIF_INFO | NIIF_NOSOUND}, {true, 0, 0},
    };
    for (const auto& c : cases) {
        seen_.notify.clear();
        // Changed after the installation, so a value remembered from then would fail in the cases
        // with sound on.
        shared->sound = c.sound;
        post_balloon(*tray, std::make_unique<BalloonRequest>(BalloonRequest{"t", "b", c.level, ""}));
        test::pump_messages();
        ASSERT_EQ(seen_.notify.size(), 1u);
        EXPECT_EQ(seen_.notify[0].second.uFlags & NIF_INFO, static_cast<UINT>(NIF_INFO));
        EXPECT_EQ(seen_.notify[0].second.dwInfoFlags, c.flags) << "sound " << c.sound << " level " << c.level;
    }
}

// The settings' test button raises its balloon the way a message does: NIM_MODIFY with NIF_INFO.
TEST_F(TrayTest, TheTestBalloonIsShownLikeAMessage) {
    auto tray = install();
    seen_.notify.clear();
    post_balloon(*tray, std::make_unique<BalloonRequest>(test_balloon()));
    test::pump_messages();
    ASSERT_EQ(seen_.notify.size(), 1u);
    const auto& [msg, nid] = seen_.notify[0];
    EXPECT_EQ(msg, static_cast<DWORD>(NIM_MODIFY));
    EXPECT_EQ(nid.uFlags, static_cast<UINT>(NIF_INFO | NIF_SHOWTIP));
    EXPECT_EQ(w(nid.szInfoTitle), L"Norvane 测试通知");
    // NIF_INFO with an empty szInfo removes a balloon instead of showing one, so the body must
    // hold some text.
    EXPECT_FALSE(w(nid.szInfo).empty());
    EXPECT_EQ(nid.dwInfoFlags, static_cast<DWORD>(NIIF_INFO));
}

TEST_F(TrayTest, NullAndForeignBalloonMessagesAreIgnored) {
    auto tray = install();
    HWND hwnd = window(tray);
    seen_.notify.clear();
    // The balloon message carries the address of its request in lParam; here that address is null.
    EXPECT_EQ(SendMessageW(hwnd, WM_USER + 2, 0, 0), 0);
    // Any process can address the window; an address that post_balloon did not hand over is not freed.
    BalloonRequest on_stack{"t", "b", 2, ""};
    // If the window freed the address, operator delete would note it, since the watch works for
    // any address and not just for heap blocks.
    test::watch_delete(&on_stack);
    EXPECT_EQ(SendMessageW(hwnd, WM_USER + 2, 0, reinterpret_cast<LPARAM>(&on_stack)), 0);
    EXPECT_FALSE(test::watched_deleted());
    EXPECT_TRUE(seen_.notify.empty());
    // An empty hand-over must show nothing, neither at once nor after the queue has been emptied.
    post_balloon(*tray, nullptr);
    test::pump_messages();
    EXPECT_TRUE(seen_.notify.empty());
}

TEST_F(TrayTest, RequestsStillQueuedAreReleasedWithTheTray) {
    auto tray = install();
    auto request = std::make_unique<BalloonRequest>(BalloonRequest{"late", "", 2, ""});
    test::watch_delete(request.get());
    post_balloon(*tray, std::move(request));
    // No messages are pumped between the post and this line, so the request is still waiting when
    // the tray goes. The tray has to release it without showing it, as nobody else owns it any
    // more.
    tray.reset();
    EXPECT_TRUE(test::watched_deleted());
    for (const auto& [message, nid] : seen_.notify) EXPECT_NE(message, static_cast<DWORD>(NIM_MODIFY));
}

namespace {
// Collects the targets passed to ShellExecuteW; global because the hook is a plain function. Tests
// empty it before each use.
std::vector<std::wstring> opened;
HINSTANCE WINAPI record_shell_execute(HWND, LPCWSTR, LPCWSTR file, LPCWSTR, LPCWSTR, INT) {
    opened.push_back(file);
    // ShellExecuteW reports success by a value above 32.
    return reinterpret_cast<HINSTANCE>(42);
}
}  // namespace

TEST_F(TrayTest, BalloonClickOpensTheLinkOfTheBalloonOnScreen) {
    test::LogCapture log;
    auto tray = install();
    HWND hwnd = window(tray);
    windows::hooks::set_shell_execute(record_shell_execute);
    const std::string link = "HTTPS://ci.example.com/构建/7?a=1&b=2";
    // Shows one balloon from start to end. `shown` applies to this balloon alone: the result is
    // set back to TRUE once the queue is empty.
    auto show = [&](std::string url, BOOL shown = TRUE) {
        seen_.notify_result = shown;
        post_balloon(*tray, std::make_unique<BalloonRequest>(BalloonRequest{"t", "b", 2, std::move(url)}));
        test::pump_messages();
        seen_.notify_result = TRUE;
    };
    struct Case {
        const char* what;
        std::function<void()> before;  // what happens between the balloon with `link` and the click
        bool opens;
    };
    // All cases share one tray, and each starts with a fresh balloon carrying `link`. The link
    // belongs to the balloon on screen: a click uses it up, a newer balloon replaces it, and
    // timing out or hiding drops it. A balloon the shell refused never appeared, so the older link
    // stays.
    const Case cases[] = {
        {"a plain click", [] {}, true},
        {"a second click",
         [&] {
             icon_event(hwnd, NIN_BALLOONUSERCLICK);
             opened.clear();
         },
         false},
        {"a newer balloon without a link (folded)", [&] { show(""); }, false},
        {"a newer balloon the shell refused", [&] { show("https://other.example.com", FALSE); }, true},
        {"the balloon timed out", [&] { icon_event(hwnd, NIN_BALLOONTIMEOUT); }, false},
        {"the balloon was hidden", [&] { icon_event(hwnd, NIN_BALLOONHIDE); }, false},
    };
    for (const auto& c : cases) {
        opened.clear();
        show(link);
        c.before();
        EXPECT_EQ(icon_event(hwnd, NIN_BALLOONUSERCLICK), 0);
        if (c.opens) {
            // The link must arrive as it was posted, with its capital scheme and its Chinese
            // characters.
            EXPECT_EQ(opened, std::vector<std::wstring>{windows::wide(link)}) << c.what;
        } else {
            EXPECT_TRUE(opened.empty()) << c.what;
        }
    }
    EXPECT_TRUE(rec_.calls.empty()) << "a balloon click runs no tray command";

    // The link rules hold for a balloon's link too: nothing is started for another scheme.
    opened.clear();
    // Posting the balloon raises no objection; the scheme is checked at the click, which leaves
    // one warning from the link code and one from the tray.
    show("file:///C:/Windows/notepad.exe");
    icon_event(hwnd, NIN_BALLOONUSERCLICK);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(log.count({"WARN", "norvane::windows::url", "url: refusing non-http(s) scheme", "scheme=file"}), 1u)
        << log.dump();
    EXPECT_EQ(log.count({"WARN", "norvane::windows::tray", "tray: balloon link not opened"}), 1u);
    // The fixture does not manage this hook, so the test takes it out itself.
    windows::hooks::set_shell_execute(nullptr);
}

// The tip holds the program's name and the status line, cut at 127 units and never inside a surrogate
// pair; the version-4 protocol shows it only with NIF_SHOWTIP.
TEST_F(TrayTest, TooltipHoldsTheNameAndTheStatusLineCutAt127Units) {
    auto tray = install();
    const std::wstring name = L"Norvane \u2014 ";  // 10 units
    // Seventy pairs make 140 units, more than the 117 left after the name. 58 whole pairs fit,
    // which gives the 116 units expected below.
    std::string emoji;
    for (int i = 0; i < 70; ++i) emoji += "\xF0\x9F\x94\x94";  // U+1F514, two units each
    const std::pair<std::string, std::wstring> cases[] = {
        {"连接中断 · 4 秒后重连", name + L"连接中断 · 4 秒后重连"},
        {std::string(200, 'x'), name + std::wstring(117, L'x')},
        // 10 + 116 units of whole pairs; the 127th unit would be half a pair and is left out.
        {emoji, name + windows::wide(emoji).substr(0, 116)},
        {"", L"Norvane"},
    };
    for (const auto& [text, shown] : cases) {
        // Takes effect during the call, without pumping, so the last recorded notification is this
        // update. An empty status line leaves the name alone, without the dash.
        set_tray_tooltip(*tray, text);
        const auto& [msg, nid] = seen_.notify.back();
        EXPECT_EQ(msg, static_cast<DWORD>(NIM_MODIFY));
        EXPECT_EQ(nid.uFlags, static_cast<UINT>(NIF_TIP | NIF_SHOWTIP));
        EXPECT_EQ(nid.hWnd, window(tray));
        EXPECT_EQ(nid.uID, 1u);
        EXPECT_EQ(w(nid.szTip), shown);
    }
}

TEST_F(TrayTest, WakeUpFromSleepReachesTheResumeCallback) {
    auto tray = install();
    int resumed = 0;
    serve_resume([&] { ++resumed; });
    // The second number is the running total after the event, so suspending and a change of power
    // status must leave it as it was.
    const std::pair<WPARAM, int> events[] = {
        {PBT_APMSUSPEND, 0},
        {PBT_APMRESUMEAUTOMATIC, 1},
        {PBT_APMPOWERSTATUSCHANGE, 1},
        {PBT_APMRESUMEAUTOMATIC, 2},
    };
    for (const auto& [event, expected] : events) {
        ASSERT_TRUE(PostMessageW(window(tray), WM_POWERBROADCAST, event, 0));
        test::pump_messages();
        EXPECT_EQ(resumed, expected) << "event " << event;
    }
    // Withdraws the callback, which refers to the local counter, and the event posted next must
    // not be counted.
    serve_resume(nullptr);
    PostMessageW(window(tray), WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
    test::pump_messages();
    EXPECT_EQ(resumed, 2);
}

TEST_F(TrayTest, ABurstOfAddressChangesIsOneResume) {
    int resumed = 0;
    serve_resume([&] { ++resumed; });
    // No tray is installed in this test. The address watch is a message-only window, which is
    // looked up below HWND_MESSAGE.
    HWND watch = FindWindowExW(HWND_MESSAGE, nullptr, windows::resume_class_name, nullptr);
    ASSERT_NE(watch, nullptr);
    // All three are queued before any is dispatched; that is what makes them one burst.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(PostMessageW(watch, windows::address_changed_message, 0, 0));
    test::pump_messages();
    EXPECT_EQ(resumed, 1);
    // Merging covers one burst only: a change that comes after it counts as a new resume.
    ASSERT_TRUE(PostMessageW(watch, windows::address_changed_message, 0, 0));
    test::pump_messages();
    EXPECT_EQ(resumed, 2);
    serve_resume(nullptr);
}
