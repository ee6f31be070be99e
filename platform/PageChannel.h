#pragma once
// What passes between the program and the scripts it puts in the page, as plain data: the
// window.external channel's requests and answers, and the page's messages (a frame arrived, a
// document completed with a snapshot of its elements, a hooked element was clicked). Whatever
// the page sends, parsing gives a value: bad or missing members read as empty. GUI thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Com.h"
#include "platform/DocumentView.h"

namespace platform {

// A text as the channel carries it: printable ASCII as is, everything else (and '\' and ';')
// as \uXXXX, so NULs and lone surrogates pass whole.
std::string EscapeText(std::u16string_view text);
std::u16string UnescapeText(std::string_view text);

// Answers one request of the page's window.external against `external`:
//   G<name>  the member's id and value ("F<id>;<value>"), or "N" when there is none;
//   H<name>  the member's id only;
//   I<id>;<count>;<arg1>;...;<argN>  a method call as the page script sends it: the number of
//            arguments, then the arguments in the order written; Invoke gets the fields after
//            the count, in reverse order as dispatch arguments go. "R<value>" or "E";
//   P<id>;<value>  a property put.
// Values: s<text>, n<number>, b0/b1, z (null), o (an object), u (undefined).
std::string AnswerExternalRequest(IDispatch* external, const std::string& request);

struct PageMessage {
    enum Kind { None, Navigate, Complete, Click, Snapshot };
    Kind kind = None;
    bool top = false;  // about the top-level document
    std::u16string url;
    DocumentSnapshot document;          // Complete (top) and Snapshot: the document's elements
    uint32_t request = 0;               // Snapshot: the request it answers
    uint32_t cookie = 0;                // Click: the connection it is for
    std::optional<ElementData> source;  // Click: the element clicked, when described
};

// The longest page message read; a longer one is dropped unread. The page script bounds its
// snapshots (kMaxSnapshotText, BrowserScripts.h) far below it.
inline constexpr size_t kMaxPageMessageBytes = 4u << 20;

// A message from the page script (JSON, its texts escaped as EscapeText does, '\' included);
// kind None for anything that is no message, and for anything longer than kMaxPageMessageBytes.
PageMessage ParsePageMessage(const std::string& json);
// A document snapshot as the page script writes it (JSON: url, elements); nothing when the
// text is no JSON object or too long. The generation is left 0.
std::optional<DocumentSnapshot> ParseDocumentSnapshot(const std::string& json);

// The two channels of the page, each known by its own marker as the prompt's message: the
// page's window.external (requests "G", "H", "I", "P") and the host's own script, in a world of
// its own (messages "M"). A prompt with the page's marker can never pass for the host's script.
struct ChannelMarkers {
    std::string page, host;
};
enum class PromptRoute {
    NotOurs,          // an ordinary prompt of the page: the browser shows it
    PageMessage,      // the host script's message (the text after "M")
    ExternalRequest,  // a window.external request
    Refused,          // carries a marker, but not the one of its kind: answered "E", unread
};
PromptRoute RoutePrompt(const ChannelMarkers& markers, std::string_view message,
                        std::string_view text);

}  // namespace platform
