#pragma once
// libcurl, opened with dlopen when the first transfer needs it rather than linked into the
// program: most runs never download, and its dependencies (TLS, LDAP, SSH, ...) would otherwise
// be loaded, relocated and initialised at every start. GUI thread only.

#include <curl/curl.h>

#include <memory>
#include <string>

namespace platform {

class CurlLibrary {
public:
    // The library the program's transfers go through, "libcurl.so.4", opened by the first call.
    // It is never closed: a transfer, or a thread curl started for one (its name resolver), may
    // use it at any later moment, so it stays mapped for the life of the process.
    static const CurlLibrary& ForTransfers();

    // Opens `soname`, resolves every function below and initialises curl. When the library, one
    // of its functions or the initialisation is missing, the library is unavailable.
    explicit CurlLibrary(const char* soname);
    // Only for a library no transfer uses any more.
    ~CurlLibrary();
    CurlLibrary(const CurlLibrary&) = delete;
    CurlLibrary& operator=(const CurlLibrary&) = delete;

    bool Available() const { return m_problem.empty(); }
    // Why the library is unavailable (its name and the loader's words); empty when it is not.
    const std::string& Problem() const { return m_problem; }

    // curl's functions, by their names without "curl_"; to be called only when the library is
    // available.
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_pause) easy_pause = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_multi_init) multi_init = nullptr;
    decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&curl_multi_setopt) multi_setopt = nullptr;
    decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&curl_multi_socket_action) multi_socket_action = nullptr;
    decltype(&curl_multi_info_read) multi_info_read = nullptr;

private:
    struct CloseLibrary {
        void operator()(void* handle) const;
    };
    bool ResolveFunctions(const char* soname);
    bool IsRecentEnough(const char* soname);
    void Initialise(const char* soname);

    std::unique_ptr<void, CloseLibrary> m_handle;
    decltype(&curl_global_init) m_globalInit = nullptr;
    decltype(&curl_global_cleanup) m_globalCleanup = nullptr;
    decltype(&curl_version_info) m_versionInfo = nullptr;
    bool m_initialised = false;
    std::string m_problem;
};

}  // namespace platform
