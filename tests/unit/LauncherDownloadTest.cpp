// The whole hand-off in a real process (the probe) placed in a directory of its own, against
// real servers on loopback: what lies on disk afterwards, whether the launcher ran with the
// right arguments, what the player was shown, and whether the program asked to quit.
#include <glib.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include "app/Settings.h"
#include "platform/Internet.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// The object path requested from the download host; the signature tests ask for this same path
// with ".minisig" appended.
constexpr char kObjectPath[] = "/dranholt/tolqa_web/velmo_tolqa_launch_1.exe";
// The name the launcher is installed under, beside the program; ExpectLaunched requires the
// program directory to hold exactly the program and this file after a run.
constexpr char kLauncher[] = "velmo_tolqa_launch.exe";
// The login text the probe reads on its input by default (input_); its token and sign values are
// the ones FailedDownloadsSayWhy checks never reach the output.
constexpr char kLogin[] =
    "{\"uid\":\"1001\",\"token\":\"t0k\",\"server_id\":\"7\",\"other\":\"o\",\"sign\":\"s1g\"}";
// The argument the launcher must receive for kLogin: ",id^" with uid 1001, then ",auth_key^" with
// token, server_id, other and sign joined by '&', which gives t0k&7&o&s1g.
constexpr char kArgument[] = ",id^1001,auth_key^t0k&7&o&s1g";
// The message-box text expected when the launcher cannot be started; tests match it behind "box\t"
// as a whole output line.
constexpr char kStartFailedBox[] = "【启动失败】\t启动游戏失败，请重新启动！";

// The argv recorder's bytes, served and installed as the launcher, so a started launcher leaves a
// record of its arguments. They are read once, on first call, and shared by every test and server
// thread after that.
const std::string& LauncherBytes() {
    static const std::string bytes = ReadFile(ARGV_RECORDER_PATH);
    return bytes;
}

// An HTTP server on loopback, on its own thread.
class HttpServer {
public:
    // Binding before the thread starts means port() is known and connections are accepted as soon
    // as the constructor returns; routes are added afterwards through operator* or operator->.
    HttpServer() {
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    // stop() must come before join(): listen_after_bind only returns once the server is stopped,
    // so joining first would hang the test.
    ~HttpServer() {
        server_.stop();
        thread_.join();
    }
    httplib::Server& operator*() { return server_; }
    httplib::Server* operator->() { return &server_; }
    int port() const { return port_; }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// What one probe run showed: its exit code, each line of its output, and whether the launcher
// recorded its argv.
struct Outcome {
    // Stays -1 until filled from the run's result.
    int exitCode = -1;
    std::vector<std::string> lines;
    // True only when the record file appeared within the wait RunHandOff allowed for it.
    bool launched = false;
    std::vector<std::string> launchArgv;

    // Matches a whole output line exactly, not a substring of one.
    bool Has(const std::string& line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // The lines without the progress summary, whose figures depend on how far a body came.
    std::vector<std::string> LinesBesideProgress() const {
        std::vector<std::string> kept;
        // rfind at position 0 is a prefix test, so a "progress out of order" line is dropped too;
        // ExpectNothingHappened checks for that line on its own before comparing.
        for (const std::string& line : lines)
            if (line.rfind("progress", 0) != 0) kept.push_back(line);
        return kept;
    }
};

// Polls `done` for up to 20 seconds.
bool SpinUntilFile(const std::function<bool()>& done) {
    // A steady clock, so changes to the wall time can neither shorten nor stretch the 20 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // done() is checked again after each 20 ms sleep; false comes back only when the deadline
    // passed with done() still false.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Serves the launcher slowly: 4 KiB every 100 ms.
RawServer::Responder SlowLauncher() {
    // A full Content-Length head goes out first, so the client knows the size while the body is
    // still coming; at 4 KiB per 100 ms a 40 KiB launcher takes about a second.
    return [](int s, const std::string&) {
        const std::string& bytes = LauncherBytes();
        RawServer::Send(
            s, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes.size()) + "\r\n\r\n");
        for (size_t at = 0; at < bytes.size(); at += 4096) {
            // A failed send means the client went away, killed or quit; returning there ends the
            // handler instead of sleeping through the rest of the body.
            if (!RawServer::Send(s, bytes.substr(at, 4096))) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    };
}

// Waits until the client closes its end of the connection (for at most 20 s).
void WaitForClientToGo(int socket) {
    // Each poll waits at most 20 s for data or a close.
    pollfd fd{socket, POLLIN, 0};
    char scratch[256];
    // The loop ends on a timeout, a poll error, or recv returning 0 at an orderly close or a
    // negative value on error; request bytes read meanwhile are discarded.
    while (poll(&fd, 1, 20000) > 0 && recv(socket, scratch, sizeof scratch, 0) > 0) {
    }
}

// Serves the first 4 KiB of the launcher and then nothing more until the client goes: a download
// still running whenever the test acts, however small the launcher or fast the machine.
RawServer::Responder StalledLauncher() {
    // The head announces the whole launcher's length while only 4096 bytes follow, so the body can
    // never complete and the download must be ended by a quit, a timeout or the client's exit.
    return [](int s, const std::string&) {
        const std::string& bytes = LauncherBytes();
        RawServer::Send(s, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes.size()) +
                               "\r\n\r\n" + bytes.substr(0, 4096));
        // Holding the connection open keeps the download pending; returning at once would close
        // the socket and turn the stall into a short body.
        WaitForClientToGo(s);
    };
}

// Each test gets a fresh program directory holding the probe under the program's name, and a
// separate work directory that serves as the probe's current directory for its record and log
// files.
class HandOffTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The name the probe runs under; box lines carry it as their title
        // ("box\tqarvelle-login\t…").
        program_ = programDir_ / "qarvelle-login";
        // A hard link when possible; the copy covers a link that fails, for example across file
        // systems.
        if (link(HANDOFF_PROBE_PATH, program_.c_str()) != 0) {
            fs::copy_file(HANDOFF_PROBE_PATH, program_);
        }
        // Open to every user, so a run as another user (root running as "nobody" in
        // UnwritableProgramDirectoryShowsTheFileError) can still write its record and log here.
        chmod(workDir_.path().c_str(), 0777);
    }

    // Builds the run without starting it, so tests that need a Process of their own, to kill it or
    // capture output to a file, share RunHandOff's setup.
    RunOptions Options(const std::string& host, const std::vector<std::string>& options) const {
        RunOptions run;
        run.argv = {program_.string()};
        run.argv.insert(run.argv.end(), options.begin(), options.end());
        // The download host and record path are always set; extraEnv_ is applied after them, so a
        // test can override either.
        run.env = {{"QARVELLE_DOWNLOAD_HOST", host}, {"ARGV_RECORD", record().string()}};
        for (const auto& [name, value] : extraEnv_)
            run.env[name] = value;
        // The proxy variables are removed from the run's environment, so requests go straight to
        // the loopback servers and connection counts stay exact.
        run.unsetEnv = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                        "HTTPS_PROXY", "all_proxy",  "ALL_PROXY"};
        // Relative files the probe or launcher write, such as the argv record, log.txt or the
        // "pwned" marker, land here, outside the program directory whose listing tests compare.
        run.cwd = workDir_.path();
        run.input = input_;
        run.fileSizeLimit = fileSizeLimit_;
        return run;
    }

