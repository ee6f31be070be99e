/*
 * Maps the program's diagnostic levels onto GLib log levels and sends each report as one
 * structured message under kLogDomain. Addresses are cut down by parsing them with GUri,
 * exceptions from callbacks are reported and may end the program, and an atomically held
 * GUI-thread id lets any thread check where it runs.
 */
#include "platform/Diagnostics.h"

#include <glib.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace platform {

namespace {

GLogLevelFlags LogLevelOf(DiagnosticLevel level) {
    switch (level) {
        case DiagnosticLevel::Warning:
            return G_LOG_LEVEL_WARNING;
        case DiagnosticLevel::Notice:
            return G_LOG_LEVEL_MESSAGE;
        case DiagnosticLevel::Info:
            return G_LOG_LEVEL_INFO;
    }
    // Reached only for a value outside the three enumerators, which is then logged as a warning.
    return G_LOG_LEVEL_WARNING;
}

// Rethrows the stored exception to reach its text; a null pointer and an exception not derived
// from std::exception both give the fixed description.
std::string DescriptionOf(std::exception_ptr failure) {
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "an exception of an unknown type";
}

// A default id means no GUI thread is set yet, and AssertGuiThread then lets every thread pass.
std::atomic<std::thread::id> g_guiThread{};

struct UriRelease {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, UriRelease>;

UriPtr ParseUri(const char* uri) {
    return UriPtr(uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr);
}

}  // namespace

std::string AddressForLog(const char* uri) {
    const UriPtr parsed = ParseUri(uri);
    if (!parsed) return "(no address)";
    const char* host = g_uri_get_host(parsed.get());
    const int port = g_uri_get_port(parsed.get());
    std::string address = std::string(g_uri_get_scheme(parsed.get())) + "://" + (host ? host : "");
    if (port > 0) address.append(":").append(std::to_string(port));
    return address.append(g_uri_get_path(parsed.get()));
}

std::string HostForLog(const char* uri) {
    const UriPtr parsed = ParseUri(uri);
    const char* host = parsed ? g_uri_get_host(parsed.get()) : nullptr;
    return host ? host : "(no host)";
}

void ReportDiagnostic(DiagnosticLevel level, std::string_view event, std::string_view detail) {
    const std::string message =
        detail.empty() ? std::string(event) : std::string(event) + ": " + std::string(detail);
    g_log_structured(kLogDomain, LogLevelOf(level), "MESSAGE", "%s", message.c_str());
}

void ReportCallbackFailure(const char* where, std::exception_ptr failure) noexcept {
    // Building the message may itself throw; that is swallowed so nothing leaves this noexcept
    // function.
    try {
        ReportDiagnostic(DiagnosticLevel::Warning, std::string("a handler failed in ") + where,
                         DescriptionOf(failure));
    } catch (...) {
    }
    if (kContractChecks) std::abort();
}

void SetGuiThread() noexcept {
    g_guiThread = std::this_thread::get_id();
}

void AssertGuiThread(const char* where) noexcept {
    if (!kContractChecks) return;
    const std::thread::id gui = g_guiThread;
    if (gui == std::thread::id() || gui == std::this_thread::get_id()) return;
    g_log_structured(kLogDomain, G_LOG_LEVEL_CRITICAL, "MESSAGE", "%s called off the GUI thread",
                     where);
    std::abort();
}

}  // namespace platform
