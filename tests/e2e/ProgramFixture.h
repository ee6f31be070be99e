#pragma once
// What the end-to-end tests share: an operator on loopback, the built program in a directory of
// its own with a home of its own, and the download box as the player sees it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gdk/gdk.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/Desktop.h"
#include "tests/support/Geometry.h"
#include "tests/support/Screen.h"
#include "tests/support/TestSupport.h"

namespace e2e {

using namespace testsupport;
namespace fs = std::filesystem;
using std::chrono::seconds;

constexpr char kObjectPath[] = "/dranholt/tolqa_web/velmo_tolqa_launch_1.exe";
constexpr char kLauncher[] = "velmo_tolqa_launch.exe";
constexpr char kArgument[] = ",id^1001,auth_key^t0k&7&o&s1g";
constexpr char kSignIn[] =
    "<!doctype html><body>signing in<script>setTimeout(() => "
    "window.external.AppLogin(JSON.stringify("
    "{uid: '1001', token: 't0k', server_id: '7', other: 'o', sign: 's1g'})), 300)</script>";

class Operator {
public:
    Operator() {
        server_.set_keep_alive_max_count(1);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~Operator() {
        server_.stop();
        thread_.join();
    }
    httplib::Server* operator->() { return &server_; }
    std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(QARVELLE_LOGIN_PATH, programDir_ / "qarvelle-login");
        chmod((programDir_ / "qarvelle-login").c_str(), 0755);
    }

    RunOptions Options() const {
        RunOptions options;
        options.argv = {(programDir_ / "qarvelle-login").string()};
        options.env = {{"QARVELLE_LOGIN_HOST", operator_.Host()},
                       {"QARVELLE_DOWNLOAD_HOST", operator_.Host()},
                       {"XDG_DATA_HOME", (home_ / "data").string()},
                       {"XDG_CACHE_HOME", (home_ / "cache").string()},
                       {"ARGV_RECORD", (home_ / "argv").string()}};
        options.unsetEnv = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY"};
        options.cwd = home_.path();
        return options;
    }
    std::vector<std::string> LaunchedWith() {
        if (!WaitForFile(home_ / "argv", seconds(10))) return {};
        return SplitRecord(ReadFile(home_ / "argv"));
    }
    void PlaceLauncher() { fs::copy_file(ARGV_RECORDER_PATH, programDir_ / kLauncher); }
    // The code-callback road: the page goes to the callback address, and the launcher starts
    // with that address as the player's identity.
    void CodeCallbackStartsTheLauncherAndEndsWith16() {
        PlaceLauncher();
        Page("/client", "<script>location.href = '/orbyl/codeCallback.htm?code=k9'</script>");
        Page("/orbyl/codeCallback.htm", "signed in");
        Process program(Options());
        EXPECT_EQ(program.Wait(seconds(60)), 16);
        EXPECT_EQ(LaunchedWith(),
                  (std::vector<std::string>{(programDir_ / kLauncher).string(),
                                            ",id^http://" + operator_.Host() +
                                                "/orbyl/codeCallback.htm?code=k9,auth_key^"}));
    }
    void Page(const std::string& path, const std::string& html) {
        operator_->Get(path, [html](const httplib::Request&, httplib::Response& res) {
            res.set_content(html, "text/html; charset=utf-8");
        });
    }

    TempDir programDir_{"program"};
    TempDir home_{"home"};
    mutable Operator operator_;
};

// The test's own connection to the display (for reading the screen, or acting as the desktop),
// or nothing when there is none. It sees the screen in device pixels whatever scale the desktop
// asks of programs, the test's own desktop settings included.
inline GdkDisplay* TestDisplay() {
    static GdkDisplay* const display = [] {
        // GDK takes the variable as a scale fixed for the process when it opens the display; the
        // programs the tests start inherit what was there before.
        const char* before = g_getenv("GDK_SCALE");
        const std::optional<std::string> kept =
            before ? std::optional<std::string>(before) : std::nullopt;
        g_setenv("GDK_SCALE", "1", TRUE);
        const bool opened = gdk_init_check(nullptr, nullptr);
        if (kept)
            g_setenv("GDK_SCALE", kept->c_str(), TRUE);
        else
            g_unsetenv("GDK_SCALE");
        return opened ? gdk_display_get_default() : nullptr;
    }();
    return display;
}

// A rectangle of the screen.
inline Pixels ScreenArea(int x, int y, int width, int height) {
    if (!TestDisplay()) return {};
    return ReadScreen(x, y, width, height);
}

// The download box over the panel, as the player sees it.
struct DownloadBox {
    static constexpr int kLeft = geometry::kDownloadStatus.left,
                         kTop = geometry::kDownloadStatus.top,
                         kWidth = geometry::kDownloadStatus.width,
                         kHeight = geometry::kDownloadStatus.height;
    static constexpr uint32_t kBorder = 0xD8A83F, kBackground = 0x1E1A14, kBarBack = 0x3C3228,
                              kFailedTitle = 0xF07060;
    Pixels pixels;

