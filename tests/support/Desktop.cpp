/*
 * Drives an X desktop for tests: runs xdotool, xrandr and xprop as child processes and parses
 * their text output into window ids, geometries, work areas and monitor layouts. It reads window
 * pixels through GDK and cairo to tell the demo sign-in page by its colours, and it creates a dock
 * window that reserves a strip of the screen. Page positions are offsets from the origin of the
 * window titled "Qarvelle", so most sign-in helpers look that window up again before each use.
 * WaitForTheDemoPage and TopPanel initialise GDK once through a function-local static, and polling
 * helpers check every 100 ms until a deadline.
 */
#include "tests/support/Desktop.h"

#include <cairo-xlib.h>
#include <cairo.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <cctype>
#include <cstdio>
#include <sstream>
#include <thread>

#include "tests/support/Geometry.h"
#include "tests/support/Screen.h"

namespace testsupport {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The arguments follow the program path; only the output text comes back and the exit code is
// dropped, so callers read empty text as nothing found.
std::string Xdotool(std::vector<std::string> args) {
    RunOptions run;
    run.argv = {"/usr/bin/xdotool"};
    run.argv.insert(run.argv.end(), args.begin(), args.end());
    return Run(run).output;
}

// The name is a pattern for xdotool's search, and the search is repeated for up to 30 seconds; an
// empty string means no visible match appeared in time.
std::string FindWindow(const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string ids = Xdotool({"search", "--onlyvisible", "--name", name});
        // Only the first id is kept; output without a newline is taken whole, since find then
        // yields npos.
        if (!ids.empty()) return ids.substr(0, ids.find('\n'));
        std::this_thread::sleep_for(milliseconds(100));
    }
    return "";
}

std::pair<int, int> BackdropOrigin() {
    const std::optional<WindowGeometry> backdrop = GeometryOf(FindWindow("^Qarvelle$"));
    // A backdrop that is not found gives (0,0), so later clicks land relative to the screen's
    // corner.
    return backdrop ? std::pair{backdrop->x, backdrop->y} : std::pair{0, 0};
}

void ClickScreen(int x, int y) {
    Xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

// The condition is checked before the deadline is, so it runs at least once even with a zero
// limit, and a last true result still counts.
bool WaitUntil(const std::function<bool()>& condition, milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(milliseconds(100));
    }
    return true;
}

std::optional<WindowGeometry> GeometryOf(const std::string& window) {
    if (window.empty()) return std::nullopt;
    const std::string text = Xdotool({"getwindowgeometry", window});
    const size_t position = text.find("Position: "), geometry = text.find("Geometry: ");
    if (position == std::string::npos || geometry == std::string::npos) return std::nullopt;
    WindowGeometry found;
    // The added 10 skips "Position: " and "Geometry: ", each ten characters long, to reach "X,Y"
    // and "WxH"; any parse failure gives no geometry.
    if (std::sscanf(text.c_str() + position + 10, "%d,%d", &found.x, &found.y) != 2 ||
        std::sscanf(text.c_str() + geometry + 10, "%dx%d", &found.width, &found.height) != 2) {
        return std::nullopt;
    }
    return found;
}

bool WindowExists(const std::string& window) {
    RunOptions run;
    run.argv = {"/usr/bin/xdotool", "getwindowname", window};
    return !window.empty() && Run(run).exitCode == 0;  // a window that is gone is an X error
}

// One id per output line; blank lines are skipped.
std::vector<std::string> VisibleWindowsOfClass(const std::string& windowClass) {
    std::istringstream ids(Xdotool({"search", "--onlyvisible", "--class", windowClass}));
    std::vector<std::string> found;
    for (std::string id; std::getline(ids, id);)
        if (!id.empty()) found.push_back(id);
    return found;
}

// Sends a client message to the root window with the substructure masks, the form window managers
// take requests in; the id is parsed as decimal and a non-numeric one throws. With no display this
// does nothing.
void AskTheWindowManager(const std::string& window, const char* message, std::array<long, 5> data) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::stoul(window);
    event.xclient.message_type = XInternAtom(display, message, False);
    event.xclient.format = 32;
    for (size_t i = 0; i < data.size(); ++i)
        event.xclient.data.l[i] = data[i];
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // Flushes the event to the server before the private connection is closed.
    XSync(display, False);
    XCloseDisplay(display);
}

