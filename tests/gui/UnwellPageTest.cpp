// Pages that do not end well: a script that never lets go of its page, a page that keeps taking
// memory, an address the browser never loads. Each ends in a page of the program's own, and the
// login page comes back by itself once the server serves a good one.
#include <signal.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/BrowserHost.h"
#include "platform/BrowserScripts.h"
#include "tests/gui/PanelFixture.h"

using namespace guitest;

namespace {

// How many diagnostics contain `text`.
int Said(const std::string& text) {
    const std::vector<std::string> seen = Diagnostics::Seen();
    return static_cast<int>(std::count_if(seen.begin(), seen.end(), [&](const std::string& m) {
        return m.find(text) != std::string::npos;
    }));
}

// The problem our page shows, or "" when another page shows.
std::string Problem(TestPanel& panel) {
    return panel.RunScript(
        "(document.title === '无法打开页面' && document.getElementById('problem')) ? "
        "document.getElementById('problem').textContent : ''");
}

constexpr char kGoodPage[] = "<!doctype html><title>login</title>good";

// The page the server serves at /client, which the test changes as it goes.
class ServedPage {
public:
    explicit ServedPage(HttpServer& server) {
        server->Get("/client", [this](const httplib::Request&, httplib::Response& res) {
            res.set_header("Cache-Control", "no-store");
            res.set_content(Get(), "text/html; charset=utf-8");
        });
    }
    void Set(const std::string& page) {
        const std::lock_guard<std::mutex> lock(mutex_);
        page_ = page;
    }

private:
    std::string Get() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return page_;
    }
    std::mutex mutex_;
    std::string page_;
};

// The first button of the dialogs the browser shows over its page, if one shows.
GtkWidget* DialogButton(GtkWidget* widget) {
    if (GTK_IS_BUTTON(widget)) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GtkWidget* found = nullptr;
    struct Search {
        GtkWidget** found;
    } search{&found};
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) {
            GtkWidget** out = static_cast<Search*>(data)->found;
            if (!*out) *out = DialogButton(child);
        },
        &search);
    return found;
}

void SignInAndExpectTheLauncher(TestPanel& panel) {
    panel.RunScript(
        "window.external.AppLogin(JSON.stringify({uid: '1', token: 't', "
        "server_id: '2', other: 'o', sign: 's'}))");
    EXPECT_EQ(PostedQuitCode(), 16);
}

}  // namespace

// A script that never returns, once the page has shown or while it loads: the player sees our
// page saying the login page does not respond, the process is ended, and the login page is
// tried again, later each time it hangs again, and signs in once it is good.
TEST_F(BrowserTest, PageThatHangsIsEndedAndTheLoginPageComesBackByItself) {
    const struct {
        const char* when;
        std::string page;
    } cases[] = {
        {"after it showed",
         "<!doctype html><title>login</title><script>"
         "addEventListener('load', () => setTimeout(() => { for (;;) {} }, 200));</script>"},
        {"while it loads", "<!doctype html><title>login</title><script>for (;;) {}</script>"},
    };
    ServedPage served(server_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        ResetQuitRequestForTesting();
        Diagnostics::Install();
        Diagnostics::Forget();
        PlaceLauncherBesideProgram();
        served.Set(c.page);
        TestPanel panel;
        panel.StartBrowser(Utf8ToWide(Url("/client?token=secret")));
        ASSERT_TRUE(SpinUntil([&] { return panel.m_browser.IsWindowVisible(); }, seconds(20)));
        const std::vector<pid_t> hung = testsupport::WebProcessesOf(getpid());
        ASSERT_TRUE(SpinUntil([] { return Said("the page is not responding") == 1; }, seconds(20)));
        EXPECT_TRUE(Diagnostics::Has("the page is not responding: " + Url("/client") +
                                     ": its script has run for 8 s without a pause; its web "
                                     "process is ended"));
        EXPECT_EQ(Said("token=secret"), 0) << "the address is said without its query";
        EXPECT_TRUE(SpinUntil([&] { return Problem(panel) == "登录页面没有响应。"; }));
        for (const pid_t pid : hung)
            EXPECT_TRUE(SpinUntil([&] { return kill(pid, 0) != 0; })) << pid << " still runs";
        EXPECT_EQ(Said("trying again in 2 s"), 1);

        // Back, and hangs again: the next try waits longer, though the page came between.
        ASSERT_TRUE(SpinUntil([] { return Said("the page is not responding") == 2; }, seconds(30)));
        EXPECT_EQ(Said("trying again in 4 s"), 1);
        EXPECT_TRUE(SpinUntil([&] { return Problem(panel) == "登录页面没有响应。"; }));

        served.Set(kGoodPage);
        ASSERT_TRUE(SpinUntil(
            [&] { return panel.RunScript("document.body.textContent") == "good"; }, seconds(30)));
        SignInAndExpectTheLauncher(panel);
    }
}

