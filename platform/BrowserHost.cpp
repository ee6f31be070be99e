#include "platform/BrowserHost.h"

#include <gdk/gdkkeysyms.h>
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "platform/AddressSpace.h"
#include "platform/BrowserScripts.h"
#include "platform/Diagnostics.h"
#include "platform/ErrorPages.h"
#include "platform/GLibHandles.h"
#include "platform/MainLoopWatchdog.h"
#include "platform/Module.h"
#include "platform/PageChannel.h"
#include "platform/PageRetry.h"
#include "platform/Process.h"
#include "platform/Resource.h"
#include "platform/Sites.h"
#include "platform/TabOrder.h"
#include "platform/TextCodec.h"
#include "platform/WebSandbox.h"

namespace platform {
namespace {

constexpr int kMaxCrashReloads = 3;
constexpr unsigned kSnapshotWaitMs = 2000;
constexpr gint64 kCrashWindowMicroseconds = 60 * G_USEC_PER_SEC;
// A page that held its process is tried again later each time it does so again within this
// time: it may well do so at every load.
constexpr gint64 kStuckMemoryMicroseconds = 10 * 60 * G_USEC_PER_SEC;
unsigned g_webProcessMemoryLimitMiB = kWebProcessMemoryLimitMiB;

// Forgets the times (monotonic microseconds, oldest first) more than `window` before `now`.
void ForgetOlderThan(std::deque<int64_t>& times, gint64 now, gint64 window) {
    while (!times.empty() && now - times.front() > window)
        times.pop_front();
}

// `text` with every `what` replaced by `with`.
std::string Replace(std::string text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

std::string RandomMarker(const char* prefix) {
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, "%08x%08x%08x%08x", g_random_int(), g_random_int(),
                  g_random_int(), g_random_int());
    return prefix + std::string(suffix);
}

// The resource ids of the scripts (res/resources.gresource.xml).
constexpr unsigned kExternalScriptId = 301;
constexpr unsigned kPageScriptId = 302;

// The text of a script compiled into the program; empty, and said so, if the build lost it.
std::string ScriptResource(unsigned id) {
    const std::unique_ptr<ResourceData> resource = FindResource("SCRIPT", id);
    if (!resource) return {};  // FindResource has reported it
    const std::span<const uint8_t> bytes = resource->Bytes();
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The channels' markers, private to this process, so that they are no ordinary prompt texts.
// The page's world knows its own marker only; the host script's marker lives in a world the
// page cannot reach.
const ChannelMarkers& Markers() {
    static const ChannelMarkers markers{RandomMarker("qarvelle-external:"),
                                        RandomMarker("qarvelle-host:")};
    return markers;
}

std::string DataDirectory(const char* base) {
    return GFreePtr<>(g_build_filename(base, "qarvelle-login", nullptr)).get();
}

// The directory of the program's extension of the web process, with every link resolved (the
// web process, in its sandbox, sees only the real place, which is given to the sandbox); empty
// when the extension is not beside the program, and the page script then sends its messages as
// prompts.
const std::string& PageExtensionDirectory() {
    static const std::string directory = [] {
        const GFreePtr<> program(g_path_get_dirname(PathToNative(GetModuleFileNameW()).c_str()));
        const GFreePtr<> linked(g_build_filename(program.get(), kPageExtensionDirectory, nullptr));
        const GFreePtr<> module(g_build_filename(linked.get(), kPageExtensionFile, nullptr));
        if (!g_file_test(module.get(), G_FILE_TEST_IS_REGULAR)) return std::string();
        const GFreePtr<> real(realpath(linked.get(), nullptr));
        return std::string(real ? real.get() : "");
    }();
    return directory;
}

// Hands WebKit the program's extension of the web process where it lies beside the program.
void OfferPageExtension(WebKitWebContext* context, gpointer) {
    RunFromCallback("initialize-web-extensions", [&] {
        if (PageExtensionDirectory().empty()) return;
        webkit_web_context_set_web_extensions_directory(context, PageExtensionDirectory().c_str());
        webkit_web_context_set_web_extensions_initialization_user_data(
            context, g_variant_new_string(kPageWorld));
    });
}

// The page's web process runs in WebKit's bubblewrap sandbox, as a browser confines a web site:
// namespaces of its own, a seccomp filter, and of the file system only what WebKit needs and
// the program's extension. Where bubblewrap cannot make it, the page still shows, unconfined,
// and the diagnostics say why (WebSandbox).
void ConfineWebProcesses(WebKitWebContext* context) {
    if (!GetWebSandboxVerdict().usable) return;
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    if (!PageExtensionDirectory().empty())
        webkit_web_context_add_path_to_sandbox(context, PageExtensionDirectory().c_str(), TRUE);
}

// How much memory a web process may take. The demo login page's process is 180 MiB resident
// (77 MiB proportional); the default limit leaves a page five times that. Above half of it
// WebKit frees its caches, above three quarters all it can; a process found past the limit at
// a measurement (every 5 s, so a page that allocates fast goes beyond it by what it takes in
// that time) is ended, and the view hears it exceeded its memory limit: a page that keeps
// allocating takes its own process, not the player's machine or another program.
struct MemorySettingsRelease {
    void operator()(WebKitMemoryPressureSettings* settings) const {
        webkit_memory_pressure_settings_free(settings);
    }
};
std::unique_ptr<WebKitMemoryPressureSettings, MemorySettingsRelease> WebProcessMemorySettings() {
    std::unique_ptr<WebKitMemoryPressureSettings, MemorySettingsRelease> settings(
        webkit_memory_pressure_settings_new());
    webkit_memory_pressure_settings_set_memory_limit(settings.get(), g_webProcessMemoryLimitMiB);
    // In this order: each threshold must lie above the one before.
    webkit_memory_pressure_settings_set_kill_threshold(settings.get(), 1.0);
    webkit_memory_pressure_settings_set_strict_threshold(settings.get(), 0.75);
    webkit_memory_pressure_settings_set_conservative_threshold(settings.get(), 0.5);
    webkit_memory_pressure_settings_set_poll_interval(settings.get(), 5);
    return settings;
}

// One web context for the process: cookies, local storage and the HTTP cache persist under
// the user's XDG data and cache directories, as a system browser's do.
WebKitWebContext* SharedWebContext() {
    static WebKitWebContext* context = [] {
        const std::string data = DataDirectory(g_get_user_data_dir());
        const std::string cache = DataDirectory(g_get_user_cache_dir());
        const auto manager = GObjectPtr<WebKitWebsiteDataManager>::Adopt(
            webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                            "base-cache-directory", cache.c_str(), nullptr));
        WebKitWebContext* created = WEBKIT_WEB_CONTEXT(
            g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager.get(),
                         "memory-pressure-settings", WebProcessMemorySettings().get(), nullptr));
        const std::string cookies = data + "/cookies.sqlite";
        webkit_cookie_manager_set_persistent_storage(
            webkit_website_data_manager_get_cookie_manager(manager.get()), cookies.c_str(),
            WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        webkit_web_context_set_cache_model(created, WEBKIT_CACHE_MODEL_WEB_BROWSER);
        ConfineWebProcesses(created);
        g_signal_connect(created, "initialize-web-extensions", G_CALLBACK(OfferPageExtension),
                         nullptr);
        return created;  // for the life of the process
    }();
    return context;
}

// --- keys ---

// The Windows virtual-key code of a GDK key, for the keys a UI handler might care about.
unsigned VirtualKey(unsigned keyval) {
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return 'A' + (keyval - GDK_KEY_a);
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return 'A' + (keyval - GDK_KEY_A);
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return '0' + (keyval - GDK_KEY_0);
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) return 0x70 + (keyval - GDK_KEY_F1);
    switch (keyval) {
        case GDK_KEY_BackSpace:
            return 0x08;
        case GDK_KEY_Tab:
            return 0x09;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
            return 0x0D;
        case GDK_KEY_Escape:
            return 0x1B;
        case GDK_KEY_space:
            return 0x20;
        case GDK_KEY_Page_Up:
            return 0x21;
        case GDK_KEY_Page_Down:
            return 0x22;
        case GDK_KEY_End:
            return 0x23;
        case GDK_KEY_Home:
            return 0x24;
        case GDK_KEY_Left:
            return 0x25;
        case GDK_KEY_Up:
            return 0x26;
        case GDK_KEY_Right:
            return 0x27;
        case GDK_KEY_Down:
            return 0x28;
        case GDK_KEY_Delete:
            return 0x2E;
        default:
            return 0;
    }
}

// Hands an http or https address to the player's default browser; other schemes stay here.
void OpenWebAddressInDefaultBrowser(const char* uri) {
    if (uri && (g_str_has_prefix(uri, "http://") || g_str_has_prefix(uri, "https://"))) {
        OpenInDefaultBrowser(uri);
    }
}

// Whether the response asks to be saved rather than shown (Content-Disposition: attachment).
bool IsAttachment(WebKitURIResponse* response) {
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* value =
        headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    if (!value) return false;
    std::string disposition(value, std::strcspn(value, ";"));
    const size_t first = disposition.find_first_not_of(" \t");
    const size_t last = disposition.find_last_not_of(" \t");
    disposition = first == std::string::npos ? "" : disposition.substr(first, last - first + 1);
    return g_ascii_strcasecmp(disposition.c_str(), "attachment") == 0;
}

struct UserScriptRelease {
    void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};
using UserScriptPtr = std::unique_ptr<WebKitUserScript, UserScriptRelease>;

struct UserStyleSheetRelease {
    void operator()(WebKitUserStyleSheet* sheet) const { webkit_user_style_sheet_unref(sheet); }
};
using UserStyleSheetPtr = std::unique_ptr<WebKitUserStyleSheet, UserStyleSheetRelease>;

// What is wrong with a certificate, in words.
std::string TlsErrorsInWords(GTlsCertificateFlags errors) {
    static const std::pair<GTlsCertificateFlags, const char*> kWords[] = {
        {G_TLS_CERTIFICATE_UNKNOWN_CA, "issued by an unknown authority"},
        {G_TLS_CERTIFICATE_BAD_IDENTITY, "issued for another host"},
        {G_TLS_CERTIFICATE_NOT_ACTIVATED, "not valid yet"},
        {G_TLS_CERTIFICATE_EXPIRED, "expired"},
        {G_TLS_CERTIFICATE_REVOKED, "revoked"},
        {G_TLS_CERTIFICATE_INSECURE, "signed with an insecure algorithm"},
        {G_TLS_CERTIFICATE_GENERIC_ERROR, "not usable"},
    };
    std::string words;
    for (const auto& [flag, text] : kWords) {
        if (!(errors & flag)) continue;
        words += (words.empty() ? "" : ", ") + std::string(text);
    }
    return words.empty() ? "no reason given" : words;
}

constexpr unsigned VK_F5 = 0x74;
constexpr unsigned VK_LEFT = 0x25;
constexpr unsigned VK_RIGHT = 0x27;

}  // namespace

