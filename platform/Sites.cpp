#include "platform/Sites.h"

#include <gio/gio.h>
#include <libpsl.h>

#include "platform/GLibHandles.h"

namespace platform {
namespace {

// The newer of libpsl's built-in list and the system's (the publicsuffix package); loaded once.
const psl_ctx_t* SuffixList() {
    static const psl_ctx_t* list = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    return list;
}

// GLib's ASCII lowering, as a std::string.
std::string Lower(std::string_view text) {
    return GFreePtr<>(g_ascii_strdown(text.data(), static_cast<gssize>(text.size()))).get();
}

ExternalSites& TheExternalSites() {
    static ExternalSites sites;
    return sites;
}

}  // namespace

std::string SiteOfHost(std::string_view host) {
    std::string name = Lower(host);
    while (!name.empty() && name.back() == '.')
        name.pop_back();  // "example.com." is example.com
    if (name.empty() || name.front() == '[' || g_hostname_is_ip_address(name.c_str()) ||
        name.find('.') == std::string::npos) {
        return name;
    }
    const psl_ctx_t* list = SuffixList();
    const char* site = list ? psl_registrable_domain(list, name.c_str()) : nullptr;
    return site ? std::string(site) : name;
}

bool SiteIsWholeDomain(std::string_view site) {
    const std::string name(site);
    if (name.empty() || name.front() == '[' || g_hostname_is_ip_address(name.c_str())) return false;
    const psl_ctx_t* list = SuffixList();
    const char* registrable = list ? psl_registrable_domain(list, name.c_str()) : nullptr;
    return registrable && name == registrable;
}

std::optional<AddressParts> SplitAddress(std::string_view uri) {
    const std::string text(uri);
    g_autoptr(GUri) parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!parsed || !g_uri_get_host(parsed) || !*g_uri_get_host(parsed)) return std::nullopt;
    // A name in its ASCII form (punycode), as browsers write a document's origin.
    const GFreePtr<> ascii(g_hostname_to_ascii(g_uri_get_host(parsed)));
    if (!ascii) return std::nullopt;
    AddressParts parts{Lower(g_uri_get_scheme(parsed)), Lower(ascii.get())};
    // GUri gives an IPv6 host without its brackets; WebKit and addresses write them.
    if (parts.host.find(':') != std::string::npos) parts.host = "[" + parts.host + "]";
    return parts;
}

void SetExternalSites(ExternalSites sites) {
    TheExternalSites() = std::move(sites);
}

const ExternalSites& GetExternalSites() {
    return TheExternalSites();
}

}  // namespace platform
