#pragma once
// Helpers of the Win32 shell tests: message pumping, the helper process, and a watch on one heap block.
#include <windows.h>

#include <string>
#include <vector>

namespace norvane::test {

// Dispatches everything queued for this thread, sent messages included.
void pump_messages();

// Runs shell_win_helper.exe (beside the test executable, or `exe` when given) with the arguments,
// pumping this thread's messages while it runs, and returns its exit code (-1 when it could not run).
int run_helper(const std::vector<std::wstring>& args, const std::wstring& exe = {});
std::wstring helper_path();

// Reports whether the block at the given address has been handed to operator delete since `watch`.
void watch_delete(const void* block);
bool watched_deleted();

// The colour of one pixel of an icon's picture, at (x, y) of its `size` × `size` rendering; black with
// alpha 0 is a transparent pixel.
struct IconPixel {
    int r = 0, g = 0, b = 0, a = 0;
};
IconPixel icon_pixel(HICON icon, int size, int x, int y);

// Which of the icon's colours a pixel is: the accent blue, the grey of paused and lost, the unread dot's
// red, the lost badge's amber, white, or none of them.
enum class IconColour { blue, grey, red, amber, white, other };
IconColour icon_colour(IconPixel p);

}  // namespace norvane::test
