#pragma once
// The browser behind a WebBrowser control: a WebKitWebView that consults its site's UI handler
// (host info, context menu, keys, the external object), reports navigation and document
// events to the hosting window, serves the page's window.external through the external
// object's GetIDsOfNames and Invoke, and gives the program views of the page's document.
// GUI thread only.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Control.h"
#include "platform/DocumentView.h"
#include "platform/ErrorPages.h"
#include "platform/MainLoop.h"
#include "platform/PageChannel.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitResponsePolicyDecision WebKitResponsePolicyDecision;
typedef struct _WebKitNavigationPolicyDecision WebKitNavigationPolicyDecision;

namespace platform {

// How long a top-level load may go without the server's answer before the browser gives up
// and shows a page saying so (with a way to try again). 30 seconds unless set.
void SetPageLoadTimeout(unsigned milliseconds);

// The memory a web process may take before it is ended (MiB); for web contexts made after the
// call. The program keeps the default, kWebProcessMemoryLimitMiB.
inline constexpr unsigned kWebProcessMemoryLimitMiB = 1024;
void SetWebProcessMemoryLimit(unsigned mebibytes);

class PageRetry;

class BrowserHost final : private PageConnector {
public:
    BrowserHost(COleControlSite* site, DWebBrowserEvents2* events);
    ~BrowserHost();
    BrowserHost(const BrowserHost&) = delete;
    BrowserHost& operator=(const BrowserHost&) = delete;

    GtkWidget* Widget() const { return m_outer.get(); }
    // Gives the page the keyboard when its window or the window's owner has it: the window is
    // activated and the page has the window's focus.
    void TakeKeyboard();
    // The control's IUnknown; its IDispatch has Navigate (104) and Document (203).
    IUnknown* ControlUnknown();

    void Navigate(const std::u16string& url);
    // The current top-level document's view, with a reference for the caller; null when the
    // page has not completed a document yet.
    IHTMLDocument2* Document();

    struct Signals;  // the C callbacks

private:
    // Gives back a reference to a GObject (keeps GLib out of this header).
    struct ReleaseObject {
        void operator()(void* object) const noexcept;
    };
    template <typename T>
    using Owned = std::unique_ptr<T, ReleaseObject>;
    class ControlDispatch;
    struct PendingEvent {
        enum Kind { NavigateComplete, DocumentComplete } kind;
        std::u16string url;
        bool ready = true;
        uint32_t snapshotRequest = 0;                      // the snapshot it waits for
        std::shared_ptr<const DocumentSnapshot> snapshot;  // for DocumentComplete
    };

    bool Connect(uint64_t generation, uint64_t elementId, uint32_t cookie) override;
    void Disconnect(uint64_t elementId, uint32_t cookie) override;

    void ApplyHostInfo();
    void TakeExternalForNewDocument();
    void OnCommitted();
    void OnPageMessage(const std::string& json);
    // The document as a snapshot of the current top-level document.
    std::shared_ptr<const DocumentSnapshot> Snapshot(DocumentSnapshot document) const;
    void QueueEvent(std::unique_ptr<PendingEvent> event);
    void FetchSnapshotFor(PendingEvent* event);
    // Events still waiting for a snapshot (requested up to `upTo`) go without one: their
    // document is gone or silent.
    void ReleaseSnapshotWaits(uint32_t upTo = UINT32_MAX);
    void DispatchReadyEvents();
    void Deliver(const PendingEvent& event);
    // Whether the host decided the policy itself (else the browser's own decision stands).
    bool DecideNavigation(WebKitNavigationPolicyDecision* decision);
    bool DecideResponse(WebKitResponsePolicyDecision* decision);
    bool OnKeyPress(unsigned keyval, unsigned state);
    // Whether the default browser may open now: only for what the player started (`byPlayer`,
    // WebKit's user-gesture flag or the player's own download), and once for each press of the
    // player's; else a diagnostic says what was refused.
    bool TakePlayerOpening(bool byPlayer, const char* what, const char* uri);
    bool OnContextMenu(int x, int y);
    // The web process ended other than by the host's wish; `how` says why, in words.
    void OnWebProcessCrashed(const char* how);
    // The reports of the web process's watchdog (MainLoopWatchdog), read from `fd`.
    class StuckPageReports;
    void WatchForStuckPage(int fd);
    // The page's script has held its web process for `limits` times kPageStuckLimitMs: unless
    // the page talks to the host or waits for the player or for the host, the process is ended
    // and the login page tried again.
    void OnPageStuck(unsigned limits);
    const char* WhyThePageStillLives(unsigned limits) const;
    // A load the browser turned into an empty document without a word (the program's own load of
    // an address on a port the browser never connects to; a page's link there goes nowhere): the
    // can't-display page takes its place.
    bool BrowserRefusedTheLoad() const;
    void OnLoadRefusedByTheBrowser();
    // The answer to one prompt of the host's channels: a page message (none) or a
    // window.external request.
    std::string AnswerPrompt(PromptRoute route, std::string_view text);
    void RunInPage(const std::string& script);

    DWebBrowserEvents2* m_events;
    CComPtr<IDocHostUIHandler> m_uiHandler;
    CComPtr<IDispatch> m_external;
    uint32_t m_hostFlags = 0;
    bool m_hostFlagsKnown = false;
    Owned<WebKitUserContentManager> m_content;
    Owned<WebKitWebView> m_view;
    Owned<GtkWidget> m_outer;  // the view, or the frame around it
    std::unique_ptr<ControlDispatch> m_control;
    std::shared_ptr<PageHub> m_hub;
    std::shared_ptr<const DocumentSnapshot> m_document;
    std::deque<std::unique_ptr<PendingEvent>> m_pending;
    bool m_dispatching = false;
    bool m_firstLoad = true;  // until the first top-level document commits
    uint32_t m_lastSnapshotRequest = 0;
    void ArmLoadTimer();
    void DisarmLoadTimer();
    void OnLoadTimedOut();
    OneShotTimer m_loadTimer;
    // Our page in place of a top-level page that failed, and trying it again.
    // `earlierFailures`: failures of the page to count before this one, for the wait before the
    // next try.
    void ShowRetryPage(const std::string& address, PageProblem problem, const std::string& why,
                       unsigned earlierFailures = 0);
    std::string AddressAskedFor(const char* uri) const;
    void OnLoadStarted();
    void OnRealPageCommitted();
    std::string m_loginAddress;          // the first address navigated to
    std::string m_loadAddress;           // what the current top-level load asked for
    std::string m_navigationAddress;     // what the last navigation decided on asked for
    bool m_navigationSendsForm = false;  // and whether it was not a GET
    std::string m_playerNavigation;      // the last address the player's gesture went to
    unsigned m_playerOpenings = 0;       // openings of the default browser the last press allows
    bool m_loadSendsForm = false;        // the current load sends a form
    bool m_ourPageRequested = false;     // a page of ours was asked for and has not started
    bool m_loadIsOurs = false;           // the current top-level load is a page of ours
    std::unique_ptr<PageRetry> m_retry;
    std::shared_ptr<bool> m_alive;        // cleared on destruction, for callbacks that come later
    std::deque<int64_t> m_recentCrashes;  // monotonic times, microseconds
    std::deque<int64_t> m_recentStucks;   // of the page held by its script, likewise
    std::unique_ptr<StuckPageReports> m_stuckReports;
    unsigned m_answeringPrompts = 0;  // the page waits for the host's answer meanwhile
    int64_t m_pageSpokeAt = 0;        // its last prompt or message, monotonic microseconds
};

}  // namespace platform
