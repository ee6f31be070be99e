// The built program, started as a player would start it, on its own display, against an
// operator served on loopback: each way the program ends, with its exit code and what it did.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdk.h>

#include "tests/e2e/ProgramFixture.h"
#include "tests/support/Desktop.h"
#include "tests/support/Geometry.h"
#include "tests/support/Screen.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;
using namespace e2e;
namespace fs = std::filesystem;
using std::chrono::seconds;

TEST_F(ProgramTest, SignInOnThePageStartsTheLauncherAndEndsWith16) {
    PlaceLauncher();
    Page("/client", kSignIn);
    Process program(Options());
    EXPECT_EQ(program.Wait(seconds(60)), 16);
    EXPECT_EQ(LaunchedWith(),
              (std::vector<std::string>{(programDir_ / kLauncher).string(), kArgument}));
    EXPECT_EQ(ReadFile(home_ / "log.txt"),
              "{\"uid\":\"1001\",\"token\":\"t0k\",\"server_id\":\"7\",\"other\":\"o\",\"sign\":"
              "\"s1g\"}\n"
              "t0k&7&o&s1g\n");
}

TEST_F(ProgramTest, CredentialGoesOnlyToTheLogAndTheLauncher) {
    // The page signs in every half second until the program ends; the first download fails,
    // so the program's diagnostics have something to tell.
    Page("/client",
         "<!doctype html><script>setInterval(() => window.external.AppLogin(JSON.stringify("
         "{uid: 'u-51c2', token: 'tok-9f3a7c', server_id: '7', other: 'o', sign: 'sig-4e1d'})),"
         " 500)</script>");
    const std::string launcher = ReadFile(ARGV_RECORDER_PATH);
    std::atomic_int downloads{0};
    operator_->Get(kObjectPath,
                   [launcher, &downloads](const httplib::Request&, httplib::Response& res) {
                       if (downloads++ == 0) {
                           res.status = 503;
                           return;
                       }
                       res.set_content(launcher, "application/octet-stream");
                   });
    RunOptions options = Options();
    options.outputFile = home_ / "output";
    options.env["G_MESSAGES_DEBUG"] = "all";
    Process program(options);
    EXPECT_EQ(program.Wait(seconds(60)), 16);
    const std::vector<std::string> argv = LaunchedWith();
    ASSERT_EQ(argv.size(), 2u);
    EXPECT_EQ(argv[1], ",id^u-51c2,auth_key^tok-9f3a7c&7&o&sig-4e1d");
    EXPECT_NE(ReadFile(home_ / "log.txt").find("tok-9f3a7c&7&o&sig-4e1d"), std::string::npos);
    const std::string output = ReadFile(home_ / "output");
    for (const std::string diagnostic :
         {"downloading the launcher", "launcher download failed: HTTP status 503",
          "launcher downloaded"}) {
        EXPECT_NE(output.find(diagnostic), std::string::npos) << "missing: " << diagnostic;
    }
    for (const std::string secret : {"tok-9f3a7c", "sig-4e1d"})
        EXPECT_EQ(output.find(secret), std::string::npos) << "in the program's output: " << output;
}

TEST_F(ProgramTest, MissingLauncherIsDownloadedFirst) {
    Page("/client", kSignIn);
    const std::string launcher = ReadFile(ARGV_RECORDER_PATH);
    operator_->Get(kObjectPath, [launcher](const httplib::Request&, httplib::Response& res) {
        res.set_content(launcher, "application/octet-stream");
    });
    Process program(Options());
    EXPECT_EQ(program.Wait(seconds(60)), 16);
    EXPECT_EQ(LaunchedWith(),
              (std::vector<std::string>{(programDir_ / kLauncher).string(), kArgument}));
    EXPECT_EQ(ReadFile(programDir_ / kLauncher), launcher);
}

TEST_F(ProgramTest, CodeCallbackAddressStartsTheLauncherAndEndsWith16) {
    CodeCallbackStartsTheLauncherAndEndsWith16();
}

