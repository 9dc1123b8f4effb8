#include "shell/computer_name.hpp"
#include "windows/shell_win.hpp"

namespace norvane::shell {

Result<std::string> computer_name() {
    DWORD error = ERROR_SUCCESS;
    // The DNS host name keeps the case and length the user gave it; the NetBIOS name (upper case, at
    // most 15 characters) is what a system without a DNS name still has.
    for (auto format : {ComputerNamePhysicalDnsHostname, ComputerNamePhysicalNetBIOS}) {
        DWORD size = 0;
        // Asked with no buffer first: the answer is the size with the terminator (ERROR_MORE_DATA).
        GetComputerNameExW(format, nullptr, &size);
        if (size == 0) {
            error = GetLastError();
            continue;
        }
        std::wstring buffer(size, L'\0');
        if (!GetComputerNameExW(format, buffer.data(), &size)) {
            error = GetLastError();
            continue;
        }
        buffer.resize(size);  // now the length without the terminator
        if (!buffer.empty()) return windows::narrow(buffer);
    }
    return Err("GetComputerNameExW failed: err=" + std::to_string(error));
}

}  // namespace norvane::shell
