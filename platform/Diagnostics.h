#pragma once
// What the program tells whoever looks after it, and checks of its own contracts. Diagnostics go
// through GLib's structured logging under the log domain "qarvelle-login": to the journal when the
// program is started from the desktop, to stderr from a terminal. They never carry the
// credential, a login text or anything the page sent. Any thread.

#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace platform {

inline constexpr char kLogDomain[] = "qarvelle-login";

enum class DiagnosticLevel { Warning, Notice, Info };

// One diagnostic: `event` names what happened ("web process crashed"), `detail` says more
// (a file name, an error text); both are plain text.
void ReportDiagnostic(DiagnosticLevel level, std::string_view event, std::string_view detail = {});

// An address as diagnostics give it: scheme, host, port and path only. The query and fragment
// may carry what is nobody's business (the code-callback address carries a code), and so may
// the user information. "(no address)" for what is none.
std::string AddressForLog(const char* uri);
// Only the host of an address, for diagnostics; "(no host)" for what has none.
std::string HostForLog(const char* uri);

// Whether this build checks its contracts by aborting (debug and sanitizer builds).
constexpr bool kContractChecks =
#if !defined(NDEBUG) || defined(QARVELLE_CONTRACT_CHECKS)
    true;
#else
    false;
#endif

// Reports an exception that reached a C callback (`where` names the callback); in a build that
// checks its contracts the program then aborts, so the fault shows where it happened.
void ReportCallbackFailure(const char* where, std::exception_ptr failure) noexcept;

// Runs `handler` for a C callback: no exception crosses into C. One that escapes is reported
// (ReportCallbackFailure) and `fallback` is returned in its place.
template <typename Handler, typename Result = std::invoke_result_t<Handler>>
Result RunFromCallback(const char* where, Result fallback, Handler&& handler) noexcept {
    try {
        return std::forward<Handler>(handler)();
    } catch (...) {
        ReportCallbackFailure(where, std::current_exception());
        return fallback;
    }
}

// The same for a handler that returns nothing.
template <typename Handler>
void RunFromCallback(const char* where, Handler&& handler) noexcept {
    try {
        std::forward<Handler>(handler)();
    } catch (...) {
        ReportCallbackFailure(where, std::current_exception());
    }
}

// Marks the calling thread as the GUI thread (the one that opened the display).
void SetGuiThread() noexcept;

// In a build that checks its contracts, aborts with a message when called off the GUI thread;
// `where` names the entry point. Nothing before SetGuiThread, and nothing in other builds.
void AssertGuiThread(const char* where) noexcept;

}  // namespace platform
