// The panel's browser with real WebKit under an X server, against pages served on loopback.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "app/LoginApp.h"
#include "browser/CustomControlSite.h"
#include "login/ScriptBridge.h"
#include "platform/BrowserHost.h"
#include "platform/Diagnostics.h"
#include "platform/MainLoop.h"
#include "platform/TextCodec.h"
#include "tests/gui/PanelFixture.h"
#include "tests/support/TestSupport.h"
#include "ui/LoginActiveDlg.h"

using namespace platform;
using namespace guitest;
namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST_F(BrowserTest, WindowExternalResolvesAndCallsThroughTheBridge) {
    std::mutex lock;
    std::string results;
    // The handler runs on the server's thread, so `results` is written and read only under `lock`;
    // the wait at 71 takes the same lock.
    server_->Post("/result", [&](const httplib::Request& req, httplib::Response&) {
        std::lock_guard<std::mutex> hold(lock);
        results = req.body;
    });
    // `t` records each probe as "type:value", or "threw " plus the error name. The page then posts
    // every result in one synchronous request, so `results` turns non-empty only after all probes
    // have run.
    Page("/bridge", R"(<!doctype html><meta charset="utf-8"><script>
const results = {};
const t = (label, f) => { try { const v = f(); results[label] = typeof v + ':' + String(v); }
                          catch (e) { results[label] = 'threw ' + e.name; } };
t('typeof', () => typeof window.external);
t('xxyyzz', () => window.external.xxyyzz);
t('xxyQ', () => window.external.xxyQ);
t('full-width xxy', () => window.external['ｘｘｙ']);
t('XXYyzz', () => window.external.XXYyzz);
t('two letters', () => window.external.Ap);
t('AppLogin read', () => typeof window.external.AppLogin);
t('AppLogin', () => window.external.AppLogin('one'));
t('Apple', () => window.external.Apple('two'));
t('AppLoginX', () => window.external.AppLoginX('three'));
t('full-width App', () => window.external['Ａｐｐ']('four'));
t('appLogin', () => window.external.appLogin('never'));
t('two arguments', () => window.external.AppLogin('first', 'second'));
t('NUL', () => window.external.AppLogin('cut\u0000here'));
t('no argument', () => window.external.AppLogin());
t('number', () => window.external.AppLogin(42));
t('in', () => 'AppLogin' in window.external);
t('synchronous', () => { window.external.AppLogin('sync-check');
  const x = new XMLHttpRequest(); x.open('GET', '/log', false); x.send();
  return x.responseText.indexOf('sync-check') >= 0; });
const x = new XMLHttpRequest(); x.open('POST', '/result', false); x.send(JSON.stringify(results));
</script>)");
    TestPanel panel;
    panel.StartBrowser(Utf8ToWide(Url("/bridge")));
    // The assertion fails if SpinUntil gives up before the page has posted. In that case no
    // half-filled result is parsed.
    ASSERT_TRUE(SpinUntil([&] {
        std::lock_guard<std::mutex> hold(lock);
        return !results.empty();
    }));
    Json::Value got;
    // Json::Reader::parse returns false on malformed text, and the test stops there before any
    // label is read.
    ASSERT_TRUE(Json::Reader().parse(results, got));
    // Three kinds of answer are expected. Reads of names beginning "xxy" give "Wibble", including
    // "xxyQ" and the full-width form; "XXYyzz" and "Ap" give undefined. Calls to AppLogin, Apple,
    // AppLoginX and the full-width App are all callable and return undefined. Lower-case appLogin
    // is not a function, so calling it throws a TypeError.
    const std::map<std::string, std::string> expected = {
        {"typeof", "string:object"},
        {"xxyyzz", "string:Wibble"},
        {"xxyQ", "string:Wibble"},
        {"full-width xxy", "string:Wibble"},
        {"XXYyzz", "undefined:undefined"},
        {"two letters", "undefined:undefined"},
        {"AppLogin read", "string:function"},
        {"AppLogin", "undefined:undefined"},
        {"Apple", "undefined:undefined"},
        {"AppLoginX", "undefined:undefined"},
        {"full-width App", "undefined:undefined"},
        {"appLogin", "threw TypeError"},
        {"two arguments", "undefined:undefined"},
        {"NUL", "undefined:undefined"},
        {"no argument", "undefined:undefined"},
        {"number", "undefined:undefined"},
        {"in", "boolean:true"},
        {"synchronous", "boolean:true"},
    };
    // On a label the page never reported, jsoncpp's asString() on the missing member yields "".
    // The mismatch is then named by `label`.
    for (const auto& [label, value] : expected)
        EXPECT_EQ(got[label].asString(), value) << label;
    // Lines appear in call order. "two arguments" logs only "second", and the NUL call logs only
    // "cut". The calls with no argument, with a number, and to appLogin add no line. So seven
    // calls give exactly these seven lines.
    EXPECT_EQ(Log(), "one\ntwo\nthree\nfour\nsecond\ncut\nsync-check\n");
}

