/*
 * Gives the Win32 tests a watch on one heap block, a message pump, a runner for a helper process
 * and a reader of icon colours. The watch replaces the global operator delete, which compares each
 * freed address with the one stored by watch_delete. run_helper uses the pump while it waits, and
 * icon_colour sorts the pixels that icon_pixel reads.
 */
#include "windows/win_support.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Atomic because any thread may free memory; the address is only compared, never dereferenced.
std::atomic<const void*> watched{nullptr};
std::atomic<bool> deleted{false};

void note(void* p) {
    if (p && p == watched.load()) deleted = true;
}
}  // namespace

// Replaced for the whole test executable so that a test can see its BalloonRequest being released.
void* operator new(std::size_t n) {
    // malloc(0) may return null, which would look like a failure, so at least one byte is
    // requested.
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
    // Cleared before the new address is set, so that a release right afterwards is not wiped out.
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
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, leaving the bare file
    // name.
    return self.substr(0, self.find_last_of(L"\\/") + 1) + L"shell_win_helper.exe";
}

int run_helper(const std::vector<std::wstring>& args, const std::wstring& exe) {
    std::wstring program = exe.empty() ? helper_path() : exe;
    std::wstring command = L"\"" + program + L"\"";
    // Arguments are joined as they are, so one containing spaces must arrive already quoted.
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
        // WAIT_OBJECT_0 + 1 means input is waiting; a timeout of 120 seconds or an error ends the
        // helper.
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

namespace norvane::test {

IconPixel icon_pixel(HICON icon, int size, int x, int y) {
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) return {};
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(bmi.bmiHeader);
    bmi.bmiHeader.biWidth = size;
    bmi.bmiHeader.biHeight = -size;  // top-down
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    std::vector<unsigned char> bits(static_cast<std::size_t>(size) * size * 4);
    HDC dc = GetDC(nullptr);
    const int rows = GetDIBits(dc, info.hbmColor, 0, size, bits.data(), &bmi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    // GetIconInfo creates both bitmaps for the caller, who must delete them.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    if (rows != size) return {};
    // Pixel (2, 8) at size 16 starts at byte (8 * 16 + 2) * 4 = 520.
    const unsigned char* p = &bits[(static_cast<std::size_t>(y) * size + x) * 4];  // BGRA
    return {p[2], p[1], p[0], p[3]};
}

IconColour icon_colour(IconPixel p) {
    if (p.a < 200) return IconColour::other;
    if (p.r > 230 && p.g > 230 && p.b > 230) return IconColour::white;
    if (p.b > p.r + 80 && p.b > 150) return IconColour::blue;
    if (p.r > 200 && p.g < 110 && p.b < 110) return IconColour::red;
    if (p.r > 220 && p.g > 120 && p.g < 190 && p.b < 60) return IconColour::amber;
    if (std::abs(p.r - p.g) < 16 && std::abs(p.g - p.b) < 24 && p.r > 80 && p.r < 140) return IconColour::grey;
    return IconColour::other;
}

}  // namespace norvane::test
