#pragma once
// Win32's wide strings are UTF-16 (wchar_t has 16 bits there): the common converter, spelled for
// std::wstring. Header-only, so the storage module's Win32 file uses it without linking the shell.
#include <string>
#include <string_view>

#include "common/utf16.hpp"

namespace norvane::windows {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Win32 wide strings are UTF-16");

inline std::wstring wide(std::string_view utf8) {
    std::u16string text = to_utf16(utf8);
    return std::wstring(text.begin(), text.end());
}

inline std::string narrow(std::wstring_view utf16) {
    return to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size()));
}
}  // namespace norvane::windows
