#include "platform/AddressSpace.h"

#include <gio/gio.h>

#include <algorithm>
#include <string>

#include "platform/GLibHandles.h"

namespace platform {
namespace {

// GLib's ASCII lowering, as a std::string.
std::string Lower(std::string_view text) {
    return GFreePtr<>(g_ascii_strdown(text.data(), static_cast<gssize>(text.size()))).get();
}

bool IsPrivateAddress(GInetAddress* address) {
    const guint8* bytes = g_inet_address_to_bytes(address);
    // The carrier's shared space, 100.64/10, where VPNs such as Tailscale put a home's machines.
    if (g_inet_address_get_family(address) == G_SOCKET_FAMILY_IPV4 && bytes[0] == 100 &&
        (bytes[1] & 0xc0) == 64) {
        return true;
    }
    if (g_inet_address_get_is_loopback(address) || g_inet_address_get_is_any(address) ||
        g_inet_address_get_is_link_local(address) || g_inet_address_get_is_site_local(address)) {
        return true;
    }
    if (g_inet_address_get_family(address) != G_SOCKET_FAMILY_IPV6) return false;
    if ((bytes[0] & 0xfe) == 0xfc) return true;  // unique local, fc00::/7
    // An IPv4 address mapped into IPv6 (::ffff:a.b.c.d) is that IPv4 address.
    static const guint8 kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (!std::equal(bytes, bytes + 12, kMapped)) return false;
    GInetAddress* v4 = g_inet_address_new_from_bytes(bytes + 12, G_SOCKET_FAMILY_IPV4);
    const bool isPrivate = IsPrivateAddress(v4);
    g_object_unref(v4);
    return isPrivate;
}

struct Place {
    std::string scheme, host;
};

enum class Reading { Host, NoHost, Unreadable };

// The scheme and host of an address, read as leniently as a browser reads it (an address with a
// stray '%' still leads somewhere); a blob: address is its maker's.
Reading Read(const char* uri, Place& place) {
    std::string text = uri ? uri : "";
    if (g_ascii_strncasecmp(text.c_str(), "blob:", 5) == 0) text.erase(0, 5);
    GUri* parsed = g_uri_parse(
        text.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED),
        nullptr);
    if (!parsed) return Reading::Unreadable;
    const char* scheme = g_uri_get_scheme(parsed);
    const char* host = g_uri_get_host(parsed);
    const Reading reading = scheme && host && *host ? Reading::Host : Reading::NoHost;
    if (reading == Reading::Host) place = {Lower(scheme), Lower(host)};
    g_uri_unref(parsed);
    return reading;
}

// Names that only a home or office network answers: one label ("router"), and the names its
// own resolvers keep (mDNS's .local, .home.arpa, .internal, .lan).
bool IsPrivateNetworkName(const std::string& name) {
    if (name.find('.') == std::string::npos) return true;
    for (const char* suffix : {".local", ".home.arpa", ".internal", ".lan"})
        if (g_str_has_suffix(name.c_str(), suffix)) return true;
    return false;
}

}  // namespace

bool IsPrivateNetworkHost(std::string_view host) {
    std::string name = Lower(host);
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    while (!name.empty() && name.back() == '.')
        name.pop_back();
    if (name == "localhost" || g_str_has_suffix(name.c_str(), ".localhost")) return true;
    GInetAddress* address = g_inet_address_new_from_string(name.c_str());
    if (!address) return !name.empty() && IsPrivateNetworkName(name);
    const bool isPrivate = IsPrivateAddress(address);
    g_object_unref(address);
    return isPrivate;
}

bool IsPublicPageReachingPrivateNetwork(const char* page, const char* target) {
    // Before the first page there is nothing to keep anything from.
    if (!page || !*page || !target) return false;
    Place from, to;
    // A page with no host of its own (data:, about:) is taken as public: only an http(s) page
    // on the private network itself may reach it.
    const bool pagePrivate = Read(page, from) == Reading::Host &&
                             (from.scheme == "http" || from.scheme == "https") &&
                             IsPrivateNetworkHost(from.host);
    if (pagePrivate) return false;
    switch (Read(target, to)) {
        case Reading::Host:
            return IsPrivateNetworkHost(to.host);
        case Reading::NoHost:
            return false;  // about:blank, data:: nowhere on a network
        case Reading::Unreadable:
            return true;  // the browser may still find a host in it
    }
    return true;
}

}  // namespace platform