// Only the script carrying nonce q1 may run on /csp, while frame-src * lets both frames load. The
// two frame responses set no policy header of their own, so their inline calls run under no
// policy.
TEST_F(BrowserTest, StrictContentSecurityPolicyAndFramesStillReachTheBridge) {
    server_->Get("/csp", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Security-Policy",
                       "default-src 'none'; script-src 'nonce-q1'; frame-src *");
        res.set_content(
            "<script nonce=\"q1\">window.external.AppLogin('csp page')</script>"
            "<iframe src=\"/frame\"></iframe>",
            "text/html");
    });
    // Another port is another origin of the same site.
    HttpServer other;
    // The frame's page embeds a frame from `other`, so the calls come from three documents across
    // two origins.
    server_->Get("/frame", [&other](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            "<script>window.external.AppLogin('same-origin frame')</script><iframe src=\"" +
                other.Url("/cross") + "\"></iframe>",
            "text/html");
    });
    other->Get("/cross", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<script>window.external.AppLogin('cross-origin frame')</script>",
                        "text/html");
    });
    TestPanel panel;
    panel.StartBrowser(Utf8ToWide(Url("/csp")));
    ASSERT_TRUE(panel.WaitForCompleted(Url("/csp")));
    // The count of newline characters equals the number of complete log entries.
    const auto lines = [] {
        const std::string log = Log();
        return std::count(log.begin(), log.end(), '\n');
    };
    // The three documents may finish in any order, so the test waits for three entries. The
    // multiset comparison ignores order but still fails on a duplicate or missing line.
    ASSERT_TRUE(SpinUntil([&] { return lines() >= 3; }, seconds(10)));
    std::istringstream text(Log());
    std::multiset<std::string> logged;
    for (std::string line; std::getline(text, line);)
        logged.insert(line);
    EXPECT_EQ(logged,
              (std::multiset<std::string>{"csp page", "same-origin frame", "cross-origin frame"}));
}

// The 3000 by 5000 block overflows the browser both ways, so scroll bars would appear if they were
// allowed.
TEST_F(BrowserTest, PageShowsNoScrollBarsBorderOrContextMenu) {
    Page("/tall",
         "<body style=\"margin:0;background:#3366cc\"><div "
         "style=\"width:3000px;height:5000px\"></div>");
    // pageOnly is true only when every captured pixel has the page's colour. The empty check keeps
    // a failed capture from passing with no pixels at all.
    const auto pageOnly = [](const Pixels& pixels) {
        for (uint32_t p : pixels.rgb) {
            if (p != 0x3366cc) return false;
        }
        return !pixels.rgb.empty();
    };
    {
        TestPanel panel;
        panel.StartBrowser(Utf8ToWide(Url("/tall")));
        ASSERT_TRUE(panel.WaitForCompleted(Url("/tall")));
        EXPECT_TRUE(SpinUntil([&] { return pageOnly(panel.BrowserPixels()); }, seconds(10)))
            << "the whole browser area, edges included, shows the page";
        // After the click, half a second passes with no popup. The second block shows the same
        // click does open one when the checks can see it.
        panel.ClickAt(300, 200, 3);
        SpinFor(milliseconds(500));
        EXPECT_FALSE(AnyPopupShowing());
    }
    // The same page in a browser whose site has no UI handler: scroll bars and a menu appear,
    // so the checks above can see them.
    AfxEnableControlContainer(nullptr);
    {
        TestPanel panel;
        panel.StartBrowser(Utf8ToWide(Url("/tall")));
        ASSERT_TRUE(panel.WaitForCompleted(Url("/tall")));
        SpinFor(milliseconds(500));
        EXPECT_FALSE(pageOnly(panel.BrowserPixels()));
        panel.ClickAt(300, 200, 3);
        EXPECT_TRUE(SpinUntil(AnyPopupShowing, seconds(5)));
        // Escape closes the menu so it does not remain open into the next test.
        Xdotool({"key", "Escape"});
    }
    // The manager is static, so the object stays alive after the test returns while it is still
    // registered. Re-registering it puts back the custom site for the tests that follow.
    static CCustomOccManager manager;
    AfxEnableControlContainer(&manager);
}

