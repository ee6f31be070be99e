/*
 * Builds the rule that decides which addresses count as the operator's sites, from the login host
 * and a comma-separated list of names, and checks one address against it. The login host's site
 * goes first and decides whether plain http is refused. Listed names add their sites once each,
 * and "*" lets every address pass.
 */
#include "login/TrustedSites.h"

#include <algorithm>

#include "app/Settings.h"
#include "platform/TextCodec.h"

namespace {

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    // The first search found a character, so the last search finds one too: "  a b " gives "a b".
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The host of one listed name: a bare name, name:port, or an address.
std::string HostOfListedName(const std::string& name) {
    const bool isAddress = name.find("://") != std::string::npos;
    const auto parts = platform::SplitAddress(isAddress ? name : "http://" + name);
    return parts ? parts->host : std::string();
}

}  // namespace

CTrustedSites::CTrustedSites(const std::u16string& loginHost, const std::u16string& listed) {
    m_rule.everywhere = false;
    const auto login = platform::SplitAddress(platform::WideToUtf8(HostBaseAddress(loginHost)));
    if (login) {
        m_rule.httpsOnly = login->scheme == "https";
        m_rule.sites.push_back(platform::SiteOfHost(login->host));
    }
    const std::string names = platform::WideToUtf8(listed);
    // Using <= lets a trailing comma or an empty setting yield one last, empty name. Example:
    // "a,b" gives "a" at start 0 and "b" at start 2, then start 4 ends the loop.
    for (size_t start = 0; start <= names.size();) {
        size_t end = names.find(',', start);
        if (end == std::string::npos) end = names.size();
        const std::string name = Trim(names.substr(start, end - start));
        start = end + 1;
        if (name == "*") {
            m_rule.everywhere = true;
            continue;
        }
        const std::string site = platform::SiteOfHost(HostOfListedName(name));
        if (site.empty()) continue;
        if (std::find(m_rule.sites.begin(), m_rule.sites.end(), site) == m_rule.sites.end())
            m_rule.sites.push_back(site);
    }
}

bool CTrustedSites::IsTrustedAddress(const std::u16string& url) const {
    // "*" passes every address, whatever its scheme.
    if (m_rule.everywhere) return true;
    const auto parts = platform::SplitAddress(platform::WideToUtf8(url));
    if (!parts) return false;
    const bool schemeTrusted =
        parts->scheme == "https" || (parts->scheme == "http" && !m_rule.httpsOnly);
    if (!schemeTrusted) return false;
    const std::string site = platform::SiteOfHost(parts->host);
    return std::find(m_rule.sites.begin(), m_rule.sites.end(), site) != m_rule.sites.end();
}

CTrustedSites TrustedSitesFromSettings() {
    return CTrustedSites(GetLoginHost(), GetTrustedSites());
}