// The control's IDispatch: Navigate and Document, as the browser answers them.
class BrowserHost::ControlDispatch final : public IDispatch {
public:
    explicit ControlDispatch(BrowserHost& host) : m_host(host) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        IDispatch* self = this;
        return QueryInterfaceFor(riid, ppv, {{IID_IUnknown, self}, {IID_IDispatch, self}});
    }
    ULONG AddRef() override { return 1; }  // lives as long as its browser
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(unsigned*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(unsigned, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, unsigned, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO*, unsigned*) override {
        if (id == DISPID_NAVIGATE && (flags & DISPATCH_METHOD)) {
            if (!params || params->cArgs == 0) return E_INVALIDARG;
            const VARIANT& url = params->rgvarg[params->cArgs - 1];  // the first argument
            if (url.vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
            m_host.Navigate(
                std::u16string(url.bstrVal ? url.bstrVal : u"", SysStringLen(url.bstrVal)));
            return S_OK;
        }
        if (id == DISPID_DOCUMENT && (flags & DISPATCH_PROPERTYGET) && result) {
            VariantInit(result);
            result->vt = VT_DISPATCH;
            result->pdispVal = m_host.Document();
            return S_OK;
        }
        return E_NOTIMPL;
    }

private:
    BrowserHost& m_host;
};

namespace {

// A JSON string of `text`.
std::string JsonString(std::string_view text) {
    std::string json = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            json += escaped;
        } else {
            json += static_cast<char>(c);
        }
    }
    return json + "\"";
}

// The rule as the external script reads it: which origins' documents define window.external.
std::string TrustRuleJson(const ExternalSites& rule) {
    std::string json = std::string("{\"everywhere\":") + (rule.everywhere ? "true" : "false") +
                       ",\"httpsOnly\":" + (rule.httpsOnly ? "true" : "false") + ",\"sites\":[";
    for (size_t i = 0; i < rule.sites.size(); ++i) {
        json += std::string(i ? "," : "") + "{\"name\":" + JsonString(rule.sites[i]) +
                ",\"whole\":" + (SiteIsWholeDomain(rule.sites[i]) ? "true" : "false") + "}";
    }
    return json + "]}";
}

}  // namespace

std::string ExternalScript(std::string_view marker, const ExternalSites& sites) {
    return Replace(Replace(ScriptResource(kExternalScriptId), "@MARKER@", std::string(marker)),
                   "@TRUST@", TrustRuleJson(sites));
}

