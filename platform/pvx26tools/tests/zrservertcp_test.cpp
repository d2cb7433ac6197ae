#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pvx26tools/zrservertcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/loopback.h"
#include "testing/testenv.h"

namespace {

using qorv::testing::ConnectLoopback;

// Keeps a client's bytes as its pending input until it has messageSize (4), then takes them as one
// message.
class FourByteServer : public ZRServerTCP {
  public:
    std::vector<std::string> messages;
    size_t messageSize = 4;
    int calls = 0;
    int stalls = 0;
    // The socket numbers of the evicted clients, one entry per callback.
    std::vector<int> evicted;

  protected:
    int callback(ZRSocket& client) override {
        ++calls;
        if (client.stalled()) {
            ++stalls;
            return 0;
        }
        if (client.evicted()) {
            evicted.push_back(client.number());
            return 0;
        }
        char buf[64];
        std::string& part = client.pending();
        long n = client.read(buf, std::min(sizeof buf, messageSize - part.size()));
        if (n > 0) part.append(buf, static_cast<size_t>(n));
        if (part.size() == messageSize) {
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
    // Both inside a message: no idle one can make room.
    ASSERT_EQ(2, write(fds[0], "ab", 2));
    ASSERT_EQ(2, write(fds[1], "ab", 2));
    pollUntil([&] { return server.calls == 2; });
    EXPECT_EQ(0, server.poll(0, 100000));
    EXPECT_EQ(2, server.connectionCount());
    close(fds[0]);
    pollUntil([&] { return server.connectionCount() == 2 && server.calls >= 1; });
    ASSERT_EQ(4, write(fds[2], "wxyz", 4));
    pollUntil([&] { return server.messages.size() == 1; });
    close(fds[1]);
    close(fds[2]);
}

TEST_F(ServerTest, AtTheCapANewClientTakesThePlaceOfTheLongestIdle) {
    server.setConnectionCap(3);
    auto connect = [&](int count) {
        int fd = ConnectLoopback(port);
        EXPECT_GE(fd, 0);
        pollUntil([&] { return server.connectionCount() == count; });
        return fd;
    };
    // Asked once the eviction was seen, so the end is already there.
    auto closedByServer = [](int fd) {
        char b;
        return recv(fd, &b, 1, MSG_DONTWAIT) == 0;
    };
    const int oldest = connect(1);
    const int inside = connect(2);
    ASSERT_EQ(2, write(inside, "ab", 2));
    pollUntil([&] { return server.calls == 1; });
    const int younger = connect(3);
    // Full: the next client closes the oldest idle one, never the one inside a message.
    const int fourth = ConnectLoopback(port);
    ASSERT_GE(fourth, 0);
    pollUntil([&] { return server.evicted.size() == 1; });
    EXPECT_EQ(3, server.connectionCount());
    EXPECT_TRUE(closedByServer(oldest));
    const int fifth = ConnectLoopback(port);
    ASSERT_GE(fifth, 0);
    pollUntil([&] { return server.evicted.size() == 2; });
    EXPECT_TRUE(closedByServer(younger));
    EXPECT_EQ(3, server.connectionCount());
    // Once each: the evicted ones are gone, the rest are served.
    ASSERT_EQ(2, write(inside, "cd", 2));
    ASSERT_EQ(4, write(fifth, "wxyz", 4));
    pollUntil([&] { return server.messages.size() == 2; });
    EXPECT_EQ(2u, server.evicted.size());
    EXPECT_NE(server.evicted[0], server.evicted[1]);
    EXPECT_EQ(0, server.stalls);
    for (int fd : {oldest, inside, younger, fourth, fifth}) close(fd);
}

TEST_F(ServerTest, AClientWhoseBytesWaitIsNotIdle) {
    server.setConnectionCap(2);
    // All three have sent before the server first looks: the two it accepts are not idle.
    int fds[3];
    for (int& fd : fds) {
        fd = ConnectLoopback(port);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(2, write(fd, "ab", 2));
    }
    pollUntil([&] { return server.calls == 2; });
    EXPECT_EQ(0, server.poll(0, 100000));
    EXPECT_EQ(2, server.connectionCount());
    EXPECT_TRUE(server.evicted.empty());
    // Between messages again, the first gives way to the third.
    ASSERT_EQ(2, write(fds[0], "cd", 2));
    pollUntil([&] { return server.evicted.size() == 1; });
    ASSERT_EQ(2, write(fds[2], "ef", 2));
    pollUntil([&] { return server.messages.size() == 2; });
    EXPECT_EQ("abcd", server.messages[0]);
    EXPECT_EQ("abef", server.messages[1]);
    for (int fd : fds) close(fd);
}

TEST_F(ServerTest, ATricklingMessageStallsAtTheLimitFromItsFirstByte) {
    server.setStallLimit(300);
    server.messageSize = 1000;
    const int idle = ConnectLoopback(port);
    const int trickler = ConnectLoopback(port);
    ASSERT_GE(idle, 0);
    ASSERT_GE(trickler, 0);
    pollUntil([&] { return server.connectionCount() == 2; });
    // One byte every 50 ms, far inside the limit each time, until the server closes the connection.
    std::atomic<bool> done{false};
    std::atomic<int> sent{0};
    std::thread trickle([&] {
        while (!done && qorv::testing::SendAll(trickler, "x")) {
            ++sent;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    pollUntil([&] { return server.stalls == 1; });
    done = true;
    trickle.join();
    EXPECT_GE(sent.load(), 2);
    EXPECT_EQ(1, server.connectionCount());  // the idle one stays
    EXPECT_EQ(1, server.stalls);
    EXPECT_TRUE(server.messages.empty());
    close(idle);
    close(trickler);
}

TEST_F(ServerTest, AcceptingResumesAfterItRanOutOfDescriptors) {
    const int waiting = ConnectLoopback(port);
    ASSERT_GE(waiting, 0);
    // With the limit at the lowest free descriptor number, the server's accept fails with EMFILE.
    const int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    close(probe);
    struct rlimit old {};
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &old));
    struct rlimit lower = old;
    lower.rlim_cur = static_cast<rlim_t>(probe);
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &lower));
    const int during = server.poll(0, 200000);
    const int countDuring = server.connectionCount();
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &old));
    EXPECT_EQ(0, during);
    EXPECT_EQ(0, countDuring);
    // No client is connected whose close could free a descriptor: the back-off alone resumes it.
    pollUntil([&] { return server.connectionCount() == 1; });
    const int later = ConnectLoopback(port);
    ASSERT_GE(later, 0);
    pollUntil([&] { return server.connectionCount() == 2; });
    ASSERT_EQ(4, write(waiting, "abcd", 4));
    ASSERT_EQ(4, write(later, "efgh", 4));
    pollUntil([&] { return server.messages.size() == 2; });
    close(waiting);
    close(later);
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
