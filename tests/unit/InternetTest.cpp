// The HTTP layer in this process: the main loop keeps running while a transfer waits, and a
// quit request ends a transfer at once; the desktop's proxy becomes the one curl uses.
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/CurlLibrary.h"
#include "platform/Diagnostics.h"
#include "platform/Internet.h"
#include "platform/MainLoop.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace {

// Sends a 200 response with `size` bytes, one byte every `gap`.
RawServer::Responder Drip(size_t size, std::chrono::milliseconds gap) {
    // Sends the head, then one body byte per Send with a pause in between. It stops early once
    // Send reports that the client has gone. For example, 20 bytes at 30 ms take about 600 ms.
    return [size, gap](int s, const std::string&) {
        RawServer::Send(s,
                        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n");
        for (size_t i = 0; i < size; ++i) {
            if (!RawServer::Send(s, "x")) return;
            std::this_thread::sleep_for(gap);
        }
    };
}

// The connection is returned through the reference because the request is opened from it, and the
// caller must keep it alive as long as the request.
std::unique_ptr<platform::CHttpFile> Request(platform::CInternetSession& session,
                                             std::unique_ptr<platform::CHttpConnection>& connection,
                                             int port) {
    connection =
        session.GetHttpConnection(u"127.0.0.1", static_cast<platform::INTERNET_PORT>(port));
    return connection->OpenRequest(platform::HTTP_VERB_GET, u"/file");
}

// Whether libcurl is mapped into this process.
bool LibcurlIsMapped() {
    // Searches this process's memory map for a mapping whose path contains the library's file
    // name.
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find("/libcurl.so.4") != std::string::npos) return true;
    }
    return false;
}

// Adds a repeating 10 ms GLib timer that increments *ticks on each run. The counter must outlive
// the timer, and the caller removes the timer through the returned source id.
guint CountTicks(int* ticks) {
    return g_timeout_add(
        10,
        [](gpointer p) -> gboolean {
            ++*static_cast<int*>(p);
            return G_SOURCE_CONTINUE;
        },
        ticks);
}

}  // namespace

// Read does not return until data arrives, but the main loop keeps dispatching meanwhile, so the
// timer keeps counting. If the wait stalled the loop, ticks would stay near zero.
TEST(Internet, MainLoopKeepsRunningWhileTheBodyArrives) {
    RawServer server(Drip(20, std::chrono::milliseconds(30)));
    platform::CInternetSession session(u"test");
    std::unique_ptr<platform::CHttpConnection> connection;
    auto request = Request(session, connection, server.port());
    int ticks = 0;
    const guint timer = CountTicks(&ticks);
    request->SendRequest();
    ASSERT_EQ(request->QueryInfoStatusCode(), 200u);
    std::string body;
    char buffer[64];
    // Read returns 0 at the end of the body, which ends the loop.
    while (const size_t n = request->Read(buffer, sizeof buffer))
        body.append(buffer, n);
    g_source_remove(timer);
    EXPECT_EQ(body, std::string(20, 'x'));
    EXPECT_GT(ticks, 20);  // about 60 ticks fit into the 600 ms transfer
}

// The 1000 bytes would take about 10 s to arrive. A quit posted from a main-loop timer after 100
// ms must make Read throw long before that.
TEST(Internet, QuitRequestEndsTheTransfer) {
    RawServer server(Drip(1000, std::chrono::milliseconds(10)));
    platform::CInternetSession session(u"test");
    std::unique_ptr<platform::CHttpConnection> connection;
    auto request = Request(session, connection, server.port());
    request->SendRequest();
    g_timeout_add(
        100,
        [](gpointer) -> gboolean {
            platform::PostQuitMessage(16);
            return G_SOURCE_REMOVE;
        },
        nullptr);
    char buffer[64];
    size_t received = 0;
    // The whole read loop sits inside EXPECT_THROW; received holds what arrived before the
    // exception.
    EXPECT_THROW(while (const size_t n = request->Read(buffer, sizeof buffer)) received += n,
                 platform::CInternetException);
    EXPECT_LT(received, 1000u);
    // The code given to PostQuitMessage must survive the aborted transfer.
    EXPECT_EQ(platform::PostedQuitCode(), 16);
    // Clears the posted quit, so later transfers in this process are not ended at once.
    platform::ResetQuitRequestForTesting();
}

