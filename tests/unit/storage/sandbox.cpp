/*
 * Gives the storage tests environment variables that restore themselves, byte-exact file access
 * and one shared check for malformed files. The environment guard exists once for Windows and once
 * for POSIX; both keep the old value as an optional, so a variable that was unset is removed again
 * and one that was empty becomes empty again. Reading and writing throw on failure, and the
 * malformed check builds on them and on a captured log.
 */
#include "unit/storage/sandbox.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "log/log.hpp"
#include "support/log_capture.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace norvane::storage::testing {
std::string utf8(const fs::path& p) {
    auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

#ifdef _WIN32
namespace {
std::wstring wide(const std::string& s) {
    return fs::path(s).wstring();
}
}  // namespace

ScopedEnv::ScopedEnv(const char* name) : name_(name) {
    // A result of 0 is judged by the last error, so a stale not-found code must be cleared first.
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(wide(name_).c_str(), nullptr, 0);
    if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return;
    // The first call counts the terminating null, the second does not: for "abc" n is 4 and m is
    // 3, so the resize drops the extra character.
    std::wstring value(n, L'\0');
    DWORD m = GetEnvironmentVariableW(wide(name_).c_str(), value.data(), n);
    value.resize(m);
    old_ = value;
}
ScopedEnv::~ScopedEnv() {
    SetEnvironmentVariableW(wide(name_).c_str(), old_ ? old_->c_str() : nullptr);
}
void ScopedEnv::set(const fs::path& value) {
    SetEnvironmentVariableW(wide(name_).c_str(), value.c_str());
}
void ScopedEnv::unset() {
    SetEnvironmentVariableW(wide(name_).c_str(), nullptr);
}
#else
ScopedEnv::ScopedEnv(const char* name) : name_(name) {
    // Copied at once, since a later setenv may invalidate the pointer.
    if (const char* v = std::getenv(name)) old_ = v;
}
ScopedEnv::~ScopedEnv() {
    if (old_)
        ::setenv(name_.c_str(), old_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}
void ScopedEnv::set(const fs::path& value) {
    ::setenv(name_.c_str(), value.c_str(), 1);
}
void ScopedEnv::unset() {
    ::unsetenv(name_.c_str());
}
#endif

std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + utf8(p));
    std::ostringstream s;
    // An empty file sets failbit on s here, but str() still returns an empty string.
    s << in.rdbuf();
    return s.str();
}

void write_bytes(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + utf8(p));
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // With ec, a missing folder yields the end iterator instead of an exception, hence an empty
    // list.
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        names.push_back(utf8(e.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

void expect_malformed(std::string_view name, std::string_view target, std::string_view text,
                      std::string_view error_part, const std::function<bool()>& load_gives_defaults) {
    SCOPED_TRACE(std::string(text));
    AppDataSandbox box;
    auto path = box.folder() / name;
    write_bytes(path, text);
    test::LogCapture log;
    EXPECT_TRUE(load_gives_defaults());
    EXPECT_EQ(read_bytes(path), text) << "loading never writes";
    const auto lines = log.lines();
    // Keeps lines[0] from being read out of an empty list; a failure leaves this function only,
    // not the calling test.
    ASSERT_EQ(lines.size(), 1u) << log.dump();
    const std::string& line = lines[0];
    std::string head = " WARN  " + std::string(target) + ": " + std::string(name) + " malformed; using defaults ";
    EXPECT_NE(line.find(head), std::string::npos) << line;
    EXPECT_NE(line.find(log::format_event("", {{"path", utf8(path)}})), std::string::npos) << line;
    EXPECT_NE(line.find(error_part), std::string::npos) << line;
}

}  // namespace norvane::storage::testing