std::string PageScript(std::string_view marker) {
    std::string script = ScriptResource(kPageScriptId);
    for (const auto& [placeholder, value] :
         {std::pair<std::string, std::string>{"@MARKER@", std::string(marker)},
          {"@SEND@", kPageSendFunction},
          {"@MAX_ELEMENTS@", std::to_string(kMaxSnapshotElements)},
          {"@MAX_TEXT@", std::to_string(kMaxSnapshotText)}}) {
        script = Replace(std::move(script), placeholder, value);
    }
    return script;
}

// The C callbacks of the view and its content manager. None lets an exception out
// (RunFromCallback).
struct BrowserHost::Signals {
    static gboolean ScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, BrowserHost* host) {
        if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_PROMPT) {
            return FALSE;
        }
        const char* message = webkit_script_dialog_get_message(dialog);
        const char* request = webkit_script_dialog_prompt_get_default_text(dialog);
        const std::string_view text = request ? request : "";
        const PromptRoute route = RoutePrompt(Markers(), message ? message : "", text);
        if (route == PromptRoute::NotOurs) return FALSE;    // the browser shows it
        const std::shared_ptr<bool> alive = host->m_alive;  // a handler may destroy the browser
        ++host->m_answeringPrompts;  // the page waits, however long the answer takes
        host->m_pageSpokeAt = g_get_monotonic_time();
        const std::string answer = RunFromCallback("script-dialog", std::string("E"),
                                                   [&] { return host->AnswerPrompt(route, text); });
        if (*alive) {
            --host->m_answeringPrompts;
            host->m_pageSpokeAt = g_get_monotonic_time();
        }
        webkit_script_dialog_prompt_set_text(dialog, answer.c_str());
        return TRUE;
    }
    // A message of the page script through the program's extension of the web process.
    static gboolean UserMessage(WebKitWebView*, WebKitUserMessage* message, BrowserHost* host) {
        host->m_pageSpokeAt = g_get_monotonic_time();
        if (g_strcmp0(webkit_user_message_get_name(message), kPageWatchMessageName) == 0) {
            GUnixFDList* fds = webkit_user_message_get_fd_list(message);
            const int fd = fds && g_unix_fd_list_get_length(fds) == 1
                               ? g_unix_fd_list_get(fds, 0, nullptr)  // a copy of our own
                               : -1;
            if (fd >= 0) RunFromCallback("the page watch", [&] { host->WatchForStuckPage(fd); });
            return TRUE;
        }
        if (g_strcmp0(webkit_user_message_get_name(message), kPageMessageName) != 0) return FALSE;
        GVariant* text = webkit_user_message_get_parameters(message);
        if (!text || !g_variant_is_of_type(text, G_VARIANT_TYPE_STRING)) return TRUE;
        RunFromCallback("user-message-received",
                        [&] { host->OnPageMessage(g_variant_get_string(text, nullptr)); });
        return TRUE;
    }
    static void LoadChanged(WebKitWebView*, WebKitLoadEvent event, BrowserHost* host) {
        RunFromCallback("load-changed", [&] {
            if (event == WEBKIT_LOAD_STARTED) {
                host->ApplyHostInfo();
                host->OnLoadStarted();
            }
            if (event == WEBKIT_LOAD_COMMITTED) {
                host->DisarmLoadTimer();
                if (host->m_loadIsOurs) {
                    host->m_retry->RetryPageShown();
                } else if (host->BrowserRefusedTheLoad()) {
                    host->OnLoadRefusedByTheBrowser();
                } else {
                    host->m_firstLoad = false;
                    host->OnRealPageCommitted();
                }
                host->OnCommitted();
            }
        });
    }
    // A top-level page that cannot be reached gets our page in its place, which tries it again
    // by itself. The first load turned away by policy (a response the browser would only
    // download) would leave the browser blank and hidden: it gets a page saying so. A later one
    // leaves the page as it is.
    static gboolean LoadFailed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error,
                               BrowserHost* host) {
        host->DisarmLoadTimer();
        return RunFromCallback("load-failed", FALSE, [&]() -> gboolean {
            // A cancelled load was replaced by the next one (one of ours, maybe): no news.
            if (!error ||
                g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
                return FALSE;
            }
            if (host->m_loadIsOurs) {  // ours failed: the tries go on
                host->m_retry->LoadEnded();
                return FALSE;
            }
            if (IsNetworkFailure(*error)) {
                // The address asked for, not where a redirect led.
                host->ShowRetryPage(host->AddressAskedFor(uri),
                                    ProblemOfLoadError(*error, host->m_retry->NetworkAvailable()),
                                    std::string(g_quark_to_string(error->domain)) + " " +
                                        std::to_string(error->code));
                return TRUE;
            }
            host->m_retry->LoadEnded();  // no page came, none of ours either
            if (error->domain != WEBKIT_POLICY_ERROR || !host->m_firstLoad) return FALSE;
            ReportDiagnostic(DiagnosticLevel::Warning, "the login page cannot be shown",
                             AddressForLog(uri) + "; showing the can't-display page");
            webkit_web_view_load_alternate_html(view, kUnshowablePage, uri, nullptr);
            return TRUE;
        });
    }
    // A page whose certificate is not trusted is not shown, nor is the certificate ever
    // accepted: in place of the browser's own error page (English, or the desktop's language)
    // the player reads why in the program's language. Only top-level loads come here.
    static gboolean LoadFailedWithTlsErrors(WebKitWebView*, gchar* uri, GTlsCertificate*,
                                            GTlsCertificateFlags errors, BrowserHost* host) {
        host->DisarmLoadTimer();
        RunFromCallback("load-failed-with-tls-errors", [&] {
            ReportDiagnostic(DiagnosticLevel::Warning, "the page's certificate is not trusted",
                             HostForLog(uri) + ": " + TlsErrorsInWords(errors));
            host->ShowRetryPage(host->AddressAskedFor(uri), PageProblem::UntrustedCertificate,
                                "certificate not trusted");
        });
        return TRUE;  // handled: no load-failed, so no page of the browser's own
    }
    static gboolean ContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent* event,
                                WebKitHitTestResult*, BrowserHost* host) {
        gdouble x = 0, y = 0;
        if (event) gdk_event_get_root_coords(event, &x, &y);
        return RunFromCallback("context-menu", FALSE, [&]() -> gboolean {
            return host->OnContextMenu(static_cast<int>(x), static_cast<int>(y));
        });
    }
    static gboolean KeyPress(GtkWidget*, GdkEventKey* event, BrowserHost* host) {
        return RunFromCallback("key-press-event", FALSE, [&]() -> gboolean {
            return host->OnKeyPress(event->keyval, event->state);
        });
    }
    // A player's press in the page lets one opening of the default browser follow.
    static gboolean ButtonPress(GtkWidget*, GdkEventButton*, BrowserHost* host) {
        host->m_playerOpenings = 1;
        return FALSE;
    }
    static GtkWidget* Create(WebKitWebView*, WebKitNavigationAction* action, BrowserHost* host) {
        // A new window opens in the user's own browser, never in a hidden view of ours, and only
        // when the player asked for it.
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        RunFromCallback("create", [&] {
            const char* asked = request ? webkit_uri_request_get_uri(request) : nullptr;
            const std::string uri = asked ? asked : "";
            if (host->TakePlayerOpening(webkit_navigation_action_is_user_gesture(action),
                                        "a new window", uri.c_str())) {
                OpenWebAddressInDefaultBrowser(uri.c_str());
            }
        });
        return nullptr;
    }
    // A login page prints nothing; the browser's print dialog would hold the page, waiting, as
    // long as it showed.
    static gboolean Print(WebKitWebView*, WebKitPrintOperation*, BrowserHost*) {
        RunFromCallback("print", [] {
            ReportDiagnostic(DiagnosticLevel::Info, "a page's print request is ignored");
        });
        return TRUE;
    }
    // Notifications, the location, the camera and the like: a login page gets none of them.
    static gboolean PermissionRequest(WebKitWebView*, WebKitPermissionRequest* request,
                                      BrowserHost*) {
        RunFromCallback("permission-request", [&] {
            ReportDiagnostic(DiagnosticLevel::Info, "a page's permission request is denied",
                             G_OBJECT_TYPE_NAME(request));
        });
        webkit_permission_request_deny(request);
        return TRUE;
    }
    static gboolean DecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, BrowserHost* host) {
        return RunFromCallback("decide-policy", FALSE, [&]() -> gboolean {
            if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
                return host->DecideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
            }
            if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
                return host->DecideNavigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            }
            return FALSE;  // the browser's own decision
        });
    }
    // A download of this view (a link with the download attribute) is never saved here: the
    // player's default browser gets the address.
    static void DownloadStarted(WebKitWebContext*, WebKitDownload* download, BrowserHost* host) {
        if (webkit_download_get_web_view(download) != host->m_view.get()) return;
        WebKitURIRequest* request = webkit_download_get_request(download);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        RunFromCallback("download-started", [&] {
            const std::string address = uri ? uri : "";
            webkit_download_cancel(download);
            // Only what the player's own click asked for: a frame's attachment, or a link a
            // script clicked, opens nothing.
            const bool askedByPlayer = !address.empty() && address == host->m_playerNavigation;
            if (askedByPlayer) host->m_playerNavigation.clear();
            if (host->TakePlayerOpening(askedByPlayer, "a download", address.c_str()))
                OpenWebAddressInDefaultBrowser(address.c_str());
        });
    }
    static void Terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                           BrowserHost* host) {
        if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
        RunFromCallback("web-process-terminated", [&] {
            host->OnWebProcessCrashed(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                          ? "it exceeded its memory limit"
                                          : "it crashed");
        });
    }
};