    // Runs the probe to its end, splits its output into lines, then decides how long to wait for
    // the launcher's record before reading it.
    Outcome RunHandOff(const std::string& host, std::vector<std::string> options = {},
                       std::optional<uid_t> user = std::nullopt) {
        RunOptions run = Options(host, options);
        run.runAsUser = user;
        const RunResult result = testsupport::Run(run);
        Outcome outcome;
        outcome.exitCode = result.exitCode;
        std::istringstream lines(result.output);
        for (std::string line; std::getline(lines, line);)
            outcome.lines.push_back(line);
        // A start is always followed by the quit request, so only then can a record still come.
        const bool mayHaveStarted =
            outcome.Has("quit\t16") && !outcome.Has(std::string("box\t") + kStartFailedBox);
        // Without a sign of a start there is no wait, which keeps the failure cases fast; tests
        // that run twice remove record() first so an old one is not taken for a new start.
        const auto wait = mayHaveStarted ? startWait_ : std::chrono::milliseconds(0);
        outcome.launched = WaitForFile(record(), wait);
        // SplitRecord turns the recorder's file into the argv items compared with {launcher path,
        // kArgument}.
        if (outcome.launched) outcome.launchArgv = SplitRecord(ReadFile(record()));
        return outcome;
    }

    // A bare "address:port" host without a scheme; HostBaseAddress shows such a host is taken as
    // plain http.
    std::string Local(int port) const { return "127.0.0.1:" + std::to_string(port); }
    fs::path launcher() const { return programDir_ / kLauncher; }
    fs::path record() const { return workDir_ / "argv.record"; }
    // Tests compare this list in order with {"qarvelle-login", kLauncher} and look for the
    // temporary file at index 0.
    std::vector<std::string> ProgramDirEntries() const { return ListDirectory(programDir_.path()); }

    // Puts the program and a launcher in a directory of that name inside the program directory.
    fs::path PlaceProgramWithLauncherIn(const std::string& name) {
        const fs::path dir = programDir_ / name;
        // Removing first lets one test reuse a name across its cases.
        fs::remove_all(dir);
        fs::create_directory(dir);
        // Later runs start this copy, so the launcher is looked for next to it rather than in
        // programDir_ itself.
        program_ = dir / "qarvelle-login";
        fs::copy_file(HANDOFF_PROBE_PATH, program_);
        fs::copy_file(ARGV_RECORDER_PATH, dir / kLauncher);
        return dir;
    }

    // `total`: the length the progress reports carried, "-" when the server announced none.
    void ExpectLaunched(const Outcome& outcome, std::string total = "") {
        // With total left empty it becomes the size, so a 40000-byte launcher needs the line
        // "progress\t40000\t40000"; with "-" it needs "progress\t40000\t-".
        const std::string size = std::to_string(LauncherBytes().size());
        if (total.empty()) total = size;
        EXPECT_TRUE(outcome.Has("progress\t" + size + "\t" + total));
        EXPECT_FALSE(outcome.Has("download failed"));
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_TRUE(outcome.launched);
        // The launcher is started by its full path with the one argument built from the login.
        EXPECT_EQ(outcome.launchArgv, (std::vector<std::string>{launcher().string(), kArgument}));
        EXPECT_TRUE(outcome.Has("quit\t16"));
        EXPECT_TRUE(outcome.Has("unadvise"));
        // Exactly two entries: no temporary file or other leftover remains beside the installed
        // launcher.
        EXPECT_EQ(ProgramDirEntries(), (std::vector<std::string>{"qarvelle-login", kLauncher}));
        struct stat st;
        ASSERT_EQ(stat(launcher().c_str(), &st), 0);
        // Masking with 0777 keeps only the permission bits of st_mode, dropping the file-type
        // bits.
        EXPECT_EQ(st.st_mode & 0777, 0755u);
        // The installed file must match the served bytes exactly, ruling out truncation and
        // corruption.
        EXPECT_EQ(ReadFile(launcher()), LauncherBytes());
    }

    // Nothing written, nothing started, the player told; the program stays open.
    void ExpectNothingHappened(const Outcome& outcome) {
        // A failed download doesn't make the program exit with an error; "quit\tnone" below shows
        // it asked for no quit.
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_FALSE(outcome.launched);
        EXPECT_FALSE(outcome.Has("progress out of order"));
        // The exact sequence: the failure told, then unadvise, then quit with none; progress lines
        // are left out because part of a body may have arrived.
        EXPECT_EQ(outcome.LinesBesideProgress(),
                  (std::vector<std::string>{"download failed", "unadvise", "quit\tnone"}));
        // Only the program remains, so partial or refused downloads leave no temporary file
        // behind.
        EXPECT_EQ(ProgramDirEntries(), (std::vector<std::string>{"qarvelle-login"}));
    }

    TempDir programDir_{"program dir"};
    TempDir workDir_{"work"};
    fs::path program_;
    // Extra variables for the next run; tests assign it whole for each case so settings from one
    // case don't reach the next.
    std::map<std::string, std::string> extraEnv_;
    std::string input_ = kLogin;  // the login text the page hands over (UTF-8)
    // When set, passed to the run as its file-size limit;
    // FullDiskShowsTheFileErrorAndLeavesNothing uses it to make writing fail.
    std::optional<uint64_t> fileSizeLimit_;
    std::chrono::milliseconds startWait_{10000};  // how long a started launcher may take to record
};

}  // namespace

