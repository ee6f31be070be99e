/*
 * Runs HTTP GET transfers through libcurl's multi interface, driven by the GLib main loop of the
 * GUI thread. TransferDriver turns each socket curl wants watched into a GLib fd source, and
 * curl's timer into a GLib timeout. When one of them fires, Act lets curl work and marks each
 * finished Transfer done, finding it through the pointer stored as CURLINFO_PRIVATE. Each
 * CHttpFile owns one Transfer, whose header and body callbacks fill its fields. SendRequest and
 * Read spin nested loop iterations through RunLoopUntil until those fields change. The calls go in
 * order: session, then connection, then OpenRequest, then SendRequest, then Read until it returns
 * 0.
 */
#include "platform/Internet.h"

#include <curl/curl.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/CurlLibrary.h"
#include "platform/Diagnostics.h"
#include "platform/GLibHandles.h"
#include "platform/MainLoop.h"
#include "platform/TextCodec.h"

namespace platform {
namespace {

// Shared by every session; each CHttpFile copies it when it is built, so SetInternetTimeouts
// affects only requests opened afterwards.
InternetTimeouts g_timeouts;

// Bytes curl asks the socket for at once, and the most the body buffer holds before the
// transfer is paused until the reader catches up.
constexpr long kReceiveBufferBytes = 512 * 1024;
// Checked against unread bytes only: a chunk arriving while nothing is unread is always taken,
// whatever its size.
constexpr size_t kBodyBufferLimit = 2 * 1024 * 1024;
// Passed as CURLOPT_MAXREDIRS: the sixth redirect fails the transfer, leaving a 3xx status that
// SendRequest turns into an exception.
constexpr long kMaxRedirects = 5;

// Folds only ASCII letters, adding 32 so that 'H' (0x48) becomes 'h' (0x68); any other code unit
// must match exactly.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
               auto lower = [](char16_t c) {
                   return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
               };
               return lower(x) == lower(y);
           });
}

// One question to GLib's proxy resolver, answered in the main loop. The answer may come after
// the asker has gone (a quit ended its wait); the lookup is then cancelled and its answer
// dropped.
class ProxyLookup {
public:
    // The callback data is a heap copy of the shared_ptr, so State outlives this object until
    // OnAnswer runs and deletes that copy.
    explicit ProxyLookup(const std::string& url) : m_state(std::make_shared<State>()) {
        g_proxy_resolver_lookup_async(g_proxy_resolver_get_default(), url.c_str(),
                                      m_state->cancellable.get(), &ProxyLookup::OnAnswer,
                                      new std::shared_ptr<State>(m_state));
    }
    // A cancelled GIO call still runs its callback, which frees the shared_ptr copy; the answer
    // then lands in a State nobody reads.
    ~ProxyLookup() { g_cancellable_cancel(m_state->cancellable.get()); }
    ProxyLookup(const ProxyLookup&) = delete;
    ProxyLookup& operator=(const ProxyLookup&) = delete;

    // Set in the main loop by OnAnswer; RunLoopUntil in UseTheDesktopsProxy polls it.
    bool Answered() const { return m_state->answered; }
    // The proxy in curl's form ("" for none); nothing when the lookup failed or named no proxy
    // curl can use.
    const std::optional<std::string>& CurlProxy() const { return m_state->proxy; }

private:
    // Shared between the ProxyLookup and the callback still pending; the cancellable lives as long
    // as either of them.
    struct State {
        const GObjectPtr<GCancellable> cancellable =
            GObjectPtr<GCancellable>::Adopt(g_cancellable_new());
        bool answered = false;
        std::optional<std::string> proxy;
    };
    // The unique_ptr frees the heap shared_ptr on every path. On error `proxies` is null, no
    // answers are collected, and `proxy` stays empty. `answered` is set outside the lambda, so a
    // throw inside it cannot leave the waiter spinning.
    static void OnAnswer(GObject* resolver, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<std::shared_ptr<State>> state(
            static_cast<std::shared_ptr<State>*>(data));
        g_autoptr(GError) error = nullptr;
        g_auto(GStrv) proxies =
            g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(resolver), result, &error);
        RunFromCallback("the proxy lookup", [&] {
            std::vector<std::string> answers;
            for (gchar** proxy = proxies; proxy && *proxy; ++proxy)
                answers.emplace_back(*proxy);
            (*state)->proxy = CurlProxyFromResolverAnswers(answers);
        });
        (*state)->answered = true;
    }

    std::shared_ptr<State> m_state;
};

}  // namespace