BrowserHost::BrowserHost(COleControlSite* site, DWebBrowserEvents2* events)
    : m_events(events),
      m_control(std::make_unique<ControlDispatch>(*this)),
      m_hub(std::make_shared<PageHub>()),
      m_alive(std::make_shared<bool>(true)) {
    AssertGuiThread("BrowserHost");
    m_retry = std::make_unique<PageRetry>([this](const std::string& address) {
        webkit_web_view_load_uri(m_view.get(), address.c_str());
    });
    m_hub->connector = this;
    if (site) m_uiHandler = CComPtr<IUnknown>(site).As<IDocHostUIHandler>(IID_IDocHostUIHandler);

    m_content.reset(webkit_user_content_manager_new());
    const std::string external = ExternalScript(Markers().page, GetExternalSites());
    const std::string page = PageScript(Markers().host);
    // window.external exists only in the documents of the sites it is for: the script checks
    // its document's origin. It runs in every document, an initial about:blank one included,
    // which takes its origin from the document that made it: WebKit's own list of addresses
    // would leave such a document without the script, and a parent could then replace what the
    // frame's next document, in the same window, takes for the channel.
    const UserScriptPtr externalScript(
        webkit_user_script_new(external.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    const UserScriptPtr pageScript(webkit_user_script_new_for_world(
        page.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kPageWorld, nullptr, nullptr));
    webkit_user_content_manager_add_script(m_content.get(), externalScript.get());
    webkit_user_content_manager_add_script(m_content.get(), pageScript.get());

    // The page is drawn without GPU compositing. A login page is a form, and compositing costs
    // every start WebKit's GPU set-up: without a GPU (Mesa's software renderer) it held the first
    // paint back by 150 ms and more after the page had arrived. Pages get no WebGL, and 3D
    // transforms are drawn flat.
    //
    // Otherwise a page gets what a login page needs and no more: audio and video playback
    // (a video background), but no WebGL, no camera or microphone, no WebRTC, no full screen
    // over the program's windows, no windows it opens by itself, no inspector.
    const auto settings = GObjectPtr<WebKitSettings>::Adopt(webkit_settings_new_with_settings(
        "enable-developer-extras", FALSE, "hardware-acceleration-policy",
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, "enable-webgl", FALSE, "enable-media-stream",
        FALSE, "enable-webrtc", FALSE, "enable-mock-capture-devices", FALSE, "enable-fullscreen",
        FALSE, "javascript-can-open-windows-automatically", FALSE, "enable-media", TRUE, nullptr));
    m_view.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", SharedWebContext(), "settings",
                     settings.get(), "user-content-manager", m_content.get(), nullptr))));
    WebKitWebView* view = m_view.get();

    g_signal_connect(view, "script-dialog", G_CALLBACK(Signals::ScriptDialog), this);
    g_signal_connect(view, "user-message-received", G_CALLBACK(Signals::UserMessage), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(Signals::LoadChanged), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(Signals::LoadFailed), this);
    g_signal_connect(view, "load-failed-with-tls-errors",
                     G_CALLBACK(Signals::LoadFailedWithTlsErrors), this);
    g_signal_connect(view, "context-menu", G_CALLBACK(Signals::ContextMenu), this);
    g_signal_connect(view, "key-press-event", G_CALLBACK(Signals::KeyPress), this);
    g_signal_connect(view, "create", G_CALLBACK(Signals::Create), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(Signals::DecidePolicy), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(Signals::Terminated), this);
    g_signal_connect(view, "permission-request", G_CALLBACK(Signals::PermissionRequest), this);
    g_signal_connect(view, "print", G_CALLBACK(Signals::Print), this);
    g_signal_connect(view, "button-press-event", G_CALLBACK(Signals::ButtonPress), this);
    g_signal_connect(SharedWebContext(), "download-started", G_CALLBACK(Signals::DownloadStarted),
                     this);
    KeepTabStepsAtPageEdge(GTK_WIDGET(view));

    ApplyHostInfo();
    GtkWidget* viewWidget = GTK_WIDGET(view);
    GtkWidget* outer = viewWidget;
    if (!(m_hostFlags & DOCHOSTUIFLAG_NO3DBORDER)) {
        outer = gtk_frame_new(nullptr);
        gtk_frame_set_shadow_type(GTK_FRAME(outer), GTK_SHADOW_IN);
        gtk_container_add(GTK_CONTAINER(outer), viewWidget);
    }
    m_outer.reset(GTK_WIDGET(g_object_ref_sink(outer)));
    gtk_widget_show(viewWidget);
}

