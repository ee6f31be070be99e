/*
 * Exercises the dispatch bridge, the UI handler that a custom control site gives the browser, and
 * the table-driven QueryInterfaceFor helper. Lookup and Call wrap GetIDsOfNames and Invoke, so
 * each case gives only a name, or an id with flags and arguments. The UI handler test puts a local
 * bridge into theApp.m_pScriptBridge, which GetExternal hands out. It clears that pointer before
 * returning, since the bridge dies with the test.
 */
#include <gtest/gtest.h>

#include "app/LoginApp.h"
#include "browser/CustomControlSite.h"
#include "login/ScriptBridge.h"
#include "ui/LoginActiveDlg.h"

using namespace platform;

namespace {

// A panel that records the texts AppLogin hands it.
class RecordingPanel : public CLoginActiveDlg {
public:
    RecordingPanel() : CLoginActiveDlg(nullptr) {}
    // Keeps texts in arrival order, so one comparison checks every AppLogin delivery.
    void OnAppLogin(std::u16string text) override { logins.push_back(std::move(text)); }
    std::vector<std::u16string> logins;
};

// Takes the name by value so that data() gives the non-const OLECHAR pointer that GetIDsOfNames
// wants.
HRESULT Lookup(CImpIDispatch& bridge, std::u16string name, DISPID& id) {
    OLECHAR* names[] = {name.data()};
    return bridge.GetIDsOfNames(IID_IUnknown, names, 1, LOCALE_USER_DEFAULT, &id);
}

// Arguments come already reversed, as DISPPARAMS wants: rgvarg[0] is the last script argument. The
// by-value vector keeps the VARIANTs alive until Invoke returns, and an empty vector gives a null
// rgvarg.
HRESULT Call(CImpIDispatch& bridge, DISPID id, uint16_t flags, std::vector<CComVariant> reversed,
             VARIANT* result = nullptr) {
    DISPPARAMS params;
    params.rgvarg = reversed.empty() ? nullptr : reversed.data();
    params.cArgs = static_cast<unsigned>(reversed.size());
    return bridge.Invoke(id, IID_IUnknown, LOCALE_USER_DEFAULT, flags, &params, result, nullptr,
                         nullptr);
}

}  // namespace

// Only the first three characters count: any name starting "xxy" gives 12345 and any starting
// "App" gives 10001, so "Apple" resolves like "AppLogin". Case matters but width does not, and
// "Ap" plus U+3000 folds to "Ap ", which matches neither.
TEST(ScriptBridge, NamesAreDecidedByTheirFirstThreeCharacters) {
    const struct {
        std::u16string name;
        DISPID id;
    } cases[] = {
        {u"xxyyzz", 12345},
        {u"xxy", 12345},
        {u"xxyQ", 12345},
        {u"ｘｘｙ", 12345},  // full-width letters equal their half-width forms
        {u"ｘxｙzz", 12345},
        {u"AppLogin", 10001},
        {u"Apple", 10001},
        {u"AppLoginX", 10001},
        {u"Ａｐｐ", 10001},
        {u"appLogin", DISPID_UNKNOWN},  // case matters
        {u"APPLOGIN", DISPID_UNKNOWN},
        {u"XXYyzz", DISPID_UNKNOWN},
        {u"Ap", DISPID_UNKNOWN},  // shorter than three characters: nothing
        {u"A", DISPID_UNKNOWN},
        {u"", DISPID_UNKNOWN},
        {u"xx", DISPID_UNKNOWN},
        {u"Ap\u3000", DISPID_UNKNOWN},
        {u"toString", DISPID_UNKNOWN},
    };
    CImpIDispatch bridge;
    for (const auto& c : cases) {
        // Narrows each UTF-16 unit to one char, only to label failures.
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        // Starting at 0 proves that a failed lookup writes DISPID_UNKNOWN itself.
        DISPID id = 0;
        EXPECT_EQ(Lookup(bridge, c.name, id), c.id == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK);
        EXPECT_EQ(id, c.id);
    }
}

