#include <gtest/gtest.h>

#include <cwctype>
#include <string>

#include "common/utf8.hpp"
#include "shell/computer_name.hpp"
#include "windows/shell_win.hpp"

using namespace norvane;

// The DNS host name in UTF-8, whole and without its terminator: its first label, in upper case and cut
// to NetBIOS length, is the NetBIOS name the system reports separately.
TEST(ComputerName, IsTheHostNameInUtf8) {
    auto name = shell::computer_name();
    ASSERT_TRUE(name) << name.error();
    ASSERT_FALSE(name->empty());
    EXPECT_EQ(name->find('\0'), std::string::npos);
    EXPECT_TRUE(is_valid_utf8(*name));

    wchar_t netbios[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(GetComputerNameW(netbios, &size));
    std::wstring label = windows::wide(name->substr(0, name->find('.')));
    for (auto& c : label) c = static_cast<wchar_t>(std::towupper(c));
    EXPECT_EQ(label.substr(0, MAX_COMPUTERNAME_LENGTH), std::wstring(netbios, size)) << *name;
}