TEST_F(BrowserTest, BrowserKeysReloadThePage) {
    // The handler runs on the server thread, hence the atomic counter. The first load makes it 1,
    // and each reload adds one.
    std::atomic_int loads{0};
    server_->Get("/counted", [&](const httplib::Request&, httplib::Response& res) {
        ++loads;
        res.set_content("<body style=\"margin:0;height:100%\"><input id=\"i\"></body>",
                        "text/html");
    });
    TestPanel panel;
    panel.StartBrowser(Utf8ToWide(Url("/counted")));
    ASSERT_TRUE(panel.WaitForCompleted(Url("/counted")));
    // The panel window takes focus first and the click then puts focus in the page, so the keys
    // below reach the browser.
    panel.Focus();
    panel.ClickAt(300, 300);  // focus the page
    Xdotool({"key", "F5"});
    EXPECT_TRUE(SpinUntil([&] { return loads == 2; }));
    Xdotool({"key", "ctrl+r"});
    EXPECT_TRUE(SpinUntil([&] { return loads == 3; }));
    // A plain key typed into the page's input must not reload it. This can only be shown by
    // waiting, so the test sleeps 500 ms and checks that the count is still 3.
    Xdotool({"key", "a"});
    SpinFor(milliseconds(500));
    EXPECT_EQ(loads, 3);
}

TEST_F(BrowserTest, EveryPageGetsTheBridgeFromTheUIHandler) {
    Page("/first", "<script>window.external.AppLogin('first page')</script>");
    Page("/second",
         "<script>window.external.AppLogin('second page:' + window.external.xxyyzz)</script>");
    // A snapshot is taken rather than an absolute count, because the bridge may already hold
    // references from elsewhere in the program. Only the change the panel makes is checked.
    const int before = theApp.m_pScriptBridge->ReferenceCount();
    {
        TestPanel panel;
        panel.StartBrowser(Utf8ToWide(Url("/first")));
        ASSERT_TRUE(panel.WaitForCompleted(Url("/first")));
        EXPECT_EQ(theApp.m_pScriptBridge->ReferenceCount(), before + 1);
        panel.m_browser.Navigate(Utf8ToWide(Url("/second")));
        ASSERT_TRUE(panel.WaitForCompleted(Url("/second")));
        // The count stays at one above the start after the second page. So the second page's
        // reference replaced the first page's rather than adding to it.
        EXPECT_EQ(theApp.m_pScriptBridge->ReferenceCount(),
                  before + 1);  // the first page's went back
    }
    // Destroying the panel releases its last reference, bringing the count back to the snapshot.
    EXPECT_EQ(theApp.m_pScriptBridge->ReferenceCount(), before);
    EXPECT_EQ(Log(), "first page\nsecond page:Wibble\n");
}

// A hooked link is keyed by its href. The two links to /next share one key. The two anchors
// without href both give the key "" once. Images, inputs and the area link add no key.
TEST_F(BrowserTest, DocumentCompleteHooksEachLinkTargetOnce) {
    Page("/links", R"(<body style="margin:0">
<a href="/next">first</a> <a href="/next">duplicate</a>
<a name="n1">no href</a> <a name="n2">no href either</a>
<a href="/pic"><img src="/none.png" width="20" height="20"></a>
<img src="/none.png"> <input> <map><area href="/area" shape="rect" coords="0,0,5,5"></map>
</body>)");
    Page("/more", R"(<a href="/next">again</a> <a href="/third">third</a>)");
    TestPanel panel;
    panel.StartBrowser(Utf8ToWide(Url("/links")));
    ASSERT_TRUE(panel.WaitForCompleted(Url("/links")));
    // From the first page, three keys result: "", /next and /pic.
    const std::set<std::string> first = {"", Url("/next"), Url("/pic")};
    EXPECT_EQ(panel.Keys(), first);

    panel.m_browser.Navigate(Utf8ToWide(Url("/more")));
    ASSERT_TRUE(panel.WaitForCompleted(Url("/more")));
    // Keys outlive navigation. /more adds only /third, because its /next is already present.
    EXPECT_EQ(panel.Keys(), (std::set<std::string>{"", Url("/next"), Url("/pic"), Url("/third")}));

    panel.m_browser.Navigate(u"about:blank");
    ASSERT_TRUE(panel.WaitForCompleted("about:blank"));
    // about:blank has no links, so the four keys from earlier pages remain.
    EXPECT_EQ(panel.Keys().size(), 4u);

    // Calling this a second time on an already empty map must leave it empty without failing.
    panel.UnadviseAllElementEvents();
    EXPECT_TRUE(panel.m_mapElementConnections.empty());
    panel.UnadviseAllElementEvents();
    EXPECT_TRUE(panel.m_mapElementConnections.empty());
}