void BrowserHost::TakeKeyboard() {
    AssertGuiThread("BrowserHost::TakeKeyboard");
    GtkWidget* top = gtk_widget_get_toplevel(m_outer.get());
    if (!GTK_IS_WINDOW(top) || !gtk_widget_get_visible(top) || !gtk_widget_is_sensitive(top))
        return;
    // Only from the window itself or its owner: never from a box over them, or another program;
    // and never for a window minimised (a window manager restores a window it is asked to
    // activate), even before the window manager has taken the keyboard away.
    GtkWindow* window = GTK_WINDOW(top);
    GtkWindow* owner = gtk_window_get_transient_for(window);
    const auto minimised = [](GtkWindow* w) {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
        return !gdk || (gdk_window_get_state(gdk) &
                        (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN));
    };
    if (minimised(window) || (owner && minimised(owner))) return;
    if (!gtk_window_is_active(window) && !(owner && gtk_window_is_active(owner))) return;
    gtk_widget_grab_focus(GTK_WIDGET(m_view.get()));
    gtk_window_present(window);
}

BrowserHost::~BrowserHost() {
    DisarmLoadTimer();
    m_stuckReports.reset();
    m_retry.reset();
    *m_alive = false;
    m_hub->connector = nullptr;
    m_hub->DropAll();
    g_signal_handlers_disconnect_by_data(m_view.get(), this);
    g_signal_handlers_disconnect_by_data(m_content.get(), this);
    g_signal_handlers_disconnect_by_data(SharedWebContext(), this);
    m_external = CComPtr<IDispatch>();
    gtk_widget_destroy(m_outer.get());
    // The references go in turn: the outer widget's, the view's, the content manager's.
}

void BrowserHost::ReleaseObject::operator()(void* object) const noexcept {
    g_object_unref(object);
}

IUnknown* BrowserHost::ControlUnknown() {
    return m_control.get();
}

void BrowserHost::Navigate(const std::u16string& url) {
    AssertGuiThread("BrowserHost::Navigate");
    const std::string address = WideToUtf8(url);
    if (m_loginAddress.empty()) m_loginAddress = address;
    webkit_web_view_load_uri(m_view.get(), address.c_str());
}

IHTMLDocument2* BrowserHost::Document() {
    AssertGuiThread("BrowserHost::Document");
    return m_document ? NewDocumentView(m_hub, m_document) : nullptr;
}

// Every navigation is offered to the events sink, which may cancel it.
bool BrowserHost::DecideNavigation(WebKitNavigationPolicyDecision* decision) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(decision);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    // A form sent again by a try would go as a GET, or not at all: such a load is not tried.
    const char* method = request ? webkit_uri_request_get_http_method(request) : nullptr;
    m_navigationSendsForm =
        method && g_ascii_strcasecmp(method, "GET") != 0 && g_ascii_strcasecmp(method, "HEAD") != 0;
    const char* asked = request ? webkit_uri_request_get_uri(request) : nullptr;
    m_navigationAddress = asked ? asked : "";
    if (webkit_navigation_action_is_user_gesture(action)) m_playerNavigation = m_navigationAddress;
    // A public page, or a frame in it, goes nowhere on the player's machine or private network;
    // the login address itself, back and forward, and reloads are the player's own way.
    const char* page = webkit_web_view_get_uri(m_view.get());
    const WebKitNavigationType type = webkit_navigation_action_get_navigation_type(action);
    const bool playersOwnWay = m_navigationAddress == m_loginAddress ||
                               type == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD ||
                               type == WEBKIT_NAVIGATION_TYPE_RELOAD;
    if (!playersOwnWay && IsPublicPageReachingPrivateNetwork(page, m_navigationAddress.c_str())) {
        ReportDiagnostic(
            DiagnosticLevel::Notice, "a public page's navigation to the private network is refused",
            AddressForLog(m_navigationAddress.c_str()) + " from " + AddressForLog(page));
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
        return true;
    }
    if (!m_events) return false;
    CComVariant url(Utf8ToWide(m_navigationAddress)), flags(0), frame(std::u16string_view(u"")),
        postData, headers;
    bool cancel = false;
    m_events->OnBeforeNavigate2(m_control.get(), &url, &flags, &frame, &postData, &headers,
                                &cancel);
    if (!cancel) return false;
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return true;
}

// A top-level response the browser would only download (an attachment, a type it cannot show)
// is never saved here: on the first load it fails, and the failure shows a page; later the
// player's default browser gets the address and this page stays.
namespace {

// Whether the default browser, given only the address, would get the same answer: a plain GET
// that answered with content. A form's POST, or an answer without content, stays here.
bool DefaultBrowserCanAskAgain(WebKitURIRequest* request, WebKitURIResponse* response) {
    if (!request || !webkit_uri_request_get_uri(request)) return false;
    const char* method = webkit_uri_request_get_http_method(request);
    const guint status = webkit_uri_response_get_status_code(response);
    return (!method || g_strcmp0(method, "GET") == 0) && status >= 200 && status < 300 &&
           status != 204 && status != 205;
}

}  // namespace

bool BrowserHost::DecideResponse(WebKitResponsePolicyDecision* decision) {
    if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return false;
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    if (webkit_response_policy_decision_is_mime_type_supported(decision) &&
        !IsAttachment(response)) {
        return false;
    }
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
    // A copy: the request's text is made anew, and the old one freed, at every call for it.
    const char* asked = webkit_uri_request_get_uri(request);
    const std::string uri = asked ? asked : "";
    // Only what the player's own gesture went to, not whatever a frame's script did since.
    const bool askedByPlayer = !uri.empty() && uri == m_playerNavigation;
    if (askedByPlayer) m_playerNavigation.clear();
    if (!m_firstLoad && DefaultBrowserCanAskAgain(request, response) &&
        TakePlayerOpening(askedByPlayer, "a page to save", uri.c_str())) {
        OpenWebAddressInDefaultBrowser(uri.c_str());
    }
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return true;
}