// One unknown name makes the result DISP_E_UNKNOWNNAME, yet names after it still get their ids,
// and the null entry counts as unknown.
TEST(ScriptBridge, SeveralNamesAtOnceReportTheUnknownOnes) {
    CImpIDispatch bridge;
    std::u16string a = u"AppLogin", b = u"nope", c = u"xxyyzz";
    OLECHAR* names[] = {a.data(), b.data(), c.data(), nullptr};
    DISPID ids[4] = {};
    EXPECT_EQ(bridge.GetIDsOfNames(IID_IUnknown, names, 4, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 10001);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
    EXPECT_EQ(ids[2], 12345);
    EXPECT_EQ(ids[3], DISPID_UNKNOWN);
}

// Id 12345 answers a property read with "Wibble"; called as a method, or with no result pointer,
// it returns S_OK and writes nothing.
TEST(ScriptBridge, TestPropertyYieldsWibble) {
    CImpIDispatch bridge;
    CComVariant result;
    EXPECT_EQ(Call(bridge, 12345, DISPATCH_PROPERTYGET, {}, &result), S_OK);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(result.bstrVal), u"Wibble");
    CComVariant untouched;
    EXPECT_EQ(Call(bridge, 12345, DISPATCH_METHOD, {}, &untouched), S_OK);
    EXPECT_EQ(untouched.vt, VT_EMPTY);
    EXPECT_EQ(Call(bridge, 12345, DISPATCH_PROPERTYGET, {}, nullptr), S_OK);
}

TEST(ScriptBridge, AppLoginHandsTheLastStringArgumentToTheOwner) {
    RecordingPanel panel;
    CImpIDispatch bridge;
    // With no owner the call still succeeds, and the final list shows that nothing was kept for
    // later.
    EXPECT_EQ(Call(bridge, 10001, DISPATCH_METHOD, {CComVariant(u"before owner")}), S_OK);
    bridge.m_pOwner = &panel;
    // Length 8 keeps the NUL inside the string; only "cut" is expected, so delivery stops at the
    // first NUL.
    const std::u16string withNul(u"cut\0here", 8);
    const struct {
        std::vector<CComVariant> reversed;
        uint16_t flags;
    } calls[] = {
        {{CComVariant(u"{\"uid\":\"1\"}")}, DISPATCH_METHOD},
        {{CComVariant(u"second"), CComVariant(u"first")}, DISPATCH_METHOD},  // rgvarg[0] is last
        {{CComVariant(withNul)}, DISPATCH_METHOD},
        {{CComVariant(u"")}, DISPATCH_METHOD | DISPATCH_PROPERTYGET},
        {{}, DISPATCH_METHOD},                           // no argument: nothing
        {{CComVariant(42)}, DISPATCH_METHOD},            // not a string: nothing
        {{CComVariant(u"read")}, DISPATCH_PROPERTYGET},  // a property read: nothing
    };
    // All calls return S_OK; only those with DISPATCH_METHOD among their flags and a string as the
    // last argument reach the panel, an empty string included.
    for (const auto& call : calls)
        EXPECT_EQ(Call(bridge, 10001, call.flags, call.reversed), S_OK);
    EXPECT_EQ(panel.logins,
              (std::vector<std::u16string>{u"{\"uid\":\"1\"}", u"second", u"cut", u""}));
    EXPECT_EQ(Call(bridge, 777, DISPATCH_METHOD, {CComVariant(u"x")}), S_OK);
}