std::optional<std::string> CurlProxyFromResolverAnswers(const std::vector<std::string>& answers) {
    // The resolver's schemes and curl's for the same kind of proxy; a SOCKS 5 proxy resolves
    // names itself, as it does for the browser.
    static const std::pair<const char*, const char*> kSchemes[] = {
        {"http", "http"},       {"https", "https"},    {"socks4", "socks4"},
        {"socks4a", "socks4a"}, {"socks5", "socks5h"}, {"socks", "socks5h"},
    };
    for (const std::string& answer : answers) {
        const size_t schemeEnd = answer.find("://");
        if (schemeEnd == std::string::npos) continue;
        const std::string scheme(
            GFreePtr<char>(g_ascii_strdown(answer.data(), static_cast<gssize>(schemeEnd))).get());
        const std::string rest = answer.substr(schemeEnd + 3);
        if (scheme == "direct") return std::string();
        if (rest.empty()) continue;
        for (const auto& [resolverScheme, curlScheme] : kSchemes) {
            if (scheme == resolverScheme) return std::string(curlScheme) + "://" + rest;
        }
    }
    return std::nullopt;
}

// Connects a curl multi handle to the default main context: each socket curl wants watched
// becomes a GLib fd source, curl's timer a GLib timeout. Without curl it stays closed.
class TransferDriver {
public:
    // If curl is unavailable or multi_init fails, m_multi stays null and IsOpen is false, so
    // GetHttpConnection gives null. The callbacks get `this`, which is why copying is deleted.
    explicit TransferDriver(const CurlLibrary& curl) : m_curl(curl) {
        if (!m_curl.Available()) {
            ReportDiagnostic(DiagnosticLevel::Warning, "no transfers: libcurl could not be loaded",
                             m_curl.Problem());
            return;
        }
        m_multi = m_curl.multi_init();
        if (!m_multi) return;
        m_curl.multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &TransferDriver::OnSocket);
        m_curl.multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
        m_curl.multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &TransferDriver::OnTimer);
        m_curl.multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    }
    // Removes every GLib source before cleaning up the multi handle, so no source fires later with
    // a dangling `this`.
    ~TransferDriver() {
        for (auto& [socket, source] : m_watches)
            g_source_remove(source);
        if (m_timer) g_source_remove(m_timer);
        if (m_multi) m_curl.multi_cleanup(m_multi);
    }
    TransferDriver(const TransferDriver&) = delete;
    TransferDriver& operator=(const TransferDriver&) = delete;

    bool IsOpen() const { return m_multi != nullptr; }
    const CurlLibrary& Curl() const { return m_curl; }
    // False when curl refuses the handle; SendRequest then throws and leaves `added` false.
    bool Add(CURL* easy) { return m_curl.multi_add_handle(m_multi, easy) == CURLM_OK; }
    void Remove(CURL* easy) { m_curl.multi_remove_handle(m_multi, easy); }

