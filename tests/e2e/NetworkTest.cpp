// The program's network, end to end: the login page and the launcher from https hosts whose
// certificates a CA of the test's own signs (trusted the way this machine trusts any CA: through
// the system's bundle, replaced for the program alone in a mount namespace of its own), and both
// through the proxy the player's desktop names.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/e2e/ProgramFixture.h"
#include "tests/support/Desktop.h"
#include "tests/support/Geometry.h"
#include "tests/support/Screen.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;
using namespace e2e;
namespace fs = std::filesystem;
using std::chrono::seconds;

namespace {

// Runs openssl with these arguments; true when it succeeded.
bool OpenSsl(std::vector<std::string> args) {
    // The argument vector starts with the path ProgramInPath gives for openssl, and the caller's
    // arguments follow it, so `args` never names the program itself.
    RunOptions options;
    options.argv = {ProgramInPath("openssl")};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    const RunResult result = Run(options);
    // A failure is logged against the running test with openssl's output but does not stop it.
    // MakeCa and Issue ignore the returned bool, so a broken certificate surfaces later, for
    // instance as HttpsHost::valid() being false.
    if (result.exitCode != 0) ADD_FAILURE() << "openssl failed: " << result.output;
    return result.exitCode == 0;
}

// Certificate authorities and the server certificates they sign, as files in a directory.
class Pki {
public:
    // Both are file paths, not contents; HttpsHost hands them straight to the TLS server.
    struct Issued {
        std::string certificate, key;
    };

    // A self-signed CA named `name`.
    void MakeCa(const std::string& name) {
        // The CA's key and certificate are name.key and name.crt in the directory. The two names
        // made in SetUp differ, so their files never clash.
        const std::string base = (dir_ / name).string();
        // -nodes leaves the key unencrypted so Issue can sign with it without a passphrase. The
        // CA:TRUE and keyCertSign extensions are what let certificates it signs chain up to it,
        // and two days' validity outlasts any run.
        OpenSsl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                 "-keyout", base + ".key", "-out", base + ".crt", "-days", "2", "-subj",
                 "/CN=" + name, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                 "keyUsage=critical,keyCertSign,cRLSign"});
    }
    // Only a path; the file exists once MakeCa(name) has run.
    std::string CaCertificate(const std::string& name) const {
        return (dir_ / (name + ".crt")).string();
    }
    // A server certificate for 127.0.0.1 that the CA `ca` signs.
    Issued Issue(const std::string& ca, const std::string& name) {
        // The .ext, .key, .csr and .crt files all share this base, so each certificate a test
        // issues needs a name of its own, as login, download, untrusted and downgrading are.
        const std::string base = (dir_ / name).string();
        WriteFile(base + ".ext",
                  "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                  "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n");
        // A fresh key and signing request; the subject carries only the CN, and the extensions
        // come from the .ext file when signing.
        OpenSsl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                 base + ".key", "-out", base + ".csr", "-subj", "/CN=127.0.0.1"});
        // Precondition: `ca` was made by MakeCa in this Pki, since its .crt and .key are read
        // here. -CAcreateserial creates the CA's serial file when none exists yet.
        OpenSsl({"x509", "-req", "-in", base + ".csr", "-CA", CaCertificate(ca), "-CAkey",
                 (dir_ / (ca + ".key")).string(), "-CAcreateserial", "-days", "2", "-extfile",
                 base + ".ext", "-out", base + ".crt"});
        return {base + ".crt", base + ".key"};
    }

private:
    TempDir dir_{"pki"};
};

