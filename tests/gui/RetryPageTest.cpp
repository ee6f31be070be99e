// The page of the program's own in place of a top-level page that could not be loaded, and how
// it tries the page again by itself.
#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "tests/gui/PanelFixture.h"

using namespace guitest;

namespace {

// A port nobody listens on now.
int ClosedPort() {
    // The server only lends its port: it is destroyed when the function returns, so the number
    // comes back with nothing listening on it, and a connection there is refused.
    testsupport::RawServer probe([](int, const std::string&) {});
    return probe.port();
}

std::string Address(int port, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

// The text of the 'problem' element is read only when the title is that of the program's own page,
// so on any other page the result is "" and callers can spin until it is empty or not.
std::string Problem(TestPanel& panel) {
    return panel.RunScript(
        "(document.title === '无法打开页面' && document.getElementById('problem')) ? "
        "document.getElementById('problem').textContent : ''");
}

// How many diagnostics contain `text`.
int Said(const std::string& text) {
    // Counts matching messages, not matches: a message that contains `text` twice still counts
    // once, which is what the tests need when they count how often a message was said.
    const std::vector<std::string> seen = Diagnostics::Seen();
    return static_cast<int>(std::count_if(seen.begin(), seen.end(), [&](const std::string& m) {
        return m.find(text) != std::string::npos;
    }));
}

// The middle of an element of the page, in the browser's pixels.
std::pair<int, int> MiddleOf(TestPanel& panel, const std::string& id) {
    // The script rounds the rectangle's centre and returns it as "x,y"; without a comma in the
    // result the pair is {-1, -1}, which callers reject with ASSERT_GT(x, 0).
    const std::string at =
        panel.RunScript("(() => { const r = document.getElementById('" + id +
                        "').getBoundingClientRect(); return Math.round(r.x + r.width / 2) + ',' + "
                        "Math.round(r.y + r.height / 2); })()");
    const size_t comma = at.find(',');
    if (comma == std::string::npos) return {-1, -1};
    return {std::stoi(at.substr(0, comma)), std::stoi(at.substr(comma + 1))};
}

}  // namespace

TEST_F(BrowserTest, RefusedLoginPageIsOurPageThatComesBackByItselfWithTheBridge) {
    // Diagnostics are installed before the browser starts, so the first failure's message is
    // already collected.
    Diagnostics::Install();
    PlaceLauncherBesideProgram();
    // Nothing listens at the login address yet, so its first load is refused and the retry page
    // must show.
    const int port = ClosedPort();
    const std::string url = Address(port, "/client");
    TestPanel panel;
    panel.StartBrowser(Utf8ToWide(url));
    ASSERT_TRUE(SpinUntil([&] { return Problem(panel) == "无法连接到登录服务器，请稍后重试。"; },
                          seconds(20)));
    EXPECT_TRUE(panel.m_browser.IsWindowVisible());
    EXPECT_EQ(panel.RunScript("document.getElementById('back') === null"), "true")
        << "the login page itself has no way back";
    // The page shows the address it failed on, query and all, as given.
    EXPECT_EQ(panel.RunScript("document.querySelector('.address').textContent"), url);
    // Exactly the browser's rectangle, nothing to scroll.
    EXPECT_EQ(panel.RunScript("innerWidth + 'x' + innerHeight + ' ' + "
                              "document.documentElement.scrollWidth + 'x' + "
                              "document.documentElement.scrollHeight"),
              "631x446 631x446");
    // As the player sees it: the box's gold border, nothing of a white error page.
    EXPECT_TRUE(SpinUntil([&] {
        // Counts pixels near the border's gold and near white; a border of more than 600 such
        // pixels and no white at all must both hold in the same captured frame.
        const Pixels shown = panel.BrowserPixels();
        return shown.Count(0xD8A83F, 12) > 600 && shown.Count(0xFFFFFF, 8) == 0;
    })) << panel.BrowserPixels().Count(0xD8A83F, 12);
    // The first wait is 2 s; the error code text is checked exactly as the browser reports it.
    EXPECT_TRUE(Diagnostics::Has("the page cannot be reached: " + url +
                                 ": server not reachable (g-io-error-quark 39); showing the "
                                 "retry page, trying again in 2 s"));

    // The server comes up: the login page takes our page's place with no input, and it is a
    // login page like any other: its links hooked, window.external there.
    HttpServer live(port);
    // A server is now bound to the very port the retries go to, so the next try reaches it.
    ASSERT_EQ(live.port(), port);
    live->Get("/client", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!doctype html><title>login</title><a href='/help'>help</a>", "text/html");
    });
    // Up to 30 s, since each failed try lengthens the wait before the next one.
    ASSERT_TRUE(
        SpinUntil([&] { return panel.RunScript("document.title") == "login"; }, seconds(30)));
    EXPECT_TRUE(SpinUntil([&] { return panel.Keys().count(Address(port, "/help")) == 1; }));
    // Only the prefix is checked: the time it took after "after " varies from run to run.
    EXPECT_TRUE(Diagnostics::Has("the page is back: " + url + " after "));
    panel.RunScript(
        "window.external.AppLogin(JSON.stringify({uid: '1', token: 't', "
        "server_id: '2', other: 'o', sign: 's'}))");
    // The retried login page still carries the bridge: AppLogin ends the program with quit code
    // 16.
    EXPECT_EQ(PostedQuitCode(), 16);
}

