/*
 * Shows a message box through a replaceable presenter, which tests can swap out. By default it
 * uses a GTK dialog when a display exists, and otherwise writes the caption and text to stderr.
 * Once a quit is pending, no box shows and IDOK comes back.
 */
#include "platform/MessageBox.h"

#include <gtk/gtk.h>

#include <cstdio>

#include "platform/MainLoop.h"
#include "platform/TextCodec.h"

namespace platform {
namespace {

bool HasDisplay() {
    return gdk_display_get_default() != nullptr;
}

int ShowGtkMessageBox(const std::u16string& text, const std::u16string& caption, unsigned type) {
    // Only the icon bits are compared: MB_ICONEXCLAMATION gives a warning dialog, and every other
    // icon falls back to GTK_MESSAGE_OTHER.
    const GtkMessageType kind =
        (type & 0xF0) == MB_ICONEXCLAMATION ? GTK_MESSAGE_WARNING : GTK_MESSAGE_OTHER;
    // Not modal for GTK: the box has no owner, and the program's other windows keep working
    // while it waits in its own loop.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), kind, GTK_BUTTONS_OK,
                                               "%s", WideToUtf8(text).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), WideToUtf8(caption).c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);

    bool answered = false;
    const gulong handler = g_signal_connect_swapped(
        dialog, "response", G_CALLBACK(+[](bool* flag) { *flag = true; }), &answered);
    gtk_widget_show_all(dialog);
    // The response handler sets the flag; a quit posted while the box waits also ends the loop,
    // and the box then closes unanswered yet still returns IDOK.
    RunLoopUntil([&] { return answered; });
    // The handler holds the address of a local flag, so it is disconnected before the function
    // returns.
    g_signal_handler_disconnect(dialog, handler);
    gtk_widget_destroy(dialog);
    return IDOK;
}

int PresentByDefault(CWnd*, const std::u16string& text, const std::u16string& caption,
                     unsigned type) {
    if (HasDisplay()) return ShowGtkMessageBox(text, caption, type);
    // No display: the caption and text go to stderr, and the answer is IDOK as with a box.
    std::fprintf(stderr, "%s: %s\n", WideToUtf8(caption).c_str(), WideToUtf8(text).c_str());
    return IDOK;
}

MessageBoxPresenter& Presenter() {
    // A function-local static, so the default exists before any caller uses it.
    static MessageBoxPresenter presenter = PresentByDefault;
    return presenter;
}

}  // namespace

void SetMessageBoxPresenter(MessageBoxPresenter presenter) {
    // An empty presenter puts the default back rather than leaving nothing to call.
    Presenter() = presenter ? std::move(presenter) : MessageBoxPresenter(PresentByDefault);
}

int MessageBoxW(CWnd* owner, const std::u16string& text, const std::u16string& caption,
                unsigned type) {
    // Once a quit is pending, nothing is shown and the caller sees IDOK.
    if (IsQuitPending()) return IDOK;
    return Presenter()(owner, text, caption, type);
}

}  // namespace platform