// An https host on loopback with the certificate it is given.
class HttpsHost {
public:
    // The SSL server loads the certificate and key in its constructor; a missing or unreadable
    // file shows up as is_valid() false rather than an exception.
    explicit HttpsHost(const Pki::Issued& issued)
        : server_(issued.certificate.c_str(), issued.key.c_str()) {
        // Each connection serves a single request and is then closed, so every request opens a
        // connection of its own.
        server_.set_keep_alive_max_count(1);
        // The kernel picks a free loopback port. A failure returns a non-positive value, which
        // valid() rejects through port_ > 0.
        port_ = server_.bind_to_any_port("127.0.0.1");
        // Binding happens before the thread starts, so Address() is already right when the
        // constructor returns; the thread only runs the accept loop.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    // stop() comes first because it is what makes listen_after_bind return; joining first would
    // wait forever.
    ~HttpsHost() {
        server_.stop();
        thread_.join();
    }
    // Tests assert this before using the host, since a failed certificate load or bind leaves a
    // server that cannot answer.
    bool valid() { return server_.is_valid() && port_ > 0; }
    // Exposes the httplib server so tests can register handlers, either as login->Get(...) or as
    // *host.operator->().
    httplib::Server* operator->() { return &server_; }
    std::string Address() const { return "https://127.0.0.1:" + std::to_string(port_); }
    // The host:port form a proxy sees in a CONNECT line, as compared in the proxy test.
    std::string Authority() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    httplib::SSLServer server_;
    int port_ = 0;
    std::thread thread_;
};

// An HTTP proxy on loopback that passes requests on and keeps what it was asked: the request
// line of each absolute-form request, "CONNECT host:port" for each tunnel.
class RecordingProxy {
public:
    RecordingProxy() {
        // The pipe's read end is added to every poll in this class; one byte written to it in the
        // destructor wakes them all at once.
        if (pipe(wake_) != 0) ADD_FAILURE() << "no pipe";
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        // sin_port stays zero after the value-initialisation, so bind lets the kernel choose the
        // port and getsockname reads it back. None of these calls' results are checked.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
        listen(listener_, 64);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Accepting starts only after port_ is set, so port() is valid for as long as the object
        // exists.
        acceptor_ = std::thread([this] { Accept(); });
    }
    ~RecordingProxy() {
        // Never read: every wait sees it from now on.
        if (write(wake_[1], "x", 1) != 1) ADD_FAILURE() << "cannot wake the proxy's acceptor";
        // The acceptor is joined before connections_ is walked, because Accept appends to that
        // vector from its own thread without a lock. After the join nothing else changes it.
        acceptor_.join();
        for (std::thread& connection : connections_)
            connection.join();
        // Descriptors are closed only after every thread has ended, so no poll ever waits on a
        // closed or reused descriptor.
        close(listener_);
        close(wake_[0]);
        close(wake_[1]);
    }
    int port() const { return port_; }
    std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Returns a copy taken under the lock, since connection threads append while tests read.
    std::vector<std::string> Requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    bool Saw(const std::string& request) const {
        const std::vector<std::string> seen = Requests();
        return std::find(seen.begin(), seen.end(), request) != seen.end();
    }

private:
    // Waits until `fd` is readable; false once the proxy is going away.
    bool WaitReadable(int fd) const {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // The wake pipe takes precedence even when `fd` is ready too. A hangup or error on `fd`
        // also counts as ready, and the read that follows then returns zero or fails.
        return poll(fds, 2, -1) > 0 && !(fds[1].revents & POLLIN);
    }
    void Accept() {
        // Runs until the destructor writes to the wake pipe. A failed accept is simply retried on
        // the next readiness.
        while (WaitReadable(listener_)) {
            const int client = accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            // Each client gets its own thread, which owns the descriptor and closes it after Serve
            // returns on any path.
            connections_.emplace_back([this, client] {
                Serve(client);
                close(client);
            });
        }
    }
    // `authority` is host:port, split at the last colon. The result is a connected socket that the
    // caller must close, or -1.
    static int Connect(const std::string& authority) {
        const size_t colon = authority.rfind(':');
        if (colon == std::string::npos) return -1;
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        // No family is hinted, so the first address found may be IPv4 or IPv6, and only that first
        // one is tried.
        if (getaddrinfo(authority.substr(0, colon).c_str(), authority.substr(colon + 1).c_str(),
                        &hints, &found) != 0) {
            return -1;
        }
        const int s = socket(found->ai_family, SOCK_STREAM, 0);
        const bool connected = s >= 0 && connect(s, found->ai_addr, found->ai_addrlen) == 0;
        freeaddrinfo(found);
        // A socket that failed to connect is closed here so it does not leak; the caller sees only
        // -1.
        if (!connected && s >= 0) close(s);
        return connected ? s : -1;
    }
    // Copies bytes both ways until either side closes.
    void Relay(int a, int b) const {
        char buffer[16384];
        for (;;) {
            pollfd fds[3] = {{a, POLLIN, 0}, {b, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            // Ends when poll fails or the proxy is going away; the caller closes both descriptors
            // afterwards.
            if (poll(fds, 3, -1) <= 0 || (fds[2].revents & POLLIN)) return;
            for (int i = 0; i < 2; ++i) {
                // A hangup makes read return zero, so either side closing ends both directions.
                if (!fds[i].revents) continue;
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                // Bytes read from one side go to the other (index 1 - i maps 0 to 1 and 1 to 0). A
                // short read or a failed send ends the relay.
                if (n <= 0 || !RawServer::Send(fds[1 - i].fd, std::string(buffer, n))) return;
            }
        }
    }
    void Serve(int client) {
        std::string head;
        char buffer[4096];
        // Reads until the blank line ending the headers, giving up after 64 KiB. Bytes already
        // read past the headers stay in `head`.
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            if (!WaitReadable(client)) return;
            const ssize_t n = read(client, buffer, sizeof buffer);
            if (n <= 0) return;
            head.append(buffer, n);
        }
        const size_t lineEnd = head.find("\r\n");
        const std::string line = head.substr(0, lineEnd);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(line.substr(0, line.rfind(' ')));
        }
        const size_t space = line.find(' ');
        const std::string method = line.substr(0, space);
        // The target is the text between the first and the last space of the request line.
        std::string target = line.substr(space + 1, line.rfind(' ') - space - 1);
        if (method == "CONNECT") {
            const int upstream = Connect(target);
            // An unreachable upstream gets a 502, and the connection thread then closes the
            // client.
            if (upstream < 0) return void(RawServer::Send(client, "HTTP/1.1 502 No\r\n\r\n"));
            // After the 200 reply the bytes are the client's TLS, relayed unread, so only the
            // CONNECT line is ever known.
            RawServer::Send(client, "HTTP/1.1 200 Connection established\r\n\r\n");
            Relay(client, upstream);
            close(upstream);
            return;
        }
        constexpr char kHttp[] = "http://";
        if (target.rfind(kHttp, 0) != 0)
            return void(RawServer::Send(client, "HTTP/1.1 400 No\r\n\r\n"));
        target.erase(0, sizeof kHttp - 1);
        const size_t slash = std::min(target.find('/'), target.size());
        const int upstream = Connect(target.substr(0, slash));
        if (upstream < 0) return void(RawServer::Send(client, "HTTP/1.1 502 No\r\n\r\n"));
        // One request per connection: the next one comes on a connection of its own and is
        // recorded too.
        std::string forwarded = method + " " +
                                (slash < target.size() ? target.substr(slash) : "/") +
                                line.substr(line.rfind(' ')) + "\r\nConnection: close";
        // Copies the client's headers after the request line. Connection and Proxy-Connection are
        // dropped, matched case-insensitively, because the forwarded request carries its own
        // Connection: close.
        for (size_t start = lineEnd + 2; start < head.size();) {
            const size_t end = head.find("\r\n", start);
            const std::string header = head.substr(start, end - start);
            start = end + 2;
            const std::string name = header.substr(0, header.find(':'));
            if (!header.empty() && strcasecmp(name.c_str(), "connection") != 0 &&
                strcasecmp(name.c_str(), "proxy-connection") != 0) {
                forwarded += "\r\n" + header;
            }
            // The empty line ending the headers stops the loop before it is copied.
            if (header.empty()) break;
        }
        // The blank line and any body bytes already read go along with the headers; the rest of
        // the body flows through Relay.
        forwarded += "\r\n\r\n" + head.substr(head.find("\r\n\r\n") + 4);
        RawServer::Send(upstream, forwarded);
        Relay(client, upstream);
        close(upstream);
    }

