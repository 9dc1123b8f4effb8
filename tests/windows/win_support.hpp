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

}  // namespace norvane::test
