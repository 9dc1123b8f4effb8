#include "windows/win_support.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<const void*> watched{nullptr};
std::atomic<bool> deleted{false};

void note(void* p) {
    if (p && p == watched.load()) deleted = true;
}
}  // namespace

// Replaced for the whole test executable so that a test can see its BalloonRequest being released.
void* operator new(std::size_t n) {
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    note(p);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    note(p);
    std::free(p);
}

namespace norvane::test {

void watch_delete(const void* block) {
    deleted = false;
    watched = block;
}
bool watched_deleted() {
    return deleted.load();
}

void pump_messages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

std::wstring helper_path() {
    std::wstring self(MAX_PATH * 4, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return self.substr(0, self.find_last_of(L"\\/") + 1) + L"shell_win_helper.exe";
}

int run_helper(const std::vector<std::wstring>& args, const std::wstring& exe) {
    std::wstring program = exe.empty() ? helper_path() : exe;
    std::wstring command = L"\"" + program + L"\"";
    for (const auto& a : args) command += L" " + a;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return -1;
    // The helper may send messages to this thread's windows: keep dispatching until it ends.
    for (;;) {
        DWORD r = MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, 120000, QS_ALLINPUT);
        if (r == WAIT_OBJECT_0) break;
        if (r != WAIT_OBJECT_0 + 1) {
            TerminateProcess(pi.hProcess, 99);
            break;
        }
        pump_messages();
    }
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

}  // namespace norvane::test
