#include "common/thread_name.hpp"

#include <windows.h>

#include <string>

#include "windows/wide.hpp"

namespace norvane {

void name_this_thread(const char* name) {
    // SetThreadDescription exists from Windows 10 1607 on; look it up rather than fail to load.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    auto kernel = GetModuleHandleW(L"kernel32.dll");
    if (!kernel) return;
    auto fn = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
    if (!fn) return;
    const std::wstring wide = windows::wide(name);
    fn(GetCurrentThread(), wide.c_str());
}

}  // namespace norvane