TEST_F(BrowserTest, ClicksOnHookedLinksReachThePanelAndStillNavigate) {
    Page("/start", R"(<body style="margin:0">
<a href="/next" style="position:absolute;left:0;top:0;width:300px;height:100px;display:block">next</a>
<a href="/pic" style="position:absolute;left:0;top:200px;display:block"><img src="/none.png" width="300" height="100" style="display:block"></a>
</body>)");
    Page("/next", "next page");
    Page("/pic", "picture page");
    TestPanel panel;
    // loadStart counts entries for /start in `completed` rather than waiting for the address,
    // since /start is already listed from earlier loads. For example, the second call waits for
    // exactly 2.
    const auto loadStart = [&](long times) {
        panel.m_browser.Navigate(Utf8ToWide(Url("/start")));
        return SpinUntil([&] {
            return std::count(panel.completed.begin(), panel.completed.end(), Url("/start")) ==
                   times;
        });
    };
    panel.StartBrowser(Utf8ToWide(Url("/start")));
    ASSERT_TRUE(panel.WaitForCompleted(Url("/start")));
    // The click lands on the image, so the reported source is IMG. Its href is empty even though
    // the enclosing link has one.
    panel.ClickAt(50, 250);  // the image inside the second link: the source is the image
    ASSERT_TRUE(panel.WaitForCompleted(Url("/pic")));
    ASSERT_EQ(panel.clicks.size(), 1u);
    EXPECT_EQ(panel.clicks[0].tag, "IMG");
    EXPECT_EQ(panel.clicks[0].href, "");

    // The links of a page met again stay recorded, and are not hooked a second time.
    ASSERT_TRUE(loadStart(2));
    // This reload hooks nothing new because /next and /pic are still recorded. So this click
    // navigates but `clicks` stays at 1.
    panel.ClickAt(50, 50);
    ASSERT_TRUE(panel.WaitForCompleted(Url("/next")));
    EXPECT_EQ(panel.clicks.size(), 1u);

    // Dropping every hook clears the records, so the third load hooks the links afresh. Its click
    // is then reported as an A with its href.
    panel.UnadviseAllElementEvents();
    ASSERT_TRUE(loadStart(3));
    panel.ClickAt(50, 50);
    ASSERT_TRUE(SpinUntil([&] {
        // /next completed once before this click, so the second completion is the one caused by
        // it.
        return std::count(panel.completed.begin(), panel.completed.end(), Url("/next")) == 2;
    }));
    ASSERT_EQ(panel.clicks.size(), 2u);
    EXPECT_EQ(panel.clicks[1].tag, "A");
    EXPECT_EQ(panel.clicks[1].href, Url("/next"));

    // Dropped hooks report nothing; the link is still followed.
    ASSERT_TRUE(loadStart(4));
    // Hooks dropped after the load is complete are not put back by anything. The click reaches no
    // handler yet still navigates, which is the third completion of /next.
    panel.UnadviseAllElementEvents();
    panel.ClickAt(50, 50);
    ASSERT_TRUE(SpinUntil([&] {
        return std::count(panel.completed.begin(), panel.completed.end(), Url("/next")) == 3;
    }));
    EXPECT_EQ(panel.clicks.size(), 2u);
}