std::string ActiveWindow() {
    std::string id = Xdotool({"getactivewindow"});
    // Trailing newlines and spaces are stripped so the id compares equal to ids from other calls.
    while (!id.empty() && (id.back() == '\n' || id.back() == ' '))
        id.pop_back();
    return id;
}

std::string WaitForConfirmBox(int x, int y, milliseconds limit, int scale) {
    const auto [left, top] = geometry::kConfirmCorner;
    // Expected geometry is the backdrop position plus the scaled corner offset; for example x 100,
    // a corner left of 10 and scale 2 give x 120. Only an exact match counts, and an empty string
    // means none appeared within the limit.
    const WindowGeometry expected{x + left * scale, y + top * scale,
                                  geometry::kConfirmWidth * scale,
                                  geometry::kConfirmHeight * scale};
    std::string box;
    WaitUntil(
        [&] {
            for (const std::string& id : VisibleWindowsOfClass("qarvelle-login")) {
                if (GeometryOf(id) == expected) {
                    box = id;
                    return true;
                }
            }
            return false;
        },
        limit);
    return box;
}

namespace {

constexpr uint32_t kButtonGold = 0xDDB265;  // the middle of the demo page's button gradient
constexpr uint32_t kErrorRed = 0xFF9A8A;    // the demo page's error text

// The browser's place in the backdrop, as the screen shows it now.
Pixels ReadTheBrowserPlace() {
    const auto [x, y] = BackdropOrigin();
    const layout::Box browser = geometry::kBrowser;
    return ReadScreen(x + browser.left, y + browser.top, browser.width, browser.height);
}

// Pixels of the demo page's night-purple background (blue above red and green). The program's
// retry page has a gold button too, on brown, and a page still loading is white.
int PurplePixels(const Pixels& page) {
    int n = 0;
    for (uint32_t p : page.rgb) {
        // For example 0x302050 gives r 48, g 32, b 80: blue exceeds red and is at least green plus
        // 8, so it counts; the gold 0xDDB265 has b 101 below r 221 and does not.
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        n += b > r && b >= g + 8;
    }
    return n;
}

bool ShowsTheDemoPage(const Pixels& page) {
    // Both tests must hold: over 1500 near-gold pixels and purple over a quarter of the area, so a
    // 400x300 place needs more than 30000 purple pixels.
    return page.Count(kButtonGold, 30) > 1500 && PurplePixels(page) > page.width * page.height / 4;
}

}  // namespace

bool WaitForTheDemoPage() {
    // The result of the first initialisation is kept, so a failed one is never retried.
    static const bool opened = gdk_init_check(nullptr, nullptr);
    if (!opened) return false;
    // Where the pair is is asked again each time: a window manager may place it after it shows.
    return WaitUntil([] { return ShowsTheDemoPage(ReadTheBrowserPlace()); }, seconds(60));
}

bool SignInOnTheDemoPage(const std::string& account, const std::function<bool()>& answered) {
    if (!WaitForTheDemoPage()) return false;
    // Up to ten tries; each stops early once the caller's check reports an answer, so the caller
    // decides when another try is harmless.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const auto [x, y] = BackdropOrigin();
        // Into the page, above its form.
        ClickScreen(x + geometry::kBrowser.left + 40, y + geometry::kBrowser.top + 23);
        // Tab moves to the next field and ctrl+a selects what it holds, so typing replaces earlier
        // text rather than appending to it.
        Xdotool({"key", "Tab", "ctrl+a"});
        Xdotool({"type", "--delay", "20", account});
        Xdotool({"key", "Tab", "ctrl+a"});
        Xdotool({"type", "--delay", "20", "secret"});
        Xdotool({"key", "Return"});
        if (answered()) return true;
    }
    return false;
}

