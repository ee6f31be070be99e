#pragma once
// Sites of web addresses: the registrable domain of a host by the public suffix list (libpsl),
// as browsers group the hosts of one owner. Also where the page's window.external may appear.
// Any thread for the functions; SetExternalSites on the GUI thread, before the first browser.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The site of a host, lower-case: its registrable domain ("login.example.co.uk" ->
// "example.co.uk"). An IP address, a single-label name ("localhost") and a name that is itself
// a public suffix are their own site. Empty for an empty host.
std::string SiteOfHost(std::string_view host);

// Whether a site (a SiteOfHost answer) is a registrable domain, whose hosts are it and every
// name under it; else it is one host alone.
bool SiteIsWholeDomain(std::string_view site);

// The scheme (lower-case) and host (lower-case, a name in its ASCII form, IPv6 in brackets) of
// an absolute address;
// nothing for what is no address or has no host.
struct AddressParts {
    std::string scheme, host;
};
std::optional<AddressParts> SplitAddress(std::string_view uri);

// Which documents get window.external: every document, or only http(s) documents (https only,
// when so said) whose host belongs to one of `sites` (each a SiteOfHost answer). None unless
// said.
struct ExternalSites {
    bool everywhere = false;
    bool httpsOnly = false;
    std::vector<std::string> sites;
};
// Applies to browsers made after the call.
void SetExternalSites(ExternalSites sites);
const ExternalSites& GetExternalSites();

}  // namespace platform
