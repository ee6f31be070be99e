// The page's messages and the window.external channel, as data.
#include <gtest/gtest.h>

#include "login/ScriptBridge.h"
#include "platform/BrowserScripts.h"
#include "platform/PageChannel.h"
#include "platform/TextCodec.h"

using namespace platform;

TEST(PageChannel, MessagesWithBadMembersKeepWhatIsGood) {
    // Elements with members of the wrong type are still kept, each such member reading as empty,
    // false or zero; the bare 5 counts as an element too, which is why there are four.
    const PageMessage complete = ParsePageMessage(
        R"({"t":"complete","top":true,"url":"http://x/","doc":{"url":"http://x/","elements":[
            {"tag":"A","anchor":true,"href":"http://x/a","id":7},
            {"tag":["A"],"anchor":"yes","href":{"x":1},"id":-3},
            5,
            {"tag":"P","id":18446744073709551615}]}})");
    ASSERT_EQ(complete.kind, PageMessage::Complete);
    EXPECT_TRUE(complete.top);
    ASSERT_EQ(complete.document.elements.size(), 4u);
    EXPECT_EQ(complete.document.elements[0].href, u"http://x/a");
    EXPECT_EQ(complete.document.elements[0].id, 7u);
    EXPECT_TRUE(complete.document.elements[0].isAnchor);
    EXPECT_EQ(complete.document.elements[1].tagName, u"");  // wrong types read as empty
    EXPECT_FALSE(complete.document.elements[1].isAnchor);
    EXPECT_EQ(complete.document.elements[1].id, 0u);
    // The largest unsigned 64-bit id comes back exactly, not rounded or clamped.
    EXPECT_EQ(complete.document.elements[3].id, UINT64_MAX);

    const PageMessage snapshot = ParsePageMessage(
        R"({"t":"snapshot","id":3,"doc":{"url":"http://x/","elements":[{"tag":"A"}]}})");
    EXPECT_EQ(snapshot.kind, PageMessage::Snapshot);
    EXPECT_EQ(snapshot.request, 3u);
    EXPECT_EQ(snapshot.document.elements.size(), 1u);

    // A negative cookie reads as 0 and a source that is not a boolean as false.
    const PageMessage click = ParsePageMessage(R"({"t":"click","cookie":-1,"src":"a"})");
    EXPECT_EQ(click.kind, PageMessage::Click);
    EXPECT_EQ(click.cookie, 0u);
    EXPECT_FALSE(click.source);

    // Each of these yields None: empty text, a root that is not an object, a t that is not a known
    // string, a cut object, and nesting 100000 deep.
    for (const std::string& bad :
         std::vector<std::string>{"", "[]", "\"complete\"", "{\"t\":7}", "{", "{\"t\":\"other\"}",
                                  std::string(100000, '[') + std::string(100000, ']')}) {
        EXPECT_EQ(ParsePageMessage(bad).kind, PageMessage::None) << bad.substr(0, 20);
    }
    // A snapshot needs an object root, but an empty object is enough.
    EXPECT_FALSE(ParseDocumentSnapshot("[1]"));
    EXPECT_TRUE(ParseDocumentSnapshot("{}"));
}

TEST(PageChannel, TextsPassWholeThroughTheEscapes) {
    // Eleven UTF-16 units, among them a NUL and a lone high surrogate; the explicit length keeps
    // the NUL from ending the string.
    const std::u16string text = std::u16string(u"a;b\\c\0d\xD800 e\u00e9\u4e2d", 11);
    EXPECT_EQ(UnescapeText(EscapeText(text)), text);
    EXPECT_EQ(EscapeText(u";\\"), "\\u003b\\u005c");
    // A cut escape or one with non-hex digits is kept as literal text rather than refused.
    EXPECT_EQ(UnescapeText("\\u00"), u"\\u00");  // a cut escape stays as written
    EXPECT_EQ(UnescapeText("\\uzzzz"), u"\\uzzzz");
}

