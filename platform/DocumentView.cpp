/*
 * Presents snapshots of a web page as COM-style document, collection, element and event objects,
 * and connects click sinks to anchors. Every view is counted by ViewBase, starting at one for its
 * creator, and holds the shared PageHub; document and collection views share an immutable
 * DocumentSnapshot, while element views copy their ElementData with the snapshot's generation.
 * AfxConnectionAdvise reaches an element view through a private interface id, records the sink in
 * the hub's connection map under a new cookie and asks the connector to connect; DeliverClick
 * later finds the cookie and calls the sink's onclick.
 */
#include "platform/DocumentView.h"

namespace platform {
namespace {

// The interface AfxConnectionAdvise finds on an element view; private to the layer.
constexpr IID IID_ConnectionSource = {
    0x6B1E2C71, 0x35A0, 0x4C7E, {0x9A, 0x51, 0x2D, 0x7E, 0x0C, 0x44, 0x8F, 0x13}};

// Reference counting and the IDispatch members the program never calls, for every view.
template <typename Derived>
class ViewBase {
public:
    // The count starts at 1, so `new` hands its creator the first reference without an AddRef; it
    // is a plain integer, not an atomic, so views stay on one thread.
    ULONG AddRefImpl() { return ++m_refs; }
    ULONG ReleaseImpl() {
        const ULONG left = --m_refs;
        // The object deletes itself as Derived, so Derived must be the class that was created.
        if (left == 0) delete static_cast<Derived*>(this);
        return left;
    }

private:
    ULONG m_refs = 1;
};

// Pasted into each view: AddRef and Release forward to ViewBase, and every IDispatch member
// answers E_NOTIMPL.
#define QARVELLE_VIEW_DISPATCH_MEMBERS                                                           \
    ULONG AddRef() override {                                                                    \
        return AddRefImpl();                                                                     \
    }                                                                                            \
    ULONG Release() override {                                                                   \
        return ReleaseImpl();                                                                    \
    }                                                                                            \
    HRESULT GetTypeInfoCount(unsigned*) override {                                               \
        return E_NOTIMPL;                                                                        \
    }                                                                                            \
    HRESULT GetTypeInfo(unsigned, LCID, ITypeInfo**) override {                                  \
        return E_NOTIMPL;                                                                        \
    }                                                                                            \
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, unsigned, LCID, DISPID*) override {                 \
        return E_NOTIMPL;                                                                        \
    }                                                                                            \
    HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, unsigned*) \
        override {                                                                               \
        return E_NOTIMPL;                                                                        \
    }