private:
    // curl's callbacks, and the main loop's: none lets an exception out. A socket or timer
    // request that cannot be met fails the transfers (-1).
    static int OnSocket(CURL*, curl_socket_t socket, int what, void* self, void*) {
        // Returns -1 when Watch throws, which curl treats as a failed socket callback.
        return RunFromCallback("curl's socket callback", -1, [&] {
            static_cast<TransferDriver*>(self)->Watch(socket, what);
            return 0;
        });
    }
    static int OnTimer(CURLM*, long timeoutMs, void* self) {
        return RunFromCallback("curl's timer callback", -1, [&] {
            static_cast<TransferDriver*>(self)->SetTimer(timeoutMs);
            return 0;
        });
    }
    // HUP counts as readable so that curl reads the end of the stream. The source stays in place
    // until Watch replaces or removes it.
    static gboolean OnFdReady(gint fd, GIOCondition condition, gpointer self) {
        int events = 0;
        if (condition & (G_IO_IN | G_IO_HUP)) events |= CURL_CSELECT_IN;
        if (condition & G_IO_OUT) events |= CURL_CSELECT_OUT;
        if (condition & (G_IO_ERR | G_IO_NVAL)) events |= CURL_CSELECT_ERR;
        RunFromCallback("a transfer's socket",
                        [&] { static_cast<TransferDriver*>(self)->Act(fd, events); });
        return G_SOURCE_CONTINUE;
    }
    // m_timer is cleared before Act because returning G_SOURCE_REMOVE removes this source anyway.
    // If Act makes curl call SetTimer, SetTimer then won't remove an id that is already going
    // away.
    static gboolean OnTimeout(gpointer self) {
        auto* driver = static_cast<TransferDriver*>(self);
        driver->m_timer = 0;
        RunFromCallback("the transfers' timer", [&] { driver->Act(CURL_SOCKET_TIMEOUT, 0); });
        return G_SOURCE_REMOVE;
    }

    // A GLib fd source's conditions are fixed when it is made, so a changed interest set replaces
    // the old source with a new one. Errors and hang-ups are always watched.
    void Watch(curl_socket_t socket, int what) {
        if (auto it = m_watches.find(socket); it != m_watches.end()) {
            g_source_remove(it->second);
            m_watches.erase(it);
        }
        if (what == CURL_POLL_REMOVE) return;
        int condition = G_IO_ERR | G_IO_HUP;
        if (what & CURL_POLL_IN) condition |= G_IO_IN;
        if (what & CURL_POLL_OUT) condition |= G_IO_OUT;
        m_watches[socket] =
            g_unix_fd_add_full(G_PRIORITY_DEFAULT, socket, static_cast<GIOCondition>(condition),
                               &TransferDriver::OnFdReady, this, nullptr);
    }
    // curl's -1 deletes the timer. A timeout of 0 becomes a g_timeout_add of 0, which fires on the
    // next loop iteration.
    void SetTimer(long timeoutMs) {
        if (m_timer) g_source_remove(m_timer);
        m_timer = 0;
        if (timeoutMs >= 0)
            m_timer = g_timeout_add(static_cast<guint>(timeoutMs), &OnTimeout, this);
    }
    void Act(curl_socket_t socket, int events);

    const CurlLibrary& m_curl;
    CURLM* m_multi = nullptr;
    std::map<curl_socket_t, guint> m_watches;
    guint m_timer = 0;
};

// The state of one request, shared by curl's callbacks and CHttpFile. Its address is handed to
// curl three times (PRIVATE, WRITEDATA, HEADERDATA), so it must not move; it lives behind a
// unique_ptr.
struct CHttpFile::Transfer {
    TransferDriver& driver;
    CURL* easy = nullptr;
    bool added = false;
    // Set only by TransferDriver::Act, together with `result`.
    bool done = false;
    bool bodyStarted = false;
    // Set when TakeBody refused a chunk; curl holds that chunk until Read unpauses the transfer.
    bool paused = false;
    CURLcode result = CURLE_OK;
    std::vector<char> body;  // received, not yet read; body[readPos..] is unread
    size_t readPos = 0;
    std::string url;

    explicit Transfer(TransferDriver& d) : driver(d) {}
    // Stopping first means curl never calls back into a freed Transfer.
    ~Transfer() { Stop(); }

    size_t Unread() const { return body.size() - readPos; }

    // Removes the handle from the multi before cleaning it up, and can run more than once.
    // Afterwards `easy` is null, so Read throws "request closed" and both queries report nothing.
    void Stop() {
        if (added) driver.Remove(easy);
        added = false;
        if (easy) driver.Curl().easy_cleanup(easy);
        easy = nullptr;
    }

