#include "platform/Application.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/Diagnostics.h"
#include "platform/Resource.h"
#include "platform/WebSandbox.h"

namespace platform {
namespace {

// Takes one variable out of the environment while it lives and then puts back exactly what was
// there: the same value, or no variable at all. GDK reads GDK_BACKEND when it opens the
// display, and the player's value must not steer that; yet whatever the program
// starts (the game's launcher, the web browser, WebKit's helpers) inherits the environment and
// must find the player's own values in it. Used only while GTK opens the display, which starts
// no thread, so nothing reads the environment while it changes.
class VariableSetAside {
public:
    explicit VariableSetAside(const char* name) : m_name(name) {
        if (const char* value = std::getenv(name)) m_value = value;
        unsetenv(name);
    }
    ~VariableSetAside() {
        if (m_value) setenv(m_name, m_value->c_str(), 1);
    }
    VariableSetAside(const VariableSetAside&) = delete;
    VariableSetAside& operator=(const VariableSetAside&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_value;
};

// Opens the default display on X11 whatever the player's GDK_BACKEND says: layered windows
// need X11 (XWayland under Wayland). A GDK_BACKEND in the environment would be tried instead
// of the allowed list, so it is out of the way while GTK starts.
bool OpenX11Display(int& argc, char**& argv) {
    const VariableSetAside backend("GDK_BACKEND");
    gdk_set_allowed_backends("x11");
    return gtk_init_check(&argc, &argv);
}

// The desktop's scale as GDK opened the display with it (GDK_SCALE, else the X settings), kept
// to kMaxDisplayScale.
int LimitDisplayScale(GdkDisplay* display) {
    const int scale = gdk_window_get_scale_factor(
        gdk_screen_get_root_window(gdk_display_get_default_screen(display)));
    if (scale <= kMaxDisplayScale) return scale;
    gdk_x11_display_set_window_scale(display, kMaxDisplayScale);
    return kMaxDisplayScale;
}

constexpr char kNoCompositing[] = "WEBKIT_DISABLE_COMPOSITING_MODE";
bool g_setNoCompositing = false;  // written before any thread starts, then only read

// The browser draws its page without GPU compositing (BrowserHost). Told so through the
// environment as well, WebKit also skips looking for a GPU when the first browser is made, which
// took some 60 ms and Mesa's libraries without one. WebKit's own processes inherit it; what the
// program starts itself does not (Process). A value the player set is left as it is.
void DrawPagesWithoutCompositing() {
    if (std::getenv(kNoCompositing)) return;
    g_setNoCompositing = setenv(kNoCompositing, "1", 0) == 0;
}

}  // namespace

bool IsProgramOnlyVariable(const char* entry) {
    const size_t length = sizeof kNoCompositing - 1;
    return g_setNoCompositing && std::strncmp(entry, kNoCompositing, length) == 0 &&
           entry[length] == '=';
}

bool InitializeApplication(int& argc, char**& argv) {
    DrawPagesWithoutCompositing();
    std::setlocale(LC_ALL, "");
    if (!OpenX11Display(argc, argv)) return false;
    SetGuiThread();
    GdkDisplay* display = gdk_display_get_default();
    if (!GDK_IS_X11_DISPLAY(display)) return false;
    SetDisplayScale(LimitDisplayScale(display));
    // Tried while the art is made, so the browser need not wait for it. After the environment's
    // last change: starting the trial starts GLib's worker thread.
    StartWebSandboxProbe();
    return true;
}

}  // namespace platform
