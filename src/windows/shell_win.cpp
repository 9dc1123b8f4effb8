/*
 * Converts text between UTF-8 and Win32 wide strings through the shell's UTF-16 converters; narrow
 * rereads wchar_t units in place, hence the size assertion.
 */
#include "windows/shell_win.hpp"

#include "shell/menu.hpp"

namespace norvane::windows {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring wide(std::string_view utf8) {
    std::u16string text = shell::to_utf16(utf8);
    return std::wstring(text.begin(), text.end());
}

std::string narrow(std::wstring_view utf16) {
    return shell::to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size()));
}

}  // namespace norvane::windows
