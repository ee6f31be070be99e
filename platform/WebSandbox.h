#pragma once
// Whether WebKit's web process can run in its bubblewrap sandbox on this machine. WebKit aborts
// the whole program when it cannot start bubblewrap at all, and a bubblewrap that cannot make
// its namespaces (user namespaces switched off) leaves every page blank; so bubblewrap is tried
// once, in the background, before the first browser is made. GUI thread.

#include <string>

namespace platform {

// Where WebKit looks for bubblewrap (Debian's WebKitGTK runs this path, not one from PATH).
inline constexpr char kBubblewrapPath[] = "/usr/bin/bwrap";

// Starts the trial run of bubblewrap, unless it has started already. Cheap; the answer is
// waited for only by GetWebSandboxVerdict.
void StartWebSandboxProbe();

struct WebSandboxVerdict {
    bool usable = false;
    std::string why;  // when not usable: what went wrong, in one line
};

// The trial's answer (starting the trial first if need be); the same answer for the life of
// the process.
const WebSandboxVerdict& GetWebSandboxVerdict();

}  // namespace platform