// Text for failure messages only: every visible window of the program, the focused window and the
// colour counts in the browser's place, each window as id, name and WxH+X+Y.
std::string DescribeTheSignInScene() {
    std::ostringstream scene;
    const auto describe = [&](const std::string& id) {
        const std::optional<WindowGeometry> at = GeometryOf(id);
        std::string name = Xdotool({"getwindowname", id});
        while (!name.empty() && name.back() == '\n')
            name.pop_back();
        scene << " " << id << " '" << name << "'";
        if (at) scene << " " << at->width << "x" << at->height << "+" << at->x << "+" << at->y;
        scene << ";";
    };
    scene << "windows of the program:";
    for (const std::string& id : VisibleWindowsOfClass("qarvelle-login"))
        describe(id);
    scene << " the focus:";
    // An empty id means xdotool reported no active window.
    if (const std::string active = ActiveWindow(); !active.empty())
        describe(active);
    else
        scene << " none;";
    const Pixels page = ReadTheBrowserPlace();
    scene << " in the browser's place (" << page.width << "x" << page.height
          << "): " << page.Count(kButtonGold, 30) << " pixels of the demo page's button, "
          << PurplePixels(page) << " of its background, " << page.Count(kErrorRed, 20)
          << " of its error text";
    return scene.str();
}

Pixels ReadWindowArea(const std::string& window, int x, int y, int width, int height) {
    GdkDisplay* display = gdk_display_get_default();
    // Empty Pixels are returned when there is no X11 display, no window id or a non-positive size.
    if (!display || !GDK_IS_X11_DISPLAY(display) || window.empty() || width <= 0 || height <= 0)
        return {};
    // A window that goes away meanwhile is an X error: trapped, and nothing is read.
    gdk_x11_display_error_trap_push(display);
    // Base 0 accepts both decimal ids and "0x"-prefixed hex ids.
    const Window id = std::stoul(window, nullptr, 0);
    GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(display, id);
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (foreign) {
        // A surface of its own for each read: cairo keeps what it read of the window's own
        // surface, which GDK keeps with its window, and would not see what the program drew
        // since.
        cairo_surface_t* source = cairo_xlib_surface_create(
            GDK_DISPLAY_XDISPLAY(display), id, GDK_VISUAL_XVISUAL(gdk_window_get_visual(foreign)),
            gdk_window_get_width(foreign), gdk_window_get_height(foreign));
        cairo_t* cr = cairo_create(image);
        // Offsetting the source by -x,-y puts window pixel (x,y) at the image's corner, and the
        // SOURCE operator copies pixels instead of blending them.
        cairo_set_source_surface(cr, source, -x, -y);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(source);
        g_object_unref(foreign);
    }
    // Reading fails if any X error was trapped or the foreign window could not be wrapped; the
    // image is then discarded.
    const bool failed = gdk_x11_display_error_trap_pop(display) != 0 || !foreign;
    Pixels pixels;
    if (!failed) {
        // Flushing before reading raw data; rows are addressed through the stride, which may
        // exceed width times four, and the mask drops the unused top byte of RGB24.
        cairo_surface_flush(image);
        pixels.width = width;
        pixels.height = height;
        const int stride = cairo_image_surface_get_stride(image);
        const unsigned char* data = cairo_image_surface_get_data(image);
        pixels.rgb.reserve(static_cast<size_t>(width) * height);
        for (int row = 0; row < height; ++row) {
            const auto* line = reinterpret_cast<const uint32_t*>(data + row * stride);
            for (int col = 0; col < width; ++col)
                pixels.rgb.push_back(line[col] & 0xFFFFFF);
        }
    }
    cairo_surface_destroy(image);
    return pixels;
}

