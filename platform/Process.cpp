#include "platform/Process.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <glib.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/Application.h"
#include "platform/GLibHandles.h"
#include "platform/Module.h"
#include "platform/TextCodec.h"

extern char** environ;

namespace platform {
namespace {

enum class Format { Unknown, Native, Script, Windows };

Format ReadFormat(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Format::Unknown;
    unsigned char magic[4] = {};
    const ssize_t n = read(fd, magic, sizeof magic);
    close(fd);
    if (n == 4 && std::memcmp(magic,
                              "\x7f"
                              "ELF",
                              4) == 0)
        return Format::Native;
    if (n >= 2 && magic[0] == '#' && magic[1] == '!') return Format::Script;
    if (n >= 2 && magic[0] == 'M' && magic[1] == 'Z') return Format::Windows;
    return Format::Unknown;
}

std::optional<std::string> FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const size_t colon = dirs.find(':');
        std::string candidate(colon == 0 ? std::string_view(".") : dirs.substr(0, colon));
        candidate.append("/").append(name);
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        dirs.remove_prefix(colon + 1);
    }
}

unsigned ErrorFromErrno(int error) {
    switch (error) {
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ETXTBSY:
            return ERROR_ACCESS_DENIED;
        case ENOEXEC:
            return ERROR_BAD_FORMAT;
        default:
            return ERROR_OUT_OF_RESOURCES;
    }
}

// Checks that `path` names a non-empty executable file and returns how to run it.
unsigned CheckProgram(const std::string& path, Format& format) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return ErrorFromErrno(errno);
    if (!S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;
    if (access(path.c_str(), X_OK) != 0) return ERROR_ACCESS_DENIED;
    if (st.st_size == 0) return ERROR_BAD_FORMAT;
    format = ReadFormat(path);
    return format == Format::Unknown ? ERROR_BAD_FORMAT : kWinExecStarted;
}

// The player's environment: the program's, less what it set for itself alone.
std::vector<char*> ChildEnvironment() {
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry)
        if (!IsProgramOnlyVariable(*entry)) environment.push_back(*entry);
    environment.push_back(nullptr);
    return environment;
}

// The started program belongs to no terminal of ours and starts with default signals; none of
// our descriptors but the standard three reach it.
unsigned Spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> environment = ChildEnvironment();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environment.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return ErrorFromErrno(rc);
    // The new program starts queued behind us on this processor. What we do next (the login
    // ends once the game's launcher runs) kept it waiting up to 4 ms while another processor
    // stood idle: it goes first.
    sched_yield();
    // Reap it when it ends, so that a long-running host leaves no zombie behind.
    g_child_watch_add(
        pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
    return kWinExecStarted;
}

template <typename Char>
bool IsBlankChar(Char c) {
    return c == ' ' || c == '\t';
}

template <typename Char>
std::vector<std::basic_string<Char>> SplitByWindowsRules(std::basic_string_view<Char> line) {
    using String = std::basic_string<Char>;
    std::vector<String> args;
    size_t i = 0;
    const size_t n = line.size();
    // The program name: no escapes, quotes only delimit.
    String program;
    if (i < n && line[i] == '"') {
        ++i;
        while (i < n && line[i] != '"')
            program += line[i++];
        if (i < n) ++i;
    } else {
        while (i < n && !IsBlankChar(line[i]))
            program += line[i++];
    }
    args.push_back(program);

    while (true) {
        while (i < n && IsBlankChar(line[i]))
            ++i;
        if (i >= n) break;
        String arg;
        bool quoted = false;
        while (i < n && (quoted || !IsBlankChar(line[i]))) {
            if (line[i] == '\\') {
                size_t slashes = 0;
                while (i < n && line[i] == '\\')
                    ++slashes, ++i;
                if (i < n && line[i] == '"') {
                    arg.append(slashes / 2, Char('\\'));
                    if (slashes % 2 == 1) arg += line[i++];
                } else {
                    arg.append(slashes, Char('\\'));
                }
            } else if (line[i] == '"') {
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    arg += Char('"');
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += line[i++];
            }
        }
        args.push_back(std::move(arg));
    }
    return args;
}

// The argv a command line in the thread's code set gives: split as characters (in BIG5 or GBK a
// character may end in the byte of a backslash); the program is a file name on disk, the
// arguments stay text in the code set, which the started program shares.
std::vector<std::string> ArgvOfCommandLine(std::string_view commandLine) {
    const std::u16string wide = ThreadCodeSetToWide(commandLine);
    const std::vector<std::u16string> words = SplitByWindowsRules(std::u16string_view(wide));
    std::vector<std::string> argv;
    argv.push_back(PathToNative(words[0]));
    for (size_t i = 1; i < words.size(); ++i)
        argv.push_back(WideToThreadCodeSet(words[i]));
    return argv;
}

}  // namespace

std::vector<std::string> SplitWindowsCommandLine(std::string_view line) {
    return SplitByWindowsRules(line);
}

void OpenInDefaultBrowser(const std::string& uri) {
    if (const std::optional<std::string> opener = FindOnPath("xdg-open")) {
        if (Spawn({*opener, uri}) == kWinExecStarted) return;
    }
    const auto context = GObjectPtr<GAppLaunchContext>::Adopt(g_app_launch_context_new());
    for (char** entry = environ; *entry; ++entry) {
        if (!IsProgramOnlyVariable(*entry)) continue;
        const std::string name(*entry, std::strchr(*entry, '=') - *entry);
        g_app_launch_context_unsetenv(context.get(), name.c_str());
    }
    g_app_info_launch_default_for_uri(uri.c_str(), context.get(), nullptr);
}

unsigned WinExec(std::string_view commandLine) {
    std::vector<std::string> argv = ArgvOfCommandLine(commandLine);
    if (argv[0].empty()) return ERROR_FILE_NOT_FOUND;
    Format format = Format::Unknown;
    if (const unsigned check = CheckProgram(argv[0], format); check != kWinExecStarted) {
        return check;
    }
    if (format == Format::Windows) {
        const std::optional<std::string> wine = FindOnPath("wine");
        if (!wine) return ERROR_BAD_FORMAT;
        argv.insert(argv.begin(), *wine);
    }
    return Spawn(argv);
}

}  // namespace platform
