#include "storage/atomic_file.hpp"

#include "storage/platform.hpp"

namespace norvane::storage {

Status write_file_atomically(const std::filesystem::path& target, std::string_view text) {
    std::filesystem::path temporary = target;
    temporary += ".tmp";
    if (auto written = platform::write_flushed(temporary, text); !written.ok()) {
        // Cut short (a full disk): what it holds is of no use, and an empty one would stay forever.
        std::error_code ec;
        std::filesystem::remove(temporary, ec);
        return written;
    }
    return platform::replace_file(temporary, target);
}

}  // namespace norvane::storage