// Removes every listed monitor whose name lacks a leading "+", then adds the given ones in order,
// the first on output "screen" and the rest on "none"; stops with false at the first failing
// xrandr call. An empty list only removes.
bool SetMonitors(const std::vector<Monitor>& monitors) {
    RunOptions list;
    list.argv = {"/usr/bin/xrandr", "--listmonitors"};
    std::istringstream lines(Run(list).output);
    std::vector<std::string> removals;
    for (std::string line; std::getline(lines, line);) {
        // " 0: *L 1600/400x1200/300+0+0  screen": the ones xrandr made, without a leading "+"
        std::istringstream words(line);
        std::string number, name;
        // The header line ("Monitors: N") is skipped because it does not start with a digit.
        if (!(words >> number >> name) || !std::isdigit(static_cast<unsigned char>(number[0])) ||
            name[0] == '+') {
            continue;
        }
        // A leading "*" marks the primary monitor and is not part of the name to delete.
        if (name[0] == '*') name.erase(0, 1);
        removals.insert(removals.end(), {"--delmonitor", name});
    }
    RunOptions run;
    run.argv = {"/usr/bin/xrandr"};
    run.argv.insert(run.argv.end(), removals.begin(), removals.end());
    if (!removals.empty() && Run(run).exitCode != 0) return false;
    bool first = true;
    for (const Monitor& monitor : monitors) {
        // Sizes in millimetres as of a 96-dpi screen.
        const std::string geometry =
            std::to_string(monitor.width) + "/" + std::to_string(monitor.width * 254 / 960) + "x" +
            std::to_string(monitor.height) + "/" + std::to_string(monitor.height * 254 / 960) +
            "+" + std::to_string(monitor.x) + "+" + std::to_string(monitor.y);
        run.argv = {"/usr/bin/xrandr", "--setmonitor", (monitor.primary ? "*" : "") + monitor.name,
                    geometry, first ? "screen" : "none"};
        if (Run(run).exitCode != 0) return false;
        first = false;
    }
    return true;
}

std::optional<WindowGeometry> PublishedWorkArea() {
    RunOptions run;
    run.argv = {"/usr/bin/xprop", "-root", "-notype", "_NET_WORKAREA"};
    // Only the first four numbers, the first desktop's area, are read.
    const std::string text = Run(run).output;  // "_NET_WORKAREA = 0, 32, 1366, 736, ..."
    const size_t equals = text.find(" = ");
    WindowGeometry area;
    if (equals == std::string::npos ||
        std::sscanf(text.c_str() + equals + 3, "%d, %d, %d, %d", &area.x, &area.y, &area.width,
                    &area.height) != 4) {
        return std::nullopt;
    }
    return area;
}

// A dock-hinted toplevel at the given place whose partial strut reserves the top edge down to
// y+height over columns x to x+width-1; for example 0,0,1366,32 reserves 32 rows across 0..1365.
TopPanel::TopPanel(int x, int y, int width, int height) {
    static const bool opened = gdk_init_check(nullptr, nullptr);
    if (!opened) return;
    GdkWindowAttr attributes{};
    attributes.wclass = GDK_INPUT_OUTPUT;
    attributes.window_type = GDK_WINDOW_TOPLEVEL;
    attributes.x = x;
    attributes.y = y;
    attributes.width = width;
    attributes.height = height;
    attributes.type_hint = GDK_WINDOW_TYPE_HINT_DOCK;
    m_window = gdk_window_new(nullptr, &attributes, GDK_WA_X | GDK_WA_Y | GDK_WA_TYPE_HINT);
    // left, right, top, bottom; then the start and end of each edge's span
    long strut[12] = {0, 0, y + height, 0, 0, 0, 0, 0, x, x + width - 1, 0, 0};
    gdk_property_change(m_window, gdk_atom_intern_static_string("_NET_WM_STRUT_PARTIAL"),
                        gdk_atom_intern_static_string("CARDINAL"), 32, GDK_PROP_MODE_REPLACE,
                        reinterpret_cast<const guchar*>(strut), 12);
    gdk_window_show(m_window);
    // Syncing makes the window and its strut reach the server before the constructor returns.
    gdk_display_sync(gdk_window_get_display(m_window));
}

TopPanel::~TopPanel() {
    if (!m_window) return;
    GdkDisplay* display = gdk_window_get_display(m_window);
    gdk_window_destroy(m_window);
    // Syncing so the window and its reserved strip are gone from the server before the destructor
    // returns.
    gdk_display_sync(display);
}

}  // namespace testsupport
