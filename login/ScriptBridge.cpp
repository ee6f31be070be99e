/*
 * Gives page script a dispatch object with a read-only test property and an AppLogin method, whose
 * string argument is passed to the owner's OnAppLogin. GetIDsOfNames turns names into the two
 * dispatch ids, and Invoke acts on those ids. No type information is offered.
 */
#include "login/ScriptBridge.h"

#include <algorithm>

#include "ui/LoginActiveDlg.h"

using namespace platform;

namespace {

constexpr char16_t kTestPropertyName[] = u"xxyyzz";
constexpr char16_t kAppLoginName[] = u"AppLogin";
constexpr char16_t kTestPropertyValue[] = u"Wibble";
// Example: "AppLogin", "App" and "Application" all compare as their first three characters, "App",
// so each of them names the method.
constexpr int kSignificantChars = 3;

// Names are told apart by their first three characters, case-sensitively, a full-width letter
// equal to its half-width form. A shorter name matches nothing.
bool SameMember(const OLECHAR* name, const char16_t* member, LCID lcid) {
    // A name shorter than three characters compares only its own length against the member's
    // three, so "Ap" never equals "App".
    const int length = static_cast<int>(std::char_traits<char16_t>::length(name));
    return CompareStringW(lcid, NORM_IGNOREWIDTH, name, std::min(length, kSignificantChars), member,
                          kSignificantChars) == CSTR_EQUAL;
}

}  // namespace

HRESULT CImpIDispatch::QueryInterface(REFIID riid, void** ppv) {
    IDispatch* self = this;
    return QueryInterfaceFor(riid, ppv, {{IID_IUnknown, self}, {IID_IDispatch, self}});
}

ULONG CImpIDispatch::AddRef() {
    return static_cast<ULONG>(++m_refCount);
}

// Release only counts down; reaching zero frees nothing here.
ULONG CImpIDispatch::Release() {
    return static_cast<ULONG>(--m_refCount);
}

HRESULT CImpIDispatch::GetTypeInfoCount(unsigned*) {
    return E_NOTIMPL;
}

HRESULT CImpIDispatch::GetTypeInfo(unsigned, LCID, ITypeInfo**) {
    return E_NOTIMPL;
}

HRESULT CImpIDispatch::GetIDsOfNames(REFIID, OLECHAR** rgszNames, unsigned cNames, LCID lcid,
                                     DISPID* rgDispId) {
    // With cNames zero the arrays may be null. Every name gets an entry, DISPID_UNKNOWN when it
    // matches neither member, and a single unknown name makes the whole call report
    // DISP_E_UNKNOWNNAME.
    if (cNames > 0 && (!rgszNames || !rgDispId)) return E_POINTER;
    HRESULT result = S_OK;
    for (unsigned i = 0; i < cNames; ++i) {
        const OLECHAR* name = rgszNames[i];
        if (name && SameMember(name, kTestPropertyName, lcid)) {
            rgDispId[i] = kDispIdTestProperty;
        } else if (name && SameMember(name, kAppLoginName, lcid)) {
            rgDispId[i] = kDispIdAppLogin;
        } else {
            rgDispId[i] = DISPID_UNKNOWN;
            result = DISP_E_UNKNOWNNAME;
        }
    }
    return result;
}

HRESULT CImpIDispatch::Invoke(DISPID dispIdMember, REFIID, LCID, uint16_t wFlags,
                              DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO*, unsigned*) {
    if (dispIdMember == kDispIdTestProperty) {
        if ((wFlags & DISPATCH_PROPERTYGET) && pVarResult) {
            VariantInit(pVarResult);
            pVarResult->vt = VT_BSTR;
            // The caller owns this BSTR, by COM's VARIANT rules.
            pVarResult->bstrVal = SysAllocString(kTestPropertyValue);
        }
    } else if (dispIdMember == kDispIdAppLogin && (wFlags & DISPATCH_METHOD)) {
        // Only a string argument is a login; the text ends at its first NUL.
        const bool hasString = pDispParams && pDispParams->cArgs > 0 && pDispParams->rgvarg &&
                               pDispParams->rgvarg[0].vt == VT_BSTR;
        if (hasString && m_pOwner) {
            // Dispatch arguments are stored last first, so rgvarg[0] is the last argument the
            // script passed.
            const BSTR text = pDispParams->rgvarg[0].bstrVal;
            m_pOwner->OnAppLogin(std::u16string(text ? text : u""));
        }
    }
    // Unknown ids and unsupported flags also end here with S_OK.
    return S_OK;
}
