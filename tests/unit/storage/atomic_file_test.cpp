#include <gtest/gtest.h>

#include <chrono>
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
    testing::TempDir dir;
    auto target = dir.path() / "config.json";
    fs::create_directories(target / "in-the-way");
    auto failed = write_file_atomically(target, "new");
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().find("renaming"), std::string::npos) << failed.error();
    EXPECT_TRUE(fs::is_directory(target / "in-the-way"));
    EXPECT_EQ(read_bytes(dir.path() / "config.json.tmp"), "new");
}

// Large enough that one write takes a while, and told apart by every byte.
AppConfig saver_config(char mark) {
    AppConfig c;
    for (int i = 0; i < 400; ++i)
        c.servers.push_back({std::string(1, mark) + std::to_string(i), std::string(40, mark),
                             "https://example.org/" + std::string(30, mark), std::string(60, mark), i % 2 == 0});
    return c;
}

[[noreturn]] void save_forever() {
    const AppConfig configs[] = {saver_config('a'), saver_config('b')};
    for (unsigned i = 0;; ++i) (void)save_config(configs[i % 2]);
}

#ifdef _WIN32
// The child is this test program started again with the variable set; it saves from its static
// initialisation on and never reaches the tests.
const bool saver_child = [] {
    if (GetEnvironmentVariableW(L"NORVANE_TEST_SAVE_FOREVER", nullptr, 0) > 0) save_forever();
    return false;
}();

struct Saver {
    PROCESS_INFORMATION process{};
    Saver() {
        wchar_t exe[MAX_PATH * 4];
        GetModuleFileNameW(nullptr, exe, static_cast<DWORD>(std::size(exe)));
        std::wstring command = L"\"" + std::wstring(exe) + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        SetEnvironmentVariableW(L"NORVANE_TEST_SAVE_FOREVER", L"1");
        bool started = CreateProcessW(exe, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                      &process);
        SetEnvironmentVariableW(L"NORVANE_TEST_SAVE_FOREVER", nullptr);
        if (!started) throw std::runtime_error("cannot start the saver");
    }
    void kill() {
        TerminateProcess(process.hProcess, 9);
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
};
#else
struct Saver {
    pid_t pid = ::fork();
    Saver() {
        if (pid == 0) save_forever();
        if (pid < 0) throw std::runtime_error("cannot fork the saver");
    }
    void kill() {
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
};
#endif

TEST(AtomicFile, ASaverKilledAtAnyMomentLeavesACompleteOldOrNewFile) {
    AppDataSandbox box;
    const auto target = box.folder() / "config.json";
    const AppConfig initial;
    const std::string texts[] = {config_to_text(initial), config_to_text(saver_config('a')),
                                 config_to_text(saver_config('b'))};
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> pause_us(0, 20000);

    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(save_config(initial).ok());
        Saver saver;
        // Kill only once the saver is at work, then at a random moment of its loop.
        while (read_bytes(target) == texts[0]) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
        saver.kill();

        std::string seen = read_bytes(target);
        EXPECT_TRUE(seen == texts[1] || seen == texts[2]) << "a file of " << seen.size() << " bytes";
        EXPECT_TRUE(config_from_text(seen).ok());
    }
}

}  // namespace
}  // namespace norvane::storage
