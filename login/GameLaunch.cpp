/*
 * Starts the game's launcher for a login and then ends the program. LaunchGameClient takes the
 * program's directory from GetModuleDirectory. BuildLaunchCommandLine splits the comma-joined
 * login data with SplitString and assembles the quoted launcher path plus the id, auth_key and
 * optional parent fields. The launch result decides whether the player sees the failure box, and a
 * quit is posted after it either way.
 */
#include "login/GameLaunch.h"

#include "login/TextConversion.h"
#include "platform/MainLoop.h"
#include "platform/MessageBox.h"
#include "platform/Module.h"
#include "platform/Process.h"

namespace {

// LaunchGameClient treats any launch result up to this value as a failed start.
constexpr unsigned kLastWinExecError = 31;

}  // namespace

std::u16string GetModuleDirectory() {
    // Paths here use '/' only; a backslash is an ordinary character of a file name.
    const std::u16string path = platform::GetModuleFileNameW();
    const size_t slash = path.rfind(u'/');
    // "/opt/game/login" gives "/opt/game". With no slash the directory is empty, and the launcher
    // path becomes "/velmo_tolqa_launch.exe".
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

int SplitString(const std::string& text, std::vector<std::string>& fields, std::string delimiter) {
    if (text.empty() || delimiter.empty()) return 0;
    // ",a,,b," yields {"a","b"}. The doubled comma gives an empty piece, which is skipped, and the
    // trailing comma gives none.
    size_t position = text.find_first_not_of(delimiter);
    while (position != std::string::npos) {
        const size_t next = text.find(delimiter, position);
        const size_t end = next == std::string::npos ? text.size() : next;
        if (end > position) fields.push_back(text.substr(position, end - position));
        position = next == std::string::npos ? std::string::npos : next + delimiter.size();
    }
    return 0;
}

std::string BuildLaunchCommandLine(const std::u16string& directory,
                                   const std::u16string& loginData) {
    std::string commandLine = WideToNarrow(u"\"" + directory + u"/" + kLauncherFileName + u"\"");
    std::vector<std::string> fields;
    SplitString(WideToNarrow(loginData), fields, ",");
    // "u1" becomes id^u1 with an empty auth_key. Empty pieces are dropped before this, so "u1,,k"
    // makes k the auth_key.
    if (fields.size() < 2) fields.resize(2);  // a missing identity or key is passed empty
    commandLine += " ,id^" + fields[0] + ",auth_key^" + fields[1];
    if (fields.size() >= 3) commandLine += ",parent^" + fields[2];
    return commandLine;
}

void LaunchGameClient(const std::u16string& loginData) {
    const std::string commandLine = BuildLaunchCommandLine(GetModuleDirectory(), loginData);
    if (platform::WinExec(commandLine) <= kLastWinExecError) {
        platform::MessageBoxW(nullptr, kStartFailedText, kStartFailedCaption, platform::MB_OK);
    }
    // Posted whether or not the start succeeded, so every launch attempt ends the program with
    // exit code 16.
    platform::PostQuitMessage(kLaunchExitCode);
}