TEST_F(BrowserTest, LaterPageThatFailsOffersTheWayBackToTheLoginPage) {
    const std::string dead = Address(ClosedPort(), "/news");
    Page("/client", "<!doctype html><title>login</title><a href='" + dead + "'>news</a>");
    TestPanel panel;
    panel.StartBrowser(Utf8ToWide(Url("/client")));
    ASSERT_TRUE(panel.WaitForCompleted(Url("/client")));
    // The login page has loaded, so this navigation is a later page, and its problem text differs
    // from the login page's.
    panel.m_browser.Navigate(Utf8ToWide(dead));
    ASSERT_TRUE(
        SpinUntil([&] { return Problem(panel) == "无法连接到服务器，请稍后重试。"; }, seconds(20)));
    const auto [backX, backY] = MiddleOf(panel, "back");
    ASSERT_GT(backX, 0);
    // Counted before the click so that afterwards exactly one more completed load of /client
    // proves the back button loaded the login page anew.
    const size_t loginLoads =
        std::count(panel.completed.begin(), panel.completed.end(), Url("/client"));
    panel.ClickAt(backX, backY);
    EXPECT_TRUE(SpinUntil([&] { return panel.RunScript("document.title") == "login"; }));
    EXPECT_EQ(std::count(panel.completed.begin(), panel.completed.end(), Url("/client")),
              loginLoads + 1);
    EXPECT_TRUE(SpinUntil([&] { return panel.Keys().count(dead) == 1; })) << "hooked again";
}

TEST_F(BrowserTest, RetryingBacksOffWaitsOutModalRunsAndStopsWhenTheProgramEnds) {
    Diagnostics::Install();
    std::atomic_int connections{0};
    // Takes each request and hangs up without an answer.
    testsupport::RawServer hangsUp([&](int, const std::string&) { ++connections; });
    const std::string url = Address(hangsUp.port(), "/client");
    // Counted from the diagnostics, a retry is one message saying "trying the page again".
    const auto tries = [] { return Said("trying the page again"); };
    TestPanel panel;
    panel.StartBrowser(Utf8ToWide(url));
    ASSERT_TRUE(SpinUntil([] { return Said("trying again in 2 s") == 1; }, seconds(20)));
    EXPECT_EQ(tries(), 0);

    // A modal run (a download, a confirmation box) that outlasts the wait: no try inside it.
    int duringModal = -1;
    // RunLater with 0 runs the lambda from the main loop; its 4 s spin outlasts the 2 s wait, so
    // the retry falls due while it runs. duringModal stays -1 until the count inside is taken.
    RunLater(
        [&] {
            SpinFor(seconds(4));
            duringModal = tries();
        },
        0);
    ASSERT_TRUE(SpinUntil([&] { return duringModal >= 0; }, seconds(10)));
    EXPECT_EQ(duringModal, 0) << "tried while a modal run was under way";
    EXPECT_TRUE(SpinUntil([&] { return tries() == 1; }, seconds(3))) << "tried once it ended";

    // Less often each time: 2, 4, 8 s; never more tries than failures.
    EXPECT_TRUE(SpinUntil([] { return Said("trying again in 8 s") == 1; }, seconds(10)));
    EXPECT_EQ(tries(), 2);
    EXPECT_EQ(Said("trying again in 4 s"), 1);

    // Once the program ends, nothing more.
    PostQuitMessage(0);
    // Snapshotted after the quit is posted; the 10 s that follow outlast the 8 s wait, so a try
    // still pending would show up as a new connection.
    const int connectionsAtQuit = connections;
    SpinFor(seconds(10));
    EXPECT_EQ(tries(), 2);
    EXPECT_EQ(connections, connectionsAtQuit);
}