    // The headers of each response (redirects included): a Content-Length that is no plain
    // number, or two that differ, leaves the body's end unknown; such a response is refused.
    std::optional<std::string> contentLength;
    // curl passes an item size of 1 for headers, so the third argument is the byte count.
    static size_t OnHeader(char* data, size_t, size_t size, void* self) {
        // 0 aborts the transfer.
        return RunFromCallback("curl's header callback", size_t{0}, [&] {
            return static_cast<Transfer*>(self)->TakeHeader(std::string_view(data, size));
        });
    }
    // Returning anything other than `size` aborts the transfer. Example: "Content-Length:
    // 1234\r\n" is matched case-insensitively and trimmed to "1234". A second "content-length:
    // 1234" is accepted, while "12 34" or a differing "99" returns 0. Each status line resets the
    // stored value, so a redirect's length never clashes with the final response's.
    size_t TakeHeader(std::string_view line) {
        const size_t size = line.size();
        if (line.rfind("HTTP/", 0) == 0) {
            contentLength.reset();  // the next response begins
            return size;
        }
        constexpr std::string_view kName = "content-length:";
        if (line.size() < kName.size() ||
            !std::equal(kName.begin(), kName.end(), line.begin(), [](char a, char b) {
                return a == std::tolower(static_cast<unsigned char>(b));
            })) {
            return size;
        }
        std::string_view value = line.substr(kName.size());
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
            value.remove_suffix(1);
        const bool number =
            !value.empty() && value.size() <= 19 &&
            std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!number || (contentLength && *contentLength != value)) return 0;  // abort
        contentLength = std::string(value);
        return size;
    }

    // The item size is 1 for body data as well, so `size` is the byte count.
    static size_t OnBody(char* data, size_t, size_t size, void* self) {
        // Fewer bytes than given abort the transfer.
        return RunFromCallback("curl's body callback", size_t{0},
                               [&] { return static_cast<Transfer*>(self)->TakeBody(data, size); });
    }
    // Example with the 2 MiB limit: 1.9 MiB unread and a 512 KiB chunk arriving gives a pause.
    // With nothing unread, the buffer restarts at 0 and takes the chunk whole. A pause therefore
    // always leaves unread data, and Read unpauses once that data is drained.
    size_t TakeBody(const char* data, size_t size) {
        if (Unread() > 0 && Unread() + size > kBodyBufferLimit) {
            paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        if (readPos == body.size()) body.clear(), readPos = 0;
        body.insert(body.end(), data, data + size);
        bodyStarted = true;
        return size;
    }
};

