// The installed package used as a player uses it: /usr/bin/qarvelle-login started by an
// ordinary user (nobody) with a home and a runtime directory of the test's own and nothing else
// of the test's environment, on a display with a window manager, against the demo operator on
// loopback, which hands out a launcher that records how it was started. check-package.sh runs
// these once the package is installed, as root.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <thread>

#include "tests/support/Desktop.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;
namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

constexpr char kCommand[] = "/usr/bin/qarvelle-login";
constexpr char kInstalledProgram[] = "/usr/lib/qarvelle-login/qarvelle-login";
constexpr char kLauncher[] = "velmo_tolqa_launch.exe";
constexpr char kAccount[] = "player1001";

// The demo operator on a port of its choosing, serving the recording launcher.
class DemoOperator {
public:
    explicit DemoOperator(const fs::path& dir) {
        RunOptions run;
        run.argv = {DEMO_OPERATOR_PATH, "0", ARGV_RECORDER_PATH};
        run.outputFile = dir / "operator.out";
        m_process.emplace(run);
        const auto deadline = std::chrono::steady_clock::now() + seconds(20);
        while (m_host.empty() && std::chrono::steady_clock::now() < deadline) {
            const std::string out = ReadFile(run.outputFile);
            const size_t at = out.find("listening on ");
            if (at != std::string::npos && out.find('\n', at) != std::string::npos)
                m_host = out.substr(at + 13, out.find('\n', at) - at - 13);
            std::this_thread::sleep_for(milliseconds(20));
        }
    }
    const std::string& Host() const { return m_host; }

private:
    std::optional<Process> m_process;
    std::string m_host;
};

class PackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(geteuid(), 0u) << "the player is started as nobody, which needs root";
        const passwd* nobody = getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        m_uid = nobody->pw_uid;
        m_gid = nobody->pw_gid;
        for (const fs::path& dir : {Home(), Runtime()}) {
            ASSERT_EQ(chown(dir.c_str(), m_uid, m_gid), 0);
            ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
        }
        ASSERT_FALSE(m_operator.Host().empty()) << "the demo operator did not start";
        WriteFile(m_scratch / "stamp", "");
    }

    const fs::path& Home() const { return m_home.path(); }
    fs::path Runtime() const { return m_runtime.path(); }
    fs::path Game() const { return Home() / ".local/share/qarvelle"; }

    // The start command as the desktop starts it for the player: a session's environment only.
    RunOptions AsPlayer() const {
        RunOptions run;
        run.argv = {"/usr/bin/env",
                    "-i",
                    "HOME=" + Home().string(),
                    "USER=nobody",
                    "LOGNAME=nobody",
                    "PATH=/usr/local/bin:/usr/bin:/bin",
                    "LANG=C.UTF-8",
                    "DISPLAY=" + std::string(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : ""),
                    "XDG_RUNTIME_DIR=" + Runtime().string(),
                    "QARVELLE_LOGIN_HOST=" + m_operator.Host(),
                    "QARVELLE_DOWNLOAD_HOST=" + m_operator.Host(),
                    "ARGV_RECORD=" + (Home() / "launched").string(),
                    "/usr/bin/setpriv",
                    "--reuid=" + std::to_string(m_uid),
                    "--regid=" + std::to_string(m_gid),
                    "--clear-groups",
                    "--",
                    kCommand};
        run.cwd = Home();  // where a desktop starts programs
        run.outputFile = m_scratch / "program.out";
        return run;
    }

    std::vector<std::string> LaunchedWith() const {
        if (!WaitForFile(Home() / "launched", seconds(10))) return {};
        return SplitRecord(ReadFile(Home() / "launched"));
    }

    // Files the player owns that changed since the test began, outside the player's home and
    // the temporary directories (the runtime directory lies in one).
    std::string WrittenElsewhere() const {
        RunOptions find;
        find.argv = {"/usr/bin/find",
                     "/",
                     "-xdev",
                     "(",
                     "-path",
                     "/proc",
                     "-o",
                     "-path",
                     "/tmp",
                     "-o",
                     "-path",
                     "/var/tmp",
                     "-o",
                     "-path",
                     "/dev",
                     ")",
                     "-prune",
                     "-o",
                     "-user",
                     "nobody",
                     "-newer",
                     (m_scratch / "stamp").string(),
                     "-print"};
        return testsupport::Run(find).output;
    }

    // Signs in as the player, and the program's exit code once it ended.
    // The sign-in counts as sent once the program logged it: trying again after that would
    // send a second one. When the program never logged it, what the screen showed is kept for
    // the failure message.
    std::optional<int> SignIn(Process& program) {
        const auto logged = [&] { return ReadFile(Game() / "log.txt").size(); };
        const size_t before = logged();
        const bool sent = SignInOnTheDemoPage(kAccount, [&] {
            const auto deadline = std::chrono::steady_clock::now() + seconds(3);
            while (logged() == before && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(milliseconds(20));
            return logged() != before;
        });
        m_scene = sent ? "" : "the sign-in went unanswered; " + DescribeTheSignInScene();
        return program.Wait(seconds(60));
    }

    // What the program said and logged, what its game directory holds, and what the screen
    // showed if a sign-in went unanswered.
    std::string Explanation() const {
        std::string files;
        std::error_code error;
        if (fs::is_directory(Game(), error))
            for (const std::string& name : ListDirectory(Game()))
                files += " " + name;
        return "program output: '" + ReadFile(m_scratch / "program.out") + "'; log.txt: '" +
               ReadFile(Game() / "log.txt") + "'; the game directory holds:" + files + "; " +
               m_scene;
    }

    TempDir m_scratch{"package-test"};
    TempDir m_home{"player-home"};
    TempDir m_runtime{"player-runtime"};
    DemoOperator m_operator{m_scratch.path()};
    std::string m_scene;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

}  // namespace

