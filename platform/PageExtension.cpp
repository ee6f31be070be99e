// The program's extension of WebKit's web process (a module of its own, loaded by WebKit from the
// program's web-extensions directory; BrowserHost hands it the page script's world). It gives
// the page script, in that world only, a function that sends a message to the program without
// waiting for it: a prompt holds the page until the program answers, and WebKit's UI process,
// drawing a page for the first time, waits for the page's drawing without answering prompts.
// The message arrives as a WebKit user message holding the text alone, so the program needs no
// script engine of its own to read it.
//
// It also keeps a page served from the public internet from the player's own machine and
// private network: every request the page's documents send (subresources, fetch and XHR, frames'
// documents, forms sent in frames) to such an address is cancelled.
//
// And it tells the program when the page's script holds the process's main loop for good, which
// no message of the process could say then: a watchdog thread writes to a socket whose other end
// the program has. Web process main thread, but for the watchdog's own thread.
#include <gio/gunixfdlist.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <chrono>
#include <string>

#include "platform/AddressSpace.h"
#include "platform/BrowserScripts.h"
#include "platform/Diagnostics.h"
#include "platform/MainLoopWatchdog.h"

namespace {

// Sends one message of the page script. `page` is the page of the frame the function lives in,
// which outlives the frame's script world.
void SendToProgram(const char* text, gpointer page) {
    if (!text) return;
    webkit_web_page_send_message_to_view(
        WEBKIT_WEB_PAGE(page),
        webkit_user_message_new(platform::kPageMessageName, g_variant_new_string(text)), nullptr,
        nullptr, nullptr);
}

void GiveTheWorldItsSender(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                           gpointer) {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* global = jsc_context_get_global_object(context);
    JSCValue* send =
        jsc_value_new_function(context, platform::kPageSendFunction, G_CALLBACK(SendToProgram),
                               page, nullptr, G_TYPE_NONE, 1, G_TYPE_STRING);
    jsc_value_object_set_property(global, platform::kPageSendFunction, send);
    g_object_unref(send);
    g_object_unref(global);
    g_object_unref(context);
}

// Cancels a request of a public page to a private address (TRUE stops the load).
gboolean KeepPublicPagesOffPrivateNetworks(WebKitWebPage* page, WebKitURIRequest* request,
                                           WebKitURIResponse*, gpointer) {
    // A handler that fails refuses.
    return platform::RunFromCallback("send-request", TRUE, [&]() -> gboolean {
        const char* asked = webkit_uri_request_get_uri(request);
        const std::string target = asked ? asked : "";
        const char* from = webkit_web_page_get_uri(page);
        if (!platform::IsPublicPageReachingPrivateNetwork(from, target.c_str())) return FALSE;
        platform::ReportDiagnostic(
            platform::DiagnosticLevel::Notice,
            "a public page's request to the private network is refused",
            platform::AddressForLog(target.c_str()) + " from " + platform::AddressForLog(from));
        return TRUE;
    });
}

// A WebSocket's handshake is no request the page above sees: in every document the page's
// WebSocket constructor asks first whether the address is allowed, with the address as it will
// be used (resolved once, so a value that changes as it is read cannot pass one address and
// connect to another). Workers keep the browser's own constructor.
constexpr char kWebSocketGuard[] = R"((function (allowed) {
  'use strict';
  const Native = WebSocket, construct = Reflect.construct, Url = URL, toText = String;
  const SecurityError = DOMException, define = Object.defineProperty, self = window;
  const Guarded = function WebSocket(url, protocols) {
    if (new.target === undefined) return Native();  // throws as the browser's own does
    const address = new Url(toText(url), self.location.href).href;
    if (!allowed(address))
      throw new SecurityError('The player\'s own network is not reachable from this page.',
                              'SecurityError');
    const args = arguments.length > 1 ? [address, protocols] : [address];
    return construct(Native, args, new.target === Guarded ? Native : new.target);
  };
  for (const name of ['CONNECTING', 'OPEN', 'CLOSING', 'CLOSED'])
    define(Guarded, name, {value: Native[name]});
  define(Guarded, 'prototype', {value: Native.prototype});
  define(Native.prototype, 'constructor', {value: Guarded, writable: true, configurable: true});
  define(self, 'WebSocket', {value: Guarded, writable: true, configurable: true});
}))";

