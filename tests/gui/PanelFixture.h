/*
 * A login panel subclass records, as its base handlers run, each navigation, completion, count of
 * hooked links and click, and the tests wait on those records by spinning the main loop.
 * BrowserTest gives each test a loopback page server, an empty log.txt and a reset quit request,
 * and serves that log at "/log". Diagnostics swaps in a GLib log writer once per process and keeps
 * the messages of the program's domain. DefaultBrowserStandIn puts a recording xdg-open first on
 * PATH and puts PATH back when it goes. The launcher is copied beside the test binary before a
 * launch is tested.
 */
#pragma once
// A login panel that records what reaches it, and a fixture with a page server, for tests of
// the panel's browser under an X server.

#include <gtest/gtest.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/LoginApp.h"
#include "login/ScriptBridge.h"
#include "platform/MainLoop.h"
#include "platform/TextCodec.h"
#include "tests/gui/GuiSupport.h"
#include "tests/support/TestSupport.h"
#include "ui/LoginActiveDlg.h"

namespace guitest {

using namespace platform;
using std::chrono::milliseconds;
using std::chrono::seconds;
namespace fs = std::filesystem;

// Empty when there is no url, when it is not a BSTR, or when its string is null.
inline std::u16string UrlOf(const VARIANT* url) {
    return url && url->vt == VT_BSTR && url->bstrVal ? std::u16string(url->bstrVal) : u"";
}
inline std::string Narrow(const std::u16string& text) {
    return WideToUtf8(text);
}

// The program's diagnostics (log domain "qarvelle-login") since the process began; every
// message still goes on to GLib's own writer. GLib takes one writer per process: set once.
class Diagnostics {
public:
    // Installs first, so a query made before any other call still has the writer in place; returns
    // a copy, so callers iterate without holding the mutex.
    static std::vector<std::string> Seen() {
        Install();
        const std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    // Whether one diagnostic contains `text`.
    static bool Has(const std::string& text) {
        for (const std::string& message : Seen())
            if (message.find(text) != std::string::npos) return true;
        return false;
    }
    // Forgets what was seen so far.
    static void Forget() {
        const std::lock_guard<std::mutex> lock(mutex_);
        seen_.clear();
    }
    static void Install() {
        static std::once_flag once;
        // std::call_once sets the writer once, even when several threads ask for it at the same
        // time.
        std::call_once(once, [] { g_log_set_writer_func(&Write, nullptr, nullptr); });
    }

private:
    // Runs for each structured log message from any thread, hence the mutex around the shared
    // list.
    static GLogWriterOutput Write(GLogLevelFlags level, const GLogField* fields, gsize count,
                                  gpointer data) {
        std::string domain, message;
        for (gsize i = 0; i < count; ++i) {
            const std::string key = fields[i].key;
            const char* value = static_cast<const char*>(fields[i].value);
            // GLib gives a length of -1 for nul-terminated text; a field with a positive length is
            // sized data, not text, so it is skipped.
            if (!value || fields[i].length > 0) continue;
            if (key == "GLIB_DOMAIN") domain = value;
            if (key == "MESSAGE") message = value;
        }
        if (domain == "qarvelle-login") {
            const std::lock_guard<std::mutex> lock(mutex_);
            seen_.push_back(message);
        }
        // Messages of other domains are not kept, but every message, kept or not, is still written
        // as GLib would.
        return g_log_writer_default(level, fields, count, data);
    }
    static inline std::mutex mutex_;
    static inline std::vector<std::string> seen_;
};

// Puts a copy of the launcher stand-in beside this test program, where the launch looks.
inline void PlaceLauncherBesideProgram() {
    // Resolving /proc/self/exe gives the real directory of the running binary, even when it was
    // started through a link.
    const fs::path beside =
        fs::canonical("/proc/self/exe").parent_path() / "velmo_tolqa_launch.exe";
    // A copy placed by an earlier test stays.
    if (fs::exists(beside)) return;
    // Copying under a name unique to this process and then renaming within the same directory
    // means another process sees either no launcher or a whole one, never a half-written file.
    const fs::path temporary = beside.string() + ".placing-" + std::to_string(getpid());
    fs::copy_file(ARGV_RECORDER_PATH, temporary, fs::copy_options::overwrite_existing);
    fs::rename(temporary, beside);
}

// A panel that records what reaches it.
class TestPanel : public CLoginActiveDlg {
public:
    // The panel becomes the script bridge's owner, so the page's calls to the external object
    // reach it; the destructor clears that, so the bridge does not keep pointing at a panel that
    // is gone.
    TestPanel() : CLoginActiveDlg(nullptr) {
        CreateTopLevel(u"panel under test", 1334, 725);
        ShowWindow(SW_SHOW);
        theApp.m_pScriptBridge->m_pOwner = this;
    }
    ~TestPanel() override { theApp.m_pScriptBridge->m_pOwner = nullptr; }

