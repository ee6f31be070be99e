// The code-callback road, new windows, a crashing web process, an unreachable login host and
// the browser's persistent storage, with real WebKit under an X server.
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/BrowserHost.h"
#include "tests/gui/PanelFixture.h"

using namespace guitest;

namespace {

// The web processes this process started.
std::vector<pid_t> WebProcesses() {
    // Looked up from this process's id, so only the web processes of this test's browser are
    // found.
    return testsupport::WebProcessesOf(getpid());
}

}  // namespace

// Each case loads an address in a fresh panel and checks whether the launcher started with it.
// Only the exact lower-case callback path without needCode counts, and it also counts when loaded
// inside a frame.
TEST_F(BrowserTest, CodeCallbackAddressStartsTheLauncherWithIt) {
    PlaceLauncherBesideProgram();
    testsupport::TempDir records("records");
    Page("/orbyl/codeCallback.htm", "signed in");
    Page("/orbyl/CodeCallback.htm", "signed in");
    Page("/login", "a login page");
    Page("/outer", "<iframe src=\"/orbyl/codeCallback.htm?code=in-a-frame\"></iframe>");
    const struct {
        std::string path;         // where the panel goes
        // Given as a path. Url() turns it into the test server's full address before the
        // comparison.
        std::string launchedFor;  // the address the launcher gets; empty: no start
    } cases[] = {
        {"/orbyl/codeCallback.htm?code=abc", "/orbyl/codeCallback.htm?code=abc"},
        {"/orbyl/codeCallback.htm?code=abc&needCode=1", ""},
        {"/login?needCode=1&next=/orbyl/codeCallback.htm?code=abc", ""},
        {"/orbyl/CodeCallback.htm?code=abc", ""},
        {"/outer", "/orbyl/codeCallback.htm?code=in-a-frame"},
    };
    // Gives each case its own record file, so a start left over from one case cannot pass for the
    // next.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Clears the quit request an earlier case may have posted, so IsQuitPending and
        // PostedQuitCode speak only of this case.
        ResetQuitRequestForTesting();
        const fs::path record = records / ("argv-" + std::to_string(n++));
        // The launcher placed beside the program writes its arguments to this file.
        setenv("ARGV_RECORD", record.c_str(), 1);
        TestPanel panel;
        panel.StartBrowser(Utf8ToWide(Url(c.path)));
        ASSERT_TRUE(panel.WaitForCompleted(Url(c.path)));
        if (c.launchedFor.empty()) {
            // No event marks a launcher that never starts, so the test waits a fixed 300 ms before
            // checking that nothing was recorded.
            SpinFor(milliseconds(300));
            EXPECT_FALSE(fs::exists(record));
            EXPECT_FALSE(IsQuitPending());
            continue;
        }
        ASSERT_TRUE(testsupport::WaitForFile(record, seconds(10)));
        const std::vector<std::string> argv =
            testsupport::SplitRecord(testsupport::ReadFile(record));
        ASSERT_EQ(argv.size(), 2u);
        // The full address sits between ",id^" and ",auth_key^". For the frame case it is the
        // frame's address, not /outer.
        EXPECT_EQ(argv[1], ",id^" + Url(c.launchedFor) + ",auth_key^");
        EXPECT_EQ(PostedQuitCode(), 16);
        // After the hand-off no element hooks are left on the panel.
        EXPECT_TRUE(panel.m_mapElementConnections.empty());
    }
    // Unset so that later tests do not record into this directory, which is gone after the test.
    unsetenv("ARGV_RECORD");
}

