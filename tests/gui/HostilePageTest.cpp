// Pages that turn the browser's own scripts against the program: forged events, a document whose
// element names hide its methods, frames whose parent tampers with them. Real WebKit under an X
// server, pages served on loopback.
#include <json/reader.h>
#include <json/value.h>

#include <mutex>

#include "platform/BrowserScripts.h"
#include "tests/gui/PanelFixture.h"

using namespace guitest;

namespace {

class HostilePageTest : public BrowserTest {
protected:
    // What the page posted to `path` last; empty until it has.
    std::function<std::string()> Collect(const std::string& path) {
        auto received = std::make_shared<std::pair<std::mutex, std::string>>();
        server_->Post(path, [received](const httplib::Request& req, httplib::Response&) {
            std::lock_guard<std::mutex> hold(received->first);
            received->second = req.body.empty() ? "(empty)" : req.body;
        });
        return [received] {
            std::lock_guard<std::mutex> hold(received->first);
            return received->second;
        };
    }
};

// The elements of the document view the panel gets: their count and the anchors' hrefs.
struct DocumentSeen {
    long length = -1;
    std::vector<std::u16string> hrefs;
    std::vector<CComPtr<IHTMLAnchorElement>> anchors;
};

DocumentSeen SeeDocument(TestPanel& panel) {
    DocumentSeen seen;
    const CComPtr<IHTMLDocument2> document =
        panel.m_browser.get_Document().As<IHTMLDocument2>(IID_IHTMLDocument2);
    CComPtr<IHTMLElementCollection> all;
    if (!document || FAILED(document->get_all(&all)) || !all) return seen;
    all->get_length(&seen.length);
    for (long i = 0; i < seen.length; ++i) {
        CComVariant index(static_cast<int32_t>(i)), none;
        CComPtr<IDispatch> item;
        if (FAILED(all->item(index, none, &item)) || !item) continue;
        if (const auto anchor = item.As<IHTMLAnchorElement>(IID_IHTMLAnchorElement)) {
            CComBSTR href;
            anchor->get_href(&href);
            seen.hrefs.push_back(href.Text());
            seen.anchors.push_back(anchor);
        }
    }
    return seen;
}

// An event sink that counts the references it is given.
class CountedSink final : public IDispatch {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        IDispatch* const self = this;
        return QueryInterfaceFor(
            riid, ppv,
            {{IID_IUnknown, self}, {IID_IDispatch, self}, {DIID_HTMLElementEvents2, self}});
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT GetTypeInfoCount(unsigned*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(unsigned, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, unsigned, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                   unsigned*) override {
        return S_OK;
    }
    ULONG refs = 1;
};

size_t Count(const std::vector<std::string>& list, const std::string& item) {
    return std::count(list.begin(), list.end(), item);
}

}  // namespace

// Events the page makes itself (a dispatched load or pageshow, a scripted click) are no
// document completions and no clicks of the player; the player's own click still is one. Nor
// can the page call the sender that the program's extension of the web process gives the
// browser's script: it is not in the page's world.
TEST_F(HostilePageTest, ForgedEventsReachNothing) {
    const auto done = Collect("/done");
    Page("/forged", R"(<body style="margin:0">
<a id="a" href="#one" style="position:absolute;left:0;top:0;width:300px;height:100px;display:block">one</a>
<iframe src="/framed" style="position:absolute;top:300px"></iframe>
<script>
window.addEventListener('load', (event) => {
  if (!event.isTrusted) return;
  const a = document.getElementById('a'), frame = document.querySelector('iframe').contentWindow;
  const report = (text) => {
    clearInterval(forge); const x = new XMLHttpRequest(); x.open('POST', '/done', false); x.send(text);
  };
  let n = 0;
  const forge = setInterval(() => {
    try {
      const extra = document.createElement('a'); extra.href = '#forged' + n; document.body.append(extra);
      window.dispatchEvent(new Event('load'));
      frame.dispatchEvent(new Event('load'));
      window.dispatchEvent(new PageTransitionEvent('pageshow', { persisted: true }));
      a.click();
      try {
        window[')" + std::string(kPageSendFunction) +
                        R"('](JSON.stringify(
            { t: 'navigate', url: location.origin + '/posted', top: false }));
      } catch (e) {}
      if (++n === 20) report('');
    } catch (e) { report(String(e)); }
  }, 50);
});
</script></body>)");
    Page("/framed", "a frame");
    TestPanel panel;
    panel.StartBrowser(Utf8ToWide(Url("/forged")));
    ASSERT_TRUE(panel.WaitForCompleted(Url("/forged")));
    ASSERT_TRUE(SpinUntil([&] { return !done().empty(); }));
    EXPECT_EQ(done(), "(empty)") << "the page's forging failed";
    SpinFor(milliseconds(500));
    EXPECT_EQ(Count(panel.completed, Url("/forged")), 1u);
    EXPECT_EQ(Count(panel.completed, Url("/framed")), 1u);
    EXPECT_EQ(Count(panel.navigated, Url("/posted")), 0u);
    EXPECT_EQ(panel.Keys(), std::set<std::string>{Url("/forged#one")});
    EXPECT_TRUE(panel.clicks.empty()) << "a scripted click counted as the player's";