void BrowserHost::ApplyHostInfo() {
    DOCHOSTUIINFO info;
    info.dwFlags = 0;
    if (!m_uiHandler || FAILED(m_uiHandler->GetHostInfo(&info))) info.dwFlags = 0;
    const bool changed = !m_hostFlagsKnown || info.dwFlags != m_hostFlags;
    m_hostFlags = info.dwFlags;
    m_hostFlagsKnown = true;
    if (!changed) return;
    webkit_user_content_manager_remove_all_style_sheets(m_content.get());
    if (m_hostFlags & DOCHOSTUIFLAG_SCROLL_NO) {
        const UserStyleSheetPtr sheet(
            webkit_user_style_sheet_new(kNoScrollStyle, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                        WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr));
        webkit_user_content_manager_add_style_sheet(m_content.get(), sheet.get());
    }
}

// Each new top-level document gets the external object afresh from the UI handler; the old
// document's reference is given back.
void BrowserHost::TakeExternalForNewDocument() {
    IDispatch* external = nullptr;
    if (m_uiHandler && SUCCEEDED(m_uiHandler->GetExternal(&external)) && external) {
        m_external = CComPtr<IDispatch>::Attach(external);
    } else {
        m_external = CComPtr<IDispatch>();
    }
}

void BrowserHost::OnCommitted() {
    ReleaseSnapshotWaits();  // the previous document will not answer now
    m_hub->generation++;
    m_hub->DropAll();  // its connections went with it
    m_document.reset();
    TakeExternalForNewDocument();
    const char* uri = webkit_web_view_get_uri(m_view.get());
    auto event = std::make_unique<PendingEvent>();
    event->kind = PendingEvent::NavigateComplete;
    event->url = Utf8ToWide(uri ? uri : "");
    QueueEvent(std::move(event));
}

void BrowserHost::OnPageMessage(const std::string& json) {
    const PageMessage message = ParsePageMessage(json);
    if (message.kind == PageMessage::Navigate && !message.top) {
        // A frame arrived somewhere; the top-level document's arrival is the load's commit.
        auto event = std::make_unique<PendingEvent>();
        event->kind = PendingEvent::NavigateComplete;
        event->url = message.url;
        QueueEvent(std::move(event));
    } else if (message.kind == PageMessage::Complete) {
        auto event = std::make_unique<PendingEvent>();
        event->kind = PendingEvent::DocumentComplete;
        event->url = message.url;
        if (message.top) {
            event->snapshot = Snapshot(message.document);
        } else {
            event->ready = false;  // every completion rescans the top-level document
            FetchSnapshotFor(event.get());
        }
        QueueEvent(std::move(event));
    } else if (message.kind == PageMessage::Snapshot) {
        for (const std::unique_ptr<PendingEvent>& event : m_pending) {
            if (event->ready || event->snapshotRequest != message.request) continue;
            event->snapshot = Snapshot(message.document);
            event->ready = true;
            DispatchReadyEvents();
            break;
        }
    } else if (message.kind == PageMessage::Click) {
        m_hub->DeliverClick(message.cookie, message.source ? &*message.source : nullptr);
    }
}

std::shared_ptr<const DocumentSnapshot> BrowserHost::Snapshot(DocumentSnapshot document) const {
    auto snapshot = std::make_shared<DocumentSnapshot>(std::move(document));
    snapshot->generation = m_hub->generation;
    return snapshot;
}

void BrowserHost::QueueEvent(std::unique_ptr<PendingEvent> event) {
    m_pending.push_back(std::move(event));
    DispatchReadyEvents();
}

void BrowserHost::FetchSnapshotFor(PendingEvent* event) {
    event->snapshotRequest = ++m_lastSnapshotRequest;
    RunInPage("qarvelleHost.sendSnapshot(" + std::to_string(event->snapshotRequest) + ")");
    // A document that is going, or has no page script, never answers.
    struct Wait {
        std::weak_ptr<bool> alive;
        BrowserHost* host;
        uint32_t request;
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, kSnapshotWaitMs,
        [](gpointer data) -> gboolean {
            const auto* wait = static_cast<Wait*>(data);
            if (!wait->alive.expired()) {
                RunFromCallback("the snapshot wait",
                                [&] { wait->host->ReleaseSnapshotWaits(wait->request); });
            }
            return G_SOURCE_REMOVE;
        },
        new Wait{m_alive, this, event->snapshotRequest},
        [](gpointer data) { delete static_cast<Wait*>(data); });
}

void BrowserHost::ReleaseSnapshotWaits(uint32_t upTo) {
    bool released = false;
    for (const std::unique_ptr<PendingEvent>& event : m_pending) {
        if (event->ready || event->snapshotRequest > upTo) continue;
        event->ready = true;
        released = true;
    }
    if (released) DispatchReadyEvents();
}

// Delivers queued events in their order; an event that waits for its document holds back the
// ones behind it. A handler may run nested loops or destroy this browser; one that throws is
// reported (in a build that checks its contracts the program stops there) and loses its own
// event only.
void BrowserHost::DispatchReadyEvents() {
    if (m_dispatching) return;
    const std::shared_ptr<bool> alive = m_alive;
    m_dispatching = true;  // no exception leaves the loop: handlers run through RunFromCallback
    while (!m_pending.empty() && m_pending.front()->ready) {
        const std::unique_ptr<PendingEvent> event = std::move(m_pending.front());
        m_pending.pop_front();
        if (!m_events) continue;
        RunFromCallback("a browser event handler", [&] { Deliver(*event); });
        if (!*alive) return;  // a destroyed browser has no flag left
    }
    m_dispatching = false;
}

void BrowserHost::Deliver(const PendingEvent& event) {
    CComVariant url(event.url);
    if (event.kind == PendingEvent::NavigateComplete) {
        m_events->OnNavigateComplete2(m_control.get(), &url);
    } else {
        m_document = event.snapshot;
        m_events->OnDocumentComplete(m_control.get(), &url);
    }
}

bool BrowserHost::TakePlayerOpening(bool byPlayer, const char* what, const char* uri) {
    if (byPlayer && m_playerOpenings > 0) {
        --m_playerOpenings;
        return true;
    }
    ReportDiagnostic(
        DiagnosticLevel::Notice, "the default browser is not opened without the player's click",
        std::string(what) + ": " + AddressForLog(uri) + (byPlayer ? " (one opening a click)" : ""));
    return false;
}