// The hand-off from a frame drops every hook of the page around it: nothing is recorded, and a
// click on a link that was hooked reaches the panel no more.
TEST_F(BrowserTest, CodeCallbackHandOffLeavesNoLinkHooked) {
    PlaceLauncherBesideProgram();
    testsupport::TempDir records("records");
    setenv("ARGV_RECORD", (records / "argv").c_str(), 1);
    // Counted by the page's own click handler, which posts synchronously. Every click the page
    // sees is counted, whether or not the panel still hooks it.
    std::atomic_int pageClicks{0};
    std::atomic_bool release{false};
    server_->Post("/clicked", [&](const httplib::Request&, httplib::Response&) { ++pageClicks; });
    // The callback page keeps loading, so that its completion cannot hook the links again.
    Page("/orbyl/codeCallback.htm", "signed in<img src=\"/held.png\">");
    // Holds the image for up to 4000 × 5 ms = 20 s, or until `release`, keeping the callback page
    // loading.
    server_->Get("/held.png", [&](const httplib::Request&, httplib::Response&) {
        for (int i = 0; i < 4000 && !release; ++i)
            std::this_thread::sleep_for(milliseconds(5));
    });
    const std::string callback = "/orbyl/codeCallback.htm?code=from-frame";
    Page(
        "/signin",
        R"(<body style="margin:0">
<a href=")" +
            callback +
            R"(" target="f" style="position:absolute;left:0;top:0;width:300px;height:80px;display:block">sign in</a>
<a href="#stay" style="position:absolute;left:0;top:100px;width:300px;height:80px;display:block">stay</a>
<iframe name="f" style="position:absolute;top:200px"></iframe>
<script>document.addEventListener('click', () => {
  const x = new XMLHttpRequest(); x.open('POST', '/clicked', false); x.send(''); });</script>
</body>)");
    TestPanel panel;
    panel.StartBrowser(Utf8ToWide(Url("/signin")));
    ASSERT_TRUE(panel.WaitForCompleted(Url("/signin")));
    // Once the page completes, both links are hooked: the one to the callback and the one to
    // #stay.
    ASSERT_EQ(panel.Keys(), (std::set<std::string>{Url(callback), Url("/signin#stay")}));
    // The first link, at (50, 40), loads the callback into the frame named f.
    panel.ClickAt(50, 40);
    ASSERT_TRUE(panel.WaitForNavigated(Url(callback)));
    EXPECT_TRUE(testsupport::WaitForFile(records / "argv", seconds(10)));
    EXPECT_EQ(PostedQuitCode(), 16);
    // That click reached the panel exactly once.
    EXPECT_EQ(panel.clicks.size(), 1u);
    EXPECT_TRUE(panel.m_mapElementConnections.empty());

    // The #stay link is the page's second click. The panel, its hooks dropped, must not see it.
    panel.ClickAt(50, 140);
    ASSERT_TRUE(SpinUntil([&] { return pageClicks == 2; }));
    EXPECT_EQ(panel.clicks.size(), 1u) << "a dropped hook still reported a click";
    // Lets the held image finish so the server thread can end.
    release = true;
    unsetenv("ARGV_RECORD");
}

TEST_F(BrowserTest, NewWindowsOpenInTheDefaultBrowser) {
    DefaultBrowserStandIn opener;
    Page("/popups",
         "<body style=\"margin:0\"><a href=\"" + Url("/elsewhere") +
             "\" target=\"_blank\" style=\"display:block;width:300px;height:100px\">away</a>"
             "<button onclick=\"window.open('" +
             Url("/scripted") +
             "')\" style=\"display:block;width:300px;height:100px\">open</button></body>");
    TestPanel panel;
    panel.StartBrowser(Utf8ToWide(Url("/popups")));
    ASSERT_TRUE(panel.WaitForCompleted(Url("/popups")));
    panel.ClickAt(50, 50);
    EXPECT_EQ(opener.NextOpened(), Url("/elsewhere"));
    panel.ClickAt(50, 150);
    EXPECT_EQ(opener.NextOpened(), Url("/scripted"));
    EXPECT_EQ(panel.navigated, std::vector<std::string>{Url("/popups")});  // the panel stayed
}