    int listener_ = -1, port_ = 0;
    int wake_[2] = {-1, -1};
    std::thread acceptor_;
    std::vector<std::thread> connections_;
    // Mutable so the const Requests() can take it.
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

class NetworkTest : public ProgramTest {
protected:
    void SetUp() override {
        // The base fixture's setup runs before anything here, since home_ and the program's
        // options come from it.
        ProgramTest::SetUp();
        // Two CAs per test: test-ca, which the program is made to trust, and stranger-ca, which it
        // is not.
        pki_.MakeCa("test-ca");
        pki_.MakeCa("stranger-ca");
        // The file Trusting bind-mounts over the system bundle, so the program trusts test-ca and
        // no other CA.
        WriteFile(home_ / "trusted.crt", ReadFile(pki_.CaCertificate("test-ca")));
    }

    // The program, trusting the test's CA alone: the system's CA bundle, which both the
    // browser's TLS and the download's read, is the test CA in the program's own mount
    // namespace.
    RunOptions Trusting(RunOptions options) const {
        // unshare -m gives the program a mount namespace of its own. Without root, -r also maps
        // the user to root in a new user namespace so the mount is allowed. In the sh -c script,
        // $0 is trusted.crt and "$@" is the program's own argv; exec replaces the shell, so the
        // waited process is the program and its exit code is the program's.
        std::vector<std::string> argv = {
            ProgramInPath("unshare"),
            geteuid() == 0 ? "-m" : "-rm",
            "--",
            ProgramInPath("sh"),
            "-c",
            "mount --bind \"$0\" /etc/ssl/certs/ca-certificates.crt && exec \"$@\"",
            (home_ / "trusted.crt").string()};
        argv.insert(argv.end(), options.argv.begin(), options.argv.end());
        options.argv = argv;
        return options;
    }
    RunOptions From(const std::string& loginHost, const std::string& downloadHost) const {
        // The base fixture's options, wrapped in the namespace set-up, with the two hosts named in
        // the environment.
        RunOptions options = Trusting(Options());
        options.env["QARVELLE_LOGIN_HOST"] = loginHost;
        options.env["QARVELLE_DOWNLOAD_HOST"] = downloadHost;
        return options;
    }
    static void ServeLauncher(httplib::Server& server, std::atomic_int* requests = nullptr) {
        // The launcher's bytes are read once at registration and copied into the handler.
        const std::string launcher = ReadFile(ARGV_RECORDER_PATH);
        server.Get(kObjectPath,
                   [launcher, requests](const httplib::Request&, httplib::Response& res) {
                       // The counter is atomic because the handler runs on the server's thread
                       // while the test reads it.
                       if (requests) ++*requests;
                       res.set_content(launcher, "application/octet-stream");
                   });
    }
    static void ServePage(httplib::Server& server, const std::string& html) {
        server.Get("/client", [html](const httplib::Request&, httplib::Response& res) {
            res.set_content(html, "text/html; charset=utf-8");
        });
    }
    std::vector<std::string> Launched() const {
        return {(programDir_ / kLauncher).string(), kArgument};
    }
    // A program directory holding only this entry means no launcher was written.
    std::vector<std::string> NothingInstalled() const { return {"qarvelle-login"}; }