TEST_F(PackageTest, PlayerSignsInAndTheLauncherStartsFromTheirGameDirectory) {
    {
        Process program(AsPlayer());
        ASSERT_EQ(SignIn(program), 16) << Explanation();
    }
    // The launcher came down into the player's game directory and was started from there.
    const std::vector<std::string> log = [&] {
        std::vector<std::string> lines;
        std::istringstream in(ReadFile(Game() / "log.txt"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[0].find(std::string("\"uid\":\"") + kAccount + "\""), std::string::npos);
    EXPECT_EQ(LaunchedWith(),
              (std::vector<std::string>{(Game() / kLauncher).string(),
                                        std::string(",id^") + kAccount + ",auth_key^" + log[1]}));
    EXPECT_EQ(ReadFile(Game() / kLauncher), ReadFile(ARGV_RECORDER_PATH));
    struct stat info {};
    ASSERT_EQ(stat((Game() / "log.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_uid, m_uid);
    ASSERT_EQ(stat(Game().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(ReadFile(Game() / "qarvelle-login"), ReadFile(kInstalledProgram));
    EXPECT_EQ(WrittenElsewhere(), "");

    // A second start uses the launcher that is there: it is not fetched again.
    struct stat before {};
    ASSERT_EQ(stat((Game() / kLauncher).c_str(), &before), 0);
    fs::remove(Home() / "launched");
    {
        Process program(AsPlayer());
        ASSERT_EQ(SignIn(program), 16) << Explanation();
    }
    EXPECT_EQ(LaunchedWith().size(), 2u);
    struct stat after {};
    ASSERT_EQ(stat((Game() / kLauncher).c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the launcher was fetched again";
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// A home the player cannot write: the program still shows, from the installed copy, and a
// sign-in meets its file-error box instead of a launcher; nothing is left in the home.
TEST_F(PackageTest, ReadOnlyHomeStillShowsTheProgramAndItsFileErrorAtSignIn) {
    ASSERT_EQ(chmod(Home().c_str(), 0555), 0);
    Process program(AsPlayer());
    ASSERT_FALSE(FindWindow("^Qarvelle$").empty()) << ReadFile(m_scratch / "program.out");
    // The file-error box carries the program's name as its title.
    const bool boxShown = SignInOnTheDemoPage(kAccount, [] {
        const auto deadline = std::chrono::steady_clock::now() + seconds(3);
        while (std::chrono::steady_clock::now() < deadline) {
            if (!Xdotool({"search", "--onlyvisible", "--name", "^qarvelle-login$"}).empty())
                return true;
            std::this_thread::sleep_for(milliseconds(100));
        }
        return false;
    });
    EXPECT_TRUE(boxShown);
    EXPECT_FALSE(program.Wait(milliseconds(500))) << "the program ended instead of telling";
    program.Kill();
    EXPECT_FALSE(fs::exists(Home() / "launched"));
    EXPECT_TRUE(ListDirectory(Home()).empty());
    EXPECT_NE(ReadFile(m_scratch / "program.out").find("cannot prepare the game directory"),
              std::string::npos);
}
