#pragma once
// Notices a thread's main loop that stopped turning: a page's script that never returns holds
// its web process's loop inside one dispatch for good. A source on the loop's context arms a
// timer as each turn of the loop leaves its poll and disarms it as the turn comes back; only a
// turn that runs for `limit` lets the timer expire, which wakes a thread of the watchdog's own to
// send one byte on the socket `fd`: how many limits the turn has lasted (1, then 2 after another
// limit, and so on, at most 255). Two system calls a turn, and no wake-up of any thread while the
// loop keeps turning or sleeps. A reader that went away does not end the process (MSG_NOSIGNAL).
//
// Made and destroyed on the thread whose loop it watches; the context must be that thread's.

#include <glib.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace platform {

class MainLoopWatchdog {
public:
    // Throws std::system_error when it cannot start its thread.
    MainLoopWatchdog(GMainContext* context, int fd, std::chrono::milliseconds limit);
    ~MainLoopWatchdog();
    MainLoopWatchdog(const MainLoopWatchdog&) = delete;
    MainLoopWatchdog& operator=(const MainLoopWatchdog&) = delete;

    // Whether it watches: false when the system gave it no timer.
    bool Watching() const { return m_timer >= 0; }

    struct Source;

private:
    using Clock = std::chrono::steady_clock;

    void TurnLeftPoll();
    void TurnCameBack();
    void SetTimer(Clock::duration after);  // 0: disarmed
    void Watch();

    const int m_fd;
    const std::chrono::milliseconds m_limit;
    int m_timer = -1;      // a timerfd, on the monotonic clock
    int m_stopEvent = -1;  // an eventfd that ends the watcher
    GSource* m_source = nullptr;
    std::mutex m_mutex;             // orders the timer's arming by the loop and by the watcher
    bool m_polling = true;          // the loop sleeps in its poll (or has not turned yet)
    Clock::time_point m_turnStart;  // when the present turn left its poll
    std::thread m_watcher;
};

}  // namespace platform