// Whether the page may open a WebSocket to `address`.
gboolean WebSocketAllowed(const char* address, gpointer page) {
    // A check that fails refuses.
    return platform::RunFromCallback("the WebSocket check", FALSE, [&]() -> gboolean {
        const char* from = webkit_web_page_get_uri(WEBKIT_WEB_PAGE(page));
        if (!platform::IsPublicPageReachingPrivateNetwork(from, address)) return TRUE;
        platform::ReportDiagnostic(
            platform::DiagnosticLevel::Notice,
            "a public page's WebSocket to the private network is refused",
            platform::AddressForLog(address) + " from " + platform::AddressForLog(from));
        return FALSE;
    });
}

void GuardWebSockets(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* install = jsc_context_evaluate(context, kWebSocketGuard, -1);
    JSCValue* allowed = jsc_value_new_function(context, nullptr, G_CALLBACK(WebSocketAllowed), page,
                                               nullptr, G_TYPE_BOOLEAN, 1, G_TYPE_STRING);
    if (jsc_value_is_function(install)) {
        JSCValue* result = jsc_value_function_call(install, JSC_TYPE_VALUE, allowed, G_TYPE_NONE);
        g_object_unref(result);
    }
    jsc_context_clear_exception(context);
    g_object_unref(allowed);
    g_object_unref(install);
    g_object_unref(context);
}

// The process's watchdog and the program's end of the socket it reports on; for the life of
// the process.
struct LoopWatch {
    platform::MainLoopWatchdog* watchdog = nullptr;  // never destroyed: the process ends
    int programEnd = -1;
    bool tried = false;
};

LoopWatch& TheLoopWatch() {
    static LoopWatch watch;
    return watch;
}

// Starts the watchdog, once a process.
void WatchTheMainLoop() {
    LoopWatch& watch = TheLoopWatch();
    if (watch.tried) return;
    watch.tried = true;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    platform::RunFromCallback("the loop watchdog", [&] {
        watch.watchdog =
            new platform::MainLoopWatchdog(g_main_context_default(), ends[1],
                                           std::chrono::milliseconds(platform::kPageStuckLimitMs));
    });
    if (!watch.watchdog || !watch.watchdog->Watching()) {
        close(ends[0]);
        return;  // the watchdog's end stays with it, which never writes
    }
    watch.programEnd = ends[0];
}

// Hands the program (again) the end of the socket the watchdog reports on, as each top-level
// document starts: after its commit and before its scripts. A message sent while the page was
// still loading, in a process made for the load, may never reach the program.
void HandTheProgramTheLoopWatch(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame,
                                gpointer) {
    const int end = TheLoopWatch().programEnd;
    if (end < 0 || !webkit_frame_is_main_frame(frame)) return;
    GUnixFDList* fds = g_unix_fd_list_new();
    if (g_unix_fd_list_append(fds, end, nullptr) >= 0) {  // the list sends a copy
        webkit_web_page_send_message_to_view(
            page,
            webkit_user_message_new_with_fd_list(platform::kPageWatchMessageName, nullptr, fds),
            nullptr, nullptr, nullptr);
    }
    g_object_unref(fds);
}

void WatchPage(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "send-request", G_CALLBACK(KeepPublicPagesOffPrivateNetworks), nullptr);
    WatchTheMainLoop();
}

}  // namespace

// WebKit calls this once in each web process, with the name of the page script's world.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* data) {
    g_signal_connect(extension, "page-created", G_CALLBACK(WatchPage), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(GuardWebSockets), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(HandTheProgramTheLoopWatch), nullptr);
    GVariant* worldName = const_cast<GVariant*>(data);
    if (!worldName || !g_variant_is_of_type(worldName, G_VARIANT_TYPE_STRING)) return;
    // The world lives as long as the process.
    WebKitScriptWorld* world =
        webkit_script_world_new_with_name(g_variant_get_string(worldName, nullptr));
    g_signal_connect(world, "window-object-cleared", G_CALLBACK(GiveTheWorldItsSender), nullptr);
}
