#include "platform/MainLoopWatchdog.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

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
    if (m_timer < 0 || m_stopEvent < 0) {
        if (m_timer >= 0) close(m_timer);
        if (m_stopEvent >= 0) close(m_stopEvent);
        m_timer = m_stopEvent = -1;
        return;
    }
    m_source = g_source_new(Source::Funcs(), sizeof(Source));
    reinterpret_cast<Source*>(m_source)->watchdog = this;
    g_source_set_name(m_source, "the main loop watchdog");
    // First of all sources: GLib prepares and checks no source after a ready one of a higher
    // priority.
    g_source_set_priority(m_source, G_MININT);
    g_source_attach(m_source, context);
    m_watcher = std::thread([this] { Watch(); });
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

void MainLoopWatchdog::SetTimer(std::chrono::milliseconds after) {
    itimerspec when{};
    when.it_value.tv_sec = after.count() / 1000;
    when.it_value.tv_nsec = (after.count() % 1000) * 1000000;
    timerfd_settime(m_timer, 0, &when, nullptr);
}

void MainLoopWatchdog::TurnCameBack() {
    const std::lock_guard lock(m_mutex);
    if (m_polling) return;
    m_polling = true;
    SetTimer(std::chrono::milliseconds(0));
}

void MainLoopWatchdog::TurnLeftPoll() {
    const std::lock_guard lock(m_mutex);
    m_polling = false;
    SetTimer(m_limit);
}

// Watcher thread: asleep until the timer expires or the watchdog goes.
void MainLoopWatchdog::Watch() {
    pthread_setname_np(pthread_self(), "loop watchdog");  // as tools show it
    pollfd fds[] = {{m_timer, POLLIN, 0}, {m_stopEvent, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        uint64_t expirations;
        // None when the loop disarmed the timer after it expired.
        if (read(m_timer, &expirations, sizeof expirations) < 0) continue;
        {
            const std::lock_guard lock(m_mutex);
            if (m_polling) continue;  // the turn ended as the timer expired
            SetTimer(m_limit);        // said again if it goes on
        }
        ssize_t written;
        do {
            written = write(m_fd, &kStuck, 1);
        } while (written < 0 && errno == EINTR);
    }
}

}  // namespace platform
