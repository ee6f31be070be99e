#pragma once
// The scripts and pages the browser host puts into the browser. GUI thread.

#include <string>
#include <string_view>

#include "platform/Sites.h"

namespace platform {

// The scripts the host puts into every frame, with their markers and bounds filled in. Their
// text is a resource of the program (res/scripts/external.js, res/scripts/page.js).
//
// ExternalScript runs in the page's own world at document start: it defines window.external,
// whose members are looked up and called through the host's prompt channel. `marker` is the
// marker of the page's channel, which carries window.external requests only. Everything the
// script uses later is taken at once, before any script of the page (or of a same-origin parent)
// can replace it, so no page sees what a frame sends or what the host answers.
//
// Requests (the prompt's default text): "G<name>" reads a member, "H<name>" looks one up,
// "I<dispid>;<count>;<arg>..." calls one, "P<dispid>;<arg>" sets one. Answers: "N" (no such
// member), "F<dispid>;<value>", "R<value>", "E" (the call failed). Values: "s<text>", "n<number>",
// "b0"/"b1", "z" (null), "u" (nothing), "o" (an object). Texts escape every code unit outside
// printable ASCII, and '\' and ';', as \uXXXX, so that NULs and lone surrogates pass whole.
//
// The script defines nothing in a document whose origin is not one of `sites` (a document
// without an origin of its own, such as a sandboxed frame's, has none).
std::string ExternalScript(std::string_view marker, const ExternalSites& sites);

// The page script's bounds. A login page has a few hundred elements; a snapshot stops at
// kMaxSnapshotElements elements or when its texts (escaped) reach kMaxSnapshotText characters,
// whichever comes first, and the host drops unread any message longer than
// kMaxPageMessageBytes (PageChannel.h), which a bounded snapshot never reaches.
inline constexpr unsigned kMaxSnapshotElements = 10000;
inline constexpr unsigned kMaxSnapshotText = 2u << 20;

// PageScript runs in the host's own script world (kPageWorld) in every frame: it reports where
// each frame arrived and when its document completed, keeps the top-level document's anchors by
// handle for connections, and reports the player's clicks on connected anchors. Messages are
// JSON texts, sent through kPageSendFunction where the program's extension of the web process
// gave this world one, else as "M<json>" over the prompt channel with the private `marker`.
// No script of the page can reach either: this world's globals are its own. Texts are escaped
// as for window.external (\uXXXX outside printable ASCII, and '\'), so the message is ASCII and
// any text passes whole. Only events the browser itself fires count: a page can dispatch load or
// click events of its own (isTrusted false). The document's methods are taken from the
// prototypes, as elements named after them hide them on the document. In the top-level
// document it answers the host's calls qarvelleHost.sendSnapshot(request),
// qarvelleHost.connect(handle, cookie) and qarvelleHost.disconnect(cookie).
std::string PageScript(std::string_view marker);

inline constexpr char kPageWorld[] = "qarvelle";

// The program's extension of the web process (PageExtension.cpp) lies in kPageExtensionDirectory
// beside the program. It gives the page script's world the function kPageSendFunction(text),
// which sends the text to the program as the user message kPageMessageName without waiting;
// where it is missing, the page script sends its messages as prompts.
inline constexpr char kPageExtensionDirectory[] = "web-extensions";
inline constexpr char kPageExtensionFile[] = "libqarvelle-page-extension.so";
inline constexpr char kPageSendFunction[] = "qarvelleSend";
inline constexpr char kPageMessageName[] = "qarvelle.page-message";
// The extension also watches its process's main loop (MainLoopWatchdog): as each top-level
// document starts it sends the program the user message kPageWatchMessageName holding the
// program's end of a socket, on which a byte arrives whenever one turn of the loop has run for
// another kPageStuckLimitMs (a script that never returns): how many such limits. A page busy
// for a few seconds is left alone.
inline constexpr char kPageWatchMessageName[] = "qarvelle.page-watch";
inline constexpr unsigned kPageStuckLimitMs = 8000;

// Shown in place of a response the browser cannot show as a page.
inline constexpr char kUnshowablePage[] =
    "<!doctype html><meta charset=\"utf-8\"><body style=\"margin:0;display:flex;height:100vh;"
    "align-items:center;justify-content:center;background:#1a1210;color:#e8d3a8;"
    "font:16px sans-serif\">登录页面无法显示，请稍后重试。</body>";

// Keeps the top-level document from scrolling and from showing scroll bars.
inline constexpr char kNoScrollStyle[] = "html { overflow: hidden !important; }";

}  // namespace platform