// Both IID_IDispatch and IID_IUnknown give the bridge's IDispatch plus a reference; other IIDs
// null the out pointer.
TEST(ScriptBridge, ReferencesAreCountedButNeverFreeTheBridge) {
    RecordingPanel panel;
    CImpIDispatch bridge;
    bridge.m_pOwner = &panel;
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(bridge.QueryInterface(IID_IDispatchEx, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(bridge.QueryInterface(IID_IDispatch, &out), S_OK);
    EXPECT_EQ(out, static_cast<IDispatch*>(&bridge));
    EXPECT_EQ(bridge.QueryInterface(IID_IUnknown, &out), S_OK);
    // Two queries on a new bridge give 2, so a new bridge starts at 0.
    EXPECT_EQ(bridge.ReferenceCount(), 2);
    EXPECT_EQ(bridge.Release(), 1u);
    // Reaching 0 does not delete the bridge, which lives on the stack; the Invoke below still
    // reaches the owner.
    EXPECT_EQ(bridge.Release(), 0u);
    EXPECT_EQ(Call(bridge, 10001, DISPATCH_METHOD, {CComVariant(u"still here")}), S_OK);
    EXPECT_EQ(panel.logins, std::vector<std::u16string>{u"still here"});
    // GetTypeInfoCount leaves its output unwritten.
    unsigned count = 99;
    EXPECT_EQ(bridge.GetTypeInfoCount(&count), E_NOTIMPL);
    EXPECT_EQ(count, 99u);
}

TEST(CompareStringW, IgnoresWidthOnlyWhenAsked) {
    const struct {
        std::u16string a, b;
        uint32_t flags;
        int result;
    } cases[] = {
        {u"abc", u"abc", 0, CSTR_EQUAL},
        {u"ａｂｃ", u"abc", NORM_IGNOREWIDTH, CSTR_EQUAL},
        {u"ａｂｃ", u"abc", 0, CSTR_GREATER_THAN},
        {u"a\u3000b", u"a b", NORM_IGNOREWIDTH, CSTR_EQUAL},
        {u"！～", u"!~", NORM_IGNOREWIDTH, CSTR_EQUAL},
        {u"ABC", u"abc", NORM_IGNOREWIDTH, CSTR_LESS_THAN},
        {u"ab", u"abc", NORM_IGNOREWIDTH, CSTR_LESS_THAN},
        {u"abd", u"abc", 0, CSTR_GREATER_THAN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            CompareStringW(0, c.flags, c.a.c_str(), static_cast<int>(c.a.size()), c.b.c_str(), -1),
            c.result);
    }
    EXPECT_EQ(CompareStringW(0, 0, nullptr, 3, u"abc", 3), 0);
}

TEST(UIHandler, AnswersAsTheHostWants) {
    CImpIDispatch bridge;
    // GetExternal hands out this pointer; it is reset at the end because bridge is a local.
    theApp.m_pScriptBridge = &bridge;
    COleControlContainer container(nullptr);
    CCustomOccManager manager;
    std::unique_ptr<COleControlSite> site(manager.CreateSite(&container));
    ASSERT_NE(dynamic_cast<CCustomControlSite*>(site.get()), nullptr);

    void* out = nullptr;
    ASSERT_EQ(site->QueryInterface(IID_IDocHostUIHandler, &out), S_OK);
    auto* handler = static_cast<IDocHostUIHandler*>(out);
    void* identity = nullptr;
    EXPECT_EQ(handler->QueryInterface(IID_IUnknown, &identity), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(site.get()));
    EXPECT_EQ(handler->QueryInterface(IID_IDocHostUIHandler, &out), S_OK);
    EXPECT_EQ(out, handler);

    DOCHOSTUIINFO info;
    // A marker cbSize checks that GetHostInfo fills only dwFlags and dwDoubleClick.
    info.cbSize = 1234;
    EXPECT_EQ(handler->GetHostInfo(&info), S_OK);
    EXPECT_EQ(info.dwFlags, 12u);
    EXPECT_EQ(info.dwDoubleClick, 0u);
    EXPECT_EQ(info.cbSize, 1234u);
    // S_OK tells the browser the host handled the menu and UI, so it shows none of its own;
    // S_FALSE below lets the browser handle the key itself.
    EXPECT_EQ(handler->ShowContextMenu(0, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(handler->ShowUI(0, nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(handler->HideUI(), S_OK);
    EXPECT_EQ(handler->UpdateUI(), S_OK);
    EXPECT_EQ(handler->TranslateAccelerator(nullptr, nullptr, 0), S_FALSE);
    EXPECT_EQ(handler->EnableModeless(true), E_NOTIMPL);
    EXPECT_EQ(handler->OnDocWindowActivate(true), E_NOTIMPL);
    EXPECT_EQ(handler->OnFrameWindowActivate(true), E_NOTIMPL);
    EXPECT_EQ(handler->ResizeBorder(nullptr, nullptr, true), E_NOTIMPL);
    EXPECT_EQ(handler->GetOptionKeyPath(nullptr, 0), E_NOTIMPL);
    EXPECT_EQ(handler->GetDropTarget(nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(handler->TranslateUrl(0, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(handler->FilterDataObject(nullptr, nullptr), E_NOTIMPL);

    // Each call returns the same bridge with one more reference, so after call n the count is n.
    for (int asked = 1; asked <= 3; ++asked) {
        IDispatch* external = nullptr;
        EXPECT_EQ(handler->GetExternal(&external), S_OK);
        EXPECT_EQ(external, static_cast<IDispatch*>(&bridge));
        EXPECT_EQ(bridge.ReferenceCount(), asked);
    }
    theApp.m_pScriptBridge = nullptr;
}

namespace {

// An object with two interfaces at different addresses, the second one offered on demand.
class TwoFaced final : public IHTMLElement, public IHTMLAnchorElement {
public:
    // IUnknown and IDispatch share the first base, which keeps one identity; the anchor entry is
    // null while secondOffered is false, and QueryInterfaceFor treats that as not offered.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        IHTMLElement* first = this;
        IHTMLAnchorElement* second = secondOffered ? this : nullptr;
        return QueryInterfaceFor(
            riid, ppv,
            {{IID_IUnknown, first}, {IID_IDispatch, first}, {IID_IHTMLAnchorElement, second}});
    }
    // Release never deletes: the object lives on the test's stack.
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT GetTypeInfoCount(unsigned*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(unsigned, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, unsigned, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                   unsigned*) override {
        return E_NOTIMPL;
    }
    HRESULT get_tagName(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_href(BSTR*) override { return E_NOTIMPL; }

    bool secondOffered = true;
    ULONG refs = 0;
};

}  // namespace

// Each IID gives its own interface's address with one reference; anything else gives none.
TEST(ComObjects, QueryInterfaceAnswersFromItsTable) {
    TwoFaced object;
    struct Case {
        const IID* iid;
        bool offered;
        HRESULT result;
        void* expected;
    };
    const Case cases[] = {
        {&IID_IUnknown, true, S_OK, static_cast<IHTMLElement*>(&object)},
        {&IID_IDispatch, true, S_OK, static_cast<IHTMLElement*>(&object)},
        {&IID_IHTMLAnchorElement, true, S_OK, static_cast<IHTMLAnchorElement*>(&object)},
        {&IID_IHTMLAnchorElement, false, E_NOINTERFACE, nullptr},
        {&IID_IDispatchEx, true, E_NOINTERFACE, nullptr},
    };
    // Distinct base addresses let the checks tell which interface came back.
    ASSERT_NE(static_cast<void*>(static_cast<IHTMLElement*>(&object)),
              static_cast<void*>(static_cast<IHTMLAnchorElement*>(&object)));
    for (const Case& c : cases) {
        object.secondOffered = c.offered;
        const ULONG refsBefore = object.refs;
        // out starts non-null, so a failed query must clear it.
        void* out = &object;
        EXPECT_EQ(object.QueryInterface(*c.iid, &out), c.result);
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(object.refs, refsBefore + (c.result == S_OK ? 1 : 0));
    }
    EXPECT_EQ(object.QueryInterface(IID_IDispatch, nullptr), E_POINTER);
}
