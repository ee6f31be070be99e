#include "platform/AddressSpace.h"

#include <gio/gio.h>

#include <algorithm>
#include <string>

namespace platform {
namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
    return lower;
}

bool IsPrivateAddress(GInetAddress* address) {
    if (g_inet_address_get_is_loopback(address) || g_inet_address_get_is_any(address) ||
        g_inet_address_get_is_link_local(address) || g_inet_address_get_is_site_local(address)) {
        return true;
    }
    if (g_inet_address_get_family(address) != G_SOCKET_FAMILY_IPV6) return false;
    const guint8* bytes = g_inet_address_to_bytes(address);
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

bool PlaceOf(const char* uri, Place& place) {
    if (!uri) return false;
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return false;
    const char* host = g_uri_get_host(parsed);
    const bool found = host && *host;
    if (found) place = {Lower(g_uri_get_scheme(parsed)), Lower(host)};
    g_uri_unref(parsed);
    return found;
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
    if (!address) return false;
    const bool isPrivate = IsPrivateAddress(address);
    g_object_unref(address);
    return isPrivate;
}

bool IsPublicPageReachingPrivateNetwork(const char* page, const char* target) {
    Place from, to;
    if (!PlaceOf(page, from) || !PlaceOf(target, to)) return false;
    if (from.scheme != "http" && from.scheme != "https") return false;
    return !IsPrivateNetworkHost(from.host) && IsPrivateNetworkHost(to.host);
}

}  // namespace platform
