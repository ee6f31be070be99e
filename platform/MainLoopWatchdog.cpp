#include "platform/MainLoopWatchdog.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace platform {

// A source that is never ready: its prepare runs as each turn goes to its poll, its check as the
// turn comes out of it.
struct MainLoopWatchdog::Source {
    GSource base;
    MainLoopWatchdog* watchdog;

    static gboolean Prepare(GSource* source, gint* timeout) {
        *timeout = -1;
        reinterpret_cast<Source*>(source)->watchdog->TurnCameBack();
        return FALSE;
    }
    static gboolean Check(GSource* source) {
        reinterpret_cast<Source*>(source)->watchdog->TurnLeftPoll();
        return FALSE;
    }
    static gboolean Dispatch(GSource*, GSourceFunc, gpointer) { return G_SOURCE_CONTINUE; }
    static GSourceFuncs* Funcs() {
        static GSourceFuncs funcs = {Prepare, Check, Dispatch, nullptr, nullptr, nullptr};
        return &funcs;
    }
};

MainLoopWatchdog::MainLoopWatchdog(GMainContext* context, int fd, std::chrono::milliseconds limit)
    : m_fd(fd), m_limit(limit) {
    m_timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    m_stopEvent = eventfd(0, EFD_CLOEXEC);
    const auto closeAll = [this] {
        if (m_timer >= 0) close(m_timer);
        if (m_stopEvent >= 0) close(m_stopEvent);
        m_timer = m_stopEvent = -1;
    };
    if (m_timer < 0 || m_stopEvent < 0) {
        closeAll();
        return;
    }
    try {
        m_watcher = std::thread([this] { Watch(); });
    } catch (...) {
        closeAll();
        throw;
    }
    // Attached once nothing can fail: the source points at this object.
    m_source = g_source_new(Source::Funcs(), sizeof(Source));
    reinterpret_cast<Source*>(m_source)->watchdog = this;
    g_source_set_name(m_source, "the main loop watchdog");
    // First of all sources: GLib prepares and checks no source after a ready one of a higher
    // priority.
    g_source_set_priority(m_source, G_MININT);
    g_source_attach(m_source, context);
}

MainLoopWatchdog::~MainLoopWatchdog() {
    if (!Watching()) return;
    g_source_destroy(m_source);
    g_source_unref(m_source);
    const uint64_t one = 1;
    while (write(m_stopEvent, &one, sizeof one) < 0 && errno == EINTR) {
    }
    m_watcher.join();
    close(m_timer);
    close(m_stopEvent);
}

void MainLoopWatchdog::SetTimer(Clock::duration after) {
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(after).count();
    itimerspec when{};
    when.it_value.tv_sec = nanoseconds / 1000000000;
    when.it_value.tv_nsec = nanoseconds % 1000000000;
    timerfd_settime(m_timer, 0, &when, nullptr);
}

void MainLoopWatchdog::TurnCameBack() {
    const std::lock_guard lock(m_mutex);
    if (m_polling) return;
    m_polling = true;
    SetTimer(Clock::duration::zero());
}

void MainLoopWatchdog::TurnLeftPoll() {
    const std::lock_guard lock(m_mutex);
    m_polling = false;
    m_turnStart = Clock::now();
    SetTimer(m_limit);
}

// Watcher thread: asleep until the timer expires or the watchdog goes.
void MainLoopWatchdog::Watch() {
    pthread_setname_np(pthread_self(), "loop watchdog");  // as tools show it
    GPollFD fds[] = {{m_timer, G_IO_IN, 0}, {m_stopEvent, G_IO_IN, 0}};
    for (;;) {
        if (g_poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        // The expiry is not read: every way on from here sets the timer, or the loop has set it
        // since, and setting it clears the expiry.
        unsigned char limits;
        {
            const std::lock_guard lock(m_mutex);
            if (m_polling) continue;  // the turn ended as the timer expired
            // The timer may have expired for a turn that ended since: what counts is how long
            // the present one has run.
            const Clock::duration ran = Clock::now() - m_turnStart;
            const auto whole = ran / m_limit;
            SetTimer(m_limit * (whole + 1) - ran);  // said again at the next whole limit
            if (whole < 1) continue;
            limits = static_cast<unsigned char>(std::min<decltype(whole)>(whole, 255));
        }
        ssize_t sent;
        do {
            sent = send(m_fd, &limits, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (sent < 0 && errno == EINTR);
    }
}

}  // namespace platform
