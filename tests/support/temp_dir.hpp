#pragma once
// A fresh folder of one test's own (0700 where permissions exist), removed with everything in it.
#include <filesystem>
#include <string_view>

namespace norvane::test {

class TempDir {
public:
    // Made under the system's temporary folder ($TMPDIR, %TEMP%) as `prefix` plus a random number.
    explicit TempDir(std::string_view prefix = "norvane-test-");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace norvane::test