HRESULT PutString(BSTR* out, const std::u16string& text) {
    if (!out) return E_POINTER;
    *out = SysAllocString(text);
    // A null result counts as out of memory only when there was text to copy; empty text is S_OK
    // either way.
    return *out || text.empty() ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

// One element; an anchor also answers IHTMLAnchorElement and can be connected.
class ElementView final : public IHTMLElement,
                          public IHTMLAnchorElement,
                          public ViewBase<ElementView> {
public:
    ElementView(std::shared_ptr<PageHub> hub, uint64_t generation, ElementData data)
        : m_hub(std::move(hub)), m_generation(generation), m_data(std::move(data)) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        IHTMLElement* element = this;
        // The anchor and connection-source entries carry null unless the element is an anchor.
        IHTMLAnchorElement* anchor = m_data.isAnchor ? this : nullptr;
        return QueryInterfaceFor(riid, ppv,
                                 {{IID_IUnknown, element},
                                  {IID_IDispatch, element},
                                  {IID_IHTMLElement, element},
                                  {IID_IHTMLAnchorElement, anchor},
                                  {IID_ConnectionSource, m_data.isAnchor ? element : nullptr}});
    }
    QARVELLE_VIEW_DISPATCH_MEMBERS

    HRESULT get_tagName(BSTR* p) override { return PutString(p, m_data.tagName); }
    HRESULT get_href(BSTR* p) override { return PutString(p, m_data.href); }

    HRESULT Advise(REFIID iid, IUnknown* sinkUnknown, bool counted, uint32_t* cookie) {
        if (!cookie || !sinkUnknown) return E_POINTER;
        if (!(iid == DIID_HTMLElementEvents2)) return E_NOINTERFACE;
        // Without a connector, or for an element whose id is 0, this fails before the sink is
        // asked for anything.
        if (!m_hub->connector || m_data.id == 0) return E_FAIL;
        // The sink must answer the event interface with its dispatch interface.
        void* sinkPointer = nullptr;
        if (FAILED(sinkUnknown->QueryInterface(iid, &sinkPointer)) || !sinkPointer) {
            return E_NOINTERFACE;
        }
        auto* sink = static_cast<IDispatch*>(sinkPointer);
        // Cookies come from one counter in the hub, so they differ across all elements of the
        // page; a refused Connect still uses one up.
        const uint32_t newCookie = m_hub->nextCookie++;
        // The connector gets the generation the view was made from, the element id and the cookie;
        // on refusal the reference taken by QueryInterface is dropped and nothing is recorded.
        if (!m_hub->connector->Connect(m_generation, m_data.id, newCookie)) {
            sink->Release();
            return E_FAIL;
        }
        // Uncounted, the map keeps a borrowed pointer, and the caller must keep the sink alive
        // until Unadvise.
        if (!counted) sink->Release();
        m_hub->connections[newCookie] = {sink, counted, m_data.id};
        *cookie = newCookie;
        return S_OK;
    }

    HRESULT Unadvise(uint32_t cookie) {
        const auto it = m_hub->connections.find(cookie);
        // A cookie belonging to another element is refused just like an unknown one.
        if (it == m_hub->connections.end() || it->second.elementId != m_data.id) {
            return CONNECT_E_NOCONNECTION;
        }
        // The entry is copied and erased before Disconnect and Release, so a sink destroyed by
        // that Release finds its connection already gone.
        const PageHub::Connection connection = it->second;
        m_hub->connections.erase(it);
        if (m_hub->connector) m_hub->connector->Disconnect(m_data.id, cookie);
        if (connection.counted) connection.sink->Release();
        return S_OK;
    }

private:
    std::shared_ptr<PageHub> m_hub;
    uint64_t m_generation;
    ElementData m_data;
};

namespace {

class CollectionView final : public IHTMLElementCollection, public ViewBase<CollectionView> {
public:
    CollectionView(std::shared_ptr<PageHub> hub, std::shared_ptr<const DocumentSnapshot> snapshot)
        : m_hub(std::move(hub)), m_snapshot(std::move(snapshot)) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        IHTMLElementCollection* self = this;
        return QueryInterfaceFor(
            riid, ppv,
            {{IID_IUnknown, self}, {IID_IDispatch, self}, {IID_IHTMLElementCollection, self}});
    }
    QARVELLE_VIEW_DISPATCH_MEMBERS

    HRESULT get_length(long* p) override {
        if (!p) return E_POINTER;
        *p = static_cast<long>(m_snapshot->elements.size());
        return S_OK;
    }

    HRESULT item(VARIANT name, VARIANT, IDispatch** pdisp) override {
        if (!pdisp) return E_POINTER;
        *pdisp = nullptr;
        VARIANT index;
        VariantInit(&index);
        // Only the first VARIANT, the index, is used; a value VariantChangeType cannot turn into
        // an unsigned number gives E_INVALIDARG.
        if (FAILED(VariantChangeType(&index, &name, 0, VT_UINT))) return E_INVALIDARG;
        // Past the end is not an error: S_OK with a null result.
        if (index.uintVal >= m_snapshot->elements.size()) return S_OK;  // no such element
        *pdisp = static_cast<IHTMLElement*>(
            new ElementView(m_hub, m_snapshot->generation, m_snapshot->elements[index.uintVal]));
        return S_OK;
    }

private:
    std::shared_ptr<PageHub> m_hub;
    std::shared_ptr<const DocumentSnapshot> m_snapshot;
};

class DocumentView final : public IHTMLDocument2, public ViewBase<DocumentView> {
public:
    DocumentView(std::shared_ptr<PageHub> hub, std::shared_ptr<const DocumentSnapshot> snapshot)
        : m_hub(std::move(hub)), m_snapshot(std::move(snapshot)) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        IHTMLDocument2* self = this;
        return QueryInterfaceFor(
            riid, ppv, {{IID_IUnknown, self}, {IID_IDispatch, self}, {IID_IHTMLDocument2, self}});
    }
    QARVELLE_VIEW_DISPATCH_MEMBERS

    HRESULT get_all(IHTMLElementCollection** p) override {
        if (!p) return E_POINTER;
        *p = new CollectionView(m_hub, m_snapshot);
        return S_OK;
    }