namespace {

// The value `name` has in a record of "NAME=value" entries, or nothing when it is not there.
std::optional<std::string> ValueIn(const std::vector<std::string>& environment,
                                   const std::string& name) {
    for (const std::string& entry : environment)
        if (entry.compare(0, name.size() + 1, name + "=") == 0)
            return entry.substr(name.size() + 1);
    return std::nullopt;
}

constexpr uint32_t kPageBlue = 0x3366CC;
constexpr int kPageArea = geometry::kBrowser.width * geometry::kBrowser.height;

// How much of the browser's rectangle, in the panel at (x, y), shows the blue page.
int BluePagePixels(int x, int y) {
    const layout::Box browser = geometry::kBrowser;
    return ScreenArea(x + browser.left, y + browser.top, browser.width, browser.height)
        .Count(kPageBlue, 2);
}

}  // namespace

TEST_F(ProgramTest, TheLauncherStartsWithThePlayersOwnDisplaySettings) {
    // The program opens X11 at scale 1, and has WebKit draw without compositing, for itself
    // alone: whatever the player set (or did not), the launcher finds exactly that, and the
    // program still comes up and signs in.
    using Setting = std::optional<std::string>;
    const struct {
        Setting backend, scale, compositing;
    } players[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {"wayland,x11", "2", "0"},  // Wayland first, else X11; a desktop at 200 %
    };
    const auto shown = [](const Setting& value) { return value ? '"' + *value + '"' : "unset"; };
    PlaceLauncher();
    Page("/client", kSignIn);
    for (const auto& player : players) {
        SCOPED_TRACE("GDK_BACKEND " + shown(player.backend) + ", GDK_SCALE " + shown(player.scale));
        RunOptions options = Options();
        options.env["ENV_RECORD"] = (home_ / "env").string();
        options.unsetEnv.push_back("WAYLAND_DISPLAY");  // the test's X display only
        for (const auto& [name, value] :
             {std::pair{"GDK_BACKEND", player.backend}, std::pair{"GDK_SCALE", player.scale},
              std::pair{"WEBKIT_DISABLE_COMPOSITING_MODE", player.compositing}}) {
            if (value)
                options.env[name] = *value;
            else
                options.unsetEnv.push_back(name);
        }
        Process program(options);
        ASSERT_EQ(program.Wait(seconds(60)), 16);
        ASSERT_FALSE(LaunchedWith().empty());
        const std::vector<std::string> environment = SplitRecord(ReadFile(home_ / "env"));
        EXPECT_EQ(ValueIn(environment, "GDK_BACKEND"), player.backend);
        EXPECT_EQ(ValueIn(environment, "GDK_SCALE"), player.scale);
        EXPECT_EQ(ValueIn(environment, "WEBKIT_DISABLE_COMPOSITING_MODE"), player.compositing);
        fs::remove(home_ / "argv");
        fs::remove(home_ / "env");
    }
}

TEST_F(ProgramTest, ClosingTheMainWindowEndsWith0) {
    Page("/client", "<!doctype html><body style='margin:0;background:#3366cc'></body>");
    Process program(Options());
    // The window manager's close key, as a player presses it on the active backdrop. The panel
    // takes the keyboard once its page shows (the window manager may give it the keyboard as it
    // maps, too), so the backdrop is activated after that.
    const auto [backdrop, panel] = BackdropAndPanel();
    ASSERT_FALSE(panel.empty());
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto [x, y] = WindowPosition(backdrop);
            return BluePagePixels(x, y) > kPageArea * 9 / 10;
        },
        seconds(30)))
        << "the page shows";
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == panel; })) << "and takes the keyboard";
    Xdotool({"windowactivate", "--sync", backdrop});
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == backdrop; }));
    Xdotool({"key", "alt+F4"});
    EXPECT_EQ(program.Wait(seconds(30)), 0);
    EXPECT_FALSE(fs::exists(home_ / "argv"));
}

