// The program's extension of WebKit's web process (a module of its own, loaded by WebKit from the
// program's web-extensions directory; BrowserHost hands it the page script's world). It gives
// the page script, in that world only, a function that sends a message to the program without
// waiting for it: a prompt holds the page until the program answers, and WebKit's UI process,
// drawing a page for the first time, waits for the page's drawing without answering prompts.
// The message arrives as a WebKit user message holding the text alone, so the program needs no
// script engine of its own to read it. Web process main thread.
#include <webkit2/webkit-web-extension.h>

#include "platform/BrowserScripts.h"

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

}  // namespace

// WebKit calls this once in each web process, with the name of the page script's world.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension*, const GVariant* data) {
    GVariant* worldName = const_cast<GVariant*>(data);
    if (!worldName || !g_variant_is_of_type(worldName, G_VARIANT_TYPE_STRING)) return;
    // The world lives as long as the process.
    WebKitScriptWorld* world =
        webkit_script_world_new_with_name(g_variant_get_string(worldName, nullptr));
    g_signal_connect(world, "window-object-cleared", G_CALLBACK(GiveTheWorldItsSender), nullptr);
}
