#pragma once
// Test surroundings for the storage files: a fresh temporary APPDATA per test and environment
// variables restored afterwards.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.hpp"

namespace norvane::storage::testing {

namespace fs = std::filesystem;

// Sets or removes one environment variable and puts the old value back when it goes.
class ScopedEnv {
public:
    explicit ScopedEnv(const char* name);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    void set(const fs::path& value);  // native characters, so a Chinese folder works on Windows
    void unset();

private:
    std::string name_;
    std::optional<fs::path::string_type> old_;
};

// APPDATA pointing at an empty temporary folder.
struct AppDataSandbox {
    test::TempDir dir;
    ScopedEnv appdata{"APPDATA"};
    AppDataSandbox() { appdata.set(dir.path()); }
    fs::path folder() const { return dir.path() / "Norvane"; }
};

std::string utf8(const fs::path& p);
std::string read_bytes(const fs::path& p);
void write_bytes(const fs::path& p, std::string_view bytes);
std::vector<std::string> names_in(const fs::path& folder);  // sorted file names, empty when absent

// Writes `text` as `name` into a fresh APPDATA and loads it: `load_gives_defaults` must hold,
// the file must be left as it was, and exactly one warning from `target` must say that the
// file is malformed, naming its path and containing `error_part`.
void expect_malformed(std::string_view name, std::string_view target, std::string_view text,
                      std::string_view error_part, const std::function<bool()>& load_gives_defaults);

}  // namespace norvane::storage::testing