TEST_F(ProgramTest, BundledDemoOperatorSignsInAndStartsTheDemoLauncher) {
    const int port = FreePort();
    RunOptions demo;
    demo.argv = {DEMO_OPERATOR_PATH, std::to_string(port), DEMO_LAUNCHER_PATH};
    Process demoOperator(demo);
    RunOptions options = Options();
    const std::string host = "127.0.0.1:" + std::to_string(port);
    options.env["QARVELLE_LOGIN_HOST"] = host;
    options.env["QARVELLE_DOWNLOAD_HOST"] = host;
    Process program(options);
    // Signed in once the program logged it: trying again after that would send a second one.
    const bool sent = SignInOnTheDemoPage(
        "player1001", [&] { return WaitForFile(home_ / "log.txt", seconds(3)); });
    const std::string scene =
        sent ? "" : "the sign-in went unanswered; " + DescribeTheSignInScene();
    EXPECT_EQ(program.Wait(seconds(60)), 16) << scene;
    EXPECT_EQ(ReadFile(programDir_ / kLauncher), ReadFile(DEMO_LAUNCHER_PATH));
    const std::string log = ReadFile(home_ / "log.txt");
    EXPECT_NE(log.find("\"uid\":\"player1001\""), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
    // The demo launcher shows what it was started with.
    EXPECT_FALSE(FindWindow("演示启动器").empty());
    Xdotool({"search", "--name", "演示启动器", "windowkill"});
}

namespace {

// Serves `size` bytes of launcher slowly: 32 KiB every 100 ms.
void ServeSlowly(httplib::Server& server, size_t size) {
    server.Get(kObjectPath, [size](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(size, "application/octet-stream",
                                 [](size_t offset, size_t length, httplib::DataSink& sink) {
                                     std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                     const std::string piece(std::min<size_t>(length, 32 * 1024),
                                                             static_cast<char>(offset));
                                     return sink.write(piece.data(), piece.size());
                                 });
    });
}

}  // namespace

TEST_F(ProgramTest, SlowDownloadShowsItsProgressAndClosingDuringItStopsCleanly) {
    Page("/client", kSignIn);
    ServeSlowly(*operator_.operator->(), 4 * 1024 * 1024);
    Process program(Options());
    const std::optional<DownloadBox> first =
        WaitForBox([](const DownloadBox& box) { return box.Shown() && box.BarFilled(); });
    ASSERT_TRUE(first) << "the progress box shows, with a bar";
    const std::optional<DownloadBox> later = WaitForBox([&](const DownloadBox& box) {
        return box.Shown() && box.BarFilled() > first->BarFilled();
    });
    EXPECT_TRUE(later) << "and the bar grows";

    const auto [x, y] = BackdropOrigin();  // where the box showed
    ASSERT_TRUE(CloseThroughTheConfirmationBox(x, y)) << "closing asks first";
    EXPECT_EQ(program.Wait(seconds(30)), 16);
    EXPECT_FALSE(fs::exists(home_ / "argv"));
    EXPECT_EQ(ListDirectory(programDir_.path()), (std::vector<std::string>{"qarvelle-login"}));
}

TEST_F(ProgramTest, FailedDownloadTellsThePlayerWhoCanSignInAgain) {
    // The page signs in, and once more a few seconds after the first attempt has returned.
    Page("/client",
         "<!doctype html><body>signing in<script>"
         "const login = () => window.external.AppLogin(JSON.stringify("
         "{uid: '1001', token: 't0k', server_id: '7', other: 'o', sign: 's1g'}));"
         "setTimeout(() => { login(); setTimeout(login, 4000); }, 300)</script>");
    const std::string launcher = ReadFile(ARGV_RECORDER_PATH);
    std::atomic<int> requests{0};
    operator_->Get(kObjectPath, [&](const httplib::Request&, httplib::Response& res) {
        if (++requests == 1) {
            res.status = 503;
            res.set_content("busy", "text/plain");
            return;
        }
        res.set_content(launcher, "application/octet-stream");
    });
    Process program(Options());
    const std::optional<DownloadBox> failed =
        WaitForBox([](const DownloadBox& box) { return box.ShowsFailure(); });
    EXPECT_TRUE(failed) << "the failure shows over the panel";
    EXPECT_FALSE(fs::exists(home_ / "argv"));

    EXPECT_EQ(program.Wait(seconds(60)), 16);
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(LaunchedWith(),
              (std::vector<std::string>{(programDir_ / kLauncher).string(), kArgument}));
    EXPECT_EQ(ReadFile(programDir_ / kLauncher), launcher);
}

namespace {

// Where a window is on the screen; (-1, -1) once it is gone.
// A point of the backdrop's art that is fully opaque all around and no part of the panel
// shows over: where a player grabs the window.
std::pair<int, int> OpaqueArtPoint() {
    GdkPixbuf* art =
        gdk_pixbuf_new_from_file(QARVELLE_SOURCE_DIR "/res/art/backdrop-155.png", nullptr);
    if (!art) return {-1, -1};
    const int stride = gdk_pixbuf_get_rowstride(art), channels = gdk_pixbuf_get_n_channels(art);
    const guchar* data = gdk_pixbuf_get_pixels(art);
    const auto opaque = [&](int x, int y) { return data[y * stride + x * channels + 3] == 255; };
    std::pair<int, int> found{-1, -1};
    for (int y = 20; y < gdk_pixbuf_get_height(art) - 20 && found.first < 0; y += 10) {
        for (int x = 20; x < 540 && found.first < 0; x += 10) {  // left of the browser
            bool all = true;
            for (int dy = -8; dy <= 8 && all; dy += 4)
                for (int dx = -8; dx <= 8 && all; dx += 4)
                    all = opaque(x + dx, y + dy);
            if (all) found = {x, y};
        }
    }
    g_object_unref(art);
    return found;
}

// The program's top-level windows in the order the X server mapped them, told by the server's
// own map notices (under a window manager, those of the frames it puts them in), each by its
// title ("" for none); gathered until `count` have shown or `limit` has passed. Started before
// the program, so no map goes unseen however busy the machine is.
// Asks the window manager to start its keyboard move of a window, as its window menu's "Move"
// or Alt+F7 does: arrow keys move the window until Return.
void StartKeyboardMove(const std::string& window) {
    constexpr long kMoveKeyboard = 10, kNormalApplication = 1;
    AskTheWindowManager(window, "_NET_WM_MOVERESIZE", {0, 0, kMoveKeyboard, 0, kNormalApplication});
}

class MapOrder {
public:
    MapOrder() : display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        XSync(display_, False);  // watching before the program starts
    }
    ~MapOrder() {
        if (display_) XCloseDisplay(display_);
    }
    std::vector<std::string> Titles(size_t count, std::chrono::milliseconds limit) {
        std::vector<std::string> titles;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (display_ && titles.size() < count && std::chrono::steady_clock::now() < deadline) {
            if (!XPending(display_)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type != MapNotify) continue;
            if (const std::optional<std::string> title = ProgramTitle(event.xmap.window))
                titles.push_back(*title);
        }
        return titles;
    }

private:
    // The title of the program's window that is `window` or lies within it, if there is one,
    // with " (owned)" for a window that has an owner.
    std::optional<std::string> ProgramTitle(Window window) {
        XClassHint hint{};
        if (XGetClassHint(display_, window, &hint)) {
            // The instance is the program's name (GDK capitalises it for the class).
            const bool ours = hint.res_name && std::string(hint.res_name) == "qarvelle-login";
            XFree(hint.res_name);
            XFree(hint.res_class);
            if (ours) {
                char* name = nullptr;
                XFetchName(display_, window, &name);
                Window owner = 0;
                const bool owned = XGetTransientForHint(display_, window, &owner);
                const std::string title = (name ? name : "") + std::string(owned ? " (owned)" : "");
                XFree(name);
                return title;
            }
        }
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        std::optional<std::string> found;
        if (XQueryTree(display_, window, &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && !found; ++i)
                found = ProgramTitle(children[i]);
            XFree(children);
        }
        return found;
    }

    Display* display_;
};

}  // namespace