TEST(PageChannel, RequestsAgainstTheBridge) {
    CImpIDispatch bridge;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "N"},
        {"Gxxyyzz", "F12345;sWibble"},
        {"GAppLogin", "F10001;u"},  // a method: its value is empty
        {"GAPPLOGIN", "N"},         // names are matched by case
        {"Hxxyyzz", "F12345"},
        {"Gnothing", "N"},
        {"I10001;1;sabc", "Ru"},  // no panel yet: AppLogin does nothing
        {"I99;0", "Ru"},          // the bridge answers every id
        {"Ixyz;0", "E"},
        {"I99999999999;0", "E"},
        {"P12345;n1", "Ru"},
        {"P12345", "E"},
        {"X", "E"},
    };
    for (const auto& [request, answer] : cases)
        EXPECT_EQ(AnswerExternalRequest(&bridge, request), answer) << request;
    // With no bridge at all, a name lookup answers N.
    EXPECT_EQ(AnswerExternalRequest(nullptr, "Gxxyyzz"), "N");
}

// A call as the page sends it, "I<dispid>;<count>;<arg1>;...;<argN>", reaches Invoke as a
// method call with its arguments in reverse order (the last one first).
TEST(PageChannel, CallsPassTheirArgumentsLastFirst) {
    // A dispatch that writes each Invoke's id, call kind and arguments into `call` and returns the
    // integer 5.
    class Recorder final : public IDispatch {
    public:
        HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
        HRESULT GetTypeInfoCount(unsigned*) override { return E_NOTIMPL; }
        HRESULT GetTypeInfo(unsigned, LCID, ITypeInfo**) override { return E_NOTIMPL; }
        HRESULT GetIDsOfNames(REFIID, OLECHAR**, unsigned, LCID, DISPID*) override {
            return E_NOTIMPL;
        }
        HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                       EXCEPINFO*, unsigned*) override {
            call = std::to_string(id) + (flags == DISPATCH_METHOD ? " method" : " other");
            // Arguments are written in rgvarg order, so the reversed order of the page's call
            // shows directly in the recorded text.
            for (unsigned i = 0; params && i < params->cArgs; ++i) {
                const VARIANT& argument = params->rgvarg[i];
                call += argument.vt == VT_BSTR ? " s:" + WideToUtf8(argument.bstrVal)
                        : argument.vt == VT_I4 ? " n:" + std::to_string(argument.lVal)
                                               : " vt" + std::to_string(argument.vt);
            }
            if (result) {
                result->vt = VT_I4;
                result->lVal = 5;
            }
            return S_OK;
        }
        std::string call;
    } recorder;
    // In the second case the escaped semicolon in the last argument arrives as a plain ';', and n2
    // arrives as the 32-bit integer 2.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"I10001;1;sabc", "10001 method s:abc"},
        {"I7;3;sfirst;n2;sthird\\u003b", "7 method s:third; n:2 s:first"},
        {"I7;0", "7 method"},
    };
    for (const auto& [request, call] : cases) {
        // The integer 5 set by Invoke comes back as R, the type letter n, then its value.
        EXPECT_EQ(AnswerExternalRequest(&recorder, request), "Rn5") << request;
        EXPECT_EQ(recorder.call, call) << request;
    }
}

