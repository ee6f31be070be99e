// The watchdog of a main loop, on a loop of the test's own: it speaks only of a turn that runs for
// its limit, again for each further limit, and costs its thread no wake-up otherwise.
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "platform/MainLoopWatchdog.h"

using namespace std::chrono;
using platform::MainLoopWatchdog;

namespace {

std::set<std::string> Threads() {
    std::set<std::string> threads;
    DIR* tasks = opendir("/proc/self/task");
    while (const dirent* task = readdir(tasks))
        if (task->d_name[0] != '.') threads.insert(task->d_name);
    closedir(tasks);
    return threads;
}

// A thread's context switches, both kinds.
long Switches(const std::string& thread) {
    std::ifstream status("/proc/self/task/" + thread + "/status");
    long total = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.find("ctxt_switches:") != std::string::npos)
            total += std::stol(line.substr(line.find(':') + 1));
    }
    return total;
}

// Whether a thread sleeps in a poll: the number of the system call it is blocked in.
bool AsleepInPoll(const std::string& thread) {
    std::ifstream call("/proc/self/task/" + thread + "/syscall");
    long number = -1;
    call >> number;
#ifdef SYS_poll
    if (number == SYS_poll) return true;
#endif
    return number == SYS_ppoll;
}

// Whether a byte arrives on `fd` within `limit`, and which.
int NextByte(int fd, milliseconds limit) {
    pollfd readable{fd, POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(limit.count())) <= 0) return -1;
    char byte;
    return read(fd, &byte, 1) == 1 ? byte : -1;
}

class MainLoopWatchdogTest : public ::testing::Test {
protected:
    void Start(milliseconds limit) {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends_), 0);
        g_main_context_push_thread_default(context_);
        const std::set<std::string> before = Threads();
        watchdog_ = std::make_unique<MainLoopWatchdog>(context_, ends_[1], limit);
        ASSERT_TRUE(watchdog_->Watching());
        for (const std::string& thread : Threads())
            if (!before.count(thread)) watcher_ = thread;
        ASSERT_FALSE(watcher_.empty());
        // Its start-up done.
        const auto deadline = steady_clock::now() + seconds(10);
        while (!AsleepInPoll(watcher_) && steady_clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(1));
        ASSERT_TRUE(AsleepInPoll(watcher_));
    }
    void TearDown() override {
        watchdog_.reset();
        if (ends_[0] < 0) return;
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
        close(ends_[0]);
        close(ends_[1]);
    }
    // Runs the loop for `time`, woken by a timer every `every` (none: it sleeps throughout).
    void Turn(milliseconds time, milliseconds every = milliseconds(0)) {
        GSource* tick = nullptr;
        if (every.count()) {
            tick = g_timeout_source_new(static_cast<unsigned>(every.count()));
            g_source_set_callback(
                tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
            g_source_attach(tick, context_);
        }
        bool over = false;
        GSource* end = g_timeout_source_new(static_cast<unsigned>(time.count()));
        g_source_set_callback(
            end,
            [](gpointer done) -> gboolean {
                *static_cast<bool*>(done) = true;
                return G_SOURCE_REMOVE;
            },
            &over, nullptr);
        g_source_attach(end, context_);
        while (!over)
            g_main_context_iteration(context_, TRUE);
        g_source_unref(end);
        if (tick) {
            g_source_destroy(tick);
            g_source_unref(tick);
        }
    }

    GMainContext* context_ = g_main_context_new();
    int ends_[2] = {-1, -1};
    std::unique_ptr<MainLoopWatchdog> watchdog_;
    std::string watcher_;
};

}  // namespace

TEST_F(MainLoopWatchdogTest, LoopThatSleepsOrKeepsTurningCostsNoWakeUpAndIsNeverReported) {
    // A limit well above anything a loaded machine could hold a short turn for.
    const milliseconds limit(1000);
    ASSERT_NO_FATAL_FAILURE(Start(limit));
    const long switches = Switches(watcher_);
    Turn(limit * 3);                    // asleep in its poll
    Turn(limit * 3, milliseconds(10));  // many short turns
    EXPECT_EQ(NextByte(ends_[0], milliseconds(0)), -1);
    EXPECT_EQ(Switches(watcher_), switches) << "the watcher woke";
}

TEST_F(MainLoopWatchdogTest, TurnThatRunsForTheLimitIsReportedThenAgainEachFurtherLimit) {
    const milliseconds limit(500);
    ASSERT_NO_FATAL_FAILURE(Start(limit));
    int first = -1, second = -1;
    struct Stuck {
        int fd;
        int* first;
        int* second;
    } stuck{ends_[0], &first, &second};
    GSource* hold = g_idle_source_new();
    g_source_set_callback(
        hold,
        [](gpointer data) -> gboolean {
            // Held here until the watchdog has said so twice.
            auto* s = static_cast<Stuck*>(data);
            *s->first = NextByte(s->fd, seconds(10));
            *s->second = NextByte(s->fd, seconds(10));
            return G_SOURCE_REMOVE;
        },
        &stuck, nullptr);
    g_source_attach(hold, context_);
    g_source_unref(hold);
    const auto start = steady_clock::now();
    g_main_context_iteration(context_, FALSE);
    EXPECT_EQ(first, 1) << "limits the turn had run";
    EXPECT_EQ(second, 2);
    EXPECT_GE(steady_clock::now() - start, limit * 2) << "said before the limit";

    // Turning again: nothing more.
    Turn(limit * 3, milliseconds(20));
    EXPECT_EQ(NextByte(ends_[0], milliseconds(0)), -1);
}