// The player sees the game first: the art's window is on the screen before the panel (whose
// browser takes WebKit a good while to make) shows anything; then the panel comes over it.
// (The art itself, pixel for pixel, is the business of the window tests.)
TEST_F(ProgramTest, TheArtShowsBeforeThePanel) {
    Page("/client", "a login page");
    MapOrder order;
    Process program(Options());
    EXPECT_EQ(order.Titles(2, seconds(30)),
              (std::vector<std::string>{"Qarvelle", "Qarvelle (owned)"}))
        << "the backdrop, then the panel";
}

TEST_F(ProgramTest, TheDesktopsMovesOfEitherWindowAndDraggingTheArtMoveBoth) {
    Page("/client", "a login page");
    Process program(Options());
    const auto [backdrop, panel] = BackdropAndPanel();
    ASSERT_FALSE(panel.empty()) << "the panel shows over the backdrop";
    const auto at = [](const std::string& window, std::pair<int, int> place) {
        return [window, place] { return WindowPosition(window) == place; };
    };

    TheDesktopsOwnMovesOfEitherWindowMoveBoth(backdrop, panel);
    // The window manager's keyboard move of the backdrop, the pointer nowhere near it.
    Xdotool({"mousemove", "0", "0"});
    const std::pair<int, int> before = WindowPosition(backdrop);
    StartKeyboardMove(backdrop);
    Xdotool({"key", "--delay", "100", "Right", "Right", "Right", "Down", "Down", "Return"});
    EXPECT_TRUE(WaitUntil([&] {
        const std::pair<int, int> now = WindowPosition(backdrop);
        return now.first > before.first && now.second > before.second &&
               WindowPosition(panel) == now;
    })) << "a keyboard move of the backdrop takes the panel along";
    Xdotool({"windowmove", "--sync", panel, "30", "40"});
    EXPECT_TRUE(WaitUntil(at(backdrop, {30, 40}))) << "the backdrop follows";
    EXPECT_EQ(WindowPosition(panel), std::make_pair(30, 40));

    const auto [artX, artY] = OpaqueArtPoint();
    ASSERT_GE(artX, 0);
    const int x = 30, y = 40;
    Xdotool({"mousemove", std::to_string(x + artX), std::to_string(y + artY), "mousedown", "1",
             "sleep", "0.2", "mousemove", std::to_string(x + artX + 40),
             std::to_string(y + artY + 20), "sleep", "0.2", "mousemove",
             std::to_string(x + artX + 90), std::to_string(y + artY + 50), "sleep", "0.3",
             "mouseup", "1"});
    EXPECT_TRUE(WaitUntil(at(backdrop, {x + 90, y + 50})));
    EXPECT_TRUE(WaitUntil(at(panel, {x + 90, y + 50}))) << "the panel follows";
    EXPECT_FALSE(program.Wait(std::chrono::milliseconds(100)));
}