// Texts in page messages come escaped, so that any text (a lone surrogate, a NUL) passes whole
// in a message of ASCII only; a message over the limit is dropped unread, valid or not.
TEST(PageChannel, MessagesCarryAnyTextAndHaveALimit) {
    const PageMessage complete = ParsePageMessage(
        R"({"t":"complete","top":true,"url":"http://x/\\u00e9","doc":{"elements":[
            {"tag":"A","anchor":true,"href":"http://\\ud800x/\\u0000\\u005c\"","id":1}]}})");
    ASSERT_EQ(complete.kind, PageMessage::Complete);
    EXPECT_EQ(complete.url, u"http://x/\u00e9");
    ASSERT_EQ(complete.document.elements.size(), 1u);
    EXPECT_EQ(complete.document.elements[0].href, std::u16string(u"http://\xD800x/\0\\\"", 13));

    // Builds a navigate message of exactly `size` bytes by padding the url with x's; the fixed
    // text is 25 bytes, so `size` must be at least that.
    const auto navigateOfSize = [](size_t size) {
        std::string message = R"({"t":"navigate","url":")";
        const std::string end = R"("})";
        message += std::string(size - message.size() - end.size(), 'x') + end;
        return message;
    };
    // The limit is inclusive: a message of exactly kMaxPageMessageBytes bytes is read, one byte
    // more is None.
    EXPECT_EQ(ParsePageMessage(navigateOfSize(kMaxPageMessageBytes)).kind, PageMessage::Navigate);
    EXPECT_EQ(ParsePageMessage(navigateOfSize(kMaxPageMessageBytes + 1)).kind, PageMessage::None);
    // Snapshots are held to the same byte limit.
    EXPECT_FALSE(ParseDocumentSnapshot(navigateOfSize(kMaxPageMessageBytes + 1)));
}

// Each channel answers to its own marker: the page's window.external cannot send the host
// script's messages, and the host script's marker carries nothing else.
TEST(PageChannel, PromptsGoToTheChannelOfTheirMarker) {
    const ChannelMarkers markers{"page-marker", "host-marker"};
    // A prompt's message must equal a marker exactly; the host marker carries only texts starting
    // with M, the page marker anything else, and an M text on the page marker is refused.
    const struct {
        std::string message, text;
        PromptRoute route;
    } cases[] = {
        {"host-marker", "M{}", PromptRoute::PageMessage},
        {"page-marker", "Gxxyyzz", PromptRoute::ExternalRequest},
        {"page-marker", "I1;0", PromptRoute::ExternalRequest},
        {"page-marker", "", PromptRoute::ExternalRequest},
        {"page-marker", "M{\"t\":\"navigate\"}", PromptRoute::Refused},
        {"host-marker", "Gxxyyzz", PromptRoute::Refused},
        {"host-marker", "", PromptRoute::Refused},
        {"your name?", "M{}", PromptRoute::NotOurs},
        {"", "M{}", PromptRoute::NotOurs},
        {"page-marker ", "Gx", PromptRoute::NotOurs},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RoutePrompt(markers, c.message, c.text), c.route) << c.message << " " << c.text;
    }
    // With both markers empty, an empty message still does not count as a match.
    EXPECT_EQ(RoutePrompt(ChannelMarkers{}, "", "M{}"), PromptRoute::NotOurs);
}

// The scripts come from the program's resources with their markers and bounds filled in.
TEST(PageChannel, ScriptsCarryTheirMarkersAndBounds) {
    // The trust settings are written into the external script as JSON, and each script gets its
    // marker in quotes.
    const std::string external =
        ExternalScript("qarvelle-external:test", ExternalSites{false, true, {"example.com"}});
    EXPECT_NE(
        external.find(
            R"(const trust = {"everywhere":false,"httpsOnly":true,"sites":[{"name":"example.com","whole":true}]};)"),
        std::string::npos);
    EXPECT_NE(external.find("const marker = 'qarvelle-external:test';"), std::string::npos);
    EXPECT_NE(external.find("define(self, 'external'"), std::string::npos);
    const std::string page = PageScript("qarvelle-host:test");
    EXPECT_NE(page.find("const marker = 'qarvelle-host:test'"), std::string::npos);
    // The page script's limits come from the same constants the host side uses.
    EXPECT_NE(page.find("const maxElements = " + std::to_string(kMaxSnapshotElements) +
                        ", maxText = " + std::to_string(kMaxSnapshotText) + ";"),
              std::string::npos);
    // Checked on both filled scripts, since each is built from its own resource.
    for (const std::string* script : {&external, &page}) {
        EXPECT_EQ(script->find('@'), std::string::npos) << "a placeholder is left";
    }
}