// What the browser would only download, and an address that never answers, leave the page as it
// was once the login page is there; a download goes to the player's default browser.
TEST_F(BrowserTest, LaterNavigationsTheBrowserWillNotShowLeaveThePage) {
    DefaultBrowserStandIn opener;
    std::atomic_bool over{false};
    // Accepts and reads but never answers until `over` is set. Each poll waits 50 ms so the
    // handler sees the flag soon, and it returns if the peer closes or a read fails.
    testsupport::RawServer silent([&](int socket, const std::string&) {
        pollfd fd{socket, POLLIN, 0};
        char scratch[256];
        while (!over) {
            const int ready = poll(&fd, 1, 50);
            if (ready < 0 || (ready > 0 && recv(socket, scratch, sizeof scratch, 0) <= 0)) return;
        }
    });
    // Sets `over` on every way out of the test, a failed assertion included, so the silent handler
    // returns and the server can be torn down.
    struct Over {
        std::atomic_bool& flag;
        ~Over() { flag = true; }
    } endSilence{over};
    const std::string silentUrl = "http://127.0.0.1:" + std::to_string(silent.port()) + "/never";
    const auto link = [](const std::string& href, int top, const std::string& more = "") {
        return "<a " + more + " href=\"" + href +
               "\" style=\"position:absolute;left:0;top:" + std::to_string(top) +
               "px;width:300px;height:80px;display:block\">x</a>";
    };
    Page("/client", "<body style=\"margin:0;background:#3366cc\">" + link("/client.bin", 0) +
                        link("/attached", 100) + link("/notes.txt", 200, "download") +
                        link(silentUrl, 300) +
                        // A form's answer to be saved: the default browser could not ask for it
                        // again as it was asked (a POST), so it is not handed over.
                        "<form method=post action=\"/attached-post\" style=\"position:absolute;"
                        "left:0;top:400px;margin:0\"><button style=\"width:300px;height:40px\">"
                        "x</button></form></body>");
    server_->Post("/attached-post", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Disposition", "attachment; filename=\"receipt.html\"");
        res.set_content("<p>a receipt to be saved", "text/html");
    });
    Page("/notes.txt", "a text the browser could show, were it not asked to save it");
    server_->Get("/client.bin", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("MZ not a page", "application/octet-stream");
    });
    server_->Get("/attached", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Disposition", "Attachment; filename=\"notes.html\"");
        res.set_content("<p>a page, but to be saved", "text/html");
    });
    // 1000 ms, so the never-answering link times out well within the 1500 ms each click is given.
    SetPageLoadTimeout(1000);
    TestPanel panel;
    panel.StartBrowser(Utf8ToWide(Url("/client")));
    ASSERT_TRUE(panel.WaitForCompleted(Url("/client")));
    const auto pageStayed = [&] {
        const Pixels pixels = panel.BrowserPixels();
        // The 101st pixel must still be the page's blue, 0x3366cc, and /client must be the only
        // navigation.
        return pixels.rgb.size() > 100 && pixels.rgb[100] == 0x3366cc &&
               panel.navigated == std::vector<std::string>{Url("/client")};
    };
    ASSERT_TRUE(SpinUntil(pageStayed, seconds(10)));

    // The links are 80 px high and start 100 px apart, so y = 40, 140, 240 and 340 hit the four
    // links and 420 hits the form's button at 400 to 440 px. An empty `opened` means nothing goes
    // to the default browser.
    const struct {
        int y;
        std::string opened;
    } clicks[] = {{40, Url("/client.bin")},
                  {140, Url("/attached")},
                  {240, Url("/notes.txt")},
                  {340, ""},
                  {420, ""}};
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.y);
        panel.ClickAt(50, click.y);
        // Waits 3 s where nothing should open and 10 s where something should.
        EXPECT_EQ(opener.NextOpened(seconds(click.opened.empty() ? 3 : 10)), click.opened);
        SpinFor(milliseconds(1500));  // past the time-out, and any page that would replace it
        EXPECT_TRUE(pageStayed()) << "navigated " << panel.navigated.size() << " times";
    }
    // Restores the 30000 ms time-out for the tests that follow.
    SetPageLoadTimeout(30000);
}

// Killing the web process must reload the page, up to three times a minute. A fourth crash leaves
// it unloaded.
TEST_F(BrowserTest, PageComesBackAfterTheWebProcessCrashes) {
    std::atomic_int loads{0};
    server_->Get("/page", [&](const httplib::Request&, httplib::Response& res) {
        ++loads;
        res.set_header("Cache-Control", "no-store");  // a reload must come back here
        res.set_content("<body style=\"background:#3366cc\">login</body>", "text/html");
    });
    TestPanel panel;
    panel.StartBrowser(Utf8ToWide(Url("/page")));
    ASSERT_TRUE(panel.WaitForCompleted(Url("/page")));
    Diagnostics::Install();
    // Kills every web process of this test with SIGKILL.
    const auto crash = [] {
        const std::vector<pid_t> processes = WebProcesses();
        ASSERT_FALSE(processes.empty());
        for (pid_t pid : processes)
            kill(pid, SIGKILL);
    };
    crash();
    // `loads` counts the first load plus each reload. The no-store header makes each reload reach
    // the server.
    EXPECT_TRUE(SpinUntil([&] { return loads == 2; }));
    EXPECT_TRUE(SpinUntil([&] {
        return std::count(panel.completed.begin(), panel.completed.end(), Url("/page")) == 2;
    }));
    EXPECT_TRUE(
        Diagnostics::Has("the web process ended; reloading the page: it crashed; " + Url("/page")));

    // Three reloads a minute at most: then the page stays blank, and says so.
    for (int completions = 3; completions <= 4; ++completions) {
        // The second and third crashes each bring one more completion, four in all.
        crash();
        EXPECT_TRUE(SpinUntil([&] {
            return std::count(panel.completed.begin(), panel.completed.end(), Url("/page")) ==
                   completions;
        }));
    }
    // A fourth crash within the minute goes past three reloads: no reload follows, so `loads`
    // stays at 4.
    crash();
    EXPECT_TRUE(SpinUntil([] { return Diagnostics::Has("is not restarted"); }));
    EXPECT_EQ(loads, 4);
}

