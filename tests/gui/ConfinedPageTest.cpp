// What a page may do beyond showing itself: open the player's default browser only on the
// player's own click, once a click; ask for nothing (camera, location, notifications) and get
// none of WebGL, WebRTC or full screen, while keeping audio and video. Real WebKit under an X
// server, pages on loopback, a stand-in xdg-open that records what it was given.
#include <json/reader.h>
#include <json/value.h>

#include "tests/gui/PanelFixture.h"

using namespace guitest;

namespace {

// Collects what pages post to `path`: the body of the last post.
class Posted {
public:
    Posted(HttpServer& server, const std::string& path) {
        server->Post(path, [this](const httplib::Request& req, httplib::Response&) {
            const std::lock_guard<std::mutex> hold(mutex_);
            body_ = req.body;
        });
    }
    std::string Body() {
        const std::lock_guard<std::mutex> hold(mutex_);
        return body_;
    }
    bool Wait() {
        return SpinUntil([&] { return !Body().empty(); }, seconds(20));
    }

private:
    std::mutex mutex_;
    std::string body_;
};

}  // namespace

// A page's own doings open nothing: a script's click on a download link, a frame answered with
// an attachment, a timer's window.open, the page sent to an attachment after it loaded; each is
// said in the diagnostics. The player's click on a new-window link, a download link, or a button
// that opens two windows opens the default browser once.
TEST_F(BrowserTest, TheDefaultBrowserOpensOnlyOnThePlayersClickOnceAClick) {
    Diagnostics::Install();
    DefaultBrowserStandIn opener;
    Posted unprompted(server_, "/unprompted-done");
    const auto block = [](const std::string& inner) {
        return "<div style=\"display:block;width:300px;height:80px\">" + inner + "</div>";
    };
    Page("/client",
         "<body style=\"margin:0\">" +
             block("<a target=_blank href=\"/away\" style=\"display:block;height:80px\">away</a>") +
             block("<button onclick=\"window.open('/first'); window.open('/second')\" "
                   "style=\"width:300px;height:80px\">two</button>") +
             block("<a id=dl download href=\"/notes.txt\" style=\"display:block;height:80px\">"
                   "save</a>") +
             "<iframe id=frame style=\"width:10px;height:10px\"></iframe><script>"
             "onload = () => {"
             "  document.getElementById('dl').click();"
             "  document.getElementById('frame').src = '/attached';"
             "  setTimeout(() => window.open('/timer'), 100);"
             "  setTimeout(() => { location.href = '/attached'; }, 300);"
             "  setTimeout(() => fetch('/unprompted-done', {method: 'POST', body: 'done'}), 1500);"
             "};</script></body>");
    Page("/notes.txt", "notes");
    server_->Get("/attached", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Disposition", "attachment; filename=\"notes.html\"");
        res.set_content("<p>to be saved", "text/html");
    });
    TestPanel panel;
    panel.StartBrowser(Utf8ToWide(Url("/client")));
    ASSERT_TRUE(panel.WaitForCompleted(Url("/client")));
    ASSERT_TRUE(unprompted.Wait());
    const std::string refused = "the default browser is not opened without the player's click: ";
    EXPECT_TRUE(
        SpinUntil([&] { return Diagnostics::Has(refused + "a download: " + Url("/notes.txt")); }));
    EXPECT_TRUE(SpinUntil(
        [&] { return Diagnostics::Has(refused + "a page to save: " + Url("/attached")); }));
    EXPECT_EQ(opener.NextOpened(seconds(1)), "");
    EXPECT_EQ(panel.navigated.front(), Url("/client"));

    panel.ClickAt(50, 40);
    EXPECT_EQ(opener.NextOpened(), Url("/away"));
    panel.ClickAt(50, 120);
    EXPECT_EQ(opener.NextOpened(), Url("/first"));
    EXPECT_TRUE(SpinUntil(
        [&] { return Diagnostics::Has("a new window: " + Url("/second") + " (one opening"); }));
    panel.ClickAt(50, 200);
    EXPECT_EQ(opener.NextOpened(), Url("/notes.txt"));
}

// A login page gets what it needs: audio and video. No WebGL, no camera or microphone, no
// WebRTC, no full screen; requests for notifications and the location are denied.
TEST_F(BrowserTest, PagesGetWhatALoginPageNeedsAndNoMore) {
    Diagnostics::Install();
    Posted results(server_, "/results");
    Page("/client", R"(<!doctype html><body><script>
const out = {};
const canvas = document.createElement('canvas');
out.webgl = String(canvas.getContext('webgl'));
out.webgl2 = String(document.createElement('canvas').getContext('webgl2'));
out.rtc = typeof RTCPeerConnection;
out.fullscreen = String(document.fullscreenEnabled === true);
out.video = typeof document.createElement('video').play;
out.audio = typeof AudioContext;
const capture = navigator.mediaDevices && navigator.mediaDevices.getUserMedia
    ? navigator.mediaDevices.getUserMedia({audio: true}).then(() => 'granted', (e) => e.name)
    : Promise.resolve('none');
const notification = typeof Notification === 'undefined' ? Promise.resolve('none')
    : Notification.requestPermission();
const place = new Promise((done) => navigator.geolocation.getCurrentPosition(
    () => done('granted'), (e) => done('error ' + e.code)));
const late = (p) => Promise.race([p, new Promise((done) => setTimeout(() => done('no answer'), 5000))]);
Promise.all([capture, notification, place].map(late)).then(([c, n, l]) => {
  out.capture = c; out.notification = n; out.location = l;
  fetch('/results', {method: 'POST', body: JSON.stringify(out)});
});
</script>)");
    TestPanel panel;
    panel.StartBrowser(Utf8ToWide(Url("/client")));
    ASSERT_TRUE(results.Wait());
    Json::Value got;
    ASSERT_TRUE(Json::Reader().parse(results.Body(), got)) << results.Body();
    EXPECT_EQ(got["webgl"].asString(), "null");
    EXPECT_EQ(got["webgl2"].asString(), "null");
    EXPECT_EQ(got["rtc"].asString(), "undefined");
    EXPECT_EQ(got["fullscreen"].asString(), "false");
    EXPECT_NE(got["capture"].asString(), "granted");
    EXPECT_EQ(got["notification"].asString(), "denied");
    EXPECT_EQ(got["location"].asString(), "error 1");  // PERMISSION_DENIED
    EXPECT_EQ(got["video"].asString(), "function");
    EXPECT_EQ(got["audio"].asString(), "function");
    EXPECT_TRUE(Diagnostics::Has("a page's permission request is denied"));
}
