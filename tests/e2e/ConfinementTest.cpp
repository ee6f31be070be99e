// The page is confined as a browser confines a web site: its web process runs in WebKit's
// sandbox (checked from outside, on the running program), only the operator's sites see
// window.external or count as the code-callback page, and where the sandbox cannot be made the
// page still shows. Host names of the test's own resolve through a hosts file that replaces
// /etc/hosts in the program's own mount namespace; the operator serves them all on loopback.
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "tests/e2e/ProgramFixture.h"

namespace e2e {
namespace {

std::string Namespace(pid_t pid, const char* kind) {
    std::error_code error;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/" + kind, error).string();
}

bool MapsFile(pid_t pid, const std::string& file) {
    return ReadFile("/proc/" + std::to_string(pid) + "/maps").find(file) != std::string::npos;
}

class ConfinementTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        operator_->Get("/report", [this](const httplib::Request& req, httplib::Response&) {
            const std::lock_guard<std::mutex> hold(mutex_);
            reports_[req.get_param_value("who")] = req.get_param_value("external");
        });
        // A frame or page that reports whether it sees window.external, and with "login=1"
        // signs in through it when it does.
        Page("/frame", R"(<!doctype html><body>frame<script>
const query = new URLSearchParams(location.search);
let seen = typeof window.external;
if (seen !== 'undefined' && query.get('login') === '1') {
  try {
    window.external.AppLogin(JSON.stringify(
        {uid: '1001', token: 't0k', server_id: '7', other: 'o', sign: 's1g'}));
    seen += ' called';
  } catch (e) { seen += ' threw'; }
}
fetch('/report?who=' + query.get('who') + '&external=' + encodeURIComponent(seen));
</script>)");
        Page("/orbyl/codeCallback.htm", "signed in");
        operator_->Get("/client", [this](const httplib::Request&, httplib::Response& res) {
            const std::lock_guard<std::mutex> hold(mutex_);
            res.set_content(client_, "text/html; charset=utf-8");
        });
        operator_->Get("/reports", [this](const httplib::Request&, httplib::Response& res) {
            const std::lock_guard<std::mutex> hold(mutex_);
            res.set_content(std::to_string(reports_.size()), "text/plain");
        });
    }
    // What the login page is, from now on.
    void Client(const std::string& html) {
        const std::lock_guard<std::mutex> hold(mutex_);
        client_ = html;
    }

    int Port() const { return std::stoi(operator_.Host().substr(operator_.Host().find(':') + 1)); }
    std::string At(const std::string& name, const std::string& path) const {
        return "http://" + name + ":" + std::to_string(Port()) + path;
    }
    std::string Report(const std::string& who) {
        const std::lock_guard<std::mutex> hold(mutex_);
        return reports_.count(who) ? reports_[who] : "";
    }
    bool WaitForReport(const std::string& who) {
        return WaitUntil([&] { return !Report(who).empty(); }, seconds(30));
    }

    // `options` run with `file` bound over `target` in a mount namespace of the program's own.
    RunOptions WithFileOver(RunOptions options, const fs::path& file,
                            const std::string& target) const {
        std::vector<std::string> argv = {ProgramInPath("unshare"),
                                         geteuid() == 0 ? "-m" : "-rm",
                                         "--",
                                         ProgramInPath("sh"),
                                         "-c",
                                         "mount --bind \"$0\" \"$1\" && shift && exec \"$@\"",
                                         file.string(),
                                         target};
        argv.insert(argv.end(), options.argv.begin(), options.argv.end());
        options.argv = argv;
        return options;
    }
    // The program with the operator at login.qarvelle.test; sso.qarvelle.test is a name of the
    // same site, elsewhere.test another site's.
    RunOptions WithNames(const std::map<std::string, std::string>& env = {}) const {
        WriteFile(home_ / "hosts",
                  "127.0.0.1 localhost login.qarvelle.test sso.qarvelle.test elsewhere.test "
                  "other.example "
                  "sso.elsewhere.test\n");
        RunOptions options = Options();
        options.env["QARVELLE_LOGIN_HOST"] = "login.qarvelle.test:" + std::to_string(Port());
        for (const auto& [name, value] : env)
            options.env[name] = value;
        options.outputFile = home_ / "output";
        return WithFileOver(options, home_ / "hosts", "/etc/hosts");
    }
    bool LogWritten() const { return fs::exists(home_ / "log.txt"); }

    std::mutex mutex_;
    std::map<std::string, std::string> reports_;
    std::string client_;
};

const std::vector<std::string> kSignedIn = {",id^1001,auth_key^t0k&7&o&s1g"};

}  // namespace

