/*
 * Helpers for tests: temporary directories and files, child processes started with a chosen argv,
 * environment, input and limits, a loopback server that takes one connection at a time, locales
 * built on demand, minisign keys and signatures, and process lookups in /proc. Run and Process
 * both build their argv and envp in an ExecArguments before fork, so the child passes ready
 * pointers to execve. Run waits for its child and collects its standard output. Process leaves its
 * child running until Wait reaps it, Kill ends it, or the destructor kills it.
 */
#include "tests/support/TestSupport.h"

#include <sys/resource.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testsupport {

// mkdtemp replaces the XXXXXX with a unique suffix and creates the directory 0700. The chmod
// widens it so processes of other users can enter it.
TempDir::TempDir(const std::string& name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
    chmod(m_path.c_str(), 0755);
}

// Errors go into `ignored` and are dropped, so destruction never throws.
TempDir::~TempDir() {
    std::error_code ignored;
    // Directories a test made unwritable must become writable again to be emptied.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored)) chmod(it->path().c_str(), 0755);
    }
    chmod(m_path.c_str(), 0755);
    std::filesystem::remove_all(m_path, ignored);
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The inner scope closes the stream so the content is written before chmod. The mode comes last,
// so a mode without write permission does not stop the write.
void WriteFile(const std::filesystem::path& path, const std::string& content, unsigned mode) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
    }
    chmod(path.c_str(), mode);
}