// A handler that throws costs the event it was given, never the ones after it; a build that
// checks its contracts stops there instead, naming the failure.
TEST_F(BrowserTest, EventsGoOnAfterAHandlerThrows) {
    class ThrowingPanel : public TestPanel {
    public:
        explicit ThrowingPanel(bool inNavigate) : inNavigate_(inNavigate) {}
        // The base handler runs before the throw, so the event that throws has already recorded
        // its navigation and hooked its links. Both pages must still appear in `navigated` and
        // `Keys()`.
        void OnNavigateComplete2(IDispatch* frame, VARIANT* url) override {
            TestPanel::OnNavigateComplete2(frame, url);
            if (inNavigate_) ThrowOnce();
        }
        void OnDocumentComplete(IDispatch* frame, VARIANT* url) override {
            TestPanel::OnDocumentComplete(frame, url);
            if (!inNavigate_) ThrowOnce();
        }

    private:
        // Only the first event that reaches here throws. Every later event runs normally, so the
        // second page shows whether events go on after the failure.
        void ThrowOnce() {
            if (thrown_) return;
            thrown_ = true;
            throw std::runtime_error("a handler that fails");
        }
        bool inNavigate_;
        bool thrown_ = false;
    };
    Page("/first", "<a href=\"/a\">a</a>");
    Page("/second", "<a href=\"/b\">b</a>");
    // Each run builds a fresh panel, so the once-only flag starts unset for both cases.
    const auto browseTwoPages = [&](bool inNavigate) {
        ThrowingPanel panel(inNavigate);
        panel.StartBrowser(Utf8ToWide(Url("/first")));
        ASSERT_TRUE(panel.WaitForCompleted(Url("/first")));
        panel.m_browser.Navigate(Utf8ToWide(Url("/second")));
        ASSERT_TRUE(panel.WaitForCompleted(Url("/second")));
        EXPECT_EQ(panel.navigated, (std::vector<std::string>{Url("/first"), Url("/second")}));
        EXPECT_EQ(panel.Keys(), (std::set<std::string>{Url("/a"), Url("/b")}));
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process with its own display link
    for (const bool inNavigate : {true, false}) {
        SCOPED_TRACE(inNavigate ? "NavigateComplete2 throws" : "DocumentComplete throws");
        // Builds with contract checks must die with the handler's message. Other builds must
        // finish both pages with the same state as if nothing had thrown.
        if (platform::kContractChecks) {
            EXPECT_DEATH(browseTwoPages(inNavigate),
                         "a handler failed in a browser event handler: a handler that fails");
        } else {
            browseTwoPages(inNavigate);
        }
    }
}

// The browser belongs to the GUI thread: a build that checks its contracts stops a call from
// any other thread at once. (No page server: nothing here loads a page.)
TEST(BrowserHost, CallsOffTheGuiThreadStopBuildsThatCheck) {
    // Without contract checks there is nothing to die on, so the test is skipped rather than
    // passed.
    if (!platform::kContractChecks) GTEST_SKIP() << "this build does not check its contracts";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The call runs on a new thread that is joined at once. So the call happens off the thread
    // running the test, and nothing outlives the lambda's captures.
    const auto offTheGuiThread = [](const std::function<void()>& call) {
        std::thread(call).join();
    };
    // The constructor is checked too, not only the methods.
    EXPECT_DEATH(offTheGuiThread([] { platform::BrowserHost host(nullptr, nullptr); }),
                 "BrowserHost called off the GUI thread");
    // In the next two cases the host is built on the test's thread, so only the named method runs
    // elsewhere and must be what the message names.
    EXPECT_DEATH(
        {
            platform::BrowserHost host(nullptr, nullptr);
            offTheGuiThread([&] { host.Navigate(u"about:blank"); });
        },
        "BrowserHost::Navigate called off the GUI thread");
    EXPECT_DEATH(
        {
            platform::BrowserHost host(nullptr, nullptr);
            offTheGuiThread([&] { host.Document(); });
        },
        "BrowserHost::Document called off the GUI thread");
}

// A page the browser brings back from its back/forward cache completes again, and its links
// are hooked again.
TEST_F(BrowserTest, PageBackFromTheCacheCompletesAndItsLinksAreHookedAgain) {
    // The counter counts server requests for /a. It staying at 1 after going back is the test's
    // proof of the cache.
    std::atomic_int loadsOfA{0};
    server_->Get("/a", [&](const httplib::Request&, httplib::Response& res) {
        ++loadsOfA;
        res.set_content(
            "<body style=\"margin:0\"><a href=\"#here\" style=\"position:absolute;left:0;top:0;"
            "width:300px;height:100px;display:block\">here</a></body>",
            "text/html");
    });
    Page("/b", "<body style=\"margin:0;height:100%\">b</body>");
    TestPanel panel;
    panel.StartBrowser(Utf8ToWide(Url("/a")));
    ASSERT_TRUE(panel.WaitForCompleted(Url("/a")));
    panel.m_browser.Navigate(Utf8ToWide(Url("/b")));
    ASSERT_TRUE(panel.WaitForCompleted(Url("/b")));
    // Dropping the hooks clears the record of /a#here. Otherwise the key kept from the first load
    // would stop the restored page's link from being hooked, as shown in the earlier test.
    panel.UnadviseAllElementEvents();

    panel.Focus();
    panel.ClickAt(400, 300);  // focus the page
    // The panel and then the page take focus first, so alt+Left reaches the browser and goes back.
    Xdotool({"key", "alt+Left"});
    ASSERT_TRUE(SpinUntil([&] {
        return std::count(panel.completed.begin(), panel.completed.end(), Url("/a")) == 2;
    }));
    EXPECT_EQ(loadsOfA, 1) << "the page came from the cache";
    // The key is the resolved address /a#here, not the written "#here".
    EXPECT_EQ(panel.Keys(), std::set<std::string>{Url("/a#here")});
    panel.ClickAt(50, 50);
    ASSERT_TRUE(SpinUntil([&] { return panel.clicks.size() == 1; }));
    EXPECT_EQ(panel.clicks[0].href, Url("/a#here"));
}

// A completion whose address holds "about:blank" hooks nothing, not even on a page with links
// waiting to be hooked; a frame's completion scans the top-level document again.
TEST_F(BrowserTest, AboutBlankCompletionsHookNothingAndFramesRescanTheTopDocument) {
    // The pattern matches any path containing "links", so all four cases are served the same page.
    // Its load listener appends a link to /added and a blank frame. When the blank frame loads, it
    // appends the /framed frame. So completions come in the order top, about:blank, /framed.
    server_->Get(R"(/.*links.*)", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"(<body><a href="/x">x</a><script>
window.addEventListener('load', () => {
  const added = document.createElement('a'); added.href = '/added'; document.body.append(added);
  const blank = document.createElement('iframe'); blank.src = 'about:blank';
  blank.onload = () => { const f = document.createElement('iframe'); f.src = '/framed';
                         document.body.append(f); };
  document.body.append(blank);
});
</script></body>)",
                        "text/html");
    });
    Page("/framed", "a frame");
    const struct {
        std::string path;
        // The top page has one link in its markup, /x. So 1 means the top completion hooked it and
        // 0 means it hooked nothing.
        size_t hookedByTop;  // links hooked when the top-level document completed
    } cases[] = {
        {"/links?next=about:blank", 0},
        {"/about:blank/links", 0},
        {"/links?next=About:blank", 1},  // the rule is case-sensitive
        {"/links?next=about:blan", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        TestPanel panel;
        panel.StartBrowser(Utf8ToWide(Url(c.path)));
        ASSERT_TRUE(panel.WaitForCompleted(Url("/framed")));
        // `at` gives SIZE_MAX for an address that never completed, so the comparison fails instead
        // of indexing past the end. `hookedAtComplete` runs parallel to `completed`.
        const auto at = [&](const std::string& url) {
            const auto found = std::find(panel.completed.begin(), panel.completed.end(), url);
            return found == panel.completed.end()
                       ? SIZE_MAX
                       : panel.hookedAtComplete[found - panel.completed.begin()];
        };
        EXPECT_EQ(at(Url(c.path)), c.hookedByTop);
        // The blank frame's completion must not raise the count even though /added is waiting, so
        // it equals the top's count.
        EXPECT_EQ(at("about:blank"), c.hookedByTop) << "the blank frame hooked the added link";
        // Only the completion of /framed rescans the top document. It hooks /x (where the top
        // hooked nothing) and /added, giving both keys in every case.
        EXPECT_EQ(panel.Keys(), (std::set<std::string>{Url("/x"), Url("/added")}));
    }
}

