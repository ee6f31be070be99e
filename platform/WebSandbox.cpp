#include "platform/WebSandbox.h"

#include <gio/gio.h>

#include <optional>

#include "platform/Diagnostics.h"
#include "platform/GLibHandles.h"

namespace platform {
namespace {

// What WebKit asks of bubblewrap where it can fail on a player's machine: the namespaces (a user
// namespace where bubblewrap needs one), a fresh /proc and /dev (refused in some containers),
// and the system's programs bound read-only.
constexpr const char* kProbe[] = {kBubblewrapPath, "--unshare-all", "--die-with-parent",
                                  "--new-session", "--ro-bind",     "/usr",
                                  "/usr",          "--ro-bind-try", "/lib",
                                  "/lib",          "--ro-bind-try", "/lib64",
                                  "/lib64",        "--ro-bind-try", "/bin",
                                  "/bin",          "--proc",        "/proc",
                                  "--dev",         "/dev",          "--",
                                  "/usr/bin/true", nullptr};

// How long the trial may take; a bubblewrap that hangs (a file system that does not answer) is
// as good as none.
constexpr guint kProbeLimitMs = 5000;

// Where WebKit looks for the D-Bus proxy its sandbox needs; WebKit aborts without it.
constexpr char kDBusProxyPath[] = "/usr/bin/xdg-dbus-proxy";

struct Probe {
    GObjectPtr<GSubprocess> process;
    std::string startError;  // the probe could not even start
};

std::optional<Probe>& TheProbe() {
    static std::optional<Probe> probe;
    return probe;
}

// The first line of what bubblewrap said, without its program name.
std::string FirstLine(const char* text) {
    std::string line = text ? text : "";
    line = line.substr(0, line.find('\n'));
    const std::string prefix = "bwrap: ";
    if (line.compare(0, prefix.size(), prefix) == 0) line.erase(0, prefix.size());
    return line;
}

// What stands in the way of the sandbox besides bubblewrap itself; empty when nothing does.
std::string OtherObstacle() {
    if (!g_file_test(kDBusProxyPath, G_FILE_TEST_IS_EXECUTABLE))
        return std::string(kDBusProxyPath) + " is missing";
    // A web process with a network of its own reaches its display only through the local socket.
    const char* display = g_getenv("DISPLAY");
    if (display && *display && display[0] != ':')
        return std::string("the display ") + display + " is reached over the network";
    return {};
}

struct Outcome {
    bool done = false;
    bool read = false;
    std::string errors;
    std::string failure;
};

WebSandboxVerdict Judge(Probe& probe) {
    if (!probe.process) return {false, probe.startError};
    // The trial's answer, or nothing in time: waited for in a main context of its own, so that
    // nothing else of the program's runs meanwhile.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    Outcome outcome;
    g_subprocess_communicate_utf8_async(
        probe.process.get(), nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Outcome*>(data);
            char* errors = nullptr;
            g_autoptr(GError) error = nullptr;
            out->read = g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, nullptr,
                                                             &errors, &error);
            out->errors = errors ? errors : "";
            g_free(errors);
            if (error) out->failure = error->message;
            out->done = true;
        },
        &outcome);
    bool timedOut = false;
    GSource* limit = g_timeout_source_new(kProbeLimitMs);
    g_source_set_callback(
        limit,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &timedOut, nullptr);
    g_source_attach(limit, context);
    while (!outcome.done && !timedOut)
        g_main_context_iteration(context, TRUE);
    g_source_destroy(limit);
    g_source_unref(limit);
    const bool answered = outcome.done;
    if (!answered) {
        g_subprocess_force_exit(probe.process.get());
        while (!outcome.done)  // the pipes close as it ends
            g_main_context_iteration(context, TRUE);
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    if (!answered)
        return {false, "bubblewrap gave no answer within " + std::to_string(kProbeLimitMs) + " ms"};
    if (!outcome.read) return {false, outcome.failure};
    if (!g_subprocess_get_successful(probe.process.get())) {
        std::string why = FirstLine(outcome.errors.c_str());
        return {false, why.empty() ? "bubblewrap failed without saying why" : why};
    }
    const std::string obstacle = OtherObstacle();
    if (!obstacle.empty()) return {false, obstacle};
    return {true, {}};
}

}  // namespace

void StartWebSandboxProbe() {
    std::optional<Probe>& probe = TheProbe();
    if (probe) return;
    probe.emplace();
    g_autoptr(GError) error = nullptr;
    GSubprocess* process =
        g_subprocess_newv(kProbe,
                          static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                        G_SUBPROCESS_FLAGS_STDERR_PIPE),
                          &error);
    if (process) {
        probe->process = GObjectPtr<GSubprocess>::Adopt(process);
    } else {
        probe->startError = error ? error->message : "bubblewrap could not be started";
    }
}

const WebSandboxVerdict& GetWebSandboxVerdict() {
    static const WebSandboxVerdict verdict = [] {
        StartWebSandboxProbe();
        WebSandboxVerdict judged = Judge(*TheProbe());
        TheProbe().reset();
        if (!judged.usable) {
            ReportDiagnostic(DiagnosticLevel::Warning,
                             "the page runs without the web process sandbox",
                             kBubblewrapPath + std::string(": ") + judged.why);
        }
        return judged;
    }();
    return verdict;
}

}  // namespace platform