    void OnNavigateComplete2(IDispatch* frame, VARIANT* url) override {
        // Recorded before the base handler runs, so shownAtNavigate holds the browser's visibility
        // as the navigation arrived.
        navigated.push_back(Narrow(UrlOf(url)));
        shownAtNavigate.push_back(m_browser.IsWindowVisible());
        CLoginActiveDlg::OnNavigateComplete2(frame, url);
    }
    void OnDocumentComplete(IDispatch* frame, VARIANT* url) override {
        // The base handler runs first, so hookedAtComplete counts the link connections it made for
        // this completion.
        CLoginActiveDlg::OnDocumentComplete(frame, url);
        completed.push_back(Narrow(UrlOf(url)));
        hookedAtComplete.push_back(m_mapElementConnections.size());
    }
    void OnHtmlElementClick(IDispatch* event) override {
        CLoginActiveDlg::OnHtmlElementClick(event);
        Click click;
        CComPtr<IHTMLElement> source;
        auto object = CComPtr<IDispatch>(event).As<IHTMLEventObj>(IID_IHTMLEventObj);
        if (object && SUCCEEDED(object->get_srcElement(&source)) && source) {
            CComBSTR tag;
            source->get_tagName(&tag);
            click.tag = Narrow(tag.Text());
            if (auto anchor = source.As<IHTMLAnchorElement>(IID_IHTMLAnchorElement)) {
                CComBSTR href;
                anchor->get_href(&href);
                click.href = Narrow(href.Text());
            }
        }
        // A click is recorded even when no source element can be read, then with empty tag and
        // href.
        clicks.push_back(click);
    }

    // A set, so connections with equal keys count once; the tests compare these keys with link
    // hrefs.
    std::set<std::string> Keys() const {
        std::set<std::string> keys;
        for (const auto& [key, connection] : m_mapElementConnections)
            keys.insert(Narrow(key));
        return keys;
    }
    GtkWidget* BrowserWidget() const {
        return reinterpret_cast<GtkWidget*>(m_browser.GetSafeHwnd());
    }
    // Searches the whole record, so a completion that came before this call already satisfies it;
    // false once the limit passes.
    bool WaitForCompleted(const std::string& url, milliseconds limit = seconds(15)) {
        return SpinUntil(
            [&] { return std::find(completed.begin(), completed.end(), url) != completed.end(); },
            limit);
    }
    bool WaitForNavigated(const std::string& url, milliseconds limit = seconds(15)) {
        return SpinUntil(
            [&] { return std::find(navigated.begin(), navigated.end(), url) != navigated.end(); },
            limit);
    }
    // Clicks at a point of the browser area (real pointer input).
    void ClickAt(int x, int y, int button = 1) {
        // A view shown a moment ago may not have taken its size yet; let it settle first.
        SpinUntil([&] { return gtk_widget_get_mapped(BrowserWidget()); });
        // Coordinates are relative to the browser widget: with its origin at (100, 120),
        // ClickAt(50, 50) moves the pointer to (150, 170).
        SpinFor(milliseconds(150));
        int originX, originY;
        ScreenOrigin(BrowserWidget(), originX, originY);
        Xdotool({"mousemove", std::to_string(originX + x), std::to_string(originY + y), "click",
                 std::to_string(button)});
    }
    void Focus() { GiveFocus(BrowserWidget()); }
    // The value of `script` run in the top-level page, as text; "error: ..." when it throws.
    std::string RunScript(const std::string& script) {
        // The browser's window handle is a GtkWidget that may only contain the web view, so the
        // widget tree is searched.
        WebKitWebView* view = FindView(BrowserWidget());
        if (!view) return "error: no view";
        struct Result {
            bool done = false;
            std::string text;
        } result;
        // A length of -1 means the script is nul-terminated; no world name, source URI or
        // cancellable is passed, so it runs in the page's main world.
        webkit_web_view_evaluate_javascript(
            view, script.c_str(), -1, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* async, gpointer data) {
                auto* out = static_cast<Result*>(data);
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(
                    WEBKIT_WEB_VIEW(source), async, &error);
                if (value) {
                    char* text = jsc_value_to_string(value);
                    out->text = text ? text : "";
                    g_free(text);
                    g_object_unref(value);
                } else {
                    // A failure is turned into text as well, so callers compare one string either
                    // way.
                    out->text = std::string("error: ") + (error ? error->message : "");
                    g_clear_error(&error);
                }
                out->done = true;
            },
            &result);
        // Returns the empty text if the callback has not set done within 10 seconds.
        SpinUntil([&] { return result.done; }, seconds(10));
        return result.text;
    }
    Pixels BrowserPixels() {
        int x, y;
        ScreenOrigin(BrowserWidget(), x, y);
        // The capture is the size of kBrowserRect, taken from the widget's top-left corner on
        // screen.
        return ReadScreen(x, y, kBrowserRect.Width(), kBrowserRect.Height());
    }

