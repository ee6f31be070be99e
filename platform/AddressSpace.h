#pragma once
// Which addresses lead to the player's own machine or private network, and which pages may not
// reach them: a page served from the public internet sends nothing there, as browsers keep
// public pages from the services of a home or office network. Used by the browser host and by
// the program's extension of the web process. Any thread.

#include <string_view>

namespace platform {

// Whether `host` names the player's machine or private network: "localhost" and names under it,
// names only a local network answers (a single label, .local, .home.arpa, .internal, .lan), and
// addresses of loopback (127/8, ::1), private networks (10/8, 172.16/12, 192.168/16, fc00::/7,
// the carrier's shared 100.64/10), link-local (169.254/16, fe80::/10) or "any" (0.0.0.0, ::),
// IPv4 ones mapped into IPv6 included. Other names are taken as public: a name is not looked up.
bool IsPrivateNetworkHost(std::string_view host);

// Whether a document at `page` may not send a request to `target` (any scheme): the page is not
// an http(s) page on a private host (a public one, or one with no host, such as data:), and the
// target's host is private, or the target is an http(s) address too malformed to read. A blob:
// address stands for its maker's. Before any page (`page` null or empty) nothing is refused.
bool IsPublicPageReachingPrivateNetwork(const char* page, const char* target);

}  // namespace platform