// Of links to one address the first in document order is hooked, and only that one.
TEST_F(BrowserTest, OfTwoLinksToOneAddressTheFirstIsHooked) {
    std::atomic_int pageClicks{0};
    // Each POST means a click reached the page's own listener. The test waits on it before the
    // next click, so each click is known to have landed.
    server_->Post("/clicked", [&](const httplib::Request&, httplib::Response&) { ++pageClicks; });
    Page("/same", R"(<body style="margin:0">
<a href="#same" style="position:absolute;left:0;top:0;width:300px;height:80px;display:block"><span style="display:block;height:80px">first</span></a>
<a href="#same" style="position:absolute;left:0;top:100px;width:300px;height:80px;display:block">second</a>
<script>document.addEventListener('click', () => {
  const x = new XMLHttpRequest(); x.open('POST', '/clicked', false); x.send(''); });</script>
</body>)");
    TestPanel panel;
    panel.StartBrowser(Utf8ToWide(Url("/same")));
    ASSERT_TRUE(panel.WaitForCompleted(Url("/same")));
    // Both links resolve to /same#same, so only one key exists. It belongs to the first link in
    // document order.
    EXPECT_EQ(panel.Keys(), std::set<std::string>{Url("/same#same")});
    // The second link is not hooked, so this click reaches the page but not the panel.
    panel.ClickAt(50, 140);  // the second link
    ASSERT_TRUE(SpinUntil([&] { return pageClicks == 1; }));
    panel.ClickAt(50, 40);  // the first
    ASSERT_TRUE(SpinUntil([&] { return pageClicks == 2; }));
    ASSERT_EQ(panel.clicks.size(), 1u);
    // The click lands on the span filling the first link, so the reported source is SPAN, not A.
    EXPECT_EQ(panel.clicks[0].tag, "SPAN");
}

// The page stays out of sight until its first navigation completes, however long the login
// server takes to answer.
TEST_F(BrowserTest, BrowserStaysHiddenUntilTheFirstNavigationCompletes) {
    std::atomic_bool asked{false}, answer{false};
    // The handler holds the answer for up to 2000 times 5 ms, or 10 seconds, until `answer` is
    // set. `asked` shows the request has arrived.
    server_->Get("/client", [&](const httplib::Request&, httplib::Response& res) {
        asked = true;
        for (int i = 0; i < 2000 && !answer; ++i)
            std::this_thread::sleep_for(milliseconds(5));
        res.set_content("<body style=\"background:#3366cc\">login</body>", "text/html");
    });
    TestPanel panel;
    panel.StartBrowser(Utf8ToWide(Url("/client")));
    ASSERT_TRUE(SpinUntil([&] { return asked.load(); }));
    // The browser must stay hidden through half a second of waiting on the server.
    SpinFor(milliseconds(500));
    EXPECT_FALSE(panel.m_browser.IsWindowVisible());
    answer = true;
    ASSERT_TRUE(panel.WaitForNavigated(Url("/client")));
    // At the one navigation-complete event the browser was still hidden, and it is visible
    // afterwards. So it is shown after that handler runs, not before.
    EXPECT_EQ(panel.shownAtNavigate, std::vector<bool>{false});
    EXPECT_TRUE(panel.m_browser.IsWindowVisible());
}

