// The program's retry page, end to end: a login host that cannot be reached gets our page in the
// browser's place, and the program opens the login page by itself once the host answers, or at
// once when the desktop's network comes up.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>
#include <unistd.h>

#include "tests/e2e/ProgramFixture.h"
#include "tests/support/Desktop.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;
using namespace e2e;
namespace fs = std::filesystem;
using std::chrono::seconds;

namespace {

// A login host at exactly `address`:`port` (0: any port), serving the sign-in page.
class LoginHost {
public:
    LoginHost(const std::string& address, int port) : address_(address) {
        server_.set_keep_alive_max_count(1);
        server_.Get("/client", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kSignIn, "text/html; charset=utf-8");
        });
        if (port == 0)
            port_ = server_.bind_to_any_port(address);
        else if (server_.bind_to_port(address, port))
            port_ = port;
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~LoginHost() {
        server_.stop();
        thread_.join();
    }
    bool Listening() const { return port_ > 0; }
    std::string Host() const { return address_ + ":" + std::to_string(port_); }

private:
    httplib::Server server_;
    std::string address_;
    int port_ = 0;
    std::thread thread_;
};

class RetryPageTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        PlaceLauncher();
    }
    // The program looking for its login page at `host`, its diagnostics in home/output.
    RunOptions LoginAt(const std::string& host) const {
        RunOptions options = Options();
        options.env["QARVELLE_LOGIN_HOST"] = host;
        options.env["G_MESSAGES_DEBUG"] = "qarvelle-login";
        options.outputFile = Output();
        return options;
    }
    fs::path Output() const { return home_ / "output"; }
    std::vector<std::string> Launched() const {
        return {(programDir_ / kLauncher).string(), kArgument};
    }
};

}  // namespace

TEST_F(RetryPageTest, LoginHostThatComesUpLaterReplacesOurPageAndSignsIn) {
    const int port = FreePort();
    const std::string host = "127.0.0.1:" + std::to_string(port);
    Process program(LoginAt(host));
    ASSERT_TRUE(WaitUntil([] { return RetryPageView::Now().Shown(); }, seconds(30)))
        << "our page shows while nobody listens";
    EXPECT_TRUE(WaitForOutput(
        Output(), "the page cannot be reached: http://" + host + "/client: server not reachable"));
    EXPECT_FALSE(fs::exists(home_ / "argv"));

    // The host comes up where the program looks; nobody touches the program.
    const LoginHost login("127.0.0.1", port);
    ASSERT_TRUE(login.Listening());
    EXPECT_EQ(program.Wait(seconds(60)), 16) << "signed in on the login page";
    EXPECT_EQ(LaunchedWith(), Launched());
    EXPECT_NE(ReadFile(Output()).find("the page is back: http://" + host + "/client after"),
              std::string::npos)
        << ReadFile(Output());
}

namespace {

// Runs `ip` with these arguments; true when it succeeded. Failures are the test's unless quiet.
bool Ip(const std::vector<std::string>& args, bool quiet = false) {
    g_autofree gchar* ip = g_find_program_in_path("ip");
    RunOptions options;
    options.argv = {ip ? ip : "ip"};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    const RunResult result = Run(options);
    if (result.exitCode != 0 && !quiet) {
        ADD_FAILURE() << "ip " << testing::PrintToString(args) << " failed: " << result.output;
    }
    return result.exitCode == 0;
}

// A network namespace of the test's own, joined to this one by a veth pair of a private /30:
// inside .2 and no default route, so that GLib's network monitor there sees no network; outside
// .1 and a second address for the servers, which the inside reaches only through a default
// route. The namespace and the pair go on every way out.
class IsolatedNetwork {
public:
    IsolatedNetwork()
        : id_(std::to_string(getpid())),
          subnet_(std::to_string(getpid() % 250 + 1)),
          name_("qarvelle-e2e-" + id_),
          outside_("qe2e" + id_ + "o"),
          inside_("qe2e" + id_ + "i") {
        Remove();  // what a killed run with this process id left
        created_ =
            Ip({"netns", "add", name_}) &&
            Ip({"link", "add", outside_, "type", "veth", "peer", "name", inside_}) &&
            Ip({"link", "set", inside_, "netns", name_}) &&
            Ip({"addr", "add", Peer() + "/30", "dev", outside_}) &&
            Ip({"addr", "add", ServerAddress() + "/32", "dev", outside_}) &&
            Ip({"link", "set", outside_, "up"}) &&
            Ip({"-n", name_, "addr", "add", "10.213." + subnet_ + ".2/30", "dev", inside_}) &&
            Ip({"-n", name_, "link", "set", inside_, "up"}) &&
            Ip({"-n", name_, "link", "set", "lo", "up"});
    }
    ~IsolatedNetwork() { Remove(); }
    IsolatedNetwork(const IsolatedNetwork&) = delete;
    IsolatedNetwork& operator=(const IsolatedNetwork&) = delete;

    bool Created() const { return created_; }
    std::string ServerAddress() const { return "10.214." + subnet_ + ".1"; }
    // The network comes up: a default route through the peer outside.
    bool AddDefaultRoute() const {
        return Ip({"-n", name_, "route", "add", "default", "via", Peer()});
    }
    // The program in `options`, run inside.
    RunOptions Inside(RunOptions options) const {
        g_autofree gchar* ip = g_find_program_in_path("ip");
        std::vector<std::string> argv = {ip ? ip : "ip", "netns", "exec", name_};
        argv.insert(argv.end(), options.argv.begin(), options.argv.end());
        options.argv = argv;
        return options;
    }

private:
    std::string Peer() const { return "10.213." + subnet_ + ".1"; }
    void Remove() const {
        Ip({"link", "del", outside_}, true);  // both ends of the pair
        Ip({"netns", "del", name_}, true);
    }

    std::string id_, subnet_, name_, outside_, inside_;
    bool created_ = false;
};

}  // namespace

TEST_F(RetryPageTest, NetworkComingUpTriesThePageAtOnce) {
    if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    const IsolatedNetwork network;
    ASSERT_TRUE(network.Created());
    const LoginHost login(network.ServerAddress(), 0);
    ASSERT_TRUE(login.Listening());
    RunOptions options = network.Inside(LoginAt(login.Host()));
    // The monitor that watches the kernel's routes, as on a desktop without NetworkManager.
    options.env["GIO_USE_NETWORK_MONITOR"] = "netlink";
    Process program(options);

    // Without a route the page cannot be reached for want of a network, and the tries thin out.
    const std::string page = "http://" + login.Host() + "/client";
    EXPECT_TRUE(WaitForOutput(Output(), "the page cannot be reached: " + page + ": no network ("))
        << "网络不可用 is what the page says";
    EXPECT_TRUE(WaitUntil([] { return RetryPageView::Now().Shown(); }, seconds(30)));
    const std::optional<std::string> waiting = WaitForOutput(Output(), "trying again in 8 s");
    ASSERT_TRUE(waiting) << ReadFile(Output());
    EXPECT_EQ(waiting->find("the page is back"), std::string::npos);

    ASSERT_TRUE(network.AddDefaultRoute());
    EXPECT_TRUE(WaitForOutput(Output(), "the page is back: " + page, seconds(4)))
        << "tried at once, not 8 s later: " << ReadFile(Output());
    EXPECT_EQ(program.Wait(seconds(30)), 16) << "signed in on the login page";
    EXPECT_EQ(LaunchedWith(), Launched());
}
