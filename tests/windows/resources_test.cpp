// The program's resource file, linked into this test executable as into norvane.exe, read back the way
// Explorer, the taskbar and the loader read it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "norvane/version.hpp"
#include "windows/icon_ids.h"
#include "windows/win_support.hpp"

using norvane::test::icon_colour;
using norvane::test::icon_pixel;
using norvane::test::IconColour;

namespace {

// One char becomes one wchar_t, which is enough for the digits and dots of a version.
std::wstring widen(const char* ascii) {
    return std::wstring(ascii, ascii + std::char_traits<char>::length(ascii));
}

std::wstring own_path() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

// Loaded without LR_SHARED, so each call makes a new icon that the caller must destroy. The result
// is null when the executable has no such icon.
HICON load_icon(int id, int size) {
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0));
}

}  // namespace

TEST(ProgramResources, VersionResourceCarriesTheProjectVersion) {
    const std::wstring path = own_path();
    DWORD ignored = 0;
    // A size of 0 means failure, and the reason is in GetLastError.
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version resource, error " << GetLastError();
    std::vector<unsigned char> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));

    // VerQueryValueW hands out pointers into data rather than copies, so data must stay alive and
    // unchanged while fixed, translation and the strings are read.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    unsigned major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::sscanf(norvane::version, "%u.%u.%u", &major, &minor, &patch), 3) << norvane::version;
    // Each DWORD packs two 16-bit parts. Version 1.2.3 is stored as 0x00010002 and 0x00030000, the
    // last part being 0.
    for (auto [ms, ls] : {std::pair{fixed->dwFileVersionMS, fixed->dwFileVersionLS},
                          std::pair{fixed->dwProductVersionMS, fixed->dwProductVersionLS}}) {
        EXPECT_EQ(HIWORD(ms), major);
        EXPECT_EQ(LOWORD(ms), minor);
        EXPECT_EQ(HIWORD(ls), patch);
        EXPECT_EQ(LOWORD(ls), 0u);
    }
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    // The strings, in the language the file lists first, as Explorer's properties page finds them.
    struct Translation {
        // One entry of the Translation array: two WORDs, language first. Only the first entry is
        // looked at, so a file listing another language first would fail below.
        WORD language, code_page;
    }* translation = nullptr;
    ASSERT_TRUE(
        VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
    ASSERT_GE(length, sizeof(Translation));
    EXPECT_EQ(translation->language, 0x0804) << "Simplified Chinese, the interface's language";
    wchar_t block[64];
    // The string table is named by both numbers as four hex digits each: language 0x0804 with code
    // page 0x04b0 would give \StringFileInfo\080404b0\.
    std::swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translation->language, translation->code_page);
    // A missing string comes back as a visible text, so the comparison fails with a readable
    // message instead of reading through a null pointer.
    auto text = [&](const wchar_t* name) {
        wchar_t* value = nullptr;
        UINT chars = 0;
        std::wstring key = std::wstring(block) + name;
        if (!VerQueryValueW(data.data(), key.c_str(), reinterpret_cast<void**>(&value), &chars) || !value)
            return std::wstring(L"(missing)");
        return std::wstring(value);
    };
    EXPECT_EQ(text(L"FileVersion"), widen(norvane::version));
    EXPECT_EQ(text(L"ProductVersion"), widen(norvane::version));
    EXPECT_EQ(text(L"ProductName"), L"Norvane");
    EXPECT_EQ(text(L"FileDescription"), L"Norvane");
    EXPECT_EQ(text(L"OriginalFilename"), L"norvane.exe");
}

TEST(ProgramResources, EveryStateHasItsIconAtEverySize) {
    HMODULE self = GetModuleHandleW(nullptr);
    struct Case {
        int id;
        IconColour square;  // the square's colour, left of the bell
    };
    // Two pairs share a square colour, so this table cannot tell plain from unread or paused from
    // lost; the 16 px checks further down do part of that.
    const Case cases[] = {{NORVANE_ICON_PLAIN, IconColour::blue},
                          {NORVANE_ICON_UNREAD, IconColour::blue},
                          {NORVANE_ICON_PAUSED, IconColour::grey},
                          {NORVANE_ICON_LOST, IconColour::grey}};
    for (const auto& c : cases) {
        EXPECT_NE(FindResourceW(self, MAKEINTRESOURCEW(c.id), RT_GROUP_ICON), nullptr) << c.id;
        for (int size : {16, 20, 24, 32, 40, 48, 64}) {
            HICON icon = load_icon(c.id, size);
            ASSERT_NE(icon, nullptr) << c.id << " at " << size;
            // The sample point scales with the picture: (2, 8) at 16 px, (8, 32) at 64 px. A
            // redrawn icon must keep its square visible there.
            EXPECT_EQ(icon_colour(icon_pixel(icon, size, size / 8, size / 2)), c.square) << c.id << " at " << size;
            EXPECT_EQ(icon_pixel(icon, size, 0, 0).a, 0) << "the rounded corner is transparent";
            DestroyIcon(icon);
        }
    }
    // What tells the states apart, at the tray's 16 px: the dot, the badge, the bell's white.
    auto at16 = [](int id, int x, int y) {
        // The pixel is read before the icon is destroyed, since the handle is no longer valid
        // afterwards.
        HICON icon = load_icon(id, 16);
        IconColour colour = icon_colour(icon_pixel(icon, 16, x, y));
        DestroyIcon(icon);
        return colour;
    };
    // The same point is checked on both icons: red on the unread one, and the bare blue square on
    // the plain one.
    EXPECT_EQ(at16(NORVANE_ICON_UNREAD, 12, 3), IconColour::red);
    EXPECT_EQ(at16(NORVANE_ICON_PLAIN, 12, 3), IconColour::blue);
    EXPECT_EQ(at16(NORVANE_ICON_LOST, 10, 13), IconColour::amber);
    EXPECT_EQ(at16(NORVANE_ICON_PLAIN, 8, 8), IconColour::white);

    // Explorer's large view takes the 256 px picture, stored as PNG inside the .ico.
    HICON large = load_icon(NORVANE_ICON_PLAIN, 256);
    ASSERT_NE(large, nullptr);
    // The same relative spot as above, 256 / 8 and 256 / 2.
    EXPECT_EQ(icon_colour(icon_pixel(large, 256, 32, 128)), IconColour::blue);
    DestroyIcon(large);
}

TEST(ProgramResources, ManifestAsksForPerMonitorDpiUtf8AndCommonControls6) {
    HMODULE self = GetModuleHandleW(nullptr);
    // Id 1 is where Windows looks for an executable's own manifest.
    HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST, id 1
    ASSERT_NE(found, nullptr);
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(self, found)));
    ASSERT_NE(bytes, nullptr);
    // Resource data carries no terminator, so the length has to come from SizeofResource.
    const std::string manifest(bytes, SizeofResource(self, found));
    // These are plain text searches: the same XML with other spacing, quotes or attribute order
    // would fail.
    for (const char* part : {">PerMonitorV2</dpiAwareness>", ">true/pm</dpiAware>", ">UTF-8</activeCodePage>",
                             "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"", "level=\"asInvoker\""})
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
    // An assembly version has four parts, so 1.2.3 is expected as 1.2.3.0.
    std::string identity = std::string("name=\"Norvane.Norvane\" version=\"") + norvane::version + ".0\"";
    EXPECT_NE(manifest.find(identity), std::string::npos) << identity;
    // The loader read it: the process runs on the UTF-8 code page.
    EXPECT_EQ(GetACP(), 65001u);
}
