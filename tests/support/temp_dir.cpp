#include "support/temp_dir.hpp"

#include <random>
#include <stdexcept>
#include <string>

namespace norvane::test {

namespace fs = std::filesystem;

TempDir::TempDir(std::string_view prefix) {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = fs::temp_directory_path() / (std::string(prefix) + std::to_string(rd()));
        // create_directory is false when the name is taken: another attempt with another number.
        if (fs::create_directory(candidate)) {
            // Private like mkdtemp's: the single-instance gate refuses a runtime folder others can enter.
            fs::permissions(candidate, fs::perms::owner_all);
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("no temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken the owner's rights away to provoke a failure: give them back first.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

}  // namespace norvane::test