TEST_F(BrowserTest, ServersOwnErrorPageIsShownAsItIs) {
    Diagnostics::Install();
    // A 503 with a page of its own is an answer, not a failure to reach the server.
    server_->Get("/client", [](const httplib::Request&, httplib::Response& res) {
        res.status = 503;
        res.set_content("<!doctype html><meta charset=utf-8><title>维护中</title>服务器维护中",
                        "text/html; charset=utf-8");
    });
    TestPanel panel;
    panel.StartBrowser(Utf8ToWide(Url("/client")));
    ASSERT_TRUE(panel.WaitForCompleted(Url("/client")));
    EXPECT_EQ(panel.RunScript("document.title"), "维护中");
    // 3 s is past the 2 s first wait, so a retry page would have shown by now if one were going
    // to.
    SpinFor(seconds(3));
    EXPECT_EQ(Said("the page cannot be reached"), 0);
    EXPECT_EQ(panel.RunScript("document.title"), "维护中") << "and stays";
}

TEST_F(BrowserTest, FormThatCannotBeSentIsNotSentAgainByItself) {
    Diagnostics::Install();
    const std::string dead = Address(ClosedPort(), "/signin");
    Page("/client", "<!doctype html><title>login</title><form method=post action='" + dead +
                        "'><input name=account value=p1></form>");
    TestPanel panel;
    panel.StartBrowser(Utf8ToWide(Url("/client")));
    ASSERT_TRUE(panel.WaitForCompleted(Url("/client")));
    // The comma expression gives the script a plain string result, so RunScript does not wait on
    // the submit.
    panel.RunScript("document.forms[0].submit(), 'sent'");
    ASSERT_TRUE(SpinUntil([&] { return !Problem(panel).empty(); }, seconds(20)));
    EXPECT_EQ(panel.RunScript("[document.getElementById('retry') === null, "
                              "document.getElementById('back') !== null].join()"),
              "true,true")
        << "no way to send it again as something else, a way back";
    EXPECT_TRUE(Diagnostics::Has("showing the retry page, not tried again: it sent a form"));
    // Past the 2 s wait: a form post must not be sent again without the player.
    SpinFor(seconds(4));
    EXPECT_EQ(Said("trying the page again"), 0);
}

TEST_F(BrowserTest, LoginAddressAnsweringWithADownloadWhileTriedGetsTheCantDisplayPage) {
    // Catches any address handed to the default browser, so none can leave the test.
    DefaultBrowserStandIn defaultBrowser;
    const int port = ClosedPort();
    const std::string url = Address(port, "/client");
    TestPanel panel;
    panel.StartBrowser(Utf8ToWide(url));
    ASSERT_TRUE(SpinUntil([&] { return !Problem(panel).empty(); }, seconds(20)));
    HttpServer live(port);
    ASSERT_EQ(live.port(), port);
    // The login address now answers with a download rather than a page.
    live->Get("/client", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("not a page", "application/octet-stream");
    });
    // Still the first load of the login address: not handed to the default browser.
    EXPECT_TRUE(SpinUntil(
        [&] { return panel.RunScript("document.body.textContent").find("登录页面无法显示") == 0; },
        seconds(20)));
    // Nothing opened within 500 ms: the download at the login address stayed in the program.
    EXPECT_EQ(defaultBrowser.NextOpened(milliseconds(500)), "");
}
