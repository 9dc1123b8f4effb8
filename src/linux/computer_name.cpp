#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/utf8.hpp"
#include "shell/computer_name.hpp"

namespace norvane::shell {

Result<std::string> computer_name() {
    // Linux allows 64 bytes, POSIX 255; gethostname may leave a name that fills the buffer unterminated,
    // so the last byte is never handed to it.
    char buffer[257] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0)
        return Err(std::string("gethostname failed: ") + std::strerror(errno));
    std::string name(buffer);
    if (name.empty()) return Err("the computer has no name (gethostname is empty)");
    if (!is_valid_utf8(name)) return Err("the computer name is not valid UTF-8");
    return name;
}

}  // namespace norvane::shell
