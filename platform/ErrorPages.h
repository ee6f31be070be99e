#pragma once
// Pages the browser host shows in place of a page that cannot be shown, in the program's
// language and the look of its other notices. GUI thread.

namespace platform {

// Shown when the login server's certificate is not trusted; the page is never loaded from it.
inline constexpr char kUntrustedCertificatePage[] =
    "<!doctype html><meta charset=\"utf-8\"><body style=\"margin:0;display:flex;height:100vh;"
    "align-items:center;justify-content:center;background:#1a1210;color:#e8d3a8;"
    "font:16px sans-serif\">无法安全连接到登录服务器：证书不受信任。</body>";

}  // namespace platform
