// Which addresses are the operator's: sites by the public suffix list, the login host's scheme,
// the names the setting adds, and "*".
#include <gtest/gtest.h>

#include "login/TrustedSites.h"
#include "platform/Sites.h"
#include "platform/TextCodec.h"

using platform::SiteIsWholeDomain;
using platform::SiteOfHost;

// Checks that hosts are lowercased and lose a trailing dot before mapping to a site, and that IP
// literals, localhost, a bare public suffix and the empty host stay sites of their own, not whole
// domains.
TEST(Sites, AreRegistrableDomainsOrHostsOfTheirOwn) {
    const struct {
        const char* host;
        const char* site;
        bool whole;
    } cases[] = {
        {"login.example.com", "example.com", true},
        {"a.b.Example.COM.", "example.com", true},
        {"login.example.co.uk", "example.co.uk", true},
        {"sso.qarvelle.test", "qarvelle.test", true},  // an unlisted top-level name is a suffix
        {"127.0.0.1", "127.0.0.1", false},
        {"[::1]", "[::1]", false},
        {"localhost", "localhost", false},
        {"co.uk", "co.uk", false},  // a public suffix is a host alone
        {"someone.github.io", "someone.github.io", true},
        {"", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(SiteOfHost(c.host), c.site);
        // The whole-domain check is given the computed site, so each case tests the pair together.
        EXPECT_EQ(SiteIsWholeDomain(SiteOfHost(c.host)), c.whole);
    }
}

// Checks which addresses count as trusted: a login host's site covers its subdomains whatever the
// port, a scheme on the login host limits addresses to that scheme, an IP login host matches only
// that address on any port, and listed names are split at commas, with blanks and ports or paths
// dropped, each covering its registrable site.
TEST(TrustedSites, TheLoginHostsSiteAndTheNamedOnes) {
    const struct {
        const char16_t *loginHost, *listed, *url;
        bool trusted;
    } cases[] = {
        {u"login.example.com:8443", u"", u"http://sso.example.com/a?b", true},
        {u"login.example.com", u"", u"http://example.com/", true},
        {u"login.example.com", u"", u"http://example.com.evil.test/", false},
        {u"login.example.com", u"", u"http://notexample.com/", false},
        {u"login.example.com", u"", u"ftp://sso.example.com/", false},
        {u"login.example.com", u"", u"about:blank", false},
        {u"login.example.com", u"", u"not an address", false},
        {u"https://login.example.com", u"", u"https://sso.example.com/", true},
        {u"https://login.example.com", u"", u"http://sso.example.com/", false},
        {u"127.0.0.1:47380", u"", u"http://127.0.0.1:9/orbyl/codeCallback.htm?code=1", true},
        {u"127.0.0.1:47380", u"", u"http://localhost:47380/", false},
        {u"127.0.0.1:47380", u"", u"http://127.0.0.2/", false},
        {u"login.example.com", u" sso.partner.net:443 , , https://cdn.other.org/x",
         u"http://www.partner.net/", true},
        {u"login.example.com", u"sso.partner.net, https://cdn.other.org/x", u"https://other.org/",
         true},
        {u"login.example.com", u"sso.partner.net", u"http://partner.network/", false},
        {u"login.example.com", u"co.uk", u"http://victim.co.uk/", false},
        {u"login.example.com", u"*", u"http://anything.test/", true},
        {u"login.xn--bcher-kva.example", u"", u"http://sso.B\u00fccher.example/", true},
        {u"login.example.com", u"b\u00fccher.example", u"http://www.xn--bcher-kva.example/", true},
        {u"login.example.com", u"partner.net,*", u"file:///etc/passwd", true},
    };
    // Unknown schemes, about:blank and unparsable text are never trusted, a listed public suffix
    // grants nothing, punycode and Unicode names match either way, and "*" trusts anything, even
    // file addresses.
    for (const auto& c : cases) {
        // Converted to UTF-8 so a failure names the listed setting and the address.
        SCOPED_TRACE(platform::WideToUtf8(std::u16string(c.listed) + u" | " + c.url));
        EXPECT_EQ(CTrustedSites(c.loginHost, c.listed).IsTrustedAddress(c.url), c.trusted);
    }
}
