#pragma once
// Internal to the Win32 shell code and its tests: the fixed names, and the seams that
// let the tests under Wine drive every path without opening an interactive menu or a browser.
#include <windows.h>
#include <shellapi.h>

#include "windows/wide.hpp"

namespace norvane::windows {

inline constexpr wchar_t tray_class_name[] = L"Norvane.TrayHidden";
inline constexpr wchar_t activation_message_name[] = L"Norvane.ActivateInstance";
inline constexpr wchar_t single_instance_mutex_name[] = L"Local\\Norvane.SingleInstance";
inline constexpr wchar_t main_window_title[] = L"Gotify";
inline constexpr UINT tray_icon_id = 1;
inline constexpr UINT tray_icon_message = WM_USER + 1;
inline constexpr UINT tray_balloon_message = WM_USER + 2;
// The message-only window that turns NotifyAddrChange's completions into UI-thread calls.
inline constexpr wchar_t resume_class_name[] = L"Norvane.ResumeHidden";
inline constexpr UINT address_changed_message = WM_APP + 1;

// Runs the callback given to shell::serve_resume, if any (the tray's window procedure calls it).
void notify_resume();

namespace hooks {

// Same shapes as the system functions they stand for; each setter returns the previous function,
// and null puts the system's back.
using TrackPopupMenuExFn = BOOL(WINAPI*)(HMENU, UINT, int, int, HWND, LPTPMPARAMS);
using ShellNotifyIconFn = BOOL(WINAPI*)(DWORD, PNOTIFYICONDATAW);
using ShellExecuteFn = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);

TrackPopupMenuExFn set_track_popup_menu(TrackPopupMenuExFn fn);
ShellNotifyIconFn set_shell_notify_icon(ShellNotifyIconFn fn);
ShellExecuteFn set_shell_execute(ShellExecuteFn fn);

}  // namespace hooks
}  // namespace norvane::windows