// Lets curl act on the fired socket or timeout, then drains its messages. Finished transfers are
// only flagged, and their handles stay added until Stop. The waiting RunLoopUntil sees the flags.
void TransferDriver::Act(curl_socket_t socket, int events) {
    int running = 0;
    m_curl.multi_socket_action(m_multi, socket, events, &running);
    int left = 0;
    while (CURLMsg* message = m_curl.multi_info_read(m_multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        CHttpFile::Transfer* transfer = nullptr;
        m_curl.easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        if (transfer) {
            transfer->done = true;
            transfer->result = message->data.result;
        }
    }
}

bool AfxParseURL(const std::u16string& url, unsigned& serviceType, std::u16string& server,
                 std::u16string& object, INTERNET_PORT& port) {
    const size_t schemeEnd = url.find(u"://");
    if (schemeEnd == std::u16string::npos) return false;
    const std::u16string_view scheme(url.data(), schemeEnd);
    if (EqualsNoCase(scheme, u"http")) {
        serviceType = AFX_INET_SERVICE_HTTP, port = 80;
    } else if (EqualsNoCase(scheme, u"https")) {
        serviceType = AFX_INET_SERVICE_HTTPS, port = 443;
    } else {
        return false;
    }
    const size_t hostStart = schemeEnd + 3;
    const size_t pathStart = std::min(url.find_first_of(u"/?#", hostStart), url.size());
    std::u16string_view authority(url.data() + hostStart, pathStart - hostStart);
    if (authority.find(u'@') != std::u16string_view::npos) return false;
    std::u16string_view portText;
    if (!authority.empty() && authority.front() == u'[') {
        const size_t close = authority.find(u']');
        if (close == std::u16string_view::npos) return false;
        // For "[]", `close` is 1, so the server is empty and is refused below.
        server = std::u16string(authority.substr(1, close - 1));
        std::u16string_view rest = authority.substr(close + 1);
        if (!rest.empty() && rest.front() != u':') return false;
        if (!rest.empty()) portText = rest.substr(1);
    } else {
        const size_t colon = authority.find(u':');
        server = std::u16string(authority.substr(0, colon));
        if (colon != std::u16string_view::npos) portText = authority.substr(colon + 1);
    }
    if (server.empty()) return false;
    if (!portText.empty()) {
        unsigned value = 0;
        for (char16_t c : portText) {
            // The range is checked after each digit, so "70000" fails at its last digit before the
            // value can wrap.
            if (c < u'0' || c > u'9' || (value = value * 10 + (c - u'0')) > 65535) return false;
        }
        if (value == 0) return false;
        port = static_cast<INTERNET_PORT>(value);
    }
    // An empty path becomes "/".
    object = pathStart < url.size() ? url.substr(pathStart) : u"/";
    if (object.front() != u'/') object.insert(object.begin(), u'/');
    return true;
}

void SetInternetTimeouts(const InternetTimeouts& timeouts) {
    g_timeouts = timeouts;
}
InternetTimeouts GetInternetTimeouts() {
    return g_timeouts;
}

CInternetSession::CInternetSession(std::u16string agent)
    : CInternetSession(std::move(agent), CurlLibrary::ForTransfers()) {}

// The driver is made even when curl is unavailable; it then stays closed and reports why.
CInternetSession::CInternetSession(std::u16string agent, const CurlLibrary& curl)
    : m_agent(WideToUtf8(agent)), m_driver(std::make_unique<TransferDriver>(curl)) {
    AssertGuiThread("CInternetSession");
}

CInternetSession::~CInternetSession() = default;

// Once the driver is gone, GetHttpConnection and OpenRequest return null.
void CInternetSession::Close() {
    m_driver.reset();
}

std::unique_ptr<CHttpConnection> CInternetSession::GetHttpConnection(const std::u16string& server,
                                                                     INTERNET_PORT port,
                                                                     bool secure) {
    if (!m_driver || !m_driver->IsOpen() || server.empty()) return nullptr;
    std::string host = WideToUtf8(server);
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    std::string base = (secure ? "https://" : "http://") + host + ":" + std::to_string(port);
    return std::unique_ptr<CHttpConnection>(new CHttpConnection(*this, std::move(base)));
}

CHttpConnection::~CHttpConnection() = default;

// Null as well when no easy handle could be made, whether because the driver is closed or because
// easy_init failed.
std::unique_ptr<CHttpFile> CHttpConnection::OpenRequest(int verb, const std::u16string& object) {
    if (verb != HTTP_VERB_GET || !m_session.m_driver) return nullptr;
    auto request = std::unique_ptr<CHttpFile>(
        new CHttpFile(*m_session.m_driver, m_base + WideToUtf8(object), m_session.m_agent));
    if (!request->m_transfer->easy) return nullptr;
    return request;
}

// When the driver is closed or easy_init fails, `easy` stays null and OpenRequest discards the
// file. The timeouts are copied once, here.
CHttpFile::CHttpFile(TransferDriver& driver, const std::string& url, const std::string& agent)
    : m_transfer(std::make_unique<Transfer>(driver)) {
    Transfer& t = *m_transfer;
    t.url = url;
    if (!driver.IsOpen()) return;
    const CurlLibrary& curl = driver.Curl();
    t.easy = curl.easy_init();
    if (!t.easy) return;
    const InternetTimeouts timeouts = g_timeouts;
    curl.easy_setopt(t.easy, CURLOPT_URL, t.url.c_str());
    curl.easy_setopt(t.easy, CURLOPT_USERAGENT, agent.c_str());
    curl.easy_setopt(t.easy, CURLOPT_PRIVATE, &t);
    // Keeps curl from using signals, which a GUI process's threads would share.
    curl.easy_setopt(t.easy, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(t.easy, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
    curl.easy_setopt(t.easy, CURLOPT_WRITEDATA, &t);
    curl.easy_setopt(t.easy, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    curl.easy_setopt(t.easy, CURLOPT_HEADERDATA, &t);
    curl.easy_setopt(t.easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl.easy_setopt(t.easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Once on https, never in clear: a redirect to http fails the transfer.
    const bool secure = url.compare(0, 8, "https://") == 0;
    curl.easy_setopt(t.easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl.easy_setopt(t.easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl.easy_setopt(t.easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl.easy_setopt(t.easy, CURLOPT_CONNECTTIMEOUT, timeouts.connectSeconds);
    curl.easy_setopt(t.easy, CURLOPT_LOW_SPEED_TIME, timeouts.lowSpeedSeconds);
    curl.easy_setopt(t.easy, CURLOPT_LOW_SPEED_LIMIT, timeouts.lowSpeedBytesPerSecond);
}

CHttpFile::~CHttpFile() = default;

void CHttpFile::Close() {
    m_transfer->Stop();
}

// The browser goes through the proxy the desktop names (GLib's resolver: the desktop's settings,
// PAC, the environment); curl on its own reads only the environment. So the transfer asks the
// same resolver. A failed lookup, or an answer naming no proxy curl can use, leaves curl's own
// reading of the environment. Redirects keep the proxy found for the first address.
void CHttpFile::UseTheDesktopsProxy() {
    Transfer& t = *m_transfer;
    // Destroyed when this function returns; its destructor cancels a lookup that is still
    // unanswered.
    const ProxyLookup lookup(t.url);
    // RunLoopUntil returns false when a quit request ends the wait.
    if (!RunLoopUntil([&] { return lookup.Answered(); })) {
        Close();
        throw CInternetException("cancelled");
    }
    if (const std::optional<std::string>& proxy = lookup.CurlProxy()) {
        const CurlLibrary& curl = t.driver.Curl();
        curl.easy_setopt(t.easy, CURLOPT_PROXY, proxy->c_str());  // "": none, whatever the
        curl.easy_setopt(t.easy, CURLOPT_NOPROXY, "");            // environment says
    }
}

// Each request is sent once: a second call, or a call on a closed request, throws.
void CHttpFile::SendRequest() {
    AssertGuiThread("CHttpFile::SendRequest");
    Transfer& t = *m_transfer;
    if (!t.easy || t.added || t.done) throw CInternetException("request cannot be sent");
    UseTheDesktopsProxy();
    if (!t.driver.Add(t.easy)) throw CInternetException("request could not start");
    t.added = true;
    // The first body byte arrives only after the final response's headers, so the status is known
    // once this wait ends.
    if (!RunLoopUntil([&] { return t.bodyStarted || t.done; })) {
        Close();
        throw CInternetException("cancelled");
    }
    // A failure with no response, or with a redirect that was not followed (refused, or one
    // too many), leaves no final response.
    const unsigned status = QueryInfoStatusCode();
    // For example, a refused connection gives status 0 and throws, and a sixth redirect leaves a
    // 3xx and throws. A 404, or a 200 whose headers were refused, returns here; the error then
    // surfaces in Read or the caller's status check.
    if (t.done && t.result != CURLE_OK && (status == 0 || (status >= 300 && status < 400))) {
        throw CInternetException(t.driver.Curl().easy_strerror(t.result));
    }
}

// curl reports the code of the last response received; 0 after Close.
unsigned CHttpFile::QueryInfoStatusCode() const {
    long code = 0;
    if (m_transfer->easy) {
        m_transfer->driver.Curl().easy_getinfo(m_transfer->easy, CURLINFO_RESPONSE_CODE, &code);
    }
    return static_cast<unsigned>(code);
}

// curl reports -1 when no length is known, which becomes nullopt.
std::optional<uint64_t> CHttpFile::QueryContentLength() const {
    curl_off_t length = -1;
    if (m_transfer->easy) {
        m_transfer->driver.Curl().easy_getinfo(m_transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T,
                                               &length);
    }
    if (length < 0) return std::nullopt;
    return static_cast<uint64_t>(length);
}

// Example: with 250 bytes unread, Read(buf, 100) copies 100 and advances readPos to 100. Data
// already received is returned even if the transfer later failed; the error is thrown only once
// the buffer is drained.
size_t CHttpFile::Read(void* buffer, size_t size) {
    AssertGuiThread("CHttpFile::Read");
    Transfer& t = *m_transfer;
    if (size == 0) return 0;
    if (!t.easy) throw CInternetException("request closed");
    if (!RunLoopUntil([&] { return t.Unread() > 0 || t.done; })) {
        Close();
        throw CInternetException("cancelled");
    }
    if (t.Unread() == 0) {
        if (t.result != CURLE_OK) {
            throw CInternetException(t.driver.Curl().easy_strerror(t.result));
        }
        return 0;
    }
    const size_t n = std::min(size, t.Unread());
    std::memcpy(buffer, t.body.data() + t.readPos, n);
    t.readPos += n;
    // TakeBody pauses only while data is unread, so unpausing waits until everything has been
    // read. easy_pause may call OnBody before it returns, refilling `body`.
    if (t.paused && t.Unread() == 0) {
        t.paused = false;
        t.driver.Curl().easy_pause(t.easy, CURLPAUSE_CONT);  // may deliver more body at once
    }
    return n;
}

}  // namespace platform
