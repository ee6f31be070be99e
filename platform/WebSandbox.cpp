#include "platform/WebSandbox.h"

#include <gio/gio.h>

#include <optional>

#include "platform/Diagnostics.h"
#include "platform/GLibHandles.h"

namespace platform {
namespace {

// The namespaces WebKit asks bubblewrap for (and the user namespace where it needs one), over a
// read-only view of the file system: enough to tell whether WebKit's own call would work.
constexpr const char* kProbe[] = {kBubblewrapPath,
                                  "--unshare-all",
                                  "--die-with-parent",
                                  "--new-session",
                                  "--ro-bind",
                                  "/",
                                  "/",
                                  "--",
                                  "/bin/true",
                                  nullptr};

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

WebSandboxVerdict Judge(Probe& probe) {
    if (!probe.process) return {false, probe.startError};
    g_autoptr(GError) error = nullptr;
    char* err = nullptr;
    const bool communicated =
        g_subprocess_communicate_utf8(probe.process.get(), nullptr, nullptr, nullptr, &err, &error);
    const GFreePtr<> errText(err);
    if (!communicated) {
        return {false, error ? error->message : "bubblewrap could not be read"};
    }
    if (g_subprocess_get_successful(probe.process.get())) return {true, {}};
    std::string why = FirstLine(errText.get());
    if (why.empty()) why = "bubblewrap failed without saying why";
    return {false, why};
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