// Sorting makes the order independent of the file system's listing order. A missing directory
// makes directory_iterator throw.
std::vector<std::string> ListDirectory(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Each part must end in a NUL, and text after the last NUL is dropped. For example, "a\0b\0c"
// gives {"a", "b"}, and "a\0\0" gives {"a", ""}.
std::vector<std::string> SplitRecord(const std::string& record) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i < record.size(); ++i) {
        if (record[i] == '\0') {
            parts.push_back(record.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// Existence is checked before the deadline, so a file already present counts even with a zero
// limit.
bool WaitForFile(const std::filesystem::path& path, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

namespace {

// The argv and environment of a process to start, as execve takes them; valid while it lives.
class ExecArguments {
public:
    // The environment starts from the test's own, drops names in unsetEnv, then sets env. A name
    // in both lists therefore ends up set. The map keeps one entry per name, sorted, and entries
    // without '=' are dropped.
    explicit ExecArguments(const RunOptions& options) : m_args(options.argv) {
        std::map<std::string, std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const size_t eq = entry.find('=');
            if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        for (const auto& name : options.unsetEnv)
            env.erase(name);
        for (const auto& [name, value] : options.env)
            env[name] = value;
        for (const auto& [name, value] : env)
            m_envStrings.push_back(name + "=" + value);
        // Pointers are taken only once every string is in place, because growing the vector can
        // move short strings' characters.
        for (auto& s : m_envStrings)
            m_envp.push_back(s.data());
        m_envp.push_back(nullptr);
        for (auto& s : m_args)
            m_argv.push_back(s.data());
        m_argv.push_back(nullptr);
    }
    char* const* argv() { return m_argv.data(); }
    char* const* envp() { return m_envp.data(); }

private:
    std::vector<std::string> m_args, m_envStrings;
    std::vector<char*> m_argv, m_envp;
};

}  // namespace

namespace {

// Writes `input` to a child's standard input and closes it (a child that stops reading ends it).
void FeedAndClose(int fd, const std::string& input) {
    // SIGPIPE is ignored for the whole test process, so writing to a child that has gone fails
    // with an error instead of killing the test. The loop then stops and the descriptor is still
    // closed.
    signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    while (written < input.size()) {
        const ssize_t n = write(fd, input.data() + written, input.size() - written);
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    close(fd);
}

}  // namespace

// The pipes are close-on-exec so their spare ends vanish at execve, while dup2 gives descriptors 0
// and 1 without that flag. Standard error stays the test's own.
RunResult Run(const RunOptions& options) {
    ExecArguments exec(options);
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        // Exit codes 126, 124, 125 and 127 tell which step failed in the child before or at
        // execve.
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        if (options.fileSizeLimit) {
            const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
            signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of killing
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(124);
        }
        // Identity changes only for a root test. The group is the user's passwd group, or the uid
        // itself when there is no entry. setgroups and setgid must come before setuid, since
        // afterwards the process may no longer change them.
        if (options.runAsUser && geteuid() == 0) {
            const passwd* user = getpwuid(*options.runAsUser);
            const gid_t group = user ? user->pw_gid : *options.runAsUser;
            if (setgroups(0, nullptr) != 0 || setgid(group) != 0 ||
                setuid(*options.runAsUser) != 0) {
                _exit(125);
            }
        }
        execve(exec.argv()[0], exec.argv(), exec.envp());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    // All input is written and closed before any output is read. Output is then read until every
    // write end is closed.
    FeedAndClose(in[1], options.input);
    RunResult result;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, n);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal reports 128 plus the signal, as shells do: SIGKILL gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Standard input is /dev/null when there is no input, else a pipe fed at once. Standard output and
// error both go to outputFile when one is named, else they are inherited.
Process::Process(const RunOptions& options) {
    ExecArguments exec(options);
    int in[2] = {-1, -1};
    if (!options.input.empty() && pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    m_pid = fork();
    if (m_pid == 0) {
        const int source = options.input.empty() ? open("/dev/null", O_RDONLY) : in[0];
        dup2(source, 0);
        if (!options.outputFile.empty()) {
            const int out =
                open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (out < 0) _exit(123);
            dup2(out, 1);
            dup2(out, 2);
        }
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        execve(exec.argv()[0], exec.argv(), exec.envp());
        _exit(127);
    }
    if (options.input.empty()) return;
    close(in[0]);
    FeedAndClose(in[1], options.input);
}

void Process::Kill() {
    // Kill does nothing when fork failed (pid -1) or the exit code is already known. The recorded
    // code is always 137, whatever waitpid reports.
    if (m_pid <= 0 || m_exitCode) return;
    kill(m_pid, SIGKILL);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_exitCode = 128 + SIGKILL;
}

// A child not yet reaped is killed and reaped, so none outlives the object as a zombie.
Process::~Process() {
    if (m_pid > 0 && !m_exitCode) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

// Polls every 20 ms. On timeout it returns nullopt and leaves the child running, so Wait may be
// called again.
std::optional<int> Process::Wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!m_exitCode) {
        int status = 0;
        const pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return m_exitCode;
}

// Binding port 0 on loopback lets the kernel pick a free port, which getsockname then reads back
// into m_port.
RawServer::RawServer(Responder respond) {
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(m_listener, 8) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe2(m_wake, O_CLOEXEC) != 0) {
        throw std::runtime_error("raw server could not listen");
    }
    m_port = ntohs(address.sin_port);
    // One thread serves connections one after another, so a slow responder holds up the next
    // client.
    m_thread = std::thread([this, respond = std::move(respond)] {
        while (true) {
            pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            // The thread ends when poll fails or when the destructor writes to the wake pipe.
            if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN)) return;
            const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            ++m_connections;
            std::string request;
            char buffer[4096];
            // Reading stops at the end of the headers. Any body bytes already received stay in the
            // request, and a client that closes early leaves a partial request.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, n);
            }
            // The responder may use Send and Reset on the socket. The socket is closed once it
            // returns.
            respond(client, request);
            close(client);
        }
    });
}

RawServer::~RawServer() {
    // The byte on the wake pipe ends the thread's loop. The join must come before closing the
    // descriptors that thread polls.
    if (write(m_wake[1], "x", 1) < 0) {
    }
    m_thread.join();
    close(m_listener);
    close(m_wake[0]);
    close(m_wake[1]);
}

bool RawServer::Send(int socket, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE.
        const ssize_t n = send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Lingering on with a zero timeout makes the following close send a reset instead of an orderly
// end.
void RawServer::Reset(int socket) {
    linger hard{1, 0};
    setsockopt(socket, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

namespace {

// Returns the first executable match along PATH (or /usr/bin:/bin when PATH is unset), and an
// empty path when there is none.
std::filesystem::path FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(dir) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

}  // namespace

// The part of the name before the first dot is localedef's input and the part after it its
// charmap. Each name is tried once per test process and its result kept. A name with no dot, or no
// localedef, stays false, so later calls also return empty. Success means the built locale has an
// LC_CTYPE file.
std::filesystem::path TestLocaleDirectory(const std::string& name) {
    static TempDir directory("test-locales");
    static std::map<std::string, bool> built;
    const auto [entry, first] = built.try_emplace(name, false);
    if (first) {
        const size_t dot = name.find('.');
        const std::filesystem::path localedef = FindProgram("localedef");
        if (dot == std::string::npos || localedef.empty()) return {};
        RunOptions run;
        run.argv = {localedef.string(),   "-i",
                    name.substr(0, dot),  "-f",
                    name.substr(dot + 1), (directory / name).string()};
        Run(run);
        entry->second = std::filesystem::exists(directory / name / "LC_CTYPE");
    }
    return entry->second ? directory.path() : std::filesystem::path();
}

locale_t NewLocaleFrom(const char* name, const std::filesystem::path& locpath) {
    if (locpath.empty()) return newlocale(LC_ALL_MASK, name, nullptr);
    // The C library reads LOCPATH at each lookup; the loaded locale outlives the setting.
    const char* previous = std::getenv("LOCPATH");
    const std::optional<std::string> saved =
        previous ? std::optional<std::string>(previous) : std::nullopt;
    setenv("LOCPATH", locpath.c_str(), 1);
    const locale_t locale = newlocale(LC_ALL_MASK, name, nullptr);
    if (saved) {
        setenv("LOCPATH", saved->c_str(), 1);
    } else {
        unsetenv("LOCPATH");
    }
    return locale;
}

namespace {

// Only standard output is captured, so the error message holds that and not minisign's standard
// error.
void RunMinisign(const std::vector<std::string>& arguments) {
    RunOptions options;
    options.argv = {"/usr/bin/minisign"};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    const RunResult result = Run(options);
    if (result.exitCode != 0) throw std::runtime_error("minisign failed: " + result.output);
}

}  // namespace

// -W makes a key without a password. The public key is the second line of the .pub file.
MinisignKey MakeMinisignKeyPair(const std::filesystem::path& dir, const std::string& name) {
    const std::filesystem::path pub = dir / (name + ".pub");
    MinisignKey key{dir / (name + ".sec"), ""};
    RunMinisign({"-G", "-W", "-p", pub.string(), "-s", key.secret.string()});
    const std::string file = ReadFile(pub);
    const size_t line = file.find('\n') + 1;
    key.publicKey = file.substr(line, file.find('\n', line) - line);
    return key;
}

// -l adds the legacy flag. Returns the signature file's contents.
std::string MinisignSignFile(const MinisignKey& key, const std::filesystem::path& file,
                             const std::filesystem::path& signature, bool legacy) {
    std::vector<std::string> arguments = {"-S",          "-s", key.secret.string(), "-m",
                                          file.string(), "-x", signature.string()};
    if (legacy) arguments.push_back("-l");
    RunMinisign(arguments);
    return ReadFile(signature);
}

// Matches lines such as "Name:\tvalue" by prefix and skips the spaces and tabs after the colon. It
// gives an empty string when the process has gone or the field is missing.
std::string ProcessStatusField(pid_t pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(name + ":", 0) != 0) continue;
        const size_t value = line.find_first_not_of(" \t", name.size() + 1);
        return value == std::string::npos ? "" : line.substr(value);
    }
    return {};
}

// Takes one snapshot of /proc, mapping every process to its parent. It keeps web processes by
// their name as the kernel cuts it to 15 characters. A process that ends during the scan has no
// PPid and is skipped.
std::vector<pid_t> WebProcessesOf(pid_t ancestor) {
    std::map<pid_t, pid_t> parents;
    std::vector<pid_t> web;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        const std::string parent = ProcessStatusField(pid, "PPid");
        if (parent.empty()) continue;
        parents[pid] = std::stoi(parent);
        if (ProcessStatusField(pid, "Name") == "WebKitWebProces") web.push_back(pid);  // 15 chars
    }
    std::vector<pid_t> found;
    for (const pid_t pid : web) {
        // The walk starts at the direct parent and stops at pid 1 or at a parent missing from the
        // snapshot (taken as 0).
        for (pid_t up = parents[pid]; up > 1; up = parents.count(up) ? parents[up] : 0) {
            if (up != ancestor) continue;
            found.push_back(pid);
            break;
        }
    }
    return found;
}

}  // namespace testsupport
