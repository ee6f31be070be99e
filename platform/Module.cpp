/*
 * Paths and the program's own file, read through the system's native byte paths. Wide paths become
 * file-system bytes through the TextCodec file-name conversions. The program's path comes from
 * /proc/self/exe, with the buffer doubled until it fits.
 */
#include "platform/Module.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/TextCodec.h"

namespace platform {

std::string PathToNative(const std::u16string& path) {
    return WideToFileName(path);
}

std::u16string PathFromNative(const std::string& path) {
    return FileNameToWide(path);
}

std::u16string GetModuleFileNameW() {
    std::vector<char> buffer(256);
    while (true) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        // readlink adds no terminator and stops silently at the buffer's size, so a result that
        // fills the buffer may be cut: 256 bytes read from 256 means another try with 512.
        if (static_cast<size_t>(n) < buffer.size()) {
            return PathFromNative(std::string(buffer.data(), static_cast<size_t>(n)));
        }
        buffer.resize(buffer.size() * 2);  // possibly cut: try again with room to spare
    }
}

bool PathFileExistsW(const std::u16string& path) {
    struct stat st;
    // An empty path is false without a stat call.
    return !path.empty() && stat(PathToNative(path).c_str(), &st) == 0;
}

}  // namespace platform
