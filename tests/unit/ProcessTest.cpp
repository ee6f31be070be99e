// WinExec against real files and processes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/Process.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// `path` in double quotes, as a command line names a program whose path may hold spaces. Built by
// appending: GCC 12 at -O3 takes "\"" + temporary for an overlapping copy (-Wrestrict).
std::string Quoted(const fs::path& path) {
    std::string quoted = "\"";
    quoted += path.string();
    quoted += '"';
    return quoted;
}

class WinExecTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Tells the started recorder where to write its argv; set before any start so the child
        // inherits it.
        setenv("ARGV_RECORD", record().c_str(), 1);
        // Saved because some tests replace PATH to choose where wine is found; an unset PATH comes
        // back as empty.
        savedPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    }
    void TearDown() override {
        unsetenv("ARGV_RECORD");
        setenv("PATH", savedPath_.c_str(), 1);
    }
    fs::path record() const { return dir_ / "argv.record"; }
    // Copies the recorder program under the temporary directory, creating its directories, so a
    // test chooses the program's name and location, spaces included.
    fs::path PlaceRecorder(const std::string& name) {
        const fs::path target = dir_ / name;
        fs::create_directories(target.parent_path());
        fs::copy_file(ARGV_RECORDER_PATH, target);
        return target;
    }
    std::vector<std::string> RecordedArgv() {
        // Waits up to ten seconds for the child to write; an empty vector means nothing was
        // recorded.
        if (!WaitForFile(record(), std::chrono::seconds(10))) return {};
        return SplitRecord(ReadFile(record()));
    }

    TempDir dir_{"winexec"};
    std::string savedPath_;
};

}  // namespace

TEST_F(WinExecTest, StartsTheProgramWithTheArgvOfTheWindowsRules) {
    const fs::path launcher = PlaceRecorder("game dir/velmo_tolqa_launch.exe");
    // Shell metacharacters, quotes and a tab follow the quoted program path and must reach the
    // program split as the Windows command-line rules split them.
    const std::string line =
        Quoted(launcher) + " ,id^a b,auth_key^\"q\";$(touch pwned)`id`|cat\t\\\"x";
    ASSERT_EQ(platform::WinExec(line), platform::kWinExecStarted);
    // Spaces and the tab split arguments, a pair of quotes is dropped, and a backslash before a
    // quote yields a literal quote.
    EXPECT_EQ(RecordedArgv(),
              (std::vector<std::string>{launcher.string(), ",id^a", "b,auth_key^q;$(touch",
                                        "pwned)`id`|cat", "\"x"}));
    // No file named pwned in either directory means the command substitution never ran.
    EXPECT_FALSE(fs::exists(dir_ / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(WinExecTest, RefusesFilesThatCannotRun) {
    // An empty file, a file without execute permission, a file of unknown content and a directory
    // each fail with the matching Windows error code.
    WriteFile(dir_ / "empty.exe", "", 0755);
    WriteFile(dir_ / "not-executable.exe",
              "\x7f"
              "ELF0000",
              0644);
    WriteFile(dir_ / "unknown.exe", "just some text", 0755);
    fs::create_directory(dir_ / "directory.exe");
    const struct {
        std::string name;
        unsigned error;
    } cases[] = {
        {"missing.exe", platform::ERROR_FILE_NOT_FOUND},
        {"empty.exe", platform::ERROR_BAD_FORMAT},
        {"not-executable.exe", platform::ERROR_ACCESS_DENIED},
        {"unknown.exe", platform::ERROR_BAD_FORMAT},
        {"directory.exe", platform::ERROR_ACCESS_DENIED},
        {"missing-dir/x.exe", platform::ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::WinExec(Quoted(dir_ / c.name) + " ,id^1,auth_key^2"), c.error);
    }
    // An empty command line names no program.
    EXPECT_EQ(platform::WinExec(""), platform::ERROR_FILE_NOT_FOUND);
    // None of the refused starts ran the recorder.
    EXPECT_FALSE(fs::exists(record()));
}

TEST_F(WinExecTest, WindowsExecutableRunsThroughWineFromPath) {
    const fs::path wine = PlaceRecorder("bin/wine");
    // The MZ header marks a Windows executable, started as wine with the program path and the rest
    // of the line as one argument.
    WriteFile(dir_ / "game.exe", "MZ\x90\x00 windows program", 0755);
    // PATH holds only the directory whose recorder copy is named wine.
    setenv("PATH", (dir_ / "bin").c_str(), 1);
    ASSERT_EQ(platform::WinExec(Quoted(dir_ / "game.exe") + " ,id^1,auth_key^k"),
              platform::kWinExecStarted);
    EXPECT_EQ(RecordedArgv(), (std::vector<std::string>{wine.string(), (dir_ / "game.exe").string(),
                                                        ",id^1,auth_key^k"}));
}

TEST_F(WinExecTest, WindowsExecutableWithoutWineIsAFailedStart) {
    WriteFile(dir_ / "game.exe", "MZ\x90\x00 windows program", 0755);
    fs::create_directory(dir_ / "empty-bin");
    // With no wine on PATH, a Windows executable is refused as bad format rather than started.
    setenv("PATH", (dir_ / "empty-bin").c_str(), 1);
    EXPECT_EQ(platform::WinExec(Quoted(dir_ / "game.exe") + " ,id^1,auth_key^k"),
              platform::ERROR_BAD_FORMAT);
}

TEST_F(WinExecTest, ScriptWithInterpreterLineRuns) {
    const fs::path recorder = PlaceRecorder("recorder");
    // The script's first line names the recorder as its interpreter, which then gets the script
    // path and the line's remaining text.
    WriteFile(dir_ / "launch.sh", "#!" + recorder.string() + "\n", 0755);
    ASSERT_EQ(platform::WinExec(Quoted(dir_ / "launch.sh") + " ,id^1,auth_key^k"),
              platform::kWinExecStarted);
    EXPECT_EQ(RecordedArgv(),
              (std::vector<std::string>{recorder.string(), (dir_ / "launch.sh").string(),
                                        ",id^1,auth_key^k"}));
}

TEST_F(WinExecTest, CommandLineIsReadInTheThreadCodeSet) {
    // In BIG5 (as in GBK) a character may end in the byte of a backslash; the rules apply to
    // characters. The program's path is found by its name on disk, whatever the code set.
    ScopedThreadLocale locale("zh_TW.BIG5", TestLocaleDirectory("zh_TW.BIG5"));
    // The test needs this locale from the test locale directory and stops here without it.
    ASSERT_TRUE(locale.ok());
    const fs::path launcher = PlaceRecorder("遊戲 目錄/velmo_tolqa_launch.exe");
    // The line holds the path in BIG5 bytes; the recorder was placed under the directory's UTF-8
    // name, and argv0 is that UTF-8 path.
    const std::string line = "\"" + dir_.path().string() +
                             "/\xB9\x43\xC0\xB8 \xA5\xD8\xBF\xFD/velmo_tolqa_launch.exe\" "
                             "\xB3\x5C\"a b\" \xA5\x5C";
    ASSERT_EQ(platform::WinExec(line), platform::kWinExecStarted);
    // The quote after the first character is not taken as escaped, so it opens a quoted part and
    // "a b" joins the first argument; the last character passes through unchanged.
    EXPECT_EQ(RecordedArgv(), (std::vector<std::string>{launcher.string(),
                                                        "\xB3\x5C"
                                                        "a b",
                                                        "\xA5\x5C"}));
}