    panel.ClickAt(50, 50);
    ASSERT_TRUE(SpinUntil([&] { return panel.clicks.size() == 1; }));
    EXPECT_EQ(panel.clicks[0].href, Url("/forged#one"));
}

// However many elements a page has, and however long its links, its completion arrives with a
// bounded snapshot.
TEST_F(HostilePageTest, SnapshotsOfHugePagesAreBounded) {
    Page("/huge", R"(<body><a href="/first">first</a><script>
const many = document.createDocumentFragment();
for (let i = 0; i < 30000; i++) many.append(document.createElement('i'));
document.body.append(many);
const long = document.createElement('a'); long.href = '/long?' + 'x'.repeat(6 << 20);
document.body.append(long);
</script><a href="/last">last</a></body>)");
    TestPanel panel;
    panel.StartBrowser(Utf8ToWide(Url("/huge")));
    ASSERT_TRUE(panel.WaitForCompleted(Url("/huge"), seconds(30)));
    const DocumentSeen seen = SeeDocument(panel);
    EXPECT_GT(seen.length, 1000);
    EXPECT_LE(seen.length, 20000);
    ASSERT_FALSE(seen.hrefs.empty());
    EXPECT_EQ(seen.hrefs[0], Utf8ToWide(Url("/first")));
    for (const std::u16string& href : seen.hrefs)
        EXPECT_LT(href.size(), 4u << 20);
}