// The browser's script tells the program of the page's events without holding the page up: the
// page runs on while the program is busy with one. (Were it held, WebKit's first drawing of a
// page, which waits on the page, and the page would wait on each other.) The tests find the
// program's extension of the web process beside them, as the program does, and the page's web
// process runs in the sandbox with it.
TEST_F(BrowserTest, ThePageRunsOnWhileTheProgramHandlesItsEvents) {
    // The handler runs on the server thread; the atomic flag lets the blocked GUI thread see it.
    std::atomic_bool pageRanOn{false};
    server_->Get("/ran-on", [&](const httplib::Request&, httplib::Response& res) {
        pageRanOn = true;
        res.set_content("", "text/plain");
    });
    // The page's own load listener comes after the browser script's, which reports the load.
    Page("/busy", "<body>busy<script>addEventListener('load', () => fetch('/ran-on'))</script>");
    class BusyPanel : public TestPanel {
    public:
        explicit BusyPanel(const std::atomic_bool& ranOn) : ranOn_(ranOn) {}
        void OnDocumentComplete(IDispatch* frame, VARIANT* url) override {
            TestPanel::OnDocumentComplete(frame, url);
            // Busy on the GUI thread, running no main loop, until the page has run on.
            for (int i = 0; i < 1000 && !ranOn_; ++i)
                std::this_thread::sleep_for(milliseconds(10));
            ranOnWhileBusy.push_back(ranOn_);
        }
        std::vector<bool> ranOnWhileBusy;

    private:
        // This refers to `pageRanOn`, which is declared before the panel and so outlives it.
        const std::atomic_bool& ranOn_;
    };
    BusyPanel panel(pageRanOn);
    panel.StartBrowser(Utf8ToWide(Url("/busy")));
    ASSERT_TRUE(panel.WaitForCompleted(Url("/busy")));
    EXPECT_EQ(panel.ranOnWhileBusy, std::vector<bool>{true});
    // Every web process found must run in seccomp filter mode (2 in the Seccomp field of /proc
    // status). Each must also have the extension library mapped into its memory.
    const std::vector<pid_t> web = testsupport::WebProcessesOf(getpid());
    ASSERT_FALSE(web.empty());
    for (const pid_t pid : web) {
        EXPECT_EQ(testsupport::ProcessStatusField(pid, "Seccomp"), "2");
        EXPECT_NE(testsupport::ReadFile("/proc/" + std::to_string(pid) + "/maps")
                      .find("libqarvelle-page-extension.so"),
                  std::string::npos);
    }
}

