#pragma once
// Which addresses lead to the player's own machine or private network, and which pages may not
// reach them: a page served from the public internet sends nothing there, as browsers keep
// public pages from the services of a home or office network. Used by the browser host and by
// the program's extension of the web process. Any thread.

#include <string_view>

namespace platform {

// Whether `host` names the player's machine or private network: "localhost" and names under it,
// and addresses of loopback (127/8, ::1), private networks (10/8, 172.16/12, 192.168/16,
// fc00::/7), link-local (169.254/16, fe80::/10) or "any" (0.0.0.0, ::), IPv4 ones mapped into
// IPv6 included. Other names are taken as public: a name is not looked up.
bool IsPrivateNetworkHost(std::string_view host);

// Whether a document at `page` may not send a request to `target` (any scheme): the page is an
// http(s) page on a public host and the target's host is private. Anything without a host (no
// address, about:blank, data:) on either side is not refused here.
bool IsPublicPageReachingPrivateNetwork(const char* page, const char* target);

}  // namespace platform