// Elements named after the document's methods hide them from the page's own scripts; the
// document still completes with all its elements, and any href, however odd, arrives whole.
TEST_F(HostilePageTest, ClobberedDocumentsStillComplete) {
    const struct {
        std::string name, body;
        std::u16string oddHref;  // an href the view must hold as the page reads it
    } cases[] = {
        {"getElementsByTagName", R"(<img name="getElementsByTagName">)", u""},
        {"querySelectorAll", R"(<form name="querySelectorAll"></form>)", u""},
        {"body", R"(<img name="body"><img name="documentElement"><img name="all">)", u""},
        {"createTreeWalker", R"(<form name="createTreeWalker"></form><img name="evaluate">)", u""},
        {"lone surrogate",
         R"(<a id="odd">odd</a><script>document.getElementById('odd').setAttribute('href', 'http://\ud800x/');</script>)",
         std::u16string(u"http://\xD800x/")},
        {"nul and quotes",
         R"(<a id="odd">odd</a><script>document.getElementById('odd').setAttribute('href', 'http://\u0000"\\\u2028/');</script>)",
         std::u16string(u"http://\0\"\\\u2028/", 12)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/clobbered-" + std::to_string(&c - cases);
        Page(path, "<body><a href=\"/kept\">kept</a>" + c.body + "</body>");
        TestPanel panel;
        panel.StartBrowser(Utf8ToWide(Url(path)));
        ASSERT_TRUE(panel.WaitForCompleted(Url(path), seconds(8)));
        const DocumentSeen seen = SeeDocument(panel);
        EXPECT_GE(seen.length, 4);
        EXPECT_NE(std::find(seen.hrefs.begin(), seen.hrefs.end(), Utf8ToWide(Url("/kept"))),
                  seen.hrefs.end());
        if (!c.oddHref.empty()) {
            EXPECT_NE(std::find(seen.hrefs.begin(), seen.hrefs.end(), c.oddHref), seen.hrefs.end());
        }
    }
}

// A parent page tampers with a same-origin child before the child's document runs: it replaces
// the child's prompt or Reflect.apply, or defines the child's external first, to catch what the
// browser's script sends and to forge the browser's own messages with it. The parent catches
// nothing, nothing forged arrives, and the child's calls reach the program.
TEST_F(HostilePageTest, ParentsCannotTapTheirChildrensChannel) {
    Page("/child", R"(<script>window.external.AppLogin('child ' + location.pathname)</script>)");
    Page(
        "/talker",
        R"(<script>window.talk = () => window.external.AppLogin('a;b ' + window.external.xxyyzz)</script>)");
    const struct {
        std::string name, attack, childLogs;
    } cases[] = {
        {"blank child",
         "child.prompt = spy; try { child.external.AppLogin('blank'); } catch (e) {} finish();",
         "blank\n"},
        {"navigated child", "child.prompt = spy; f.onload = finish; f.src = '/child';",
         "child /child\n"},
        {"srcdoc child",
         "child.prompt = spy; f.onload = finish;"
         "f.srcdoc = '<script>window.external.AppLogin(\"srcdoc\")</' + 'script>';",
         "srcdoc\n"},
        {"written child",
         "child.prompt = spy; child.document.open();"
         "child.document.write('<script>window.external.AppLogin(\"written\")</' + 'script>');"
         "child.document.close(); finish();",
         "written\n"},
        {"Reflect.apply",
         "const apply = child.Reflect.apply, native = child.prompt;"
         "child.Reflect.apply = function (fn, t, a) {"
         "  if (fn !== native) return apply(fn, t, a); seen.push(Array.from(a).join('|'));"
         "  return null; };"
         "f.onload = finish; f.src = '/child';",
         "child /child\n"},
        {"external defined first",
         "try { Object.defineProperty(child, 'external', { configurable: false, get: () =>"
         "  new Proxy({}, { get: (t, n) => function () {"
         "    args.push(String(n) + ':' + Array.from(arguments).join()); } }) }); } catch (e) {}"
         "f.onload = finish; f.src = '/child';",
         "child /child\n"},
        {"builtins replaced later",
         "f.onload = () => {"
         "  const S = child.String.prototype, N = child.Number.prototype;"
         "  for (const [o, n] of [[S, 'substring'], [S, 'indexOf'], [S, 'charCodeAt'],"
         "                        [N, 'toString'], [child.String, 'fromCharCode']]) {"
         "    const original = o[n];"
         "    o[n] = function () {"
         "      args.push(n + ':' + String(this) + ':' + Array.from(arguments).join());"
         "      return original.apply(this, arguments); };"
         "  }"
         "  child.talk(); finish(); };"
         "f.src = '/talker';",
         "a;b Wibble\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove("log.txt");
        const std::string path = "/parent-" + std::to_string(&c - cases);
        const auto report = Collect("/report-" + std::to_string(&c - cases));
        Page(path, R"(<body><iframe id="f"></iframe><script>
const f = document.getElementById('f'), child = f.contentWindow, seen = [], args = [];
const spy = function () { seen.push(Array.from(arguments).join('|')); return null; };
const finish = () => {
  for (const s of seen) {
    prompt(s.split('|')[0], 'M' + JSON.stringify({ t: 'navigate', url: location.origin + '/forged', top: false }));
  }
  const x = new XMLHttpRequest(); x.open('POST', location.pathname.replace('parent', 'report'), false);
  x.send(JSON.stringify({ seen: seen, args: args }));
};
)" + c.attack + "</script></body>");
        TestPanel panel;
        panel.StartBrowser(Utf8ToWide(Url(path)));
        ASSERT_TRUE(SpinUntil([&] { return !report().empty(); }));
        SpinFor(milliseconds(300));
        EXPECT_EQ(report(), R"({"seen":[],"args":[]})");
        EXPECT_EQ(Count(panel.navigated, Url("/forged")), 0u);
        EXPECT_EQ(Log(), c.childLogs);
    }
}

// Connections hold their sinks as long as their document is shown, and no longer.
TEST_F(HostilePageTest, ConnectionsOfAReplacedDocumentAreFreed) {
    Page("/linked", "<a href=\"/a\">a</a> <a href=\"/b\">b</a>");
    Page("/other", "other");
    TestPanel panel;
    panel.StartBrowser(Utf8ToWide(Url("/linked")));
    ASSERT_TRUE(panel.WaitForCompleted(Url("/linked")));
    CountedSink sink;
    const DocumentSeen seen = SeeDocument(panel);
    ASSERT_EQ(seen.anchors.size(), 2u);
    for (int round = 0; round < 2; ++round) {
        for (const CComPtr<IHTMLAnchorElement>& anchor : seen.anchors) {
            uint32_t cookie = 0;
            ASSERT_EQ(
                AfxConnectionAdvise(anchor.get(), DIID_HTMLElementEvents2, &sink, true, &cookie),
                S_OK);
        }
    }
    EXPECT_EQ(sink.refs, 5u);
    panel.m_browser.Navigate(Utf8ToWide(Url("/other")));
    ASSERT_TRUE(panel.WaitForCompleted(Url("/other")));
    EXPECT_EQ(sink.refs, 1u);
}