// Busy for a few seconds, or waiting for the player's answer to its alert however long: the page
// is its own. (The alert comes well after the page last spoke to the program, so only the dialog
// can keep it.)
TEST_F(BrowserTest, PageBusyAWhileOrWaitingForThePlayerIsLeftAlone) {
    Diagnostics::Install();
    Page("/busy",
         "<!doctype html><title>busy</title><script>addEventListener('load', () => "
         "setTimeout(() => { const end = Date.now() + 5000; while (Date.now() < end) {} "
         "document.title = 'done'; }, 100));</script>");
    Page("/alert",
         "<!doctype html><title>alert</title><script>addEventListener('load', () => "
         "setTimeout(() => { alert('账号或密码错误'); document.title = 'answered'; }, 5000));"
         "</script>");
    {
        TestPanel panel;
        panel.StartBrowser(Utf8ToWide(Url("/busy")));
        ASSERT_TRUE(panel.WaitForCompleted(Url("/busy")));
        const std::vector<pid_t> processes = testsupport::WebProcessesOf(getpid());
        EXPECT_TRUE(SpinUntil([&] { return panel.RunScript("document.title") == "done"; }));
        SpinFor(milliseconds(kPageStuckLimitMs));  // past the time the busy turn was said so
        EXPECT_EQ(Said("its script has run for"), 0) << "a turn of 5 s was reported";
        for (const pid_t pid : processes)
            EXPECT_EQ(kill(pid, 0), 0) << pid << " was ended";
    }
    TestPanel panel;
    panel.StartBrowser(Utf8ToWide(Url("/alert")));
    ASSERT_TRUE(panel.WaitForCompleted(Url("/alert")));
    const std::vector<pid_t> processes = testsupport::WebProcessesOf(getpid());
    // Told twice: 8 s and 16 s into the wait.
    EXPECT_TRUE(SpinUntil(
        [&] {
            return Said("the page waits for the player's answer to a dialog: " + Url("/alert") +
                        ": its script has run for 16 s without a pause") == 1;
        },
        seconds(40)));
    EXPECT_EQ(Said("the page is not responding"), 0);
    for (const pid_t pid : processes)
        EXPECT_EQ(kill(pid, 0), 0) << pid << " was ended";
    GtkWidget* ok = DialogButton(panel.BrowserWidget());
    ASSERT_NE(ok, nullptr) << "no dialog over the page";
    gtk_button_clicked(GTK_BUTTON(ok));  // the player answers
    EXPECT_TRUE(SpinUntil([&] { return panel.RunScript("document.title") == "answered"; }));
}

// A page that keeps taking memory loses its process at the limit; it is loaded again as after a
// crash, and signs in once the server serves a good page.
TEST_F(BrowserTest, PageThatEatsMemoryIsEndedAtTheLimitAndComesBack) {
    SetWebProcessMemoryLimit(300);
    Diagnostics::Install();
    PlaceLauncherBesideProgram();
    ServedPage served(server_);
    // 80 MiB a second: past the limit in 4 s, and not far past it by the next measurement.
    served.Set(
        "<!doctype html><title>login</title><script>const kept = [];"
        "setInterval(() => kept.push(new Uint8Array(4 << 20).fill(1)), 50);</script>");
    TestPanel panel;
    panel.StartBrowser(Utf8ToWide(Url("/client")));
    ASSERT_TRUE(panel.WaitForCompleted(Url("/client")));
    ASSERT_TRUE(SpinUntil(
        [&] {
            return Diagnostics::Has(
                "the web process ended; reloading the page: it exceeded its memory limit; " +
                Url("/client"));
        },
        seconds(60)));
    served.Set(kGoodPage);
    ASSERT_TRUE(SpinUntil([&] { return panel.RunScript("document.body.textContent") == "good"; },
                          seconds(60)));
    SignInAndExpectTheLauncher(panel);
    SetWebProcessMemoryLimit(kWebProcessMemoryLimitMiB);
}

// A login address on a port the browser never connects to: the can't-display page and a
// diagnostic in place of a white browser. (A page's own link there goes nowhere: the page stays.)
TEST_F(BrowserTest, AddressOnAPortTheBrowserBlocksIsNeverAWhiteBrowser) {
    Diagnostics::Install();
    TestPanel panel;
    panel.StartBrowser(u"http://127.0.0.1:1/client?code=secret");
    ASSERT_TRUE(SpinUntil([&] { return panel.m_browser.IsWindowVisible(); }, seconds(20)));
    EXPECT_TRUE(SpinUntil([&] {
        return panel.RunScript("document.body.textContent") == "登录页面无法显示，请稍后重试。";
    }));
    EXPECT_TRUE(Diagnostics::Has(
        "the login page cannot be shown: http://127.0.0.1:1/client: the browser does not load "
        "that address (a port it never connects to); showing the can't-display page"));
}
