// Which addresses are the player's own machine or private network, and which pages may not
// reach them.
#include <gtest/gtest.h>

#include "platform/AddressSpace.h"

using platform::IsPrivateNetworkHost;
using platform::IsPublicPageReachingPrivateNetwork;

TEST(AddressSpace, PrivateHosts) {
    const struct {
        const char* host;
        bool isPrivate;
    } cases[] = {
        {"127.0.0.1", true},
        {"127.9.9.9", true},
        {"10.1.2.3", true},
        {"172.16.0.1", true},
        {"172.31.255.255", true},
        {"172.32.0.1", false},
        {"192.168.1.1", true},
        {"169.254.1.1", true},
        {"100.64.0.1", true},
        {"100.128.0.1", false},
        {"0.0.0.0", true},
        {"8.8.8.8", false},
        {"[::1]", true},
        {"::1", true},
        {"[fd00::1]", true},
        {"[fe80::1]", true},
        {"[::ffff:192.168.1.1]", true},
        {"[2001:db8::1]", false},
        {"localhost", true},
        {"LOCALHOST.", true},
        {"a.localhost", true},
        {"router", true},
        {"nas.local", true},
        {"printer.home.arpa", true},
        {"login.example.com", false},
    };
    for (const auto& c : cases) {
        // Tags each failure with its host, so the failing row inside the loop can be told apart.
        SCOPED_TRACE(c.host);
        EXPECT_EQ(IsPrivateNetworkHost(c.host), c.isPrivate);
    }
}

// A page on a public host, including a blob: URL with a public origin and a data: page, is refused
// any private target. A page already on a private host may reach other private hosts. A null or
// empty page is never refused. A malformed percent escape in either URL does not change the
// answer.
TEST(AddressSpace, PublicPagesDoNotReachThePrivateNetwork) {
    const struct {
        const char *page, *target;
        bool refused;
    } cases[] = {
        {"https://login.example.com/client", "http://127.0.0.1:8080/x", true},
        {"https://login.example.com/client", "ws://localhost:1/socket", true},
        {"https://login.example.com/client", "http://127.0.0.1:8080/x?%zz", true},
        {"https://login.example.com/client", "http://[::1]/", true},
        {"https://login.example.com/client", "https://cdn.example.com/a.js", false},
        {"https://login.example.com/client", "about:blank", false},
        {"https://login.example.com/client", "data:text/html,x", false},
        {"https://login.example.com/client?%zz", "http://192.168.1.1/", true},
        {"blob:https://login.example.com/0f3c", "http://192.168.1.1/", true},
        {"data:text/html,<p>x", "http://10.0.0.1/", true},
        {"http://127.0.0.1:47380/client", "http://127.0.0.1:9/", false},
        {"http://192.168.1.10/client", "http://192.168.1.1/", false},
        {"blob:http://127.0.0.1:47380/0f3c", "http://127.0.0.1:9/", false},
        {nullptr, "http://127.0.0.1:47380/client", false},
        {"", "http://127.0.0.1:47380/client", false},
    };
    for (const auto& c : cases) {
        // The page may be null; the trace shows "(none)" instead, because a std::string cannot be
        // built from a null pointer.
        SCOPED_TRACE(std::string(c.page ? c.page : "(none)") + " -> " + c.target);
        EXPECT_EQ(IsPublicPageReachingPrivateNetwork(c.page, c.target), c.refused);
    }
}
