/*
 * Computes SHA-256 with GLib's GChecksum, fed in pieces, and gives it as GLib's hexadecimal
 * string; Sha256OfFile streams a whole file through it in 256 KiB reads.
 */
#include "platform/Digest.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/Module.h"

namespace platform {

CSha256::CSha256() : m_checksum(g_checksum_new(G_CHECKSUM_SHA256)) {}

CSha256::~CSha256() {
    g_checksum_free(m_checksum);
}

void CSha256::Update(const void* data, size_t size) {
    const auto* bytes = static_cast<const guchar*>(data);
    while (size > 0) {  // g_checksum_update takes a signed length
        // Pieces of at most 1 GiB keep every length within gssize even where it is 32 bits; a 3
        // GiB buffer goes in as three calls.
        const size_t piece = std::min<size_t>(size, 1u << 30);
        g_checksum_update(m_checksum, bytes, static_cast<gssize>(piece));
        bytes += piece;
        size -= piece;
    }
}

std::string CSha256::HexDigest() {
    return g_checksum_get_string(m_checksum);
}

std::optional<std::string> Sha256OfFile(const std::u16string& path) {
    // O_CLOEXEC keeps the descriptor out of any child process started while the file is open.
    const int fd = open(PathToNative(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    CSha256 digest;
    std::vector<char> buffer(256 * 1024);
    while (true) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            // A read cut short by a signal is retried; any other error closes the file and gives
            // nothing, even after part was hashed.
            if (errno == EINTR) continue;
            close(fd);
            return std::nullopt;
        }
        digest.Update(buffer.data(), static_cast<size_t>(n));
    }
    close(fd);
    return digest.HexDigest();
}

}  // namespace platform