    static DownloadBox Read(int backdropX, int backdropY) {
        return {ScreenArea(backdropX + kLeft, backdropY + kTop, kWidth, kHeight)};
    }
    bool Shown() const {
        return pixels.width == kWidth && ColoursNear(pixels.at(0, 0), kBorder, 8) &&
               ColoursNear(pixels.at(kWidth - 1, kHeight - 1), kBorder, 8) &&
               ColoursNear(pixels.at(4, 4), kBackground, 8);
    }
    // The bar's row: its filled width, or nothing when the box has no bar.
    std::optional<int> BarFilled() const {
        const int row = kHeight - 12 - 4;
        if (!ColoursNear(pixels.at(kWidth - 13, row), kBarBack, 8) &&
            !ColoursNear(pixels.at(kWidth - 13, row), kBorder, 8)) {
            return std::nullopt;
        }
        int filled = 0;
        for (int x = 12; x < kWidth - 12; ++x)
            filled += ColoursNear(pixels.at(x, row), kBorder, 8);
        return filled;
    }
    int FailedTitlePixels() const { return pixels.Count(kFailedTitle, 40); }
    // The failure notice: the box, no bar, its red title.
    bool ShowsFailure() const { return Shown() && !BarFilled() && FailedTitlePixels() > 20; }
};

// Waits until `condition` holds for the box, or the time is up. Where the pair is is asked at
// each look: a window manager may place it after it shows.
inline std::optional<DownloadBox> WaitForBox(
    const std::function<bool(const DownloadBox&)>& condition,
    std::chrono::milliseconds limit = seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto [x, y] = BackdropOrigin();
        DownloadBox box = DownloadBox::Read(x, y);
        if (condition(box)) return box;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

// The program's own page in the browser's place when a page cannot be reached, as the player
// sees it: dark wood from edge to edge, a gold-bordered box, the gold 重试 button; not the
// browser's white error page, nor a blank browser.
struct RetryPageView {
    static constexpr uint32_t kPageTop = 0x2A1D12, kPageBottom = 0x120C08,
                              kBoxBackground = 0x1E1A14, kBoxBorder = 0xD8A83F,
                              kButtonGold = 0xD3AB62, kWhite = 0xFFFFFF;
    Pixels pixels;

    static RetryPageView Read(int backdropX, int backdropY) {
        constexpr layout::Box place = geometry::kBrowser;
        return {
            ScreenArea(backdropX + place.left, backdropY + place.top, place.width, place.height)};
    }
    // Where the pair is now: a window manager may place it after it shows.
    static RetryPageView Now() {
        const auto [x, y] = BackdropOrigin();
        return Read(x, y);
    }
    bool Shown() const {
        if (pixels.width != geometry::kBrowser.width) return false;
        const int right = pixels.width - 1, bottom = pixels.height - 1;
        return ColoursNear(pixels.at(0, 0), kPageTop, 6) &&
               ColoursNear(pixels.at(right, 0), kPageTop, 6) &&
               ColoursNear(pixels.at(0, bottom), kPageBottom, 6) &&
               ColoursNear(pixels.at(right, bottom), kPageBottom, 6) &&
               pixels.Count(kBoxBackground, 2) > 30000 &&  // the box, some 500 x 170
               pixels.Count(kBoxBorder, 8) > 1000 &&       // its 2 px border all round
               pixels.Count(kButtonGold, 20) > 300 &&      // the button's gradient
               pixels.Count(kWhite, 8) < 100;
    }
};

// Waits until the program's output (its outputFile) holds `text`; the output then, or nothing
// when the time is up.
inline std::optional<std::string> WaitForOutput(const fs::path& output, const std::string& text,
                                                std::chrono::milliseconds limit = seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
        std::string now = fs::exists(output) ? ReadFile(output) : std::string();
        if (now.find(text) != std::string::npos) return now;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

// How many of the program's windows are shown.
// The file a program named `name` would be started from: the system's own directories first
// (a test runs programs as the system has them, whatever PATH holds).
inline std::string ProgramInPath(const std::string& name) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
        const std::filesystem::path candidate = std::filesystem::path(dir) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return name;
}

// The argv that starts `program` in the background ($program its pid) and then `reader`, a shell
// command given the reader's script as $1, on a session bus of their own: there the program and
// the reader find the same accessibility bus.
inline std::vector<std::string> WithAScreenReader(const std::string& program,
                                                  const std::string& reader,
                                                  const std::string& script) {
    return {ProgramInPath("dbus-run-session"),
            "--",
            ProgramInPath("sh"),
            "-c",
            "\"$0\" & program=$!; " + reader,
            program,
            script};
}

inline int VisibleProgramWindows() {
    return static_cast<int>(VisibleWindowsOfClass("qarvelle-login").size());
}

// The window's top-left corner on the screen; (-1, -1) once it is gone.
inline std::pair<int, int> WindowPosition(const std::string& window) {
    const std::optional<WindowGeometry> geometry = GeometryOf(window);
    return geometry ? std::pair{geometry->x, geometry->y} : std::pair{-1, -1};
}

// The backdrop's and the panel's window ids, once both show at the same place; the panel's
// empty if they do not.
inline std::pair<std::string, std::string> BackdropAndPanel() {
    const std::string backdropId = FindWindow("^Qarvelle$");
    std::string panelId;
    WaitUntil([&] {
        for (const std::string& id : VisibleWindowsOfClass("qarvelle-login")) {
            if (id != backdropId && WindowPosition(id) == WindowPosition(backdropId)) {
                panelId = id;
                return true;
            }
        }
        return false;
    });
    return {backdropId, panelId};
}

// Closes the pair at (x, y) the player's way: the close button, then OK in the box that asks
// first. False when the box never showed.
inline bool CloseThroughTheConfirmationBox(int x, int y) {
    const auto [closeX, closeY] = geometry::OnScreen(x, y, geometry::kCloseMiddle);
    ClickScreen(closeX, closeY);
    if (WaitForConfirmBox(x, y).empty()) return false;
    const auto [okX, okY] = geometry::ConfirmOkOnScreen(x, y);
    ClickScreen(okX, okY);
    return true;
}

// A port nobody listens on now.
inline int FreePort() {
    RawServer probe([](int, const std::string&) {});
    return probe.port();
}

// The window manager moves one window of the pair, then the other, then the first again, as
// Super and a drag, a keyboard move or "move to another monitor" do, with no press on the art
// first: the other follows each time, and each stays where the desktop put it (no echo drags it
// back).
inline void TheDesktopsOwnMovesOfEitherWindowMoveBoth(const std::string& backdrop,
                                                      const std::string& panel) {
    const auto together = [&](std::pair<int, int> place) {
        return WaitUntil(
            [&] { return WindowPosition(backdrop) == place && WindowPosition(panel) == place; });
    };
    const std::vector<std::pair<const std::string*, std::pair<int, int>>> moves = {
        {&backdrop, {60, 50}}, {&panel, {20, 30}}, {&backdrop, {90, 70}}, {&backdrop, {40, 60}}};
    for (const auto& [window, place] : moves) {
        Xdotool({"windowmove", "--sync", *window, std::to_string(place.first),
                 std::to_string(place.second)});
        EXPECT_TRUE(together(place))
            << (window == &backdrop ? "the backdrop" : "the panel") << " moved to " << place.first
            << "," << place.second << "; now the backdrop at " << WindowPosition(backdrop).first
            << "," << WindowPosition(backdrop).second << ", the panel at "
            << WindowPosition(panel).first << "," << WindowPosition(panel).second;
    }
}

}  // namespace e2e
