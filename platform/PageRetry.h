#pragma once
// Trying a top-level page that failed again by itself, while our page stands in for it: soon at
// first, then less often (2 s doubling up to 30 s), and at once when the desktop's network comes
// up. Never while the program is in a modal run (a download, a confirmation box) or ending; never
// while a load is under way, nor once a page has come. GUI thread.

#include <gio/gio.h>

#include <functional>
#include <string>

#include "platform/MainLoop.h"

namespace platform {

class PageRetry {
public:
    // `load` starts a top-level load of the address.
    explicit PageRetry(std::function<void(const std::string& address)> load);
    ~PageRetry();
    PageRetry(const PageRetry&) = delete;
    PageRetry& operator=(const PageRetry&) = delete;

    // A load of `address` failed and our page is on its way: the next try will come the
    // returned number of seconds after it shows. `earlierFailures`: failures the caller knows of
    // that this does not (the page came between them), counted as if they had been in a row.
    unsigned Failed(const std::string& address, unsigned earlierFailures = 0);
    // Our page shows: the wait for the next try begins.
    void RetryPageShown();
    // A top-level load began: no try starts while it runs.
    void LoadStarted();
    // A load ended with no page and nothing of ours to show (a response the browser would only
    // download, our own page failing): the tries go on.
    void LoadEnded();
    // A page came, or there is nothing to try: no more tries. Returns how many loads failed
    // before it (0: none was pending).
    unsigned Recovered();

    bool Pending() const { return m_failures > 0; }
    // Whether the desktop has a network, as GLib's network monitor says.
    bool NetworkAvailable();

private:
    static unsigned DelayAfter(unsigned failures);
    GNetworkMonitor* Monitor();
    void Schedule(unsigned seconds);
    void Cancel();
    void TryNow();
    static void NetworkChanged(GNetworkMonitor*, gboolean available, PageRetry* self);

    std::function<void(const std::string&)> m_load;
    std::string m_address;
    unsigned m_failures = 0;
    OneShotTimer m_timer;
    bool m_loading = false;
    GNetworkMonitor* m_monitor = nullptr;  // GLib's, for the process; once a load failed
};

}  // namespace platform