    Pki pki_;
};

// The failure notice over the panel.
bool FailureNoticeShows() {
    // True when WaitForBox finds a download box that shows the failure.
    return WaitForBox([](const DownloadBox& box) { return box.ShowsFailure(); }).has_value();
}

}  // namespace

TEST_F(NetworkTest, PageAndLauncherFromHttpsHostsTheSystemTrusts) {
    // Both certificates come from test-ca, under different names so their files do not clash.
    HttpsHost login(pki_.Issue("test-ca", "login")), download(pki_.Issue("test-ca", "download"));
    ASSERT_TRUE(login.valid() && download.valid());
    ServePage(*login.operator->(), kSignIn);
    ServeLauncher(*download.operator->());
    // A plain host that sends the download on to https.
    const std::string secure = download.Address() + kObjectPath;
    // The plain host only redirects the object path to the https host, so the second case's
    // launcher still arrives over TLS.
    operator_->Get(kObjectPath, [secure](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(secure);
    });
    const struct {
        const char* name;
        std::string host;
    } downloads[] = {{"https", download.Address()},
                     {"http redirecting to https", operator_.Host()}};
    for (const auto& d : downloads) {
        SCOPED_TRACE(d.name);
        Process program(From(login.Address(), d.host));
        EXPECT_EQ(program.Wait(seconds(60)), 16);
        EXPECT_EQ(LaunchedWith(), Launched());
        EXPECT_EQ(ReadFile(programDir_ / kLauncher), ReadFile(ARGV_RECORDER_PATH));
        // Removing the launcher and the argv record makes each case prove its own download and
        // start.
        fs::remove(programDir_ / kLauncher);
        fs::remove(home_ / "argv");
    }
}

TEST_F(NetworkTest, UntrustedLoginPageCertificateShowsOurNoticeAndNothingElse) {
    HttpsHost login(pki_.Issue("stranger-ca", "login"));
    ASSERT_TRUE(login.valid());
    // Counts requests that reach the handler; a refused handshake leaves it at zero.
    std::atomic_int served{0};
    login->Get("/client", [&](const httplib::Request&, httplib::Response& res) {
        ++served;
        res.set_content(kSignIn, "text/html");
    });
    // The launcher is available on the plain host, so the login page is the only thing that can
    // fail.
    ServeLauncher(*operator_.operator->());
    RunOptions options = From(login.Address(), operator_.Host());
    // The output goes to a file so WaitForOutput can look for the message in it.
    options.outputFile = home_ / "output";
    Process program(options);
    EXPECT_TRUE(WaitUntil([] { return RetryPageView::Now().Shown(); }, seconds(30)))
        << "our page shows in the browser's place";
    EXPECT_TRUE(WaitForOutput(home_ / "output", "certificate not trusted (")) << "and says why";
    EXPECT_EQ(served, 0) << "the page never went to an untrusted host";
    // A wait that times out returns false, meaning the program is still running after 1.5 seconds.
    EXPECT_FALSE(program.Wait(std::chrono::milliseconds(1500))) << "and the program stays";
    EXPECT_FALSE(fs::exists(home_ / "argv"));

    const auto [x, y] = BackdropOrigin();  // where the page showed
    const auto [closeX, closeY] = geometry::OnScreen(x, y, geometry::kCloseMiddle);
    ClickScreen(closeX, closeY);  // close, then OK
    // OK is clicked only once the window count shows the confirmation has come up.
    ASSERT_TRUE(WaitUntil([] { return VisibleProgramWindows() == 3; }, seconds(10)));
    const auto [okX, okY] = geometry::ConfirmOkOnScreen(x, y);
    ClickScreen(okX, okY);
    EXPECT_EQ(program.Wait(seconds(30)), 16);
}

TEST_F(NetworkTest, LauncherFromAnUntrustedOrDowngradingHostIsNeitherInstalledNorStarted) {
    HttpsHost login(pki_.Issue("test-ca", "login"));
    ASSERT_TRUE(login.valid());
    ServePage(*login.operator->(), kSignIn);
    // What the launcher would be had it come through.
    std::atomic_int plainRequests{0};
    // The plain host is where the downgrading redirect points, so a request here means the
    // launcher was fetched in clear.
    ServeLauncher(*operator_.operator->(), &plainRequests);
    HttpsHost untrusted(pki_.Issue("stranger-ca", "untrusted"));
    HttpsHost downgrading(pki_.Issue("test-ca", "downgrading"));
    ASSERT_TRUE(untrusted.valid() && downgrading.valid());
    std::atomic_int untrustedRequests{0};
    ServeLauncher(*untrusted.operator->(), &untrustedRequests);
    const std::string plain = "http://" + operator_.Host() + kObjectPath;
    downgrading->Get(kObjectPath, [plain](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(plain);
    });

    const struct {
        const char* name;
        std::string host;
    } cases[] = {{"a certificate no CA of the system's signed", untrusted.Address()},
                 {"https redirecting to http", downgrading.Address()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Process program(From(login.Address(), c.host));
        EXPECT_TRUE(FailureNoticeShows()) << "the failure shows over the panel";
        EXPECT_EQ(ListDirectory(programDir_.path()), NothingInstalled());
        EXPECT_FALSE(fs::exists(home_ / "argv"));
        EXPECT_EQ(plainRequests, 0) << "the launcher never came in clear";
        EXPECT_EQ(untrustedRequests, 0) << "nor from the untrusted host";
        // The program stays after the failure, so each case ends it before the next one starts.
        program.Kill();
        program.Wait(seconds(10));
    }
}

namespace {

// The player's desktop naming the proxy, each way the test can set one up.
struct Desktop {
    const char* name;
    // Adjusts the options for the given home and proxy port; `proxied` is what the test then
    // expects the proxy to have seen.
    std::function<void(RunOptions&, const fs::path& home, int proxyPort)> set;
    bool proxied;  // whether the desktop sends the program through the proxy
};

// Nothing names a proxy: no variable, no desktop.
void NoProxyNamed(RunOptions& options) {
    // Each name is both unset, so nothing is inherited, and erased from env, so nothing set
    // earlier remains; only what the setter adds afterwards applies.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy",
                             "NO_PROXY", "all_proxy", "ALL_PROXY", "XDG_CURRENT_DESKTOP",
                             "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION",
                             "GIO_USE_PROXY_RESOLVER", "GSETTINGS_BACKEND"}) {
        options.unsetEnv.push_back(name);
        options.env.erase(name);
    }
}

void ProxyInEnvironment(RunOptions& options, const fs::path&, int port) {
    NoProxyNamed(options);
    const std::string proxy = "http://127.0.0.1:" + std::to_string(port);
    // Only the lowercase variables name the proxy.
    options.env["http_proxy"] = proxy;
    options.env["https_proxy"] = proxy;
}

// GNOME's settings in `mode`: for a manual proxy the one for http and https, no host left out.
void GnomeSettings(RunOptions& options, const fs::path& home, int port, const std::string& mode) {
    NoProxyNamed(options);
    options.env["XDG_CURRENT_DESKTOP"] = "GNOME";
    // With the keyfile backend, GSettings reads XDG_CONFIG_HOME/glib-2.0/settings/keyfile. That is
    // why XDG_CONFIG_HOME is pointed into the test's home.
    options.env["GSETTINGS_BACKEND"] = "keyfile";
    options.env["XDG_CONFIG_HOME"] = (home / "config").string();
    fs::create_directories(home / "config/glib-2.0/settings");
    const std::string at = "host='127.0.0.1'\nport=" + std::to_string(port) + "\n";
    // Values are in GVariant text form. "@as []" types the empty array so it replaces GNOME's
    // default ignore list, which would otherwise let loopback hosts bypass the proxy.
    WriteFile(home / "config/glib-2.0/settings/keyfile",
              "[system/proxy]\nmode='" + mode + "'\nignore-hosts=@as []\n" +
                  "[system/proxy/http]\n" + at + "[system/proxy/https]\n" + at);
}

// The environment names none.
void ProxyInGnomeSettings(RunOptions& options, const fs::path& home, int port) {
    GnomeSettings(options, home, port, "manual");
}

// GNOME's settings say none; a variable left in the environment names one all the same.
void NoProxyInGnomeSettingsButInTheEnvironment(RunOptions& options, const fs::path& home,
                                               int port) {
    // Mode none while the variables still name the proxy; the test expects the program to follow
    // the desktop and not go through the proxy.
    GnomeSettings(options, home, port, "none");
    const std::string proxy = "http://127.0.0.1:" + std::to_string(port);
    options.env["http_proxy"] = proxy;
    options.env["https_proxy"] = proxy;
}

}  // namespace

