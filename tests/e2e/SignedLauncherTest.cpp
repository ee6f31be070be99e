// The built program asked (through its environment) to install only a launcher signed with the
// operator's minisign key: against an operator on loopback that serves good and bad signatures,
// and against the bundled demo operator signing its demo launcher.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/ProgramFixture.h"
#include "tests/support/Desktop.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;
using namespace e2e;
namespace fs = std::filesystem;
using std::chrono::seconds;

namespace {

using Key = MinisignKey;

// Creates the key pair through the support helper. The public half goes into the program's
// environment; the secret half is used for signing.
Key MakeKey(const fs::path& dir, const std::string& name) {
    return MakeMinisignKeyPair(dir, name);
}

// The signature file minisign makes for `file` with `key`.
std::string Sign(const Key& key, const fs::path& file) {
    // The signature file is named after the signed file plus the secret key's stem, so the same
    // launcher signed with two keys gives two separate files. The returned text is what the
    // operator serves.
    return MinisignSignFile(key, file,
                            file.string() + "." + key.secret.stem().string() + ".minisig");
}

}  // namespace

// The operator's first signature is made with the wrong key, so the first download must fail and
// leave no file behind. The page's second login, four seconds later, gets the right signature, and
// the launcher starts.
TEST_F(ProgramTest, BadlySignedLauncherIsAFailedDownloadAndAWellSignedOneLaterStarts) {
    TempDir keys("keys");
    const Key key = MakeKey(keys.path(), "operator");
    const Key other = MakeKey(keys.path(), "other");
    const std::string launcher = ReadFile(ARGV_RECORDER_PATH);
    WriteFile(keys / "launcher", launcher);
    const std::string good = Sign(key, keys / "launcher");
    const std::string bad = Sign(other, keys / "launcher");
    ASSERT_FALSE(good.empty() || bad.empty());

    // The page signs in, and once more a few seconds after the first attempt has returned.
    Page("/client",
         "<!doctype html><body>signing in<script>"
         "const login = () => window.external.AppLogin(JSON.stringify("
         "{uid: '1001', token: 't0k', server_id: '7', other: 'o', sign: 's1g'}));"
         "setTimeout(() => { login(); setTimeout(login, 4000); }, 300)</script>");
    // Both counters are raised on server threads, hence atomic. The end expects two of each, one
    // per login.
    std::atomic<int> launcherRequests{0}, signatureRequests{0};
    operator_->Get(kObjectPath, [&](const httplib::Request&, httplib::Response& res) {
        ++launcherRequests;
        res.set_content(launcher, "application/octet-stream");
    });
    operator_->Get(std::string(kObjectPath) + ".minisig",
                   [&](const httplib::Request&, httplib::Response& res) {
                       // The first request gets the other key's signature and every later one gets
                       // the operator's: request 1 is bad, request 2 is good.
                       res.set_content(++signatureRequests == 1 ? bad : good, "text/plain");
                   });
    RunOptions options = Options();
    // Only this public key is accepted, so `bad`, made with `other`, must be refused.
    options.env["QARVELLE_LAUNCHER_PUBLIC_KEY"] = key.publicKey;
    Process program(options);
    const std::optional<DownloadBox> failed =
        WaitForBox([](const DownloadBox& box) { return box.ShowsFailure(); });
    EXPECT_TRUE(failed) << "the failure shows over the panel";
    EXPECT_EQ(signatureRequests, 1);
    EXPECT_FALSE(fs::exists(home_ / "argv")) << "nothing started";
    // The refused download leaves only the program's own file in its directory.
    EXPECT_EQ(ListDirectory(programDir_.path()), (std::vector<std::string>{"qarvelle-login"}))
        << "nothing under the launcher's name, nothing half-written";

    // 16 is the exit code the tests expect once the sign-in has started the launcher.
    EXPECT_EQ(program.Wait(seconds(60)), 16);
    EXPECT_EQ(launcherRequests, 2);
    EXPECT_EQ(signatureRequests, 2);
    EXPECT_EQ(LaunchedWith(),
              (std::vector<std::string>{(programDir_ / kLauncher).string(), kArgument}));
    EXPECT_EQ(ReadFile(programDir_ / kLauncher), launcher);
}

TEST_F(ProgramTest, DemoOperatorSignsItsLauncherForAProgramHoldingItsKey) {
    TempDir keys("keys");
    const Key key = MakeKey(keys.path(), "demo-key");
    const int port = FreePort();
    RunOptions demo;
    // The demo operator gets its port, the launcher it serves and the secret key to sign it with.
    // The program holds the matching public key.
    demo.argv = {DEMO_OPERATOR_PATH, std::to_string(port), DEMO_LAUNCHER_PATH, key.secret.string()};
    Process demoOperator(demo);
    RunOptions options = Options();
    const std::string host = "127.0.0.1:" + std::to_string(port);
    // The login page and the download both come from the demo operator.
    options.env["QARVELLE_LOGIN_HOST"] = host;
    options.env["QARVELLE_DOWNLOAD_HOST"] = host;
    options.env["QARVELLE_LAUNCHER_PUBLIC_KEY"] = key.publicKey;
    Process program(options);
    // Signs in as player1001 on the demo page. The callback waits up to 3 s for home/log.txt to
    // appear.
    SignInOnTheDemoPage("player1001", [&] { return WaitForFile(home_ / "log.txt", seconds(3)); });
    EXPECT_EQ(program.Wait(seconds(60)), 16);
    EXPECT_EQ(ReadFile(programDir_ / kLauncher), ReadFile(DEMO_LAUNCHER_PATH));
    EXPECT_FALSE(FindWindow("演示启动器").empty()) << "the demo launcher started";
    // Closes the demo launcher's window so it does not outlive the test.
    Xdotool({"search", "--name", "演示启动器", "windowkill"});
}
