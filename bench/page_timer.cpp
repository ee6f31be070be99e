// Starts a program and watches the screen: how long until the pixel at (X, Y) first shows the
// program's window (FRAME: that colour, or "any" change from what the pixel showed before the
// start), how long until it shows COLOUR (the page painted), the program's peak resident size at
// that moment and the proportional set size (PSS) of its whole tree then (the program and every
// process under it: WebKit's web and network processes, bubblewrap's), and then its context
// switches (all threads) per second over IDLE seconds of nothing happening. Prints one JSON
// line; the program is killed at the end.
//   page_timer X Y RRGGBB FRAME IDLE_SECONDS TIMEOUT_SECONDS -- PROGRAM ARGS...
#include <gdk/gdk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <dirent.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

unsigned PixelAt(int x, int y) {
    GdkPixbuf* image = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
    if (!image) return 0;
    const guchar* p = gdk_pixbuf_get_pixels(image);
    const unsigned rgb = (p[0] << 16) | (p[1] << 8) | p[2];
    g_object_unref(image);
    return rgb;
}

// A field of /proc/PID/status (kB or a count), summed over the process's threads when `threads`.
// (`file` another file of the same form, as smaps_rollup.)
long long StatusField(pid_t pid, const char* field, bool threads, const char* file = "/status") {
    long long total = 0;
    const std::string base = "/proc/" + std::to_string(pid);
    auto read = [&](const std::string& status) {
        std::ifstream in(status);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind(field, 0) == 0) total += std::atoll(line.c_str() + std::strlen(field));
        }
    };
    if (!threads) {
        read(base + file);
        return total;
    }
    DIR* tasks = opendir((base + "/task").c_str());
    if (!tasks) return -1;
    while (const dirent* task = readdir(tasks)) {
        if (task->d_name[0] != '.') read(base + "/task/" + task->d_name + "/status");
    }
    closedir(tasks);
    return total;
}

long long ContextSwitches(pid_t pid) {
    return StatusField(pid, "voluntary_ctxt_switches:", true) +
           StatusField(pid, "nonvoluntary_ctxt_switches:", true);
}

// The proportional set size (kB) summed over `pid` and its descendants, found through the parent
// of every process in /proc.
long long TreePssKb(pid_t pid) {
    std::multimap<pid_t, pid_t> children;
    if (DIR* proc = opendir("/proc")) {
        while (const dirent* entry = readdir(proc)) {
            const pid_t child = std::atoi(entry->d_name);
            if (child <= 0) continue;
            std::ifstream in("/proc/" + std::string(entry->d_name) + "/stat");
            std::string stat;
            std::getline(in, stat);
            const size_t end = stat.rfind(')');  // the name may hold spaces and parentheses
            if (end == std::string::npos) continue;
            char state = 0;
            int parent = 0;
            if (std::sscanf(stat.c_str() + end + 1, " %c %d", &state, &parent) == 2)
                children.emplace(parent, child);
        }
        closedir(proc);
    }
    long long total = 0;
    std::vector<pid_t> todo{pid};
    while (!todo.empty()) {
        const pid_t at = todo.back();
        todo.pop_back();
        total += StatusField(at, "Pss:", false, "/smaps_rollup");
        for (auto [it, end] = children.equal_range(at); it != end; ++it)
            todo.push_back(it->second);
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    int separator = 0;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--") == 0) separator = i;
    if (separator != 7 || separator + 1 >= argc || !gdk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr,
                     "usage: page_timer X Y RRGGBB FRAME IDLE_SECONDS TIMEOUT -- PROGRAM...\n");
        return 2;
    }
    const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
    const unsigned colour = std::strtoul(argv[3], nullptr, 16);
    const bool anyFrame = std::strcmp(argv[4], "any") == 0;
    const unsigned frameColour = anyFrame ? 0 : std::strtoul(argv[4], nullptr, 16);
    const double idle = std::atof(argv[5]), timeout = std::atof(argv[6]);

    const unsigned before = PixelAt(x, y);
    const double start = Now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[separator + 1], nullptr, nullptr, argv + separator + 1, environ) !=
        0) {
        return 3;
    }
    double framed = -1, shown = -1;
    while (Now() - start < timeout) {
        const unsigned pixel = PixelAt(x, y);
        if (framed < 0 && (anyFrame ? pixel != before : pixel == frameColour)) framed = Now();
        if (pixel == colour) {
            shown = Now();
            if (framed < 0) framed = shown;
            break;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) return 4;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const long long peakKb = StatusField(pid, "VmHWM:", false);
    const long long treePssKb = shown > 0 ? TreePssKb(pid) : -1;
    double wakeups = -1;
    if (shown > 0 && idle > 0) {
        std::this_thread::sleep_for(std::chrono::seconds(1));  // let the first paint settle
        const long long before = ContextSwitches(pid);
        const double from = Now();
        std::this_thread::sleep_for(std::chrono::duration<double>(idle));
        wakeups = (ContextSwitches(pid) - before) / (Now() - from);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::printf(
        "{\"frame_ms\": %.2f, \"page_ms\": %.2f, \"peak_rss_kb\": %lld, \"wakeups_per_s\": "
        "%.2f, \"tree_pss_kb\": %lld}\n",
        framed > 0 ? (framed - start) * 1000 : -1.0, shown > 0 ? (shown - start) * 1000 : -1.0,
        peakKb, wakeups, treePssKb);
    return shown > 0 ? 0 : 5;
}
