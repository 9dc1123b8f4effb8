// Storage on Windows: wide-character Win32 calls throughout, so that a folder under a user name
// outside the ANSI code page (an APPDATA in Chinese) works, and a rename that replaces the target.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "storage/file_io.hpp"
#include "storage/platform.hpp"
#include "windows/wide.hpp"

namespace norvane::storage::platform {
namespace {

// The system allocates the message, so it is released with LocalFree. A code without a message
// leaves n at 0 and falls back to the bare number.
std::string system_description(DWORD code) {
    wchar_t* buffer = nullptr;
    DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text(buffer ? buffer : L"", n);
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
    if (text.empty()) return "system error " + std::to_string(code);
    return windows::narrow(text) + " (os error " + std::to_string(code) + ")";
}

// Takes the code as an argument because building the message makes calls that may change the last
// error.
Err failure(std::string_view what, const std::filesystem::path& p, DWORD code) {
    return Err(std::string(what) + " " + path_text(p) + ": " + system_description(code));
}

struct Handle {
    HANDLE h;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    // Gives up the handle before closing it, so the destructor cannot close it a second time, even
    // when the close fails.
    DWORD close() {
        HANDLE x = h;
        h = INVALID_HANDLE_VALUE;
        return CloseHandle(x) ? ERROR_SUCCESS : GetLastError();
    }
};

}  // namespace

// An APPDATA that is set wins, even when empty; otherwise the current directory serves, and
// nullopt means that could not be read either.
std::optional<std::filesystem::path> base_dir() {
    // GetEnvironmentVariableW tells an empty APPDATA from an absent one; the C runtime's copy cannot.
    std::wstring value(MAX_PATH, L'\0');
    for (;;) {
        // An empty value also returns 0, so a stale ERROR_ENVVAR_NOT_FOUND from an earlier call
        // would make it look absent.
        SetLastError(ERROR_SUCCESS);
        DWORD n = GetEnvironmentVariableW(L"APPDATA", value.data(), static_cast<DWORD>(value.size()));
        if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) break;
        if (n < value.size()) {
            value.resize(n);
            return std::filesystem::path(value);
        }
        // Here n is the size needed with the terminator: a value of 300 characters gives 301, and
        // the next round returns 300, which fits.
        value.resize(n);
    }
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    if (ec) return std::nullopt;
    return cwd;
}

// Creates the last level only; a missing parent is a failure. A folder that already exists counts
// as success, while a file of that name is reported with the code saved before the attributes were
// asked for.
Status make_folder(const std::filesystem::path& folder) {
    if (CreateDirectoryW(folder.c_str(), nullptr)) return ok_status();
    DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS) {
        DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return ok_status();
    }
    return failure("creating folder", folder, code);
}

// A missing file or folder gives a default Contents, not an error, so a first start can be told
// from a failed read. Content that is not acceptable comes back as refused with a reason; Err is
// left for system calls that fail.
Result<Contents> read_whole(const std::filesystem::path& file) {
    // A folder cannot be opened this way (no FILE_FLAG_BACKUP_SEMANTICS): it fails as unreadable.
    Handle f{CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (f.h == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return Contents{};
        return failure("opening", file, code);
    }
    // A file on a disk, not a pipe, a console or another device a link may lead to.
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(f.h) != FILE_TYPE_DISK || !GetFileInformationByHandle(f.h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
        return Contents{Contents::Kind::refused, "not a regular file"};
    const std::string too_large = "larger than " + std::to_string(max_file_bytes) + " bytes";
    // The size arrives in two 32-bit halves: high 1 and low 5 make 4294967301.
    const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    if (size > max_file_bytes) return Contents{Contents::Kind::refused, too_large};
    std::string text;
    char buffer[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(f.h, buffer, sizeof buffer, &n, nullptr)) return failure("reading", file, GetLastError());
        // A successful read of no bytes marks the end of the file.
        if (n == 0) break;
        text.append(buffer, n);
        if (text.size() > max_file_bytes) return Contents{Contents::Kind::refused, too_large};  // it grew meanwhile
    }
    return Contents{Contents::Kind::text, std::move(text)};
}

// Replaces any earlier content and shares the file with nobody while it is open. Success means the
// data was flushed and the handle closed without error; a failure on the way can leave a partial
// file behind.
Status write_flushed(const std::filesystem::path& file, std::string_view text) {
    Handle f{CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (f.h == INVALID_HANDLE_VALUE) return failure("creating", file, GetLastError());
    std::size_t done = 0;
    while (done < text.size()) {
        // WriteFile counts in 32 bits, so one call is given at most 1 GiB; done advances by what
        // was really written.
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 30));
        DWORD n = 0;
        if (!WriteFile(f.h, text.data() + done, chunk, &n, nullptr)) return failure("writing", file, GetLastError());
        done += n;
    }
    if (!FlushFileBuffers(f.h)) return failure("flushing", file, GetLastError());
    // Closed by hand because the destructor would drop the error.
    if (DWORD code = f.close(); code != ERROR_SUCCESS) return failure("closing", file, code);
    return ok_status();
}

// Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy.
Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return Err("renaming " + path_text(from) + " to " + path_text(to) + ": " + system_description(GetLastError()));
    return ok_status();
}

}  // namespace norvane::storage::platform
