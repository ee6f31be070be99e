/*
 * Turns a failed top-level load into the page shown in its place. IsNetworkFailure decides whether
 * an error gets this page at all, and ProblemOfLoadError sorts it into a PageProblem. RetryPage
 * builds a self-contained HTML document from that problem: inline style, a heading from Line,
 * optional retry and back buttons, and the failed address. Every piece of caller text passes
 * through Escaped before it enters the markup, and ProblemInWords gives the same problems English
 * words for the diagnostics.
 */
#include "platform/ErrorPages.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include "platform/Diagnostics.h"
#include "platform/GLibHandles.h"

namespace platform {
namespace {

// g_markup_escape_text escapes &, <, >, double and single quotes, so the result can sit in element
// text and in the double-quoted data attributes; the GLib copy is freed by GFreePtr once it is
// copied into the string.
std::string Escaped(const std::string& text) {
    const GFreePtr<> escaped(g_markup_escape_text(text.c_str(), -1));
    return escaped.get();
}

// RetryPage passes loginAddress.empty() here, so the login server is named only when there is no
// login page to go back to. Unreachable, and any value not listed, falls through to the line after
// the switch.
std::string Line(PageProblem problem, bool isLoginAddress) {
    const std::string server = isLoginAddress ? "登录服务器" : "服务器";
    switch (problem) {
        case PageProblem::NoNetwork:
            return "网络不可用，请检查网络连接。";
        case PageProblem::Insecure:
            return "无法安全连接到" + server + "。";
        case PageProblem::UntrustedCertificate:
            return "无法安全连接到" + server + "：证书不受信任。";
        case PageProblem::NoAnswer:
            return server + "没有响应，请稍后重试。";
        case PageProblem::NotResponding:
            return isLoginAddress ? "登录页面没有响应。" : "页面没有响应。";
        case PageProblem::Unreachable:
            break;
    }
    return "无法连接到" + server + "，请稍后重试。";
}

constexpr char kStyle[] =
    "html,body{margin:0;height:100%;overflow:hidden}"
    "body{display:flex;align-items:center;justify-content:center;"
    "background:linear-gradient(#2a1d12,#120c08);color:#e8d3a8;"
    "font-family:'Noto Sans CJK SC','Noto Sans CJK',sans-serif}"
    ".box{box-sizing:border-box;width:80%;max-width:500px;padding:26px 30px 20px;"
    "border:2px solid #d8a83f;background:#1e1a14;text-align:center;"
    "box-shadow:inset 0 0 0 1px #5a4320,0 8px 24px rgba(0,0,0,.6)}"
    "h1{margin:0 0 14px;font-size:18px;line-height:1.5;color:#f0d9a8}"
    ".auto{margin:0 0 20px;font-size:13px;color:#b89f78}"
    "button{font:inherit;font-size:15px;min-width:112px;padding:7px 20px;margin:0 6px;"
    "border:1px solid #f4d488;border-radius:3px;color:#2a1506;cursor:pointer;"
    "background:linear-gradient(#f6d98e,#b07d36)}"
    "button.back{color:#e8d3a8;border-color:#8a6a3a;background:linear-gradient(#5a4632,#3a2a1a)}"
    ".address{margin-top:18px;font-size:11px;line-height:1.4;color:#8c7a5c;"
    "word-break:break-all;max-height:2.8em;overflow:hidden}";

}  // namespace

// Checked in order: policy, plugin and download errors never count; WebKit network errors count
// except for the three listed codes; any other domain, TLS and GIO included, counts unless it is a
// GIO cancellation.
bool IsNetworkFailure(const GError& error) {
    if (error.domain == WEBKIT_POLICY_ERROR || error.domain == WEBKIT_PLUGIN_ERROR ||
        error.domain == WEBKIT_DOWNLOAD_ERROR) {
        return false;
    }
    if (error.domain == WEBKIT_NETWORK_ERROR) {
        return error.code != WEBKIT_NETWORK_ERROR_CANCELLED &&
               error.code != WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL &&
               error.code != WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST;
    }
    return !g_error_matches(&error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// Only four of the problems come out of here, and the order matters: a TLS error is Insecure even
// with no network. An error of a kind not tested here, such as a failed name lookup, gives
// NoNetwork when networkAvailable is false and Unreachable when it is true.
PageProblem ProblemOfLoadError(const GError& error, bool networkAvailable) {
    if (error.domain == G_TLS_ERROR) return PageProblem::Insecure;
    if (g_error_matches(&error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return PageProblem::NoAnswer;
    if (g_error_matches(&error, G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE)) {
        return PageProblem::NoNetwork;
    }
    // A refusal came from somewhere; anything else may be for want of a network.
    const bool refused = g_error_matches(&error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED);
    if (!networkAvailable && !refused) return PageProblem::NoNetwork;
    return PageProblem::Unreachable;
}

const char* ProblemInWords(PageProblem problem) {
    switch (problem) {
        case PageProblem::NoNetwork:
            return "no network";
        case PageProblem::Insecure:
            return "no secure connection";
        case PageProblem::UntrustedCertificate:
            return "certificate not trusted";
        case PageProblem::NoAnswer:
            return "no answer";
        case PageProblem::NotResponding:
            return "page not responding";
        case PageProblem::Unreachable:
            break;
    }
    return "server not reachable";
}

// The addresses sit in data attributes that the button scripts read, so a URL never has to be
// quoted inside script text. Retry uses location.replace, which loads in place of the current
// history entry; going back uses location.assign, which adds one.
std::string RetryPage(PageProblem problem, const std::string& address, bool tryAgain,
                      const std::string& loginAddress) {
    std::string page =
        "<!doctype html><html lang=\"zh-CN\"><meta charset=\"utf-8\">"
        "<title>无法打开页面</title><style>";
    page += kStyle;
    page += "</style><body data-retry=\"" + Escaped(address) + "\" data-back=\"" +
            Escaped(loginAddress) + "\"><div class=\"box\"><h1 id=\"problem\">" +
            Escaped(Line(problem, loginAddress.empty())) + "</h1>";
    if (tryAgain) {
        page += problem == PageProblem::NotResponding
                    ? "<p class=\"auto\">稍后将自动重新打开，也可以现在重试。</p>"
                    : "<p class=\"auto\">连接恢复后将自动打开，也可以现在重试。</p>";
        page +=
            "<button id=\"retry\" onclick=\"location.replace(document.body.dataset.retry)\">"
            "重试</button>";
    }
    if (!loginAddress.empty()) {
        page +=
            "<button id=\"back\" class=\"back\" "
            "onclick=\"location.assign(document.body.dataset.back)\">返回登录页</button>";
    }
    // Without its query: a code-callback address carries the player's code there.
    page += "<div class=\"address\">" + Escaped(AddressForLog(address.c_str())) +
            "</div></div></body></html>";
    return page;
}

}  // namespace platform