// Three ways the same bytes can arrive: with a length, chunked with no length, and behind a
// redirect; each must install and start the launcher.
TEST_F(HandOffTest, DownloadsTheLauncherWhenMissingAndStartsIt) {
    struct Case {
        std::string name;
        std::function<void(httplib::Server&)> setUp;
        std::string total;  // what progress reports announce
    };
    const std::vector<Case> servers = {
        {"with length",
         [](httplib::Server& s) {
             s.Get(kObjectPath, [](const httplib::Request&, httplib::Response& res) {
                 res.set_content(LauncherBytes(), "application/octet-stream");
             });
         },
         ""},
        {"chunked",
         [](httplib::Server& s) {
             s.Get(kObjectPath, [](const httplib::Request&, httplib::Response& res) {
                 res.set_chunked_content_provider(
                     "application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
                         const std::string& bytes = LauncherBytes();
                         const size_t n = std::min<size_t>(7777, bytes.size() - offset);
                         sink.write(bytes.data() + offset, n);
                         if (offset + n == bytes.size()) sink.done();
                         return true;
                     });
             });
         },
         "-"},
        {"redirected",
         [](httplib::Server& s) {
             s.Get(kObjectPath, [](const httplib::Request&, httplib::Response& res) {
                 // A redirect to another path on the same server, which the client must follow.
                 res.set_redirect("/elsewhere/launcher.bin");
             });
             s.Get("/elsewhere/launcher.bin", [](const httplib::Request&, httplib::Response& res) {
                 res.set_content(LauncherBytes(), "application/octet-stream");
             });
         },
         ""},
    };
    // Each case starts with neither launcher nor record, since the case before left both behind.
    for (const Case& c : servers) {
        SCOPED_TRACE(c.name);
        fs::remove(launcher());
        fs::remove(record());
        // A new server for each case; its destructor stops it before the next case begins.
        HttpServer server;
        c.setUp(*server);
        ExpectLaunched(RunHandOff(Local(server.port())), c.total);
    }
}

TEST_F(HandOffTest, BodyWithoutLengthEndsAtClose) {
    // Neither length nor chunking, with Connection: close: the client learns the end only when the
    // socket closes, so progress totals are "-".
    RawServer server([](int socket, const std::string&) {
        RawServer::Send(socket, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + LauncherBytes());
    });
    ExpectLaunched(RunHandOff(Local(server.port())), "-");
}

