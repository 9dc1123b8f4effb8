/*
 * Checks the autostart entry by calling set_start_with_windows and reading the desktop file it
 * leaves. The fixture points the configuration and home folders into a temporary one, so each test
 * starts without an entry. Where the path of the program matters, a copy of the helper is run from
 * a chosen place, because the entry names the program that asks for it. The other tests make the
 * call in the test process itself.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/startup.hpp"
#include "support/log_capture.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

using namespace norvane;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Returns the first Exec line with its "Exec=" prefix, or an empty string when the entry or the
// line is absent, so a comparison with a full line then fails.
std::string exec_line(const fs::path& entry) {
    std::istringstream in(read_file(entry));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Exec=", 0) == 0) return line;
    return {};
}

class AutostartTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set in this process's own environment, since the tests also call the function directly.
        setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
        setenv("HOME", home_.path().c_str(), 1);
    }
    fs::path entry() const { return home_.path() / "config" / "autostart" / "norvane.desktop"; }
    test::TempDir home_;
};

}  // namespace

TEST_F(AutostartTest, WrittenTwiceRemovedThenRemovingAgainFails) {
    test::LogCapture log;
    EXPECT_TRUE(shell::set_start_with_windows(false)) << "no autostart folder: nothing to remove";

    ASSERT_TRUE(shell::set_start_with_windows(true));
    // The call is made in this process, so the entry must name the test's own executable.
    std::string exe = fs::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(read_file(entry()),
              "[Desktop Entry]\nType=Application\nName=Norvane\nComment=Gotify notifications\nExec=\"" + exe +
                  "\"\nIcon=norvane\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
    std::string first = read_file(entry());
    ASSERT_TRUE(shell::set_start_with_windows(true));
    // Writing again must replace the content: an append would double it.
    EXPECT_EQ(read_file(entry()), first);
    EXPECT_EQ(log.count({"INFO", "norvane::linux::startup", "startup: autostart entry written", "path=" + exe}), 2u)
        << log.dump();
    // The distance between the begin and end iterators is the number of files in the autostart
    // folder; only the entry itself may be there.
    EXPECT_EQ(std::distance(fs::directory_iterator(entry().parent_path()), fs::directory_iterator{}), 1)
        << "no temporary file left behind";

    EXPECT_TRUE(shell::set_start_with_windows(false));
    EXPECT_FALSE(fs::exists(entry()));
    // The folder exists now but the entry does not, which is an error, unlike the first call, made
    // when there was no folder at all.
    auto again = shell::set_start_with_windows(false);
    ASSERT_FALSE(again) << "an entry that does not exist counts as failure";
    EXPECT_EQ(again.error(), "startup: no autostart entry to remove");
}

TEST_F(AutostartTest, WithoutXdgConfigHomeTheEntryGoesUnderHome) {
    // HOME still names the temporary folder, so the fall-back to .config stays inside it.
    unsetenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(shell::set_start_with_windows(true));
    EXPECT_TRUE(fs::exists(home_.path() / ".config" / "autostart" / "norvane.desktop"));
    EXPECT_TRUE(shell::set_start_with_windows(false));
}

TEST_F(AutostartTest, PathWithSpacesAndReservedCharactersIsQuoted) {
    struct Case {
        std::string folder;
        std::string exec;  // the Exec line the folder must give, after "Exec=\"<home>/"
    };
    const Case cases[] = {
        {"dir with spaces", "dir with spaces/norvane helper\""},
        // '"' '$' '`' take a backslash inside the quotes, doubled by the string escape; '\' becomes four;
        // '%' is doubled.
        {"odd \"q\" $x `c` \\ 100%", "odd \\\\\"q\\\\\" \\\\$x \\\\`c\\\\` \\\\\\\\ 100%%/norvane helper\""},
    };
    // Both cases write to the same entry, so each must replace the line of the one before.
    for (const auto& c : cases) {
        fs::path dir = home_.path() / c.folder;
        fs::create_directories(dir);
        // The file name has a space too, so the quotes are needed whatever the folder is called.
        fs::copy_file(NORVANE_SHELL_HELPER, dir / "norvane helper");
        fs::permissions(dir / "norvane helper", fs::perms::owner_all);
        ASSERT_EQ(test::run_program({(dir / "norvane helper").string(), "startup"}), 0) << c.folder;
        // The opening quote is added here and the closing one ends c.exec. For the second folder,
        // 100% must appear in the file as 100%%, and each double quote as two backslashes and the
        // quote.
        EXPECT_EQ(exec_line(entry()), "Exec=\"" + home_.path().string() + "/" + c.exec) << c.folder;
    }
}

// A package upgrade replaces the program while it runs: the entry names the file now at its path, not
// the "(deleted)" one the kernel reports; with nothing at the path any more, no entry is written.
TEST_F(AutostartTest, AProgramReplacedWhileRunningNamesItsPath) {
    const fs::path dir = home_.path() / "usr" / "bin";
    const fs::path program = dir / "norvane";
    for (bool replaced : {true, false}) {
        SCOPED_TRACE(replaced);
        fs::create_directories(dir);
        // On the second pass the copy from the first is still at the path, hence the overwriting.
        fs::copy_file(NORVANE_SHELL_HELPER, program, fs::copy_options::overwrite_existing);
        fs::permissions(program, fs::perms::owner_all);
        test::ProcessOptions options;
        options.argv = {program.string(), "startup-on-input"};
        options.env = test::environment_with({});
        // The helper blocks on standard input, which holds it between its start and its call while
        // the file is exchanged.
        options.stdin_pipe = true;
        auto started = test::Process::start(options);
        ASSERT_TRUE(started) << started.error();
        auto& helper = **started;
        // The line proves that the program is running; removing the file earlier could keep it
        // from starting.
        ASSERT_TRUE(helper.wait_for_line("waiting", test::Millis(20000)));
        // The file is removed rather than written over: Linux refuses writes to a running
        // executable, and only a removed one is reported as "(deleted)".
        fs::remove(program);
        if (replaced) {
            fs::copy_file(NORVANE_SHELL_HELPER, program);  // the new version, at the same path
            fs::permissions(program, fs::perms::owner_all);
        }
        // Clears what the first pass wrote; otherwise the second would find that entry and fail
        // its last check.
        fs::remove(entry());
        // The newline completes the helper's getline, and only then does it ask for the entry.
        helper.write_stdin("go\n");
        // The helper exits with 0 when the entry was written and 1 when the call failed, as it
        // must with nothing at the path.
        ASSERT_EQ(helper.wait_exit(test::Millis(20000)), std::optional<int>(replaced ? 0 : 1)) << helper.all_output();
        if (replaced)
            EXPECT_EQ(exec_line(entry()), "Exec=\"" + program.string() + "\"");
        else
            EXPECT_FALSE(fs::exists(entry()));
    }
}
