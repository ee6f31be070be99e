#include "platform/Diagnostics.h"

#include <glib.h>

#include <atomic>
#include <cstdlib>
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
    return G_LOG_LEVEL_WARNING;
}

std::string DescriptionOf(std::exception_ptr failure) {
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "an exception of an unknown type";
}

std::atomic<std::thread::id> g_guiThread{};

}  // namespace

void ReportDiagnostic(DiagnosticLevel level, std::string_view event, std::string_view detail) {
    const std::string message =
        detail.empty() ? std::string(event) : std::string(event) + ": " + std::string(detail);
    g_log_structured(kLogDomain, LogLevelOf(level), "MESSAGE", "%s", message.c_str());
}

void ReportCallbackFailure(const char* where, std::exception_ptr failure) noexcept {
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