// What the browser's script tells the program, of a frame that arrived, reaches it before what
// the frame's own script then does: its window.external call.
TEST_F(BrowserTest, AFramesArrivalReachesTheProgramBeforeItsScriptsCalls) {
    Page("/outer", "<iframe src=\"/inner\"></iframe>");
    Page("/inner", "<script>window.external.AppLogin('from the frame')</script>");
    class FramePanel : public TestPanel {
    public:
        // The base handler runs first; then the log is captured at each navigation-complete event,
        // one entry per event.
        void OnNavigateComplete2(IDispatch* frame, VARIANT* url) override {
            TestPanel::OnNavigateComplete2(frame, url);
            logAtNavigate.push_back(Log());
        }
        std::vector<std::string> logAtNavigate;
    };
    FramePanel panel;
    panel.StartBrowser(Utf8ToWide(Url("/outer")));
    ASSERT_TRUE(panel.WaitForCompleted(Url("/outer")));
    ASSERT_EQ(panel.navigated, (std::vector<std::string>{Url("/outer"), Url("/inner")}));
    // Both snapshots are empty, so the arrival of /inner reached the program before the frame's
    // AppLogin call was logged. That call does appear afterwards, at 541.
    EXPECT_EQ(panel.logAtNavigate, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(Log(), "from the frame\n");
}

// The page that shows takes the keyboard, when its window has it; a window over it that has the
// keyboard (a box of the program's, another program's window) keeps it.
TEST_F(BrowserTest, ThePageThatShowsTakesTheKeyboardOnlyFromItsOwnWindow) {
    Page("/client", "<body>login</body>");
    // The window handle is a GTK widget, and the test reads GTK's own active and focus state
    // through it.
    const auto windowOf = [](const CWnd& window) {
        return GTK_WINDOW(reinterpret_cast<GtkWidget*>(window.m_hWnd));
    };
    const auto active = [&](const CWnd& window) { return gtk_window_is_active(windowOf(window)); };
    // In each case, whichever window is given the keyboard is presented first and made active
    // before the browser starts.
    for (const bool boxOver : {false, true}) {
        SCOPED_TRACE(boxOver ? "a window over the panel has the keyboard" : "the panel has it");
        TestPanel panel;
        CWnd box;
        CWnd& keyboard = boxOver ? box : panel;
        if (boxOver) {
            box.CreateTopLevel(u"box", 200, 100);
            box.ShowWindow(SW_SHOW);
        }
        gtk_window_present(windowOf(keyboard));
        ASSERT_TRUE(SpinUntil([&] { return active(keyboard); }));
        panel.StartBrowser(Utf8ToWide(Url("/client")));
        ASSERT_TRUE(panel.WaitForNavigated(Url("/client")));
        ASSERT_TRUE(panel.m_browser.IsWindowVisible());
        GtkWidget* view = GTK_WIDGET(TestPanel::FindView(panel.BrowserWidget()));
        if (boxOver) {
            // The test waits a full second to show the panel never becomes active while the box
            // holds the keyboard. The page's view must also not be the panel's focus widget.
            EXPECT_FALSE(SpinUntil([&] { return active(panel); }, seconds(1)));
            EXPECT_TRUE(active(box));
            EXPECT_NE(gtk_window_get_focus(windowOf(panel)), view);
        } else {
            EXPECT_TRUE(SpinUntil([&] { return gtk_widget_has_focus(view); }))
                << "the player types into the page without a click first";
        }
    }
}

// A hidden browser stays mapped out of sight, so the page goes on being laid out and painted;
// meanwhile it reports itself hidden at its place, and a move takes it where it will show.
TEST_F(BrowserTest, HiddenBrowserStaysMappedOutOfSightAtItsPlace) {
    Page("/blue", "<body style=\"margin:0;background:#3366cc\"></body>");
    TestPanel panel;
    panel.StartBrowser(Utf8ToWide(Url("/blue")));
    ASSERT_TRUE(panel.WaitForCompleted(Url("/blue")));
    ASSERT_TRUE(SpinUntil([&] { return panel.m_browser.IsWindowVisible(); }));
    const auto screenRect = [&] {
        const RECT r = panel.m_browser.GetWindowRect();
        return std::tuple{r.left, r.top, r.right, r.bottom};
    };
    // pageShare reads the screen over the browser's rectangle and returns the fraction of pixels
    // in the page's colour. For example, 1.0 means the page fills its place and 0.0 means none of
    // it shows.
    const auto pageShare = [&] {  // of the browser's place on screen, the page's colour
        const auto [left, top, right, bottom] = screenRect();
        const Pixels pixels = ReadScreen(left, top, right - left, bottom - top);
        return pixels.Count(0x3366cc, 0) / static_cast<double>(pixels.rgb.size());
    };
    ASSERT_TRUE(SpinUntil([&] { return pageShare() == 1.0; }, seconds(10)));
    const auto shownAt = screenRect();

    panel.m_browser.ShowWindow(SW_HIDE);
    EXPECT_FALSE(panel.m_browser.IsWindowVisible());
    // After hiding, the widget stays mapped and its rectangle stays where it was shown, yet within
    // five seconds none of the page's colour remains on screen there.
    EXPECT_TRUE(gtk_widget_get_mapped(panel.BrowserWidget()));
    EXPECT_EQ(screenRect(), shownAt);
    EXPECT_TRUE(SpinUntil([&] { return pageShare() == 0.0; }, seconds(5)));

    // Both offsets are applied from the panel's layout rectangle. The reported rectangle must move
    // by the same 40 and 30 at once, while hidden.
    panel.m_browser.SetWindowPos(nullptr, TestPanel::kBrowserRect.left + 40,
                                 TestPanel::kBrowserRect.top + 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    const auto [left, top, right, bottom] = shownAt;
    const auto movedTo = std::tuple{left + 40, top + 30, right + 40, bottom + 30};
    EXPECT_EQ(screenRect(), movedTo);
    SpinFor(milliseconds(300));
    // The test waits 300 ms before checking that the move did not bring the page into sight.
    EXPECT_EQ(pageShare(), 0.0) << "a move while hidden shows nothing";
    EXPECT_TRUE(gtk_widget_get_mapped(panel.BrowserWidget()));

    panel.m_browser.ShowWindow(SW_SHOW);
    EXPECT_TRUE(panel.m_browser.IsWindowVisible());
    // Once shown, the browser must settle at the moved rectangle and the page must fill it.
    EXPECT_TRUE(SpinUntil([&] { return screenRect() == movedTo; }, seconds(5)));
    EXPECT_TRUE(SpinUntil([&] { return pageShare() == 1.0; }, seconds(5)));
}
