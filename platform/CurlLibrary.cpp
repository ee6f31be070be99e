#include "platform/CurlLibrary.h"

#include <dlfcn.h>

#include <string>

namespace platform {
namespace {

constexpr char kTransferLibrary[] = "libcurl.so.4";
// A build against curl's GnuTLS flavour runs where only that one is installed.
constexpr char kOtherTransferLibrary[] = "libcurl-gnutls.so.4";

// The oldest curl that knows every option the transfers set: an option it does not know would
// be ignored, and with CURLOPT_REDIR_PROTOCOLS_STR (7.85.0) that would let an https download be
// redirected to http.
constexpr unsigned kOldestVersion = 0x075500;
constexpr char kOldestVersionText[] = "7.85.0";

// The loader's last error, naming the library.
std::string LoaderError(const char* soname) {
    const char* text = dlerror();
    std::string error = text ? text : "unknown loader error";
    if (error.find(soname) == std::string::npos) error = std::string(soname) + ": " + error;
    return error;
}

// `name` from `handle` as a function of type F; null when the library lacks it.
template <typename F>
bool Resolve(void* handle, const char* name, F& function) {
    dlerror();
    function = reinterpret_cast<F>(dlsym(handle, name));
    return function != nullptr;
}

}  // namespace

void CurlLibrary::CloseLibrary::operator()(void* handle) const {
    dlclose(handle);
}

const CurlLibrary& CurlLibrary::ForTransfers() {
    // Deliberately never destroyed (see the header): no transfer outlives the library.
    static const CurlLibrary* const library = [] {
        auto* first = new CurlLibrary(kTransferLibrary);
        if (first->Available()) return first;
        auto* other = new CurlLibrary(kOtherTransferLibrary);
        if (!other->Available()) {
            delete other;
            return first;  // its problem is the one told
        }
        delete first;
        return other;
    }();
    return *library;
}

CurlLibrary::CurlLibrary(const char* soname) {
    dlerror();
    m_handle.reset(dlopen(soname, RTLD_NOW | RTLD_LOCAL));
    if (!m_handle) {
        m_problem = LoaderError(soname);
        return;
    }
    if (ResolveFunctions(soname) && IsRecentEnough(soname)) Initialise(soname);
}

CurlLibrary::~CurlLibrary() {
    if (m_initialised) m_globalCleanup();
}

bool CurlLibrary::ResolveFunctions(const char* soname) {
    void* const handle = m_handle.get();
    const bool resolved = Resolve(handle, "curl_global_init", m_globalInit) &&
                          Resolve(handle, "curl_global_cleanup", m_globalCleanup) &&
                          Resolve(handle, "curl_version_info", m_versionInfo) &&
                          Resolve(handle, "curl_easy_init", easy_init) &&
                          Resolve(handle, "curl_easy_cleanup", easy_cleanup) &&
                          Resolve(handle, "curl_easy_setopt", easy_setopt) &&
                          Resolve(handle, "curl_easy_getinfo", easy_getinfo) &&
                          Resolve(handle, "curl_easy_pause", easy_pause) &&
                          Resolve(handle, "curl_easy_strerror", easy_strerror) &&
                          Resolve(handle, "curl_multi_init", multi_init) &&
                          Resolve(handle, "curl_multi_cleanup", multi_cleanup) &&
                          Resolve(handle, "curl_multi_setopt", multi_setopt) &&
                          Resolve(handle, "curl_multi_add_handle", multi_add_handle) &&
                          Resolve(handle, "curl_multi_remove_handle", multi_remove_handle) &&
                          Resolve(handle, "curl_multi_socket_action", multi_socket_action) &&
                          Resolve(handle, "curl_multi_info_read", multi_info_read);
    if (!resolved) m_problem = LoaderError(soname);
    return resolved;
}

bool CurlLibrary::IsRecentEnough(const char* soname) {
    const curl_version_info_data* const info = m_versionInfo(CURLVERSION_NOW);
    if (info && info->version_num >= kOldestVersion) return true;
    m_problem = std::string(soname) + ": curl " + (info && info->version ? info->version : "?") +
                " is older than " + kOldestVersionText;
    return false;
}

void CurlLibrary::Initialise(const char* soname) {
    if (const CURLcode code = m_globalInit(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
        m_problem = std::string(soname) + ": curl_global_init failed (" +
                    std::to_string(static_cast<int>(code)) + ")";
        return;
    }
    m_initialised = true;
}

}  // namespace platform