    struct Click {
        std::string tag, href;
    };
    // Depth first; returns the first web view found, or null when the tree holds none.
    static WebKitWebView* FindView(GtkWidget* widget) {
        if (!widget) return nullptr;
        if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
        if (!GTK_IS_CONTAINER(widget)) return nullptr;
        WebKitWebView* found = nullptr;
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* child = children; child && !found; child = child->next)
            found = FindView(GTK_WIDGET(child->data));
        g_list_free(children);
        return found;
    }
    std::vector<std::string> navigated, completed;
    std::vector<bool> shownAtNavigate;     // whether the browser showed as each navigation arrived
    std::vector<size_t> hookedAtComplete;  // how many links were hooked after each completion
    std::vector<Click> clicks;
};

// The player's default browser: a stand-in xdg-open first on PATH that records its arguments.
class DefaultBrowserStandIn {
public:
    // The recorder is copied as xdg-open into a fresh directory placed first on PATH, and
    // ARGV_RECORD tells it where to write its arguments.
    DefaultBrowserStandIn() : savedPath_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        fs::copy_file(ARGV_RECORDER_PATH, bin_ / "xdg-open");
        setenv("PATH", (bin_.path().string() + ":" + savedPath_).c_str(), 1);
        setenv("ARGV_RECORD", Record().c_str(), 1);
    }
    ~DefaultBrowserStandIn() {
        setenv("PATH", savedPath_.c_str(), 1);
        unsetenv("ARGV_RECORD");
    }
    DefaultBrowserStandIn(const DefaultBrowserStandIn&) = delete;
    DefaultBrowserStandIn& operator=(const DefaultBrowserStandIn&) = delete;

    // The address the next opening was given; empty when none came in time.
    std::string NextOpened(milliseconds limit = seconds(10)) {
        if (!SpinUntil([&] { return fs::exists(Record()); }, limit)) return "";
        const std::vector<std::string> argv =
            testsupport::SplitRecord(testsupport::ReadFile(Record()));
        fs::remove(Record());
        return argv.size() == 2 && argv[0] == (bin_ / "xdg-open").string() ? argv[1]
                                                                           : "unexpected call";
    }

private:
    fs::path Record() const { return bin_ / "opened"; }
    testsupport::TempDir bin_{"bin"};
    std::string savedPath_;
};

class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Removing the log lets Log() and "/log" show only what this test wrote; resetting the
        // quit request stops one test's quit from reaching the next.
        fs::remove("log.txt");
        ResetQuitRequestForTesting();
        server_->Get("/log", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(testsupport::ReadFile("log.txt"), "text/plain");
        });
    }
    void TearDown() override { ResetQuitRequestForTesting(); }

    void Page(const std::string& path, const std::string& html) {
        // The html is captured by value, so the page stays served after the caller's string is
        // gone.
        server_->Get(path, [html](const httplib::Request&, httplib::Response& res) {
            res.set_content(html, "text/html; charset=utf-8");
        });
    }
    static std::string Log() { return testsupport::ReadFile("log.txt"); }
    std::string Url(const std::string& path) const { return server_.Url(path); }

    HttpServer server_;
};

}  // namespace guitest