bool BrowserHost::OnKeyPress(unsigned keyval, unsigned state) {
    m_playerOpenings = 1;  // a key the player pressed (Enter on a link) is a click
    MSG message;
    message.hwnd = reinterpret_cast<HWND>(m_outer.get());
    message.message = WM_KEYDOWN;
    message.wParam = VirtualKey(keyval);
    message.lParam = (state & GDK_MOD1_MASK) ? (1 << 29) : 0;
    message.modifiers = ((state & GDK_CONTROL_MASK) ? MK_CONTROL : 0) |
                        ((state & GDK_SHIFT_MASK) ? MK_SHIFT : 0) |
                        ((state & GDK_MOD1_MASK) ? MK_ALT : 0);
    if (m_uiHandler && m_uiHandler->TranslateAccelerator(&message, nullptr, 0) == S_OK) return true;

    // The browser's own keys.
    const bool control = message.modifiers & MK_CONTROL;
    const bool alt = message.modifiers & MK_ALT;
    if (message.wParam == VK_F5 || (control && message.wParam == 'R')) {
        const bool bypassCache =
            control && (message.wParam == VK_F5 || (message.modifiers & MK_SHIFT));
        bypassCache ? webkit_web_view_reload_bypass_cache(m_view.get())
                    : webkit_web_view_reload(m_view.get());
        return true;
    }
    if (alt && message.wParam == VK_LEFT && webkit_web_view_can_go_back(m_view.get())) {
        webkit_web_view_go_back(m_view.get());
        return true;
    }
    if (alt && message.wParam == VK_RIGHT && webkit_web_view_can_go_forward(m_view.get())) {
        webkit_web_view_go_forward(m_view.get());
        return true;
    }
    return false;
}

bool BrowserHost::OnContextMenu(int x, int y) {
    constexpr uint32_t CONTEXT_MENU_DEFAULT = 0;
    POINT point{x, y};
    return m_uiHandler &&
           m_uiHandler->ShowContextMenu(CONTEXT_MENU_DEFAULT, &point, nullptr, nullptr) == S_OK;
}

// A crashed web process leaves a blank view: load the page again, unless it keeps crashing.
void BrowserHost::OnWebProcessCrashed(const char* how) {
    const gint64 now = g_get_monotonic_time();
    ForgetOlderThan(m_recentCrashes, now, kCrashWindowMicroseconds);
    const std::string address = AddressForLog(webkit_web_view_get_uri(m_view.get()));
    m_ourPageRequested = m_loadIsOurs = false;
    if (static_cast<int>(m_recentCrashes.size()) >= kMaxCrashReloads) {
        m_retry->Recovered();  // a try would start the web process again
        ReportDiagnostic(DiagnosticLevel::Warning, "the web process ended and is not restarted",
                         std::string(how) + "; " + std::to_string(kMaxCrashReloads) +
                             " times within " +
                             std::to_string(kCrashWindowMicroseconds / G_USEC_PER_SEC) +
                             " s already; " + address + " stays blank");
        return;
    }
    m_recentCrashes.push_back(now);
    ReportDiagnostic(DiagnosticLevel::Notice, "the web process ended; reloading the page",
                     std::string(how) + "; " + address);
    webkit_web_view_reload(m_view.get());
}

void BrowserHost::RunInPage(const std::string& script) {
    webkit_web_view_evaluate_javascript(m_view.get(), script.c_str(), -1, kPageWorld, nullptr,
                                        nullptr, nullptr, nullptr);
}

bool BrowserHost::Connect(uint64_t generation, uint64_t elementId, uint32_t cookie) {
    if (generation != m_hub->generation) return false;  // that document is gone
    RunInPage("qarvelleHost.connect(" + std::to_string(elementId) + "," + std::to_string(cookie) +
              ")");
    return true;
}

void BrowserHost::Disconnect(uint64_t, uint32_t cookie) {
    RunInPage("qarvelleHost.disconnect(" + std::to_string(cookie) + ")");
}

namespace {
unsigned g_pageLoadTimeoutMs = 30000;
}  // namespace

void SetPageLoadTimeout(unsigned milliseconds) {
    g_pageLoadTimeoutMs = milliseconds;
}

void SetWebProcessMemoryLimit(unsigned mebibytes) {
    g_webProcessMemoryLimitMiB = mebibytes;
}

// Reads the watchdog's socket from the main loop: a byte is a report (how many limits the
// turn has lasted), the end is the process's. At a low priority: what the page sent before the
// report, a prompt or a message, is taken first. GUI thread.
class BrowserHost::StuckPageReports {
public:
    StuckPageReports(BrowserHost& host, int fd) : m_host(host), m_fd(fd) {
        g_unix_set_fd_nonblocking(fd, TRUE, nullptr);
        m_source =
            g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
        g_source_set_priority(m_source, G_PRIORITY_LOW);
        g_source_set_callback(m_source, G_SOURCE_FUNC(Readable), this, nullptr);
        g_source_attach(m_source, nullptr);
    }
    ~StuckPageReports() {
        g_source_destroy(m_source);
        g_source_unref(m_source);
        close(m_fd);
    }
    StuckPageReports(const StuckPageReports&) = delete;
    StuckPageReports& operator=(const StuckPageReports&) = delete;

private:
    static gboolean Readable(gint fd, GIOCondition, gpointer data) {
        auto* self = static_cast<StuckPageReports*>(data);
        unsigned char bytes[16];
        unsigned limits = 0;
        ssize_t count;
        while ((count = read(fd, bytes, sizeof bytes)) > 0) {
            for (ssize_t i = 0; i < count; ++i)
                limits = std::max<unsigned>(limits, bytes[i]);
        }
        // The process is gone: this reader stays, silent, until the next process's replaces it.
        const bool ended = count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR);
        // Last: the host may replace this reader.
        if (limits) RunFromCallback("the page watch", [&] { self->m_host.OnPageStuck(limits); });
        return ended ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    }

    BrowserHost& m_host;
    const int m_fd;
    GSource* m_source = nullptr;
};

void BrowserHost::WatchForStuckPage(int fd) {
    // The process of the view's document is the last to have said where it reports.
    m_stuckReports = std::make_unique<StuckPageReports>(*this, fd);
}

namespace {
// A page that keeps talking to the host in one turn is left that long at most.
constexpr unsigned kMostLimitsTalking = 8;
}  // namespace

// Why a page that has not let go of its process for `limits` limits is left alone, or null
// when nothing says it lives. It waits on purpose: for the host's answer to a prompt of its
// channels, or for the player's to a dialog of the browser's own (an alert of the page, a
// password request), which the browser shows over the page as an event box, a child of the
// view (the view has other children: the text view of its input methods). Or it talks to the
// host (a script that calls window.external thousands of times runs in one turn), for a while.
const char* BrowserHost::WhyThePageStillLives(unsigned limits) const {
    if (m_answeringPrompts > 0) return "the page waits for the program's answer";
    bool dialog = false;
    gtk_container_forall(
        GTK_CONTAINER(m_view.get()),
        [](GtkWidget* child, gpointer found) {
            if (GTK_IS_EVENT_BOX(child) && gtk_widget_get_visible(child))
                *static_cast<bool*>(found) = true;
        },
        &dialog);
    if (dialog) return "the page waits for the player's answer to a dialog";
    const gint64 quiet = g_get_monotonic_time() - m_pageSpokeAt;
    if (quiet < gint64{kPageStuckLimitMs} * 1000 / 2 && limits < kMostLimitsTalking)
        return "the page talks to the program";
    return nullptr;
}

