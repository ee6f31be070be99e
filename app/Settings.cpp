/*
 * Reads the program's operator settings from environment variables, falling back to the values
 * built into the program. Host settings come back as UTF-16 text. The launcher digest and public
 * key come back empty-handed only when both the variable and the built-in value are empty, which
 * turns that check off. The size limit keeps its built-in value unless the variable parses as a
 * positive decimal number. HostBaseAddress turns a host setting into a base address.
 */
#include "app/Settings.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "login/TextConversion.h"

namespace {

// An unset variable and an empty one both fall back to the built-in value, so the environment
// alone cannot blank a host.
std::u16string Setting(const char* name, const char* builtIn) {
    const char* value = std::getenv(name);
    return NarrowToWide(value && *value ? value : builtIn);
}

}  // namespace

std::u16string GetLoginHost() {
    return Setting("QARVELLE_LOGIN_HOST", QARVELLE_DEFAULT_LOGIN_HOST);
}

std::u16string GetDownloadHost() {
    return Setting("QARVELLE_DOWNLOAD_HOST", QARVELLE_DEFAULT_DOWNLOAD_HOST);
}

std::u16string GetTrustedSites() {
    return Setting("QARVELLE_TRUSTED_SITES", QARVELLE_DEFAULT_TRUSTED_SITES);
}

std::optional<std::string> GetLauncherSha256() {
    const char* value = std::getenv("QARVELLE_LAUNCHER_SHA256");
    std::string digest = value && *value ? value : QARVELLE_DEFAULT_LAUNCHER_SHA256;
    if (digest.empty()) return std::nullopt;
    // Lower-casing lets a digest given in upper-case hex still match.
    for (char& c : digest)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return digest;
}

std::optional<std::string> GetLauncherPublicKey() {
    const char* value = std::getenv("QARVELLE_LAUNCHER_PUBLIC_KEY");
    std::string key = value && *value ? value : QARVELLE_DEFAULT_LAUNCHER_PUBLIC_KEY;
    if (key.empty()) return std::nullopt;
    return key;
}

uint64_t GetLauncherSizeLimit() {
    const char* value = std::getenv("QARVELLE_LAUNCHER_MAX_BYTES");
    if (value && *value) {
        char* end = nullptr;
        errno = 0;
        const unsigned long long limit = std::strtoull(value, &end, 10);
        // "12k" stops with end at 'k', "0" fails limit > 0, and an out-of-range value sets errno.
        // A leading '-' is refused because strtoull would wrap "-5" into a huge value.
        if (errno == 0 && *end == '\0' && limit > 0 && value[0] != '-') return limit;
    }
    return QARVELLE_DEFAULT_LAUNCHER_MAX_BYTES;
}

std::u16string HostBaseAddress(const std::u16string& host) {
    std::u16string base = host.find(u"://") == std::u16string::npos ? u"http://" + host : host;
    while (!base.empty() && base.back() == u'/')
        base.pop_back();
    return base;
}