// Every way a response can fall short must end with nothing installed, nothing started and the
// player told; one connection per case shows no request was retried.
TEST_F(HandOffTest, FailedDownloadsLeaveNothingAndStartNothing) {
    // Announces the whole launcher's length, for the cases that then send less of it.
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(LauncherBytes().size()) + "\r\n\r\n";
    const std::vector<std::pair<std::string, RawServer::Responder>> cases = {
        {"404",
         [](int s, const std::string&) {
             RawServer::Send(s, "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
         }},
        {"500 with a body",
         [](int s, const std::string&) {
             // A body does arrive, but the 500 status alone must decide the failure.
             RawServer::Send(s, "HTTP/1.1 500 Oops\r\nContent-Length: 5\r\n\r\nMZ...");
         }},
        {"zero length",
         [](int s, const std::string&) {
             // A zero-length success is still a failure, since there is nothing to install.
             RawServer::Send(s, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
         }},
        {"empty body without length",
         [](int s, const std::string&) {
             RawServer::Send(s, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
         }},
        {"shorter than its length",
         [head](int s, const std::string&) {
             RawServer::Send(s, head + LauncherBytes().substr(0, 1000));
         }},
        {"reset mid-body",
         [head](int s, const std::string&) {
             RawServer::Send(s, head + LauncherBytes().substr(0, 5000));
             RawServer::Reset(s);
         }},
        {"broken chunk",
         [](int s, const std::string&) {
             // "zz" is not a hexadecimal chunk size, so the chunked body breaks right after its
             // first four-byte chunk.
             RawServer::Send(
                 s, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nMZab\r\nzz\r\n");
         }},
        {"stalls mid-body",
         [head](int s, const std::string&) {
             // 100 bytes and then silence; only the 2 s low-speed time can end this one.
             RawServer::Send(s, head + LauncherBytes().substr(0, 100));
             WaitForClientToGo(s);
         }},
        {"accepts and never answers", [](int s, const std::string&) { WaitForClientToGo(s); }},
    };
    for (const auto& [name, respond] : cases) {
        SCOPED_TRACE(name);
        RawServer server(respond);
        const Outcome outcome =
            RunHandOff(Local(server.port()), {"--connect-timeout", "2", "--low-speed-time", "2"});
        ExpectNothingHappened(outcome);
        EXPECT_EQ(server.connections(), 1);
    }
}

// Responses made to exhaust memory, disk or time; each must be refused with nothing installed,
// within 20 s.
TEST_F(HandOffTest, HostileResponsesAreRefused) {
    // 64 KiB blocks are sent until a send fails, with no length announced, so only this case's
    // limit of 1000000 bytes can end it.
    const auto endless = [](int s, const std::string&) {
        RawServer::Send(s, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        const std::string block(64 * 1024, 'M');
        while (RawServer::Send(s, block)) {
        }
    };
    // One byte a second for up to 30 s against an announced 100000: far below a useful speed, so
    // the 3 s low-speed time must cut it short well inside the 20 s bound.
    const auto trickle = [](int s, const std::string&) {
        RawServer::Send(s, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
        for (int i = 0; i < 30 && RawServer::Send(s, "M"); ++i)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    };
    // A head with the given Content-Length text followed by the whole launcher, so only the length
    // value is at fault.
    const auto withLength = [](const std::string& length) {
        return [length](int s, const std::string&) {
            RawServer::Send(
                s, "HTTP/1.1 200 OK\r\nContent-Length: " + length + "\r\n\r\n" + LauncherBytes());
        };
    };
    struct Case {
        std::string name;
        RawServer::Responder respond;
        std::map<std::string, std::string> env;
    };
    const std::vector<Case> cases = {
        {"negative length", withLength("-5"), {}},
        {"garbage length", withLength("12abc"), {}},
        {"length past the size limit", withLength("99999999999"), {}},
        {"length past any number", withLength("999999999999999999999999"), {}},
        {"two different lengths",
         [](int s, const std::string&) {
             // Two Content-Length headers that disagree: 10 and the real size.
             RawServer::Send(s, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Length: " +
                                    std::to_string(LauncherBytes().size()) + "\r\n\r\n" +
                                    LauncherBytes());
         },
         {}},
        {"endless body", endless, {{"QARVELLE_LAUNCHER_MAX_BYTES", "1000000"}}},
        {"one byte a second", trickle, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaced for every case, so the size limit set for the endless body applies to it alone.
        extraEnv_ = c.env;
        RawServer server(c.respond);
        const auto started = std::chrono::steady_clock::now();
        ExpectNothingHappened(
            RunHandOff(Local(server.port()), {"--connect-timeout", "2", "--low-speed-time", "3"}));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    }
}

// Each answer redirects back to the same path with Connection: close, so every hop is a new
// connection and the count shows how many hops were followed before giving up.
TEST_F(HandOffTest, RedirectLoopEnds) {
    RawServer server([](int s, const std::string&) {
        RawServer::Send(s, std::string("HTTP/1.1 302 Found\r\nLocation: ") + kObjectPath +
                               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });
    ExpectNothingHappened(RunHandOff(Local(server.port())));
    EXPECT_EQ(server.connections(), 6) << "the first request and five redirects";
}

// The file-size limit makes writing the launcher fail, and the message must be the file error, not
// the generic download failure.
TEST_F(HandOffTest, FullDiskShowsTheFileErrorAndLeavesNothing) {
    HttpServer server;
    server->Get(kObjectPath, [](const httplib::Request&, httplib::Response& res) {
        res.set_content(LauncherBytes(), "application/octet-stream");
    });
    // 4096 bytes on any file the run writes; the launcher has to be larger than that for the write
    // to fail.
    fileSizeLimit_ = 4096;
    const Outcome outcome = RunHandOff(Local(server.port()));
    EXPECT_FALSE(outcome.launched);
    ASSERT_FALSE(outcome.lines.empty());
    // The box must come first, titled with the program's name, its text opening with the access
    // wording.
    EXPECT_EQ(outcome.lines[0].rfind("box\tqarvelle-login\t访问 ", 0), 0u) << outcome.lines[0];
    EXPECT_NE(outcome.lines[0].find("时磁盘已满。"), std::string::npos) << outcome.lines[0];
    EXPECT_FALSE(outcome.Has("download failed")) << "the file error said what went wrong";
    EXPECT_EQ(ProgramDirEntries(), (std::vector<std::string>{"qarvelle-login"}));
}

// A run killed mid-download may leave its temporary file, but never a launcher under its real
// name; the next run must remove that file and install normally.
TEST_F(HandOffTest, KilledMidDownloadLeavesOnlyATemporaryFileThatTheNextRunRemoves) {
    {
        // An inner scope, so the slow server and the probe Process both end there, before the
        // directory is looked at.
        RawServer slow(SlowLauncher());
        RunOptions run = Options(Local(slow.port()), {});
        Process probe(run);
        // Waits until the ".part-" file stands next to the program, which shows the download is
        // writing.
        ASSERT_TRUE(SpinUntilFile([&] {
            const std::vector<std::string> entries = ProgramDirEntries();
            return entries.size() == 2 && entries[0].rfind(".velmo_tolqa_launch.exe.part-", 0) == 0;
        }));
        // Killed while SlowLauncher is still sending, so the body on disk is incomplete.
        probe.Kill();
    }
    const std::vector<std::string> left = ProgramDirEntries();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].rfind(".velmo_tolqa_launch.exe.part-", 0), 0u) << left[0];
    EXPECT_FALSE(fs::exists(launcher())) << "never a partial launcher under its name";

    HttpServer server;
    server->Get(kObjectPath, [](const httplib::Request&, httplib::Response& res) {
        res.set_content(LauncherBytes(), "application/octet-stream");
    });
    // ExpectLaunched's listing check shows the leftover temporary file was removed by this run.
    ExpectLaunched(RunHandOff(Local(server.port())));  // the leftover is gone
}

namespace {

std::string Sha256(const std::string& bytes) {
    // GLib returns the digest as lowercase hex in a string the caller owns; it is copied and then
    // released with g_free.
    gchar* digest = g_compute_checksum_for_data(
        G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string text = digest;
    g_free(digest);
    return text;
}

}  // namespace

TEST_F(HandOffTest, LauncherDigestDecidesWhatIsInstalledAndStarted) {
    int requests = 0;
    HttpServer server;
    server->Get(kObjectPath, [&](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.set_content(LauncherBytes(), "application/octet-stream");
    });
    const std::string genuine = Sha256(LauncherBytes());
    // The same digest uppercased, to show the comparison ignores letter case.
    std::string upper = genuine;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    {
        SCOPED_TRACE("a download that does not match is not installed");
        // A digest the served bytes do not have: downloaded, which is request 1, but not
        // installed.
        extraEnv_ = {{"QARVELLE_LAUNCHER_SHA256", std::string(64, '0')}};
        ExpectNothingHappened(RunHandOff(Local(server.port())));
    }
    {
        SCOPED_TRACE("one that matches is (the digest in either case)");
        extraEnv_ = {{"QARVELLE_LAUNCHER_SHA256", upper}};
        // This download is request 2; the uppercase digest is accepted.
        ExpectLaunched(RunHandOff(Local(server.port())));
        EXPECT_EQ(requests, 2);
    }
    {
        // extraEnv_ still holds the uppercase digest; the launcher installed just before matches
        // it, so it starts with no request.
        SCOPED_TRACE("a present launcher that matches starts without a request");
        fs::remove(record());
        const Outcome outcome = RunHandOff(Local(server.port()));
        EXPECT_TRUE(outcome.launched);
        EXPECT_EQ(outcome.launchArgv, (std::vector<std::string>{launcher().string(), kArgument}));
        EXPECT_EQ(requests, 2);
    }
    {
        SCOPED_TRACE("a present one that does not match is fetched again and replaced");
        // A script that would create "pwned" in the work directory if run; a mismatching digest
        // must get it replaced, not started.
        WriteFile(launcher(), "#!/bin/sh\ntouch pwned\n", 0755);
        fs::remove(record());
        extraEnv_ = {{"QARVELLE_LAUNCHER_SHA256", genuine}};
        ExpectLaunched(RunHandOff(Local(server.port())));
        EXPECT_EQ(requests, 3);
        EXPECT_FALSE(fs::exists(workDir_ / "pwned"));
    }
    {
        SCOPED_TRACE("without a digest a present launcher is started as it is");
        // With no digest set, the present file is started though its bytes changed, and the count
        // stays at 3.
        WriteFile(launcher(), LauncherBytes() + "changed", 0755);
        fs::remove(record());
        extraEnv_ = {};
        const Outcome outcome = RunHandOff(Local(server.port()));
        EXPECT_TRUE(outcome.launched);
        EXPECT_EQ(requests, 3);
    }
}

namespace {

// A minisign key pair made in `dir` (no password): the public key's base64 line.
std::string MakeMinisignKey(const fs::path& dir, const std::string& name) {
    return MakeMinisignKeyPair(dir, name).publicKey;
}

// minisign's signature file for `file` made with the key `name` in `dir`: pre-hashed, or
// legacy when `form` says so.
std::string MinisignSignature(const fs::path& dir, const std::string& name, const fs::path& file,
                              const std::string& form) {
    // The secret key file "<name>.sec" in dir, with an empty password as the key pairs are made
    // without one.
    const MinisignKey key{dir / (name + ".sec"), ""};
    // Named name + form + ".minisig", so the pre-hashed and legacy signatures by one key don't
    // overwrite each other.
    return MinisignSignFile(key, file, dir / (name + form + ".minisig"), form == "legacy");
}

}  // namespace

// Each case serves the launcher and its ".minisig" from a fresh server; only a valid signature by
// the configured key lets the launcher in, and the request count shows whether the signature was
// fetched.
TEST_F(HandOffTest, SignedLauncherIsInstalledOnlyWhenItsSignatureVerifies) {
    TempDir keys("keys");
    const std::string key = MakeMinisignKey(keys.path(), "operator");
    // A second key pair, whose signatures must be refused under the operator's key.
    MakeMinisignKey(keys.path(), "other");
    WriteFile(keys / "launcher", LauncherBytes());
    const std::string prehashed = MinisignSignature(keys.path(), "operator", keys / "launcher", "");
    const std::string legacy =
        MinisignSignature(keys.path(), "operator", keys / "launcher", "legacy");
    const std::string byOther = MinisignSignature(keys.path(), "other", keys / "launcher", "");
    // A signature that never ends.
    const auto endless = [](httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
            const std::string line = "untrusted comment: " + std::string(1000, 'x') + "\n";
            // Returning the write result ends the provider once the client closes the connection.
            return sink.write(line.data(), line.size());
        });
    };
    const auto serve = [](std::string text) {
        return [text](httplib::Response& res) { res.set_content(text, "text/plain"); };
    };
    const auto missing = [](httplib::Response& res) { res.status = 404; };
    struct Case {
        std::string name;
        std::string key;
        std::function<void(httplib::Response&)> signature;
        bool installed;
        int signatureRequests;
    };
    // "truncated" keeps only a signature's first 120 characters; in the last case the first four
    // characters of the key setting become three, and it is refused before any signature request,
    // hence 0.
    const std::vector<Case> cases = {
        {"pre-hashed", key, serve(prehashed), true, 1},
        {"legacy", key, serve(legacy), true, 1},
        {"no signature", key, missing, false, 1},
        {"by another key", key, serve(byOther), false, 1},
        {"garbage", key, serve("<html>not found</html>"), false, 1},
        {"truncated", key, serve(prehashed.substr(0, 120)), false, 1},
        {"endless", key, endless, false, 1},
        {"a key setting that is no key", "RWQ" + key.substr(4), serve(prehashed), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(launcher());
        fs::remove(record());
        // Atomic because the handler runs on the server's thread; the handler holds this and c by
        // reference, which stay valid since the server is destroyed at the end of the same
        // iteration.
        std::atomic<int> signatureRequests{0};
        HttpServer server;
        server->Get(kObjectPath, [](const httplib::Request&, httplib::Response& res) {
            res.set_content(LauncherBytes(), "application/octet-stream");
        });
        server->Get(std::string(kObjectPath) + ".minisig",
                    [&](const httplib::Request&, httplib::Response& res) {
                        ++signatureRequests;
                        c.signature(res);
                    });
        // Replaces whatever the case before had set.
        extraEnv_ = {{"QARVELLE_LAUNCHER_PUBLIC_KEY", c.key}};
        const Outcome outcome = RunHandOff(Local(server.port()));
        if (c.installed) {
            ExpectLaunched(outcome);
        } else {
            // The body arrived whole; only the signature kept it out.
            EXPECT_EQ(outcome.exitCode, 0);
            EXPECT_FALSE(outcome.launched);
            EXPECT_EQ(outcome.LinesBesideProgress(),
                      (std::vector<std::string>{"download failed", "unadvise", "quit\tnone"}));
            EXPECT_EQ(ProgramDirEntries(), (std::vector<std::string>{"qarvelle-login"}));
        }
        EXPECT_EQ(signatureRequests, c.signatureRequests);
    }
    {
        SCOPED_TRACE("a present launcher starts as it is: the signature was checked on download");
        WriteFile(launcher(), LauncherBytes(), 0755);
        fs::remove(record());
        // A server that never answers; zero connections show that no request was made at all.
        RawServer server([](int, const std::string&) {});
        extraEnv_ = {{"QARVELLE_LAUNCHER_PUBLIC_KEY", key}};
        const Outcome outcome = RunHandOff(Local(server.port()));
        EXPECT_TRUE(outcome.launched);
        EXPECT_EQ(server.connections(), 0);
    }
}

// A failed download tells why (program's standard error, from a terminal), with nothing of the
// login; one the player ended tells nothing.
TEST_F(HandOffTest, FailedDownloadsSayWhy) {
    const std::string size = std::to_string(LauncherBytes().size());
    // The head lacks its closing blank line, so each case appends "\r\n\r\n" itself; the
    // size-limit case sends the head alone, with no body.
    const std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + size;
    // The port of a server destroyed at once, so a connection to it is refused; the "refused" case
    // has no responder and uses this port.
    int refusedPort;
    {
        RawServer closed([](int, const std::string&) {});
        refusedPort = closed.port();
    }
    TempDir keys("keys");
    struct Case {
        std::string name;
        RawServer::Responder respond;
        std::map<std::string, std::string> env;
        std::vector<std::string> options;
        std::string says;  // empty: no failure is told
    };
    const std::vector<Case> cases = {
        {"404",
         [](int s, const std::string&) {
             RawServer::Send(s, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
         },
         {},
         {},
         "launcher download failed: HTTP status 404"},
        {"refused", nullptr, {}, {}, "launcher download failed: Could"},
        {"past the size limit",
         [head](int s, const std::string&) { RawServer::Send(s, head + "\r\n\r\n"); },
         {{"QARVELLE_LAUNCHER_MAX_BYTES", "1000"}},
         {},
         "launcher download failed: the launcher is larger than the limit of 1000 bytes"},
        {"shorter than its length",
         [head](int s, const std::string&) {
             RawServer::Send(s, head + "\r\n\r\n" + LauncherBytes().substr(0, 1000));
         },
         {},
         {"--low-speed-time", "2"},
         "launcher download failed: Transferred a partial file"},
        {"no signature",
         [head](int s, const std::string& request) {
             if (request.find(".minisig") != std::string::npos) {
                 RawServer::Send(s, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
             } else {
                 RawServer::Send(s, head + "\r\n\r\n" + LauncherBytes());
             }
         },
         {{"QARVELLE_LAUNCHER_PUBLIC_KEY", MakeMinisignKey(keys.path(), "operator")}},
         {},
         "launcher download failed: the signature is missing (HTTP status 404)"},
        {"ended by the player", StalledLauncher(), {}, {"--quit-after-ms", "500"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only cases with a responder get a server.
        std::optional<RawServer> server;
        if (c.respond) server.emplace(c.respond);
        extraEnv_ = c.env;
        // Makes GLib print debug-level messages too, so "downloading the launcher" appears in
        // every case's output.
        extraEnv_["G_MESSAGES_DEBUG"] = "all";
        RunOptions run = Options(Local(server ? server->port() : refusedPort),
                                 c.options.empty() ? std::vector<std::string>{} : c.options);
        run.outputFile = workDir_ / "output";
        Process probe(run);
        // Up to 30 s for the probe to exit; the stalled case ends through --quit-after-ms.
        ASSERT_TRUE(probe.Wait(std::chrono::seconds(30)));
        const std::string output = ReadFile(workDir_ / "output");
        EXPECT_NE(output.find("downloading the launcher"), std::string::npos) << output;
        if (c.says.empty()) {
            EXPECT_EQ(output.find("launcher download failed"), std::string::npos) << output;
        } else {
            EXPECT_NE(output.find(c.says), std::string::npos) << output;
        }
        // The token and sign from kLogin must never appear in any message.
        for (const char* secret : {"t0k", "s1g"}) {
            EXPECT_EQ(output.find(secret), std::string::npos) << secret << " in " << output;
        }
        EXPECT_FALSE(fs::exists(launcher()));
    }
}

// The same closed-port trick: a refused connection must end exactly like a failed HTTP status.
TEST_F(HandOffTest, RefusedConnectionIsLikeAFailedStatus) {
    int port;
    {
        RawServer closed([](int, const std::string&) {});
        port = closed.port();
    }
    ExpectNothingHappened(RunHandOff(Local(port), {"--connect-timeout", "2"}));
}

TEST_F(HandOffTest, RedirectToAnotherSchemeIsRefused) {
    // Redirects to file: and ftp: targets must not be followed.
    for (const std::string target : {"file:///bin/true", "ftp://127.0.0.1/launcher.exe"}) {
        SCOPED_TRACE(target);
        RawServer server([target](int s, const std::string&) {
            RawServer::Send(
                s, "HTTP/1.1 302 Found\r\nLocation: " + target + "\r\nContent-Length: 0\r\n\r\n");
        });
        ExpectNothingHappened(RunHandOff(Local(server.port())));
    }
}

TEST_F(HandOffTest, PresentLauncherStartsWithoutAnyRequest) {
    // Copied before the run so the launcher is already present.
    fs::copy_file(ARGV_RECORDER_PATH, launcher());
    RawServer server([](int, const std::string&) {});
    const Outcome outcome = RunHandOff(Local(server.port()));
    EXPECT_TRUE(outcome.launched);
    EXPECT_EQ(outcome.launchArgv, (std::vector<std::string>{launcher().string(), kArgument}));
    EXPECT_TRUE(outcome.Has("quit\t16"));
    EXPECT_EQ(server.connections(), 0);
}

// A present launcher that cannot be executed: the start failure is shown, no download is tried,
// and the program still asks to quit with 16.
TEST_F(HandOffTest, LauncherThatCannotStartIsReportedAndTheProgramQuits) {
    for (const std::string content : {"", "neither ELF nor script nor MZ"}) {
        SCOPED_TRACE(content);
        WriteFile(launcher(), content, 0755);
        // Port 1 as host: the run must not need any download.
        const Outcome outcome = RunHandOff(Local(1), {}, std::nullopt);
        EXPECT_FALSE(outcome.launched);
        EXPECT_EQ(outcome.lines, (std::vector<std::string>{std::string("box\t") + kStartFailedBox,
                                                           "unadvise", "quit\t16"}));
    }
}

TEST_F(HandOffTest, QuitDuringTheDownloadStopsItCleanly) {
    RawServer server(StalledLauncher());
    startWait_ = std::chrono::milliseconds(1000);  // the quit comes from the test, not a start
    const Outcome outcome = RunHandOff(Local(server.port()), {"--quit-after-ms", "500"});
    EXPECT_FALSE(outcome.launched);
    // Stopped by the player: no failure to report.
    EXPECT_EQ(outcome.LinesBesideProgress(), (std::vector<std::string>{"unadvise", "quit\t16"}));
    EXPECT_EQ(ProgramDirEntries(), (std::vector<std::string>{"qarvelle-login"}));
}

// A second login arrives 300 ms into a slow download; the first download must finish and start the
// launcher as usual.
TEST_F(HandOffTest, SecondLoginDuringTheDownloadIsIgnored) {
    RawServer server(SlowLauncher());
    const Outcome outcome = RunHandOff(Local(server.port()), {"--again-after-ms", "300"});
    ExpectLaunched(outcome);
    EXPECT_FALSE(outcome.Has("unadvise again"));
    // The second text is logged as received, and nothing more comes of it.
    EXPECT_EQ(ReadFile(workDir_ / "log.txt"),
              std::string(kLogin) + "\nt0k&7&o&s1g\n" + kLogin + "\n");
    // One connection: the second login starts no second download.
    EXPECT_EQ(server.connections(), 1);
}

// The launcher sits twelve directories deep under non-ASCII names, and its full path must reach
// the launcher's argv unchanged.
TEST_F(HandOffTest, LongNonAsciiProgramDirectoryIsPassedWhole) {
    fs::path deep = programDir_.path();
    for (int i = 0; i < 12; ++i)
        deep /= "游戏目录 level " + std::to_string(i) + " with some length";
    fs::create_directories(deep);
    // Makes sure the path is long enough for the test to mean something.
    ASSERT_GT(deep.string().size(), 400u);
    program_ = deep / "qarvelle-login";
    fs::copy_file(HANDOFF_PROBE_PATH, program_);
    fs::copy_file(ARGV_RECORDER_PATH, deep / kLauncher);
    extraEnv_ = {{"LC_ALL", "C.UTF-8"}};
    const Outcome outcome = RunHandOff(Local(1));
    EXPECT_TRUE(outcome.launched);
    EXPECT_EQ(outcome.launchArgv,
              (std::vector<std::string>{(deep / kLauncher).string(), kArgument}));
}

// When the launcher cannot be written beside the program, the box must name the full launcher path
// and the program stays open.
TEST_F(HandOffTest, UnwritableProgramDirectoryShowsTheFileError) {
    HttpServer server;
    int requests = 0;
    server->Get(kObjectPath, [&](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.set_content(LauncherBytes(), "application/octet-stream");
    });
    std::optional<uid_t> user;
    // Root ignores permission bits, so as root the run is made as "nobody"; otherwise removing
    // write permission from the program directory suffices.
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        user = nobody->pw_uid;
    } else {
        chmod(programDir_.path().c_str(), 0555);
    }
    const Outcome outcome = RunHandOff(Local(server.port()), {}, user);
    EXPECT_FALSE(outcome.launched);
    EXPECT_EQ(outcome.lines, (std::vector<std::string>{
                                 "box\tqarvelle-login\t拒绝访问 " + launcher().string() + "。",
                                 "unadvise", "quit\tnone"}));
    EXPECT_EQ(ProgramDirEntries(), (std::vector<std::string>{"qarvelle-login"}));
    // Exactly one request: the failure comes when writing, after the download was made.
    EXPECT_EQ(requests, 1);
}

// Leftover temporary files go when the next run starts, except one another process still holds
// locked.
TEST_F(HandOffTest, StaleTemporaryFilesGoUnlessSomeoneHoldsThem) {
    const fs::path stale = programDir_ / ".velmo_tolqa_launch.exe.part-ab12CD";
    const fs::path held = programDir_ / ".velmo_tolqa_launch.exe.part-zz99ZZ";
    WriteFile(stale, "half a launcher");
    WriteFile(held, "another instance is writing this");
    // An exclusive flock held across the run marks this file as in use; the probe must remove only
    // the unlocked one.
    const int holder = open(held.c_str(), O_RDONLY);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    HttpServer server;
    server->Get(kObjectPath, [](const httplib::Request&, httplib::Response& res) {
        res.set_content(LauncherBytes(), "application/octet-stream");
    });
    const Outcome outcome = RunHandOff(Local(server.port()));
    // The lock is released only after the run has ended.
    close(holder);
    EXPECT_TRUE(outcome.launched);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(held));
}

// Accepted: default ports 80 and 443, scheme in any case, query kept in the object, IPv6 brackets
// removed, no path becoming "/". Refused: other schemes, empty host, port over 65535, non-digit
// port, user info, no scheme.
TEST(AfxParseURL, SplitsServerPortAndObject) {
    const struct {
        std::u16string url;
        bool ok;
        unsigned service;
        std::u16string server, object;
        unsigned port;
    } cases[] = {
        {u"http://cdn.example/dranholt/a.exe", true, platform::AFX_INET_SERVICE_HTTP,
         u"cdn.example", u"/dranholt/a.exe", 80},
        {u"http://127.0.0.1:8080/a", true, platform::AFX_INET_SERVICE_HTTP, u"127.0.0.1", u"/a",
         8080},
        {u"HTTPS://cdn.example/a?x=1", true, platform::AFX_INET_SERVICE_HTTPS, u"cdn.example",
         u"/a?x=1", 443},
        {u"http://[::1]:81/a", true, platform::AFX_INET_SERVICE_HTTP, u"::1", u"/a", 81},
        {u"http://host", true, platform::AFX_INET_SERVICE_HTTP, u"host", u"/", 80},
        {u"ftp://host/a", false, 0, u"", u"", 0},
        {u"http://:80/a", false, 0, u"", u"", 0},
        {u"http://host:99999/a", false, 0, u"", u"", 0},
        {u"http://host:8x/a", false, 0, u"", u"", 0},
        {u"http://user@host/a", false, 0, u"", u"", 0},
        {u"host/a", false, 0, u"", u"", 0},
    };
    for (const auto& c : cases) {
        // Narrowing each char16_t to char is enough for these ASCII URLs.
        SCOPED_TRACE(std::string(c.url.begin(), c.url.end()));
        unsigned service = 0;
        std::u16string server, object;
        platform::INTERNET_PORT port = 0;
        ASSERT_EQ(platform::AfxParseURL(c.url, service, server, object, port), c.ok);
        // The outputs of a refused URL are not checked.
        if (!c.ok) continue;
        EXPECT_EQ(service, c.service);
        EXPECT_EQ(server, c.server);
        EXPECT_EQ(object, c.object);
        EXPECT_EQ(port, c.port);
    }
}

TEST(HostBaseAddress, BareHostsArePlainHttpAndSchemesStay) {
    EXPECT_EQ(HostBaseAddress(u"cdn.example"), u"http://cdn.example");
    EXPECT_EQ(HostBaseAddress(u"cdn.example:8080/"), u"http://cdn.example:8080");
    EXPECT_EQ(HostBaseAddress(u"https://cdn.example"), u"https://cdn.example");
    EXPECT_EQ(HostBaseAddress(u"https://cdn.example:8443//"), u"https://cdn.example:8443");
}

TEST_F(HandOffTest, HttpsDownloadHostIsReachedOverTls) {
    // A plain-HTTP server answers the TLS handshake with nonsense: the download fails, which
    // shows the scheme was kept; nothing is installed from it.
    RawServer server([](int s, const std::string&) {
        // Plain HTTP bytes where a TLS handshake is expected make the connection fail.
        RawServer::Send(s, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nMZ");
    });
    ExpectNothingHappened(RunHandOff("https://127.0.0.1:" + std::to_string(server.port()),
                                     {"--connect-timeout", "2", "--low-speed-time", "3"}));
}

// A present launcher must be found and nothing downloaded, whatever the directory's bytes and the
// locale; only a name the locale can encode lets the start succeed.
TEST_F(HandOffTest, PresentLauncherIsFoundWhateverTheDirectoryNameAndLocale) {
    const struct {
        const char* name;
        std::string directory;
        std::string locale;
        bool nameFitsTheCodeSet;  // else the command line carries '?' and the start fails
    } cases[] = {
        {"non-ASCII, UTF-8 locale", "游戏 café", "C.UTF-8", true},
        {"non-ASCII, C locale", "游戏 café", "C", false},
        {"not UTF-8, UTF-8 locale", "bad \xFF\xFE \xE6\xB8 name", "C.UTF-8", false},
        {"not UTF-8, C locale", "bad \xFF\xFE \xE6\xB8 name", "C", false},
    };
    // Never answers; with the launcher present no connection should be made.
    RawServer server([](int, const std::string&) {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = PlaceProgramWithLauncherIn(c.directory);
        fs::remove(record());
        extraEnv_ = {{"LC_ALL", c.locale}};
        const Outcome outcome = RunHandOff(Local(server.port()));
        EXPECT_EQ(server.connections(), 0) << "nothing is downloaded";
        // Nothing is added next to the program in any case.
        EXPECT_EQ(ListDirectory(dir), (std::vector<std::string>{"qarvelle-login", kLauncher}));
        if (c.nameFitsTheCodeSet) {
            EXPECT_TRUE(outcome.launched);
            EXPECT_EQ(outcome.launchArgv,
                      (std::vector<std::string>{(dir / kLauncher).string(), kArgument}));
            EXPECT_EQ(outcome.lines, (std::vector<std::string>{"unadvise", "quit\t16"}));
        } else {
            EXPECT_FALSE(outcome.launched);
            EXPECT_EQ(outcome.lines,
                      (std::vector<std::string>{std::string("box\t") + kStartFailedBox, "unadvise",
                                                "quit\t16"}));
        }
    }
}

namespace {

// UTF-8 text in a code set given by the bytes of its non-ASCII characters; a character it
// lacks becomes '?'.
std::string Encoded(const std::string& utf8, const std::map<std::string, std::string>& codeSet) {
    std::string bytes;
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // Length from the UTF-8 lead byte: below 0x80 one byte, below 0xE0 two, below 0xF0 three,
        // else four. "令" starts with 0xE4, so three bytes; "😀" starts with 0xF0, so four.
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::string character = utf8.substr(i, length);
        i += length;
        const auto found = codeSet.find(character);
        // ASCII is copied as is; under zh_TW.BIG5's map, which lacks 😀, "s😀" becomes "s?".
        bytes += length == 1 ? character : found != codeSet.end() ? found->second : "?";
    }
    return bytes;
}

}  // namespace

// The login and directory in non-ASCII text under GB18030 and BIG5 locales: the log and the
// launcher's argument must come out in that locale's code set.
TEST_F(HandOffTest, LoginRoadInChineseCodeSets) {
    const struct {
        const char* locale;
        std::map<std::string, std::string> codeSet;
    } locales[] = {
        {"zh_CN.GB18030",
         {{"許", "\xD4\x53"},
          {"淺", "\x9C\x5C"},
          {"令", "\xC1\xEE"},
          {"牌", "\xC5\xC6"},
          {"功", "\xB9\xA6"},
          {"戏", "\xCF\xB7"},
          {"😀", "\x94\x39\xFC\x36"}}},
        {"zh_TW.BIG5",
         {{"許", "\xB3\x5C"},
          {"淺", "\xB2\x4C"},
          {"令", "\xA5\x4F"},
          {"牌", "\xB5\x50"},
          {"功", "\xA5\x5C"}}},
    };
    // 許 and 淺 end in the byte of a backslash in one code set or the other; 功 comes escaped.
    input_ = R"({"uid":"許淺","token":"令牌\u529f","server_id":"7","other":"戏","sign":"s😀"})";
    // The credential is the token with its escape decoded, then server_id, other and sign joined
    // by '&'.
    const std::string uid = "許淺", credential = "令牌功&7&戏&s😀";
    const fs::path dir = PlaceProgramWithLauncherIn("遊戲目錄");
    RawServer server([](int, const std::string&) {});
    for (const auto& l : locales) {
        SCOPED_TRACE(l.locale);
        const fs::path locpath = TestLocaleDirectory(l.locale);
        // TestLocaleDirectory builds the locale into a directory of its own; LOCPATH points the
        // run there.
        ASSERT_FALSE(locpath.empty()) << "localedef could not build " << l.locale;
        extraEnv_ = {{"LOCPATH", locpath.string()}, {"LC_ALL", l.locale}};
        // Both files are removed for each locale, so the checks see only this run's output.
        fs::remove(workDir_ / "log.txt");
        fs::remove(record());
        const Outcome outcome = RunHandOff(Local(server.port()));
        EXPECT_EQ(outcome.lines, (std::vector<std::string>{"unadvise", "quit\t16"}));
        EXPECT_EQ(ReadFile(workDir_ / "log.txt"),
                  Encoded(input_, l.codeSet) + "\n" + Encoded(credential, l.codeSet) + "\n");
        EXPECT_TRUE(outcome.launched);
        EXPECT_EQ(outcome.launchArgv,
                  (std::vector<std::string>{(dir / kLauncher).string(),
                                            ",id^" + Encoded(uid, l.codeSet) + ",auth_key^" +
                                                Encoded(credential, l.codeSet)}));
    }
    // With the launcher present in both locales, nothing was ever requested.
    EXPECT_EQ(server.connections(), 0);
}