TEST_F(BrowserTest, UnreachableLoginHostStillShowsTheBrowser) {
    // The port comes from a server that is closed at once, so nothing listens there when the panel
    // connects.
    int port;
    {
        testsupport::RawServer closed([](int, const std::string&) {});
        port = closed.port();
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/client";
    TestPanel panel;
    panel.StartBrowser(Utf8ToWide(url));
    // Hidden until the first navigation. A refused connection still ends in one, and that shows
    // the browser.
    EXPECT_FALSE(panel.m_browser.IsWindowVisible());
    ASSERT_TRUE(panel.WaitForNavigated(url));
    EXPECT_TRUE(panel.m_browser.IsWindowVisible());
}

TEST_F(BrowserTest, FloodOfHugeAndBadLoginsIsEachLoggedAndTheNextGoodOneStillWorks) {
    Diagnostics::Install();
    std::atomic_bool done{false};
    server_->Post("/done", [&](const httplib::Request&, httplib::Response&) { done = true; });
    // Sends 2000 junk strings, three long texts, six values that are not strings and 100 objects
    // with only a uid, then posts /done.
    Page("/flood", R"(<!doctype html><script>
for (let i = 0; i < 2000; ++i) window.external.AppLogin('junk ' + i);
window.external.AppLogin('x'.repeat(8 * 1024 * 1024));
window.external.AppLogin('y'.repeat(65536));
window.external.AppLogin('\u00e9'.repeat(32768) + 'z');
for (const odd of [{}, null, [1, 2], 1e308, -0, true]) window.external.AppLogin(odd);
for (let i = 0; i < 100; ++i) window.external.AppLogin('{"uid":' + i + '}');
const x = new XMLHttpRequest(); x.open('POST', '/done', false); x.send('');
</script>)");
    PlaceLauncherBesideProgram();
    TestPanel panel;
    panel.StartBrowser(Utf8ToWide(Url("/flood")));
    // Up to 120 s, because the page pushes over 8 MiB through the bridge.
    ASSERT_TRUE(SpinUntil([&] { return done.load(); }, seconds(120)));
    EXPECT_FALSE(IsQuitPending()) << "nothing was a login";
    const std::string log = Log();
    // One line per accepted text: 2000 junk, the 65536-byte y string and 100 objects. The six
    // values that are not strings and the two refused texts add none.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2000 + 1 + 100)
        << "an argument that is no text hands nothing over";
    // 64 KiB of UTF-8 at most: more is refused before it is logged, and said so.
    EXPECT_NE(log.find("\n" + std::string(65536, 'y') + "\n"), std::string::npos);
    EXPECT_EQ(log.find("xxxx"), std::string::npos);
    // The é string is 32768 × 2 bytes plus "z", 65537 bytes of UTF-8, one over the limit, so its
    // "z" never reaches the log.
    EXPECT_EQ(log.find("z\n"), std::string::npos);
    EXPECT_TRUE(Diagnostics::Has(
        "a login text over the size limit is refused: 8388608 bytes, at most 65536; not logged"));
    EXPECT_TRUE(Diagnostics::Has("a login text over the size limit is refused: 65537 bytes"));

    // A well-formed login after the flood still posts quit code 16.
    panel.OnAppLogin(
        u"{\"uid\":\"1\",\"token\":\"t\",\"server_id\":\"2\",\"other\":\"o\",\"sign\":\"s\"}");
    EXPECT_EQ(PostedQuitCode(), 16);
}

TEST_F(BrowserTest, LoginHostThatNeverAnswersGetsOurPageAndIsTriedAgainTimedToo) {
    std::atomic_int connections{0};
    // Counts each connection and holds it open, reading for up to 20 s without answering, so only
    // the page-load time-out ends the try.
    testsupport::RawServer silent([&](int socket, const std::string&) {
        ++connections;
        pollfd fd{socket, POLLIN, 0};
        char scratch[256];
        while (poll(&fd, 1, 20000) > 0 && recv(socket, scratch, sizeof scratch, 0) > 0) {
        }
    });
    Diagnostics::Install();
    // 1500 ms, the figure the expected message quotes.
    SetPageLoadTimeout(1500);
    // The query, quote included, must appear in nothing shown or logged.
    const std::string url =
        "http://127.0.0.1:" + std::to_string(silent.port()) + "/client?a=1&b=\"";
    TestPanel panel;
    panel.StartBrowser(Utf8ToWide(url));
    EXPECT_TRUE(SpinUntil([&] { return panel.m_browser.IsWindowVisible(); }, seconds(20)));
    EXPECT_TRUE(SpinUntil(
        [&] {
            // The retry page puts its no-answer message in the #problem element.
            return panel.RunScript("document.getElementById('problem').textContent") ==
                   "登录服务器没有响应，请稍后重试。";
        },
        seconds(10)));
    // Said without the address's query, and again for the try after it: that one is timed too.
    const std::string said =
        "the login server does not answer: http://127.0.0.1:" + std::to_string(silent.port()) +
        "/client: no answer within 1500 ms";
    // Two matching messages mean the retry was also ended by the 1500 ms limit.
    EXPECT_TRUE(SpinUntil(
        [&] {
            const std::vector<std::string> seen = Diagnostics::Seen();
            return std::count_if(seen.begin(), seen.end(), [&](const std::string& message) {
                       return message.find(said) != std::string::npos;
                   }) >= 2;
        },
        seconds(15)));
    SetPageLoadTimeout(30000);
    // The first try and at least one retry reached the silent server.
    EXPECT_GE(connections, 2);
    EXPECT_EQ(panel.RunScript("document.querySelector('.address').textContent"),
              "http://127.0.0.1:" + std::to_string(silent.port()) + "/client")
        << "shown without its query";
    // No collected message may carry the query.
    for (const std::string& message : Diagnostics::Seen())
        EXPECT_EQ(message.find("a=1"), std::string::npos) << message;
}

// A login address served as application/octet-stream still counts as a navigation and shows the
// browser.
TEST_F(BrowserTest, LoginAddressThatIsNoPageStillShowsTheBrowser) {
    server_->Get("/client", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("not a page",
                        "application/octet-stream");  // the browser would only download it
    });
    TestPanel panel;
    panel.StartBrowser(Utf8ToWide(Url("/client")));
    ASSERT_TRUE(panel.WaitForNavigated(Url("/client")));
    EXPECT_TRUE(panel.m_browser.IsWindowVisible());
}