private:
    std::shared_ptr<PageHub> m_hub;
    std::shared_ptr<const DocumentSnapshot> m_snapshot;
};

class EventObjView final : public IHTMLEventObj, public ViewBase<EventObjView> {
public:
    // Takes over the caller's reference to `source`, which may be null, and releases it on
    // destruction.
    explicit EventObjView(IHTMLElement* source) : m_source(source) {}
    ~EventObjView() {
        if (m_source) m_source->Release();
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        IHTMLEventObj* self = this;
        return QueryInterfaceFor(
            riid, ppv, {{IID_IUnknown, self}, {IID_IDispatch, self}, {IID_IHTMLEventObj, self}});
    }
    QARVELLE_VIEW_DISPATCH_MEMBERS

    HRESULT get_srcElement(IHTMLElement** p) override {
        if (!p) return E_POINTER;
        *p = m_source;
        // The caller gets a reference of its own; the event object keeps its one.
        if (m_source) m_source->AddRef();
        return S_OK;
    }

private:
    IHTMLElement* m_source;
};

ElementView* ConnectionSourceOf(IUnknown* unknown) {
    void* source = nullptr;
    // For an anchor the query yields the IHTMLElement base of an ElementView, which is cast back;
    // the reference it added is the caller's to release.
    if (!unknown || FAILED(unknown->QueryInterface(IID_ConnectionSource, &source))) return nullptr;
    return static_cast<ElementView*>(static_cast<IHTMLElement*>(source));
}

}  // namespace

void PageHub::DropAll() {
    // The map is swapped out first, so a Release that reaches back into the hub finds it empty;
    // uncounted sinks are simply forgotten.
    std::map<uint32_t, Connection> dropped;
    dropped.swap(connections);
    for (auto& [cookie, connection] : dropped) {
        if (connection.counted) connection.sink->Release();
    }
}

void PageHub::DeliverClick(uint32_t cookie, const ElementData* source) {
    const auto it = connections.find(cookie);
    // A cookie no longer registered, for instance after Unadvise, is ignored.
    if (it == connections.end()) return;
    CComPtr<IDispatch> sink(it->second.sink);  // kept alive for the call when counted
    // The source view's first reference passes to the event object; Attach lets the CComPtr own
    // the event's first reference without adding one.
    IHTMLElement* sourceView =
        source
            ? static_cast<IHTMLElement*>(new ElementView(shared_from_this(), generation, *source))
            : nullptr;
    CComPtr<IHTMLEventObj> event = CComPtr<IHTMLEventObj>::Attach(new EventObjView(sourceView));
    CComVariant argument(static_cast<IDispatch*>(event.get()));
    DISPPARAMS params;
    params.rgvarg = &argument;
    params.cArgs = 1;
    // The sink's result is ignored, and no return value or exception information is asked for.
    sink->Invoke(DISPID_HTMLELEMENTEVENTS2_ONCLICK, IID_IUnknown, LOCALE_USER_DEFAULT,
                 DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
}

IHTMLDocument2* NewDocumentView(std::shared_ptr<PageHub> hub,
                                std::shared_ptr<const DocumentSnapshot> snapshot) {
    return new DocumentView(std::move(hub), std::move(snapshot));
}

HRESULT AfxConnectionAdvise(IUnknown* pUnkSrc, REFIID iid, IUnknown* pUnkSink, bool bRefCount,
                            uint32_t* pdwCookie) {
    // Only an anchor's element view yields a source; the reference ConnectionSourceOf took is
    // released whatever Advise returns.
    ElementView* source = ConnectionSourceOf(pUnkSrc);
    if (!source) return E_NOINTERFACE;
    const HRESULT hr = source->Advise(iid, pUnkSink, bRefCount, pdwCookie);
    source->Release();
    return hr;
}

HRESULT AfxConnectionUnadvise(IUnknown* pUnkSrc, REFIID iid, IUnknown*, bool, uint32_t dwCookie) {
    // The interface id is checked here, since Unadvise itself takes none; the sink and count flag
    // are not needed, as the map records them.
    if (!(iid == DIID_HTMLElementEvents2)) return E_NOINTERFACE;
    ElementView* source = ConnectionSourceOf(pUnkSrc);
    if (!source) return E_NOINTERFACE;
    const HRESULT hr = source->Unadvise(dwCookie);
    source->Release();
    return hr;
}

}  // namespace platform
