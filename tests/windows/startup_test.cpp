/*
 * Checks the entry that starts the program with Windows by switching it on and off and reading the
 * user's Run key back directly. The fixture makes sure the key exists and the value does not
 * before each test, and removes the value again afterwards. The tests work on the real key of the
 * current user, so an existing Norvane entry is lost, and the last test takes the whole key away
 * for a while and must put it back.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "shell/startup.hpp"
#include "support/log_capture.hpp"
#include "windows/shell_win.hpp"
#include "windows/win_support.hpp"

using namespace norvane;

namespace {

constexpr wchar_t run_key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// bytes is the raw size the registry reports, terminator included, while data ends before the
// terminator. The other fields mean something only when present is true.
struct RunValue {
    bool present = false;
    DWORD type = 0;
    DWORD bytes = 0;
    std::wstring data;
};

// A missing key and a missing value both come back with present false. bytes goes in as the
// buffer's size and comes out as the value's.
RunValue read_run_value() {
    RunValue v;
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, run_key, 0, KEY_READ, &key) != ERROR_SUCCESS) return v;
    wchar_t buffer[2048] = {};
    v.bytes = sizeof(buffer);
    v.present =
        RegQueryValueExW(key, L"Norvane", nullptr, &v.type, reinterpret_cast<BYTE*>(buffer), &v.bytes) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (v.present) v.data = buffer;
    return v;
}

std::wstring own_path() {
    std::wstring self(MAX_PATH * 4, L'\0');
    // The call returns the length without the terminator, so resizing cuts off the unused zeros
    // that would otherwise break comparisons.
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return self;
}

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh profile may lack the Run key; the program itself never creates it.
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, run_key, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The result is ignored, since usually there is no value to delete.
        RegDeleteValueW(key, L"Norvane");
        RegCloseKey(key);
    }
    // A test may already have removed the value, in which case this call fails; that is no error
    // here.
    void TearDown() override { (void)shell::set_start_with_windows(false); }
};

}  // namespace

TEST_F(StartupTest, WrittenTwiceRemovedThenRemovingAgainFails) {
    test::LogCapture log;
    ASSERT_TRUE(shell::set_start_with_windows(true));
    RunValue v = read_run_value();
    ASSERT_TRUE(v.present);
    EXPECT_EQ(v.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(v.data, L"\"" + own_path() + L"\"");
    EXPECT_EQ(v.bytes, (v.data.size() + 1) * sizeof(wchar_t)) << "the byte count includes the terminator";

    ASSERT_TRUE(shell::set_start_with_windows(true));
    EXPECT_EQ(read_run_value().data, v.data);
    // The log quotes the path and doubles its backslashes.
    std::string logged = "path=\"";
    // A path such as C:\a is searched for as C:\\a. Two lines are expected because the entry was
    // written twice, even though the second write changed nothing.
    for (char c : windows::narrow(own_path())) logged += c == '\\' ? std::string("\\\\") : std::string(1, c);
    EXPECT_EQ(log.count({"INFO", "norvane::windows::startup", "startup: HKCU Run entry written", logged + "\""}), 2u)
        << log.dump();

    EXPECT_TRUE(shell::set_start_with_windows(false));
    EXPECT_FALSE(read_run_value().present);
    auto again = shell::set_start_with_windows(false);
    ASSERT_FALSE(again) << "a value that does not exist counts as failure";
    // Error 2 is ERROR_FILE_NOT_FOUND, here for the value and not for the key.
    EXPECT_EQ(again.error(), "RegDeleteValueW failed: err=2");
}

TEST_F(StartupTest, PathWithSpacesIsQuoted) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::filesystem::path dir = std::filesystem::path(temp) / L"norvane shell test";
    std::filesystem::create_directories(dir);
    std::filesystem::path exe = dir / L"norvane helper.exe";
    // The helper registers the path it runs from, so a copy under a name with spaces yields an
    // entry with spaces.
    std::filesystem::copy_file(test::helper_path(), exe, std::filesystem::copy_options::overwrite_existing);

    EXPECT_EQ(test::run_helper({L"startup"}, exe.wstring()), 0);
    RunValue v = read_run_value();
    ASSERT_TRUE(v.present);
    ASSERT_GE(v.data.size(), 2u);
    EXPECT_EQ(v.data.front(), L'"');
    EXPECT_EQ(v.data.back(), L'"');
    std::wstring inner = v.data.substr(1, v.data.size() - 2);
    // Compares the files and not the spelling, since the temp folder may be written in a short
    // form. Both paths must exist for this, so the folder is removed only afterwards.
    EXPECT_TRUE(std::filesystem::equivalent(inner, exe)) << windows::narrow(v.data);
    EXPECT_NE(inner.find(L"norvane helper.exe"), std::wstring::npos);

    // With an error code the removal does not throw, so a file still in use does not fail the
    // test.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

TEST_F(StartupTest, RemovingWithoutTheRunKeySucceeds) {
    HKEY key;
    ASSERT_EQ(
        RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_ALL_ACCESS, &key),
        ERROR_SUCCESS);
    // Move the Run key aside for the moment: copy its values, delete it, and restore it afterwards.
    HKEY backup;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\NorvaneTest\\RunBackup", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &backup, nullptr),
              ERROR_SUCCESS);
    // Copied before anything is deleted; if the copy fails, the test stops with the Run key
    // untouched.
    ASSERT_EQ(RegCopyTreeW(key, L"Run", backup), ERROR_SUCCESS);
    // Removes the key itself along with its contents. From here to the restore only EXPECT is
    // used, because a failed ASSERT would return and leave the user without a Run key.
    ASSERT_EQ(RegDeleteTreeW(key, L"Run"), ERROR_SUCCESS);

    test::LogCapture log;
    // A missing key counts as success when removing, unlike a missing value in an existing key.
    EXPECT_TRUE(shell::set_start_with_windows(false));
    auto write = shell::set_start_with_windows(true);
    EXPECT_FALSE(write) << "the key is opened, never created";
    EXPECT_EQ(log.count({"WARN", "norvane::windows::startup", "startup: RegOpenKeyExW failed", "error=2"}), 1u)
        << log.dump();

    HKEY run;
    ASSERT_EQ(RegCreateKeyExW(key, L"Run", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &run, nullptr), ERROR_SUCCESS);
    // With no subkey named, the contents of backup itself are copied, straight into the new Run
    // key.
    EXPECT_EQ(RegCopyTreeW(backup, nullptr, run), ERROR_SUCCESS);
    RegCloseKey(run);
    RegCloseKey(backup);
    // Deletes the backup together with its parent key, after the handle to it has been closed.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\NorvaneTest");
    RegCloseKey(key);
}