// A 24 MiB body goes out in 1 MiB blocks and is read back in 100000-byte pieces. The test checks
// both the total and each byte against its offset.
TEST(Internet, LargeBodyArrivesWholeThroughTheBoundedBuffer) {
    const size_t size = 24 * 1024 * 1024;
    RawServer server([size](int s, const std::string&) {
        RawServer::Send(s,
                        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n");
        // Byte i of the block is i * 131 kept to 8 bits; for example, index 2 gives 262, which
        // becomes 6. A dropped or repeated chunk therefore shows up as wrong bytes.
        std::string block(1 << 20, '\0');
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>(i * 131);
        for (size_t sent = 0; sent < size; sent += block.size())
            RawServer::Send(s, block);
    });
    platform::CInternetSession session(u"test");
    std::unique_ptr<platform::CHttpConnection> connection;
    auto request = Request(session, connection, server.port());
    request->SendRequest();
    EXPECT_EQ(request->QueryContentLength(), size);
    std::vector<char> buffer(100000);  // a size that does not divide the blocks
    size_t total = 0;
    bool intact = true;
    while (const size_t n = request->Read(buffer.data(), buffer.size())) {
        for (size_t i = 0; i < n; ++i) {
            // The offset modulo the block size gives the index within the block; offset 1048577 is
            // index 1 of the second block, so the expected byte is 131.
            intact &= buffer[i] == static_cast<char>(((total + i) % (1 << 20)) * 131);
        }
        total += n;
    }
    EXPECT_EQ(total, size);
    EXPECT_TRUE(intact);
}

// libcurl is opened by the first transfer, not at start. Checked in a process of its own (an exit
// test re-runs this test alone), so no earlier test's transfer has loaded it.
TEST(Internet, LibcurlIsLoadedByTheFirstTransferNotBefore) {
    // The statement starts a server thread, so the child re-runs the test with the threadsafe
    // style instead of forking the current state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child prints what it found and leaves through _Exit(0), which skips destructors.
    // EXPECT_EXIT then matches that line on its stderr.
    EXPECT_EXIT(
        {
            const bool before = LibcurlIsMapped();
            RawServer server(Drip(5, std::chrono::milliseconds(1)));
            platform::CInternetSession session(u"test");
            std::unique_ptr<platform::CHttpConnection> connection;
            auto request = Request(session, connection, server.port());
            request->SendRequest();
            std::string body;
            char buffer[16];
            while (const size_t n = request->Read(buffer, sizeof buffer))
                body.append(buffer, n);
            std::fprintf(stderr, "mapped before: %s, after: %s, body: %s\n", before ? "yes" : "no",
                         LibcurlIsMapped() ? "yes" : "no", body.c_str());
            std::fflush(stderr);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "mapped before: no, after: yes, body: xxxxx");
}

// Without a usable libcurl a session says why and gives no connection: the caller's request
// fails as when the network is down, and the next one fails the same way.
TEST(Internet, WithoutLibcurlSessionsSayWhyAndGiveNoConnection) {
    // One case names a library that does not exist; the other names a library that loads but lacks
    // the curl_ symbols.
    const struct {
        const char* library;
        const char* problem;
    } cases[] = {
        {"libcurl-missing.so.4", "libcurl-missing.so.4: cannot open shared object file"},
        {"libc.so.6", "undefined symbol: curl_"},  // a library, but not curl
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library);
        const platform::CurlLibrary curl(c.library);
        EXPECT_FALSE(curl.Available());
        EXPECT_NE(curl.Problem().find(c.problem), std::string::npos) << curl.Problem();
        // Two attempts per library show that the failure and its message repeat rather than
        // appearing only once.
        for (int attempt = 0; attempt < 2; ++attempt) {
            testsupport::StderrCapture capture;
            // A session built on the unusable library must give a null connection and write both
            // the fixed message and the library's own problem text.
            platform::CInternetSession session(u"test", curl);
            EXPECT_EQ(session.GetHttpConnection(u"127.0.0.1", 80), nullptr);
            const std::string said = capture.Text();
            EXPECT_NE(said.find("libcurl could not be loaded"), std::string::npos) << said;
            EXPECT_NE(said.find(curl.Problem()), std::string::npos) << said;
        }
    }
}

TEST(Internet, ResolverAnswerBecomesTheProxyCurlUses) {
    using Answers = std::vector<std::string>;
    const struct {
        Answers answers;
        std::optional<std::string> proxy;
    } cases[] = {
        {{"direct://"}, ""},
        {{"http://proxy.lan:3128"}, "http://proxy.lan:3128"},
        {{"http://player:pw@proxy.lan:3128"}, "http://player:pw@proxy.lan:3128"},
        {{"HTTPS://proxy.lan:443"}, "https://proxy.lan:443"},
        {{"socks4://proxy.lan:1080"}, "socks4://proxy.lan:1080"},
        {{"socks4a://proxy.lan:1080"}, "socks4a://proxy.lan:1080"},
        {{"socks5://proxy.lan:1080"}, "socks5h://proxy.lan:1080"},  // names resolve there
        {{"socks://proxy.lan:1080"}, "socks5h://proxy.lan:1080"},
        {{"ftp://proxy.lan:21", "http://", "socks4a://b:1", "direct://"}, "socks4a://b:1"},
        {{"http://a:1", "direct://"}, "http://a:1"},
        {{}, std::nullopt},
        {{"ftp://proxy.lan:21", "proxy.lan:3128", ""}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string shown;
        // Lists the answers in quotes for the failure message, so empty answers stay visible.
        for (const std::string& answer : c.answers)
            shown += "\"" + answer + "\" ";
        EXPECT_EQ(platform::CurlProxyFromResolverAnswers(c.answers), c.proxy) << shown;
    }
}

// Every connection gets a 302 pointing back to /file. Six connections, the request and five
// redirects, are expected before SendRequest throws.
TEST(Internet, RedirectThatIsNotFollowedLeavesNoResponse) {
    // One redirect too many, like one refused, fails the request: no final response to read.
    RawServer server([](int s, const std::string&) {
        RawServer::Send(s, "HTTP/1.1 302 Found\r\nLocation: /file\r\nContent-Length: 0\r\n\r\n");
    });
    platform::CInternetSession session(u"test");
    std::unique_ptr<platform::CHttpConnection> connection;
    auto request = Request(session, connection, server.port());
    EXPECT_THROW(request->SendRequest(), platform::CInternetException);
    EXPECT_EQ(server.connections(), 6) << "the request and five redirects";
}

// The network objects belong to the GUI thread: a build that checks its contracts stops a call
// from any other thread at once.
TEST(Internet, CallsOffTheGuiThreadStopBuildsThatCheck) {
    // The test is skipped when the build does not check its contracts, since no call would then
    // end the process.
    if (!platform::kContractChecks) GTEST_SKIP() << "this build does not check its contracts";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs the call on a new thread and joins it, so the call happens away from the thread that
    // SetGuiThread marked.
    const auto offTheGuiThread = [](const std::function<void()>& call) {
        std::thread(call).join();
    };
    EXPECT_DEATH(
        {
            platform::SetGuiThread();
            offTheGuiThread([] { platform::CInternetSession session(u"test"); });
        },
        "CInternetSession called off the GUI thread");
    // One server serves both remaining death tests; it is created outside their statements.
    RawServer server(Drip(10, std::chrono::milliseconds(1)));
    EXPECT_DEATH(
        {
            platform::SetGuiThread();
            platform::CInternetSession session(u"test");
            std::unique_ptr<platform::CHttpConnection> connection;
            const auto request = Request(session, connection, server.port());
            offTheGuiThread([&] { request->SendRequest(); });
        },
        "CHttpFile::SendRequest called off the GUI thread");
    // SendRequest runs on the GUI thread here, so only Read crosses to the other thread and
    // triggers the stop.
    EXPECT_DEATH(
        {
            platform::SetGuiThread();
            platform::CInternetSession session(u"test");
            std::unique_ptr<platform::CHttpConnection> connection;
            const auto request = Request(session, connection, server.port());
            request->SendRequest();
            offTheGuiThread([&] {
                char buffer[4];
                request->Read(buffer, sizeof buffer);
            });
        },
        "CHttpFile::Read called off the GUI thread");
}
