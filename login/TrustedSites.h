#pragma once
// The operator's sites: the documents that may hand a login to the program. A document is the
// operator's when its host's site (its registrable domain by the public suffix list; an IP
// address or a single-label name is its own site) is the login host's site or the site of a name
// in QARVELLE_TRUSTED_SITES; when the login host is https, only https documents are. "*" in that
// setting trusts every page. Only such documents see window.external, and only such an address
// counts as the code-callback page. GUI thread.

#include <string>
#include <vector>

#include "platform/Sites.h"

class CTrustedSites {
public:
    // `loginHost` as its setting gives it (name, name:port, or with its scheme); `listed` the
    // comma-separated host names of the setting (spaces around a name are dropped).
    CTrustedSites(const std::u16string& loginHost, const std::u16string& listed);

    bool IsTrustedAddress(const std::u16string& url) const;
    // The same rule as the browser applies it to window.external.
    const platform::ExternalSites& ForBrowser() const { return m_rule; }

private:
    platform::ExternalSites m_rule;
};

// The rule of this run's settings (QARVELLE_LOGIN_HOST, QARVELLE_TRUSTED_SITES).
CTrustedSites TrustedSitesFromSettings();