TEST_F(ProgramTest, WithoutADisplayItSaysSoAndEnds) {
    RunOptions options = Options();
    options.unsetEnv.push_back("DISPLAY");
    options.unsetEnv.push_back("WAYLAND_DISPLAY");
    const RunResult result = testsupport::Run(options);
    EXPECT_EQ(result.exitCode, 1);
}

TEST_F(ProgramTest, CloseAsksFirstThenOkEndsWith16AndCancelChangesNothing) {
    std::atomic_int pageLoads{0};
    operator_->Get("/client", [&](const httplib::Request&, httplib::Response& res) {
        ++pageLoads;
        res.set_content("<!doctype html><body style='margin:0;background:#3366cc'></body>",
                        "text/html");
    });
    Process program(Options());
    const auto [backdrop, panel] = BackdropAndPanel();
    ASSERT_FALSE(panel.empty());
    const auto [x, y] = WindowPosition(backdrop);
    ASSERT_TRUE(WaitUntil([&] { return BluePagePixels(x, y) > kPageArea * 9 / 10; }, seconds(30)))
        << "the page shows";
    const auto [closeX, closeY] = geometry::OnScreen(x, y, geometry::kCloseMiddle);
    const auto [cancelX, cancelY] = geometry::ConfirmCancelOnScreen(x, y);
    const auto [okX, okY] = geometry::ConfirmOkOnScreen(x, y);

    ClickScreen(closeX, closeY);
    const std::string box = WaitForConfirmBox(x, y);
    ASSERT_FALSE(box.empty()) << "the box shows";
    ClickScreen(cancelX, cancelY);
    EXPECT_TRUE(WaitUntil([&] { return !WindowExists(box); })) << "the box goes";
    EXPECT_EQ(VisibleProgramWindows(), 2) << "the backdrop and the panel stay";
    EXPECT_EQ(WindowPosition(backdrop), std::make_pair(x, y)) << "at their places";
    EXPECT_EQ(WindowPosition(panel), std::make_pair(x, y));
    EXPECT_GT(BluePagePixels(x, y), kPageArea * 9 / 10) << "the page still shows";
    EXPECT_EQ(pageLoads, 1) << "and was not loaded again";
    EXPECT_FALSE(fs::exists(home_ / "argv")) << "nothing started";
    EXPECT_FALSE(program.Wait(std::chrono::milliseconds(200)));

    ClickScreen(closeX, closeY);
    ASSERT_FALSE(WaitForConfirmBox(x, y).empty());
    ClickScreen(okX, okY);
    EXPECT_EQ(program.Wait(seconds(30)), 16);
    EXPECT_FALSE(fs::exists(home_ / "argv"));
}

