#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>
#include <thread>

#include "storage/atomic_file.hpp"
#include "storage/config.hpp"
#include "storage/paths.hpp"
#include "unit/storage/sandbox.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace norvane::storage {
namespace {

namespace fs = std::filesystem;
using testing::AppDataSandbox;
using testing::read_bytes;
using testing::write_bytes;

TEST(AtomicFile, AFailedRenameLeavesTheTargetAndTheTemporaryFile) {
    test::TempDir dir;
    auto target = dir.path() / "config.json";
    fs::create_directories(target / "in-the-way");
    auto failed = write_file_atomically(target, "new");
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().find("renaming"), std::string::npos) << failed.error();
    EXPECT_TRUE(fs::is_directory(target / "in-the-way"));
    EXPECT_EQ(read_bytes(dir.path() / "config.json.tmp"), "new");
}

// What a saver child writes, over and over, alternating between two texts: whole
// configurations through save_config, and raw texts large enough that a single write takes
// long and an interrupted one would leave a short file.
enum class Loop { config, raw };

AppConfig loop_config(char mark) {
    AppConfig c;
    for (int i = 0; i < 150; ++i)
        c.servers.push_back({std::string(1, mark) + std::to_string(i),
                             std::string(40, mark),
                             "https://example.org/" + std::string(30, mark),
                             std::string(60, mark),
                             i % 2 == 0,
                             {}});
    return c;
}

std::string loop_raw_text(char mark) {
    return std::string(std::size_t{4} << 20, mark);
}

std::string loop_text(Loop loop, char mark) {
    return loop == Loop::config ? config_to_text(loop_config(mark)) : loop_raw_text(mark);
}

// Bounded, so that a saver whose test died does not run on.
[[noreturn]] void save_in_a_loop(Loop loop) {
    const AppConfig configs[] = {loop_config('a'), loop_config('b')};
    const std::string raws[] = {loop == Loop::raw ? loop_raw_text('a') : "",
                                loop == Loop::raw ? loop_raw_text('b') : ""};
    const auto target = *config_path();
    for (unsigned i = 0; i < 20000; ++i) {
        if (loop == Loop::config)
            (void)save_config(configs[i % 2]);
        else
            (void)write_file_atomically(target, raws[i % 2]);
    }
    std::_Exit(0);
}

std::optional<std::string> try_read(const fs::path& p) {
    try {
        return read_bytes(p);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

#ifdef _WIN32
// The child is this test program started again with the variable set; it saves from its static
// initialisation on and never reaches the tests.
const bool saver_child = [] {
    wchar_t mode[16] = L"";
    if (GetEnvironmentVariableW(L"NORVANE_TEST_SAVE_IN_A_LOOP", mode, 16) > 0)
        save_in_a_loop(mode[0] == L'r' ? Loop::raw : Loop::config);
    return false;
}();

struct Saver {
    PROCESS_INFORMATION process{};
    explicit Saver(Loop loop) {
        wchar_t exe[MAX_PATH * 4];
        GetModuleFileNameW(nullptr, exe, static_cast<DWORD>(std::size(exe)));
        std::wstring command = L"\"" + std::wstring(exe) + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        SetEnvironmentVariableW(L"NORVANE_TEST_SAVE_IN_A_LOOP", loop == Loop::raw ? L"raw" : L"config");
        // Wine, busy with many test programs at once, now and then fails a start it makes the next time.
        bool started = false;
        DWORD error = 0;
        for (int attempt = 0; attempt < 3 && !started; ++attempt) {
            if (attempt > 0) Sleep(200);
            started =
                CreateProcessW(exe, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
            if (!started) error = GetLastError();
        }
        SetEnvironmentVariableW(L"NORVANE_TEST_SAVE_IN_A_LOOP", nullptr);
        if (!started) throw std::runtime_error("cannot start the saver: error " + std::to_string(error));
    }
    Saver(const Saver&) = delete;
    Saver& operator=(const Saver&) = delete;
    ~Saver() { kill(); }
    bool running() const { return WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT; }
    void kill() {
        if (!process.hProcess) return;
        TerminateProcess(process.hProcess, 9);
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
        process.hProcess = nullptr;
    }
};
#else
struct Saver {
    pid_t pid = ::fork();
    explicit Saver(Loop loop) {
        if (pid == 0) save_in_a_loop(loop);
        if (pid < 0) throw std::runtime_error("cannot fork the saver");
    }
    Saver(const Saver&) = delete;
    Saver& operator=(const Saver&) = delete;
    ~Saver() { kill(); }
    bool running() {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) != pid) return true;
        pid = 0;
        return false;
    }
    void kill() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = 0;
    }
};
#endif

TEST(AtomicFile, ASaverKilledAtAnyMomentLeavesACompleteOldOrNewFile) {
    struct Case {
        Loop loop;
        int kills;
    };
    for (const Case c : {Case{Loop::config, 10}, Case{Loop::raw, 20}}) {
        SCOPED_TRACE(c.loop == Loop::raw ? "raw texts" : "configurations");
        AppDataSandbox box;
        const auto target = box.folder() / "config.json";
        const std::string initial = config_to_text(AppConfig{});
        const std::string texts[] = {loop_text(c.loop, 'a'), loop_text(c.loop, 'b')};
        std::mt19937 random(std::random_device{}());
        std::uniform_int_distribution<int> pause_us(0, 30000);

        for (int round = 0; round < c.kills; ++round) {
            SCOPED_TRACE(round);
            ASSERT_TRUE(save_config(AppConfig{}).ok());
            Saver saver(c.loop);
            // Kill only once the saver is at work, then at a random moment of its loop. While it
            // renames, Windows may refuse a reader for a moment.
            for (auto seen = try_read(target); !seen || *seen == initial; seen = try_read(target)) {
                ASSERT_TRUE(saver.running()) << "the saver ended without a save";
                std::this_thread::yield();
            }
            std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
            saver.kill();

            std::string seen = read_bytes(target);
            ASSERT_TRUE(seen == texts[0] || seen == texts[1]) << "a file of " << seen.size() << " bytes";
        }
    }
}

}  // namespace
}  // namespace norvane::storage
