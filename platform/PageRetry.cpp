#include "platform/PageRetry.h"

#include <algorithm>

#include "platform/Diagnostics.h"
#include "platform/MainLoop.h"

namespace platform {

PageRetry::PageRetry(std::function<void(const std::string&)> load) : m_load(std::move(load)) {}

PageRetry::~PageRetry() {
    if (m_monitor) g_signal_handlers_disconnect_by_data(m_monitor, this);
}

// Looked up at the first failure only: where NetworkManager runs, GLib's monitor asks it over
// D-Bus as it starts, which a program whose page loads has no need to wait for.
GNetworkMonitor* PageRetry::Monitor() {
    if (!m_monitor) {
        m_monitor = g_network_monitor_get_default();
        g_signal_connect(m_monitor, "network-changed", G_CALLBACK(NetworkChanged), this);
    }
    return m_monitor;
}

unsigned PageRetry::DelayAfter(unsigned failures) {
    constexpr unsigned kFirst = 2, kLongest = 30;
    unsigned delay = kFirst;
    for (unsigned i = 1; i < failures && delay < kLongest; ++i)
        delay *= 2;
    return std::min(delay, kLongest);
}

unsigned PageRetry::Failed(const std::string& address, unsigned earlierFailures) {
    Monitor();  // from now on the network coming up is heard of
    if (address != m_address) m_failures = 0;
    m_failures = std::max(m_failures, earlierFailures);
    m_address = address;
    m_loading = true;  // until our page shows: a try now would cancel it
    Cancel();
    ++m_failures;
    return DelayAfter(m_failures);
}

void PageRetry::RetryPageShown() {
    m_loading = false;
    if (Pending()) Schedule(DelayAfter(m_failures));
}

void PageRetry::LoadEnded() {
    m_loading = false;
    if (Pending() && !m_timer.Running()) Schedule(DelayAfter(m_failures));
}

void PageRetry::LoadStarted() {
    m_loading = true;
    Cancel();
}

unsigned PageRetry::Recovered() {
    const unsigned failures = m_failures;
    m_failures = 0;
    m_loading = false;
    m_address.clear();
    Cancel();
    return failures;
}

bool PageRetry::NetworkAvailable() {
    return g_network_monitor_get_network_available(Monitor());
}

void PageRetry::Schedule(unsigned seconds) {
    m_timer.Start(seconds * 1000, "the page retry timer", [this] { TryNow(); });
}

void PageRetry::Cancel() {
    m_timer.Cancel();
}

void PageRetry::TryNow() {
    if (!Pending() || m_loading || IsQuitPending()) return;
    // Inside a modal run (a download under way, a confirmation box open) the page stays as it
    // is: a new load would land under the player's decision. Looked at again shortly.
    if (g_main_depth() > 1) {
        Schedule(1);
        return;
    }
    m_loading = true;
    ReportDiagnostic(
        DiagnosticLevel::Info, "trying the page again",
        AddressForLog(m_address.c_str()) + " (try " + std::to_string(m_failures + 1) + ")");
    m_load(m_address);
}

void PageRetry::NetworkChanged(GNetworkMonitor*, gboolean available, PageRetry* self) {
    if (!available || !self->Pending() || self->m_loading) return;
    RunFromCallback("network-changed", [&] {
        self->Cancel();
        self->TryNow();
    });
}

}  // namespace platform
