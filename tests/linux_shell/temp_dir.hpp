/*
 * Gives a test a uniquely named directory under the system's temp path: the constructor creates
 * it, and the destructor deletes it with everything inside.
 */
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

namespace norvane::test {

// A private folder for one test, removed afterwards.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "norvane-shell-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        // With an error_code, a failed removal is reported in ec instead of being thrown out of
        // the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace norvane::test