void BrowserHost::OnPageStuck(unsigned limits) {
    const char* uri = webkit_web_view_get_uri(m_view.get());
    const std::string held = AddressForLog(uri) + ": its script has run for " +
                             std::to_string(limits * kPageStuckLimitMs / 1000) +
                             " s without a pause";
    if (const char* why = WhyThePageStillLives(limits)) {
        ReportDiagnostic(DiagnosticLevel::Info, why, held);
        return;  // the watchdog says so again if it goes on
    }
    const gint64 now = g_get_monotonic_time();
    ForgetOlderThan(m_recentStucks, now, kStuckMemoryMicroseconds);
    const unsigned earlier = static_cast<unsigned>(m_recentStucks.size());
    m_recentStucks.push_back(now);
    ReportDiagnostic(DiagnosticLevel::Warning, "the page is not responding",
                     held + "; its web process is ended");
    // The process's reports end with it; the next process says where its own go.
    m_stuckReports.reset();
    DisarmLoadTimer();
    const std::string address = m_loginAddress.empty() ? (uri ? uri : "") : m_loginAddress;
    webkit_web_view_terminate_web_process(m_view.get());
    m_ourPageRequested = m_loadIsOurs = false;
    m_loadSendsForm = false;  // the login page is what is tried again
    ShowRetryPage(address, PageProblem::NotResponding, "not responding", earlier);
}

bool BrowserHost::BrowserRefusedTheLoad() const {
    const char* uri = webkit_web_view_get_uri(m_view.get());
    return g_strcmp0(uri, "about:blank") == 0 && !m_loadAddress.empty() &&
           m_loadAddress != "about:blank";
}

void BrowserHost::OnLoadRefusedByTheBrowser() {
    const std::string address = m_loadAddress;
    m_retry->Recovered();  // the browser refuses it every time
    ReportDiagnostic(DiagnosticLevel::Warning,
                     m_firstLoad ? "the login page cannot be shown" : "the page cannot be shown",
                     AddressForLog(address.c_str()) +
                         ": the browser does not load that address (a port it never connects "
                         "to); showing the can't-display page");
    webkit_web_view_load_alternate_html(m_view.get(), kUnshowablePage, address.c_str(), nullptr);
}

void BrowserHost::ArmLoadTimer() {
    m_loadTimer.Start(g_pageLoadTimeoutMs, "the page-load timer", [this] { OnLoadTimedOut(); });
}

void BrowserHost::DisarmLoadTimer() {
    m_loadTimer.Cancel();
}

// The server took the connection and never answered: in place of a blank browser the player
// sees that the server does not answer, and it is tried again.
void BrowserHost::OnLoadTimedOut() {
    const std::string address = AddressAskedFor(webkit_web_view_get_uri(m_view.get()));
    ReportDiagnostic(DiagnosticLevel::Warning,
                     address == m_loginAddress ? "the login server does not answer"
                                               : "the server does not answer",
                     AddressForLog(address.c_str()) + ": no answer within " +
                         std::to_string(g_pageLoadTimeoutMs) + " ms");
    webkit_web_view_stop_loading(m_view.get());
    ShowRetryPage(address, PageProblem::NoAnswer, "no answer");
}

// The first load and the tries of a page that failed are timed: a server that takes the
// connection and never answers would leave them waiting for good.
void BrowserHost::OnLoadStarted() {
    // The first load to start after our page was asked for is ours; any later one is not.
    m_loadIsOurs = m_ourPageRequested;
    m_ourPageRequested = false;
    if (m_loadIsOurs) return;
    // What the navigation asked for: the view's address may still be the page it leaves.
    const char* uri = webkit_web_view_get_uri(m_view.get());
    m_loadAddress = !m_navigationAddress.empty() ? m_navigationAddress : (uri ? uri : "");
    m_loadSendsForm = m_navigationSendsForm;
    m_navigationAddress.clear();
    m_navigationSendsForm = false;
    // The login address as the browser writes it, to know it again.
    if (m_firstLoad) m_loginAddress = m_loadAddress;
    m_retry->LoadStarted();
    if (m_firstLoad || m_retry->Pending()) ArmLoadTimer();
}

// The address the running load asked for (not where a redirect led); `uri`, the view's, before
// one has started.
std::string BrowserHost::AddressAskedFor(const char* uri) const {
    return m_loadAddress.empty() ? (uri ? uri : "") : m_loadAddress;
}

void BrowserHost::OnRealPageCommitted() {
    const char* uri = webkit_web_view_get_uri(m_view.get());
    if (const unsigned failures = m_retry->Recovered()) {
        ReportDiagnostic(DiagnosticLevel::Notice, "the page is back",
                         AddressForLog(uri) + " after " + std::to_string(failures) +
                             (failures == 1 ? " failed load" : " failed loads"));
    }
}

void BrowserHost::ShowRetryPage(const std::string& address, PageProblem problem,
                                const std::string& why, unsigned earlierFailures) {
    const bool isLoginAddress = address == m_loginAddress || m_loginAddress.empty();
    const bool tryAgain = !m_loadSendsForm || isLoginAddress;
    std::string outcome = "not tried again: it sent a form";
    if (tryAgain) {
        outcome =
            "trying again in " + std::to_string(m_retry->Failed(address, earlierFailures)) + " s";
    } else {
        m_retry->Recovered();  // nothing to try
    }
    ReportDiagnostic(DiagnosticLevel::Warning, "the page cannot be reached",
                     AddressForLog(address.c_str()) + ": " + ProblemInWords(problem) + " (" + why +
                         "); showing the retry page, " + outcome);
    const std::string page =
        RetryPage(problem, address, tryAgain, isLoginAddress ? "" : m_loginAddress);
    m_ourPageRequested = true;
    webkit_web_view_load_alternate_html(m_view.get(), page.c_str(), address.c_str(), nullptr);
}

std::string BrowserHost::AnswerPrompt(PromptRoute route, std::string_view text) {
    if (route == PromptRoute::PageMessage) {
        OnPageMessage(std::string(text.substr(1)));
        return {};
    }
    if (route == PromptRoute::ExternalRequest)
        return AnswerExternalRequest(m_external.get(), std::string(text));
    return "E";  // refused
}

}  // namespace platform
