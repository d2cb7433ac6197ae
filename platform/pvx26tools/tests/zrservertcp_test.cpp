#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pvx26tools/zrservertcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/loopback.h"
#include "testing/testenv.h"

namespace {

using qorv::testing::ConnectLoopback;

// Keeps a client's bytes as its pending input until it has 4, then takes them as one message.
class FourByteServer : public ZRServerTCP {
  public:
    std::vector<std::string> messages;
    int calls = 0;
    int stalls = 0;

  protected:
    int callback(ZRSocket& client) override {
        ++calls;
        if (client.stalled()) {
            ++stalls;
            return 0;
        }
        char buf[4];
        std::string& part = client.pending();
        long n = client.read(buf, 4 - part.size());
        if (n > 0) part.append(buf, static_cast<size_t>(n));
        if (part.size() == 4) {
            messages.push_back(part);
            part.clear();
            return 1;
        }
        return 0;
    }
};

class ServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        port = qorv::testing::FreeLoopbackPort();
        env.emplace("ZRALERT_PORT", std::to_string(port));
        ASSERT_EQ(1, server.init("ZRAlert", "somehost"));
    }
    // Polls until the condition holds; each poll waits at most 100 ms, and only a hang ends it.
    template <class F>
    void pollUntil(F done) {
        for (int i = 0; i < 600 && !done(); ++i) server.poll(0, 100000);
        ASSERT_TRUE(done());
    }

    int port = 0;
    std::optional<qorv::testing::ScopedEnv> env;
    FourByteServer server;
};

TEST_F(ServerTest, BindsLoopbackOnThePortFromTheVariable) {
    EXPECT_EQ(port, server.port());
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ASSERT_EQ(0, getsockname(server.listenSocket(), reinterpret_cast<sockaddr*>(&a), &len));
    EXPECT_EQ(htonl(INADDR_LOOPBACK), a.sin_addr.s_addr);
    EXPECT_EQ(port, ntohs(a.sin_port));
    // The port is taken now: a second server on it fails.
    FourByteServer other;
    EXPECT_EQ(0, other.init("ZRAlert", "localhost"));
}

TEST_F(ServerTest, APeerEndingInMidMessageIsClosedOnceAndThenQuiet) {
    int c = ConnectLoopback(port);
    ASSERT_GE(c, 0);
    pollUntil([&] { return server.connectionCount() == 1; });
    ASSERT_EQ(2, write(c, "ab", 2));
    pollUntil([&] { return server.calls == 1; });
    close(c);
    EXPECT_GT(server.poll(5, 0), 0);
    EXPECT_EQ(2, server.calls);
    EXPECT_EQ(0, server.connectionCount());
    EXPECT_EQ(0, server.poll(0, 100000));
    EXPECT_EQ(2, server.calls);
}

TEST_F(ServerTest, AStalledClientIsClosedWhileOthersAreServed) {
    server.setStallLimit(300);
    int holder = ConnectLoopback(port);
    int other = ConnectLoopback(port);
    ASSERT_GE(holder, 0);
    ASSERT_GE(other, 0);
    ASSERT_EQ(2, write(holder, "xy", 2));
    ASSERT_EQ(4, write(other, "abcd", 4));
    pollUntil([&] { return server.messages.size() == 1; });
    EXPECT_EQ("abcd", server.messages[0]);
    pollUntil([&] { return server.stalls == 1; });
    EXPECT_EQ(1, server.connectionCount());  // the idle one stays
    char b;
    EXPECT_EQ(0, read(holder, &b, 1));  // closed by the server
    close(holder);
    close(other);
}

TEST_F(ServerTest, TheCapHoldsBackNewClientsUntilOneCloses) {
    server.setConnectionCap(2);
    int fds[3];
    for (int& fd : fds) {
        fd = ConnectLoopback(port);
        ASSERT_GE(fd, 0);
    }
    pollUntil([&] { return server.connectionCount() == 2; });
    EXPECT_EQ(0, server.poll(0, 100000));
    EXPECT_EQ(2, server.connectionCount());
    close(fds[0]);
    pollUntil([&] { return server.connectionCount() == 2 && server.calls >= 1; });
    ASSERT_EQ(4, write(fds[2], "wxyz", 4));
    pollUntil([&] { return server.messages.size() == 1; });
    close(fds[1]);
    close(fds[2]);
}

TEST_F(ServerTest, StopWakesThePoll) {
    server.stop();
    EXPECT_LT(server.poll(0, 0), 0);
}

TEST(ZRServerTCPRules, PortSelection) {
    struct Case {
        const char* variable;
        int services;
        int builtin;
        int port;
    } cases[] = {
        {"5000", 6000, 47221, 5000}, {"65535", 0, 47221, 65535}, {"1", 0, 0, 1},
        {"0", 6000, 47221, -1},      {"70000", 0, 47221, -1},    {"x", 0, 47221, -1},
        {"", 0, 47221, -1},          {"-5", 0, 47221, -1},       {"99999999999999", 0, 1, -1},
        {nullptr, 6000, 47221, 6000}, {nullptr, 0, 47221, 47221}, {nullptr, 0, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable != nullptr ? c.variable : "(unset)");
        EXPECT_EQ(c.port, ZRServerTCP::portFor(c.variable, c.services, c.builtin));
    }
}

TEST(ZRServerTCPRules, ConnectionCapFollowsTheDescriptorLimit) {
    const std::pair<rlim_t, int> cases[] = {{160, 128}, {544, 512}, {1024, 512}, {RLIM_INFINITY, 512},
                                            {33, 1},    {10, 1},    {100, 68}};
    for (const auto& [limit, cap] : cases) EXPECT_EQ(cap, ZRServerTCP::capFor(limit)) << limit;
}

}  // namespace