TEST_F(BrowserTest, CookiesAreKeptInTheUsersDataDirectory) {
    server_->Get("/remember", [](const httplib::Request&, httplib::Response& res) {
        // A Max-Age of 2592000 s, 30 days, makes the cookie persistent, so it is written to the
        // store.
        res.set_header("Set-Cookie", "remember_me=player-1001; Max-Age=2592000; Path=/");
        res.set_content("signed in", "text/html");
    });
    std::string cookieSeen;
    server_->Get("/again", [&](const httplib::Request& req, httplib::Response& res) {
        cookieSeen = req.get_header_value("Cookie");
        res.set_content("welcome back", "text/html");
    });
    TestPanel panel;
    panel.StartBrowser(Utf8ToWide(Url("/remember")));
    ASSERT_TRUE(panel.WaitForCompleted(Url("/remember")));
    panel.m_browser.Navigate(Utf8ToWide(Url("/again")));
    ASSERT_TRUE(panel.WaitForCompleted(Url("/again")));
    // Sent back on the next request with only its name and value.
    EXPECT_EQ(cookieSeen, "remember_me=player-1001");
    // The store is under XDG_DATA_HOME/qarvelle-login, so the test needs XDG_DATA_HOME set.
    const fs::path store =
        fs::path(std::getenv("XDG_DATA_HOME")) / "qarvelle-login" / "cookies.sqlite";
    // Polled for up to 15 s rather than read only once.
    EXPECT_TRUE(SpinUntil(
        [&] { return testsupport::ReadFile(store).find("player-1001") != std::string::npos; },
        seconds(15)))
        << store;
}