// The operator's single sign-on frame on another name of the login host's site signs in with
// nothing configured.
TEST_F(ConfinementTest, FrameOnTheLoginSitesOtherNameSignsIn) {
    PlaceLauncher();
    Client("<iframe src=\"" + At("sso.qarvelle.test", "/frame?who=sso&login=1") + "\"></iframe>");
    Process program(WithNames());
    EXPECT_EQ(program.Wait(seconds(60)), 16);
    const std::vector<std::string> argv = LaunchedWith();
    ASSERT_EQ(argv.size(), 2u);
    EXPECT_EQ(argv[1], kSignedIn[0]);
}

// A frame of another site, a page of another site that a link leads to, and a code-callback
// address on another site reach nothing: window.external is undefined there, nothing is logged
// or started, and the ignored address is reported without its query.
TEST_F(ConfinementTest, OtherSitesFramesAndPagesReachNothing) {
    PlaceLauncher();
    // Once its frames have reported, the login page follows its link to another site's page.
    Client("<iframe src=\"" + At("elsewhere.test", "/frame?who=frame&login=1") +
           "\"></iframe><iframe src=\"" + At("other.example", "/frame?who=other") +
           "\"></iframe><iframe src=\"" + At("login.qarvelle.test", "/frame?who=own") +
           "\"></iframe><iframe src=\"" + At("elsewhere.test", "/poisoner") +
           // The callback's text in a query of the login host's is no callback page.
           "\"></iframe><iframe src=\"" +
           At("login.qarvelle.test", "/any?orbyl/codeCallback.htm?code=EVIL") +
           "\"></iframe><a id=away href=\"" + At("elsewhere.test", "/linked") +
           "\">away</a><script>onload = async () => {"
           "  while (await (await fetch('/reports')).text() !== '4') {}"
           "  document.getElementById('away').click(); };</script>");
    // A frame of another site prepares its own child's window (the origin it reports, the
    // builtins, prompt) and then loads a document of its own origin into that same window: the
    // document must still not see window.external, nor the channel's marker leak.
    Page("/poisoner", R"(<body><script>
const f = document.createElement('iframe');
document.body.appendChild(f);
const child = f.contentWindow, leaked = [];
child.prompt = function () { leaked.push(Array.from(arguments).join('|')); return null; };
try { Object.defineProperty(child, 'origin', {value: ')" +
                          At("login.qarvelle.test", "") +
                          R"('}); } catch (e) {}
child.RegExp.prototype.exec = () => ['', 'http', 'login.qarvelle.test'];
child.String.prototype.endsWith = () => true;
f.onload = () => {
  let seen = typeof child.external;
  try { child.external.AppLogin('{"uid":"6","token":"t","server_id":"1","other":"o","sign":"s"}'); }
  catch (e) {}
  fetch('/report?who=poisoned&external=' + encodeURIComponent(seen + leaked.join(',')));
};
f.src = '/blank';
</script>)");
    Page("/blank", "<body>blank</body>");
    // It tries to sign in itself, and has a frame go to the code-callback address.
    Page("/linked", "<iframe src=\"" + At("elsewhere.test", "/orbyl/codeCallback.htm?code=s3cret") +
                        "\"></iframe><script>fetch('/report?who=linked&external=' +"
                        " typeof window.external)</script>");
    Process program(WithNames());
    ASSERT_TRUE(WaitForReport("linked")) << Report("frame") << "|" << Report("other") << "|"
                                         << Report("own") << "|" << ReadFile(home_ / "output");
    EXPECT_EQ(Report("frame"), "undefined");
    EXPECT_EQ(Report("other"), "undefined");
    EXPECT_EQ(Report("own"), "object") << "the login host's own frame sees it";
    EXPECT_EQ(Report("linked"), "undefined");
    EXPECT_EQ(Report("poisoned"), "undefined");
    const auto output = WaitForOutput(
        home_ / "output", "a code-callback address outside the operator's sites is ignored");
    ASSERT_TRUE(output);
    EXPECT_NE(output->find(At("elsewhere.test", "/orbyl/codeCallback.htm")), std::string::npos);
    EXPECT_EQ(output->find("s3cret"), std::string::npos);
    EXPECT_FALSE(program.Wait(std::chrono::milliseconds(0))) << "nothing ended the program";
    program.Kill();
    EXPECT_FALSE(fs::exists(home_ / "argv"));
    EXPECT_FALSE(LogWritten());
}

// A site the build or the environment names is the operator's too; "*" makes every page one.
TEST_F(ConfinementTest, NamedSitesAndEveryPageWhenSoSet) {
    const struct {
        std::string trusted, frame, top;
    } cases[] = {
        {"partner.example, elsewhere.test", At("sso.elsewhere.test", "/frame?who=x&login=1"), ""},
        {"*", "", At("elsewhere.test", "/frame?who=x&login=1")},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.trusted);
        fs::remove(home_ / "argv");
        fs::remove(programDir_ / kLauncher);
        PlaceLauncher();
        const std::string client = each.frame.empty()
                                       ? "<script>location.href = '" + each.top + "'</script>"
                                       : "<iframe src=\"" + each.frame + "\"></iframe>";
        Client(client);
        Process program(WithNames({{"QARVELLE_TRUSTED_SITES", each.trusted}}));
        EXPECT_EQ(program.Wait(seconds(60)), 16);
        const std::vector<std::string> argv = LaunchedWith();
        ASSERT_EQ(argv.size(), 2u);
        EXPECT_EQ(argv[1], kSignedIn[0]);
    }
}

// From outside, on the running program: the web process has mount, pid and network namespaces
// of its own, a seccomp filter and no way to new privileges; the player's files are not there,
// the program's extension is.
TEST_F(ConfinementTest, WebProcessIsSandboxedWithTheProgramsExtension) {
    fs::create_directory_symlink(QARVELLE_EXTENSION_DIR, programDir_ / "web-extensions");
    WriteFile(home_ / "secret.txt", "the player's own");
    Client("<body style=\"background:#3366cc\">login</body>");
    RunOptions options = Options();
    options.env["HOME"] = home_.path().string();
    Process program(options);
    std::vector<pid_t> web;
    ASSERT_TRUE(
        WaitUntil([&] { return !(web = WebProcessesOf(program.Pid())).empty(); }, seconds(30)));
    for (const pid_t pid : web) {
        SCOPED_TRACE(pid);
        EXPECT_EQ(ProcessStatusField(pid, "Seccomp"), "2");
        EXPECT_EQ(ProcessStatusField(pid, "NoNewPrivs"), "1");
        for (const char* kind : {"mnt", "pid", "net"})
            EXPECT_NE(Namespace(pid, kind), Namespace(program.Pid(), kind)) << kind;
        const fs::path root = "/proc/" + std::to_string(pid) + "/root";
        const fs::path programRoot = "/proc/" + std::to_string(program.Pid()) + "/root";
        EXPECT_TRUE(fs::exists(programRoot / (home_ / "secret.txt").relative_path()));
        EXPECT_FALSE(fs::exists(root / (home_ / "secret.txt").relative_path()));
        EXPECT_TRUE(WaitUntil([&] { return MapsFile(pid, "libqarvelle-page-extension.so"); }));
    }
    program.Kill();
}

// Where bubblewrap cannot make the sandbox, the page still shows and signs in, unconfined, and
// the diagnostics say why, once.
TEST_F(ConfinementTest, WithoutAWorkingSandboxThePageStillSignsIn) {
    const struct {
        std::string bwrap, said;
    } cases[] = {
        {"echo 'bwrap: No permissions to create new namespace' >&2; exit 1",
         "No permissions to create new namespace"},
        {"exec sleep 60", "bubblewrap gave no answer within 5000 ms"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.said);
        fs::remove(home_ / "argv");
        fs::remove(programDir_ / kLauncher);
        WriteFile(home_ / "bwrap", "#!/bin/sh\n" + each.bwrap + "\n", 0755);
        PlaceLauncher();
        Client(kSignIn);
        RunOptions options = Options();
        options.outputFile = home_ / "output";
        Process program(WithFileOver(options, home_ / "bwrap", "/usr/bin/bwrap"));
        EXPECT_EQ(program.Wait(seconds(60)), 16);
        EXPECT_EQ(LaunchedWith().at(1), kSignedIn[0]);
        const std::string output = ReadFile(home_ / "output");
        const std::string said =
            "the page runs without the web process sandbox: /usr/bin/bwrap: " + each.said;
        const size_t first = output.find(said);
        EXPECT_NE(first, std::string::npos) << output;
        EXPECT_EQ(output.find(said, first + 1), std::string::npos) << "said once";
    }
}

// A page served from a public name sends nothing to the player's own machine: no subresource,
// fetch, form, frame, WebSocket or navigation reaches a service there. The same page served from
// the machine itself (the operator on loopback) reaches it.
TEST_F(ConfinementTest, PublicPagesCannotReachThePlayersMachine) {
    std::mutex mutex;
    std::vector<std::string> reached;
    RawServer service([&](int socket, const std::string& request) {
        {
            const std::lock_guard<std::mutex> hold(mutex);
            reached.push_back(request.substr(0, request.find(" HTTP/")));
        }
        RawServer::Send(socket,
                        "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    });
    const auto reachedNow = [&] {
        const std::lock_guard<std::mutex> hold(mutex);
        return reached;
    };
    std::atomic_bool done{false};
    operator_->Post("/done", [&](const httplib::Request&, httplib::Response&) { done = true; });
    const std::string target = "127.0.0.1:" + std::to_string(service.port());
    Client(R"(<!doctype html><body><script>
const target = 'http://)" +
           target + R"(';
const settle = (p) => Promise.race([p, new Promise((r) => setTimeout(r, 3000))]);
const frame = (setUp) => new Promise((r) => {
  const f = document.createElement('iframe'); f.name = 'f' + Math.random();
  document.body.appendChild(f); f.onload = r; setUp(f); });
const attempts = [
  new Promise((r) => { const i = new Image(); i.onload = i.onerror = r; i.src = target + '/img'; }),
  fetch(target + '/fetch', {mode: 'no-cors'}).catch(() => {}),
  frame((f) => { f.src = target + '/frame'; }),
  frame((f) => { const form = document.createElement('form'); form.method = 'post';
                 form.action = target + '/form'; form.target = f.name;
                 document.body.appendChild(form); form.submit(); }),
  new Promise((r) => { try { const w = new WebSocket(target.replace('http', 'ws') + '/ws');
                             w.onerror = w.onclose = w.onopen = r; } catch (e) { r(); } }),
];
// Last, the page makes itself a page of its own with no host (a blob:), which tries again.
const again = '<script>fetch("' + target + '/blob", {mode: "no-cors"}).catch(() => {})' +
    '.finally(() => { location.href = "' + target + '/top"; });</' + 'script>';
Promise.all(attempts.map(settle)).then(() => fetch('/done', {method: 'POST', body: 'done'}))
    .then(() => { location.href = URL.createObjectURL(new Blob([again], {type: 'text/html'})); });
</script>)");
    fs::create_directory_symlink(QARVELLE_EXTENSION_DIR, programDir_ / "web-extensions");
    for (const bool servedPublicly : {true, false}) {
        SCOPED_TRACE(servedPublicly ? "served from a public name" : "served from loopback");
        done = false;
        {
            const std::lock_guard<std::mutex> hold(mutex);
            reached.clear();
        }
        fs::remove(home_ / "output");
        RunOptions options = servedPublicly ? WithNames() : [this] {
            RunOptions loopback = Options();
            loopback.outputFile = home_ / "output";
            return loopback;
        }();
        options.env["G_MESSAGES_DEBUG"] = "qarvelle-login";
        Process program(options);
        ASSERT_TRUE(WaitUntil([&] { return done.load(); }, seconds(30)));
        if (servedPublicly) {
            EXPECT_TRUE(WaitForOutput(home_ / "output",
                                      "a public page's navigation to the private network is "
                                      "refused: http://" +
                                          target + "/top"));
            EXPECT_EQ(reachedNow(), std::vector<std::string>{});
            EXPECT_TRUE(WaitForOutput(home_ / "output",
                                      "a public page's request to the private network is "
                                      "refused: http://" +
                                          target + "/img"));
        } else {
            EXPECT_TRUE(WaitUntil([&] { return reachedNow().size() >= 7; }, seconds(30)));
            std::vector<std::string> paths = reachedNow();
            std::sort(paths.begin(), paths.end());
            EXPECT_EQ(paths,
                      (std::vector<std::string>{"GET /blob", "GET /fetch", "GET /frame", "GET /img",
                                                "GET /top", "GET /ws", "POST /form"}));
        }
        program.Kill();
    }
}

// A screen reader still reads the page with its web process in the sandbox: the page's button is
// in the desktop's accessibility tree, reached through the sandbox's D-Bus proxy.
TEST_F(ConfinementTest, ScreenReadersReadTheSandboxedPage) {
    Client("<!doctype html><body><button>Sign in with the moon key</button></body>");
    RunOptions options = Options();
    options.outputFile = home_ / "output";
    options.argv = WithAScreenReader(
        options.argv[0],
        "/usr/bin/python3 \"$1\" 'moon key' 60; found=$?; kill $program; exit $found",
        QARVELLE_SOURCE_DIR "/tests/e2e/atspi-find.py");
    Process reader(options);
    std::vector<pid_t> web;
    ASSERT_TRUE(
        WaitUntil([&] { return !(web = WebProcessesOf(reader.Pid())).empty(); }, seconds(30)));
    EXPECT_EQ(ProcessStatusField(web.front(), "Seccomp"), "2");
    EXPECT_EQ(reader.Wait(seconds(90)), 0) << ReadFile(home_ / "output");
    EXPECT_NE(ReadFile(home_ / "output").find("push button"), std::string::npos);
}

}  // namespace e2e
