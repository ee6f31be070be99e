/*
 * Keeps one process-wide quit request and runs the default GLib main context in nested loops that
 * end on it. PostQuitMessage records the first exit code and wakes the context, so a RunLoopUntil
 * blocked in its iteration returns and sees the request. OneShotTimer wraps one GLib timeout
 * source that runs its action once.
 */
#include "platform/MainLoop.h"

#include <glib.h>

#include "platform/Diagnostics.h"

namespace platform {
namespace {

// Empty until the first PostQuitMessage; only ResetQuitRequestForTesting empties it again.
std::optional<int> g_quitCode;

}  // namespace

void PostQuitMessage(int exitCode) {
    if (!g_quitCode) g_quitCode = exitCode;
    // Without this wake-up, a loop asleep in g_main_context_iteration would not check the request
    // until some other event came.
    g_main_context_wakeup(nullptr);
}

bool IsQuitPending() {
    return g_quitCode.has_value();
}

std::optional<int> PostedQuitCode() {
    return g_quitCode;
}

bool RunLoopUntil(const std::function<bool()>& done) {
    while (true) {
        // The quit is checked before done, so a pending quit ends the run with false even when
        // done() is already true.
        if (IsQuitPending()) return false;
        if (done()) return true;
        g_main_context_iteration(nullptr, TRUE);
    }
}

void ResetQuitRequestForTesting() {
    g_quitCode.reset();
}

void OneShotTimer::Start(unsigned milliseconds, const char* what, std::function<void()> action) {
    Cancel();
    m_what = what;
    m_action = std::move(action);
    m_source = g_timeout_add(
        milliseconds,
        [](gpointer data) -> gboolean {
            auto* timer = static_cast<OneShotTimer*>(data);
            // Cleared first: the source ends when the callback returns G_SOURCE_REMOVE, so a
            // Cancel from the action must not remove it again, and Running() is false while the
            // action runs.
            timer->m_source = 0;
            // The action may start the timer again, replacing itself: it runs from a copy.
            const std::function<void()> action = timer->m_action;
            RunFromCallback(timer->m_what, action);
            return G_SOURCE_REMOVE;
        },
        this);
}

void OneShotTimer::Cancel() {
    if (m_source) g_source_remove(m_source);
    m_source = 0;
}

}  // namespace platform
