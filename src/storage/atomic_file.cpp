#include "storage/atomic_file.hpp"

#include "storage/platform.hpp"

namespace norvane::storage {

Status write_file_atomically(const std::filesystem::path& target, std::string_view text) {
    std::filesystem::path temporary = target;
    temporary += ".tmp";
    if (auto written = platform::write_flushed(temporary, text); !written.ok()) return written;
    return platform::replace_file(temporary, target);
}

}  // namespace norvane::storage
