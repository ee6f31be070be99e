// The bundled demo operator: serves the login page at /client, a code-callback page, and the
// demo game launcher at the launcher's download path; given a minisign secret key (made without
// a password), also the launcher's detached signature beside it (".minisig"), made at start-up.
// demo_operator PORT LAUNCHER-FILE [SECRET-KEY-FILE]
#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "tools/demo_operator/login_page.h"

namespace {

httplib::Server* g_server = nullptr;

std::string ReadAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A fresh directory under the temporary one, removed with its contents when the object goes.
class TemporaryDirectory {
public:
    TemporaryDirectory() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "demo_operator-XXXXXX").string();
        if (mkdtemp(pattern.data())) m_path = pattern;
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Runs a program found on PATH and waits for it; whether it exited with 0.
bool RunProgram(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// minisign's signature file for the launcher made with `secretKey`; empty when it could not be
// made.
std::string Sign(const std::string& launcher, const char* secretKey) {
    const TemporaryDirectory dir;
    if (dir.path().empty()) return "";
    const std::filesystem::path file = dir.path() / "velmo_tolqa_launch_1.exe";
    std::ofstream(file, std::ios::binary) << launcher;
    if (!RunProgram({"minisign", "-S", "-s", secretKey, "-m", file.string()})) return "";
    return ReadAll((file.string() + ".minisig").c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: demo_operator PORT LAUNCHER-FILE [SECRET-KEY-FILE]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string launcher = ReadAll(argv[2]);
    if (launcher.empty()) {
        std::fprintf(stderr, "demo_operator: cannot read the launcher %s\n", argv[2]);
        return 1;
    }
    const std::string signature = argc == 4 ? Sign(launcher, argv[3]) : "";
    if (argc == 4 && signature.empty()) {
        std::fprintf(stderr, "demo_operator: cannot sign the launcher with %s\n", argv[3]);
        return 1;
    }
    httplib::Server server;
    g_server = &server;
    std::signal(SIGTERM, [](int) { g_server->stop(); });
    std::signal(SIGINT, [](int) { g_server->stop(); });
    server.Get("/client", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kLoginPage, "text/html; charset=utf-8");
    });
    server.Get("/orbyl/codeCallback.htm", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            "<!doctype html><meta charset=\"utf-8\"><body "
            "style=\"background:#140d18;color:#f1e2c0\">"
            "正在进入游戏……</body>",
            "text/html; charset=utf-8");
    });
    server.Get("/dranholt/tolqa_web/velmo_tolqa_launch_1.exe",
               [&launcher](const httplib::Request&, httplib::Response& res) {
                   res.set_content(launcher, "application/octet-stream");
               });
    if (!signature.empty()) {
        server.Get("/dranholt/tolqa_web/velmo_tolqa_launch_1.exe.minisig",
                   [&signature](const httplib::Request&, httplib::Response& res) {
                       res.set_content(signature, "text/plain");
                   });
    }
    // Port 0: any free port, told on standard output.
    const int bound = port == 0 ? server.bind_to_any_port("127.0.0.1")
                                : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) {
        std::fprintf(stderr, "demo_operator: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("listening on 127.0.0.1:%d\n", bound);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