// Restored from the taskbar and asked at once to close, over and over: the box comes every time.
TEST_F(ProgramTest, CloseRightAfterARestoreAsksEveryTime) {
    Page("/client", "a login page");
    Process program(Options());
    const auto [backdrop, panel] = BackdropAndPanel();
    ASSERT_FALSE(panel.empty());
    const auto [x, y] = WindowPosition(backdrop);
    ASSERT_TRUE(WaitUntil([] { return VisibleProgramWindows() == 2; }));
    const auto [minimizeX, minimizeY] = geometry::OnScreen(x, y, geometry::kMinimizeMiddle);
    const auto [closeX, closeY] = geometry::OnScreen(x, y, geometry::kCloseMiddle);
    const auto [cancelX, cancelY] = geometry::ConfirmCancelOnScreen(x, y);
    for (int round = 1; round <= 6; ++round) {
        ClickScreen(minimizeX, minimizeY);
        ASSERT_TRUE(WaitUntil([] { return VisibleProgramWindows() == 0; })) << "round " << round;
        Xdotool({"windowactivate", "--sync", backdrop});
        ASSERT_TRUE(WaitUntil([] { return VisibleProgramWindows() == 2; })) << "round " << round;
        ClickScreen(closeX, closeY);
        const std::string box = WaitForConfirmBox(x, y);
        ASSERT_FALSE(box.empty()) << "round " << round << ": no box";
        ClickScreen(cancelX, cancelY);
        ASSERT_TRUE(WaitUntil([&] { return !WindowExists(box); })) << "round " << round;
    }
    EXPECT_FALSE(program.Wait(std::chrono::milliseconds(100)));
}

TEST_F(ProgramTest, MinimiseButtonTakesThePairAwayAndRestoringBringsBothBack) {
    Page("/client", "a login page");
    Process program(Options());
    const auto [backdrop, panel] = BackdropAndPanel();
    ASSERT_FALSE(panel.empty());
    const auto [x, y] = WindowPosition(backdrop);
    ASSERT_TRUE(WaitUntil([] { return VisibleProgramWindows() == 2; }));

    const auto [minimizeX, minimizeY] = geometry::OnScreen(x, y, geometry::kMinimizeMiddle);
    ClickScreen(minimizeX, minimizeY);
    EXPECT_TRUE(WaitUntil([] { return VisibleProgramWindows() == 0; }))
        << "the backdrop and the panel it owns go";
    Xdotool({"windowactivate", "--sync", backdrop});
    EXPECT_TRUE(WaitUntil([] { return VisibleProgramWindows() == 2; })) << "both come back";
    EXPECT_EQ(WindowPosition(backdrop), std::make_pair(x, y));
    EXPECT_EQ(WindowPosition(panel), std::make_pair(x, y));
    EXPECT_FALSE(program.Wait(std::chrono::milliseconds(100)));
}
