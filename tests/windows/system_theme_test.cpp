// The light or dark setting as the Settings app writes it into the (Wine) registry, read and watched.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "shell/system_theme.hpp"

using namespace norvane;
using shell::SystemScheme;

namespace {

const wchar_t* const personalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

void write_light(DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, personalize, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(
        RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
        ERROR_SUCCESS);
    RegCloseKey(key);
}

void write_text(const wchar_t* text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, personalize, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

void remove_key() {
    RegDeleteKeyW(HKEY_CURRENT_USER, personalize);
}

// What the watch reported, from its own thread.
class Reports {
public:
    void add(SystemScheme s) {
        std::lock_guard lock(mutex_);
        seen_.push_back(s);
        cv_.notify_all();
    }
    // The reports once there are `n` of them, or after a while what there is.
    std::vector<SystemScheme> wait_for(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, limit, [&] { return seen_.size() >= n; });
        return seen_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<SystemScheme> seen_;
};

}  // namespace

TEST(SystemTheme, ReadsAppsUseLightTheme) {
    remove_key();
    EXPECT_EQ(shell::read_system_scheme(), SystemScheme::no_preference) << "no Personalize key";
    write_light(0);
    EXPECT_EQ(shell::read_system_scheme(), SystemScheme::dark);
    write_light(1);
    EXPECT_EQ(shell::read_system_scheme(), SystemScheme::light);
    write_light(7);
    EXPECT_EQ(shell::read_system_scheme(), SystemScheme::light) << "anything but 0 is light";
    write_text(L"0");
    EXPECT_EQ(shell::read_system_scheme(), SystemScheme::no_preference) << "not a DWORD";
    remove_key();
}

// Each change is reported once, a write of the same value not at all, and a key made after the watch
// started is watched too (a profile that never chose a look has none).
TEST(SystemTheme, TheWatchReportsEachChangeFromItsThread) {
    for (bool key_first : {true, false}) {
        remove_key();
        if (key_first) write_light(1);
        Reports reports;
        const DWORD test_thread = GetCurrentThreadId();
        DWORD report_thread = 0;
        auto watch = shell::watch_system_scheme([&](SystemScheme s) {
            report_thread = GetCurrentThreadId();
            reports.add(s);
        });
        ASSERT_TRUE(watch) << watch.error();
        EXPECT_EQ((*watch)->current(), key_first ? SystemScheme::light : SystemScheme::no_preference);
        write_light(0);
        EXPECT_EQ(reports.wait_for(1), std::vector<SystemScheme>{SystemScheme::dark}) << "key first " << key_first;
        EXPECT_EQ((*watch)->current(), SystemScheme::dark);
        write_light(0);
        write_light(1);
        EXPECT_EQ(reports.wait_for(2), (std::vector<SystemScheme>{SystemScheme::dark, SystemScheme::light}));
        EXPECT_NE(report_thread, test_thread);
        watch->reset();  // joins the watch's thread
        write_light(0);
        EXPECT_EQ(reports.wait_for(3, std::chrono::milliseconds(300)).size(), 2u) << "nothing after the end";
    }
    remove_key();
}