TEST_F(NetworkTest, PageAndDownloadGoThroughTheProxyTheDesktopNames) {
    HttpsHost download(pki_.Issue("test-ca", "download"));
    ASSERT_TRUE(download.valid());
    // The login page is served over plain http here, so a proxied fetch shows up as an
    // absolute-form GET line.
    Page("/client", kSignIn);
    ServeLauncher(*download.operator->());
    const Desktop desktops[] = {
        {"the environment", ProxyInEnvironment, true},
        {"GNOME's settings", ProxyInGnomeSettings, true},
        {"none in GNOME's settings, one in the environment",
         NoProxyInGnomeSettingsButInTheEnvironment, false},
    };
    for (const Desktop& desktop : desktops) {
        SCOPED_TRACE(desktop.name);
        // A fresh proxy per case, so Requests() holds only that case's traffic.
        RecordingProxy proxy;
        RunOptions options = From(operator_.Host(), download.Address());
        desktop.set(options, home_.path(), proxy.port());
        Process program(options);
        EXPECT_EQ(program.Wait(seconds(60)), 16);
        EXPECT_EQ(LaunchedWith(), Launched());
        if (desktop.proxied) {
            // Saw compares against request lines without their version, as recorded in Serve.
            EXPECT_TRUE(proxy.Saw("GET http://" + operator_.Host() + "/client")) << "the page";
            EXPECT_TRUE(proxy.Saw("CONNECT " + download.Authority())) << "and the launcher";
        } else {
            EXPECT_EQ(proxy.Requests(), std::vector<std::string>{}) << "neither went through it";
        }
        fs::remove(programDir_ / kLauncher);
        fs::remove(home_ / "argv");
    }
}
