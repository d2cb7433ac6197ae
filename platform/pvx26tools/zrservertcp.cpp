/*
 * Serves the clients of a named service on a loopback TCP port from one polling loop. init finds
 * the port and opens the listening socket and a wake-up pipe; until it succeeds, poll returns -1.
 * Each round of poll waits, calls callback for clients with traffic or an overdue message, closes
 * the finished ones and only then accepts new ones. ZRSocket carries the state between these
 * steps: read notes progress and the end of a connection, and a non-empty m_pending marks a
 * message still incomplete. stop ends a waiting poll through the pipe.
 */
#include "pvx26tools/zrservertcp.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct BuiltinService {
    const char* name;
    int port;
};
// The last resort of init, after the environment and the services database. Names must match
// exactly, including case.
constexpr BuiltinService kBuiltinServices[] = {{"ZRAlert", 47221}};

// The nanosecond part may be negative: from 1.9 s to 2.1 s it is 1000 - 800 = 200. The result is
// negative when now lies before since, which poll uses to get the time left until a retry.
long ElapsedMs(const struct timespec& since, const struct timespec& now) {
    return (now.tv_sec - since.tv_sec) * 1000L + (now.tv_nsec - since.tv_nsec) / 1000000L;
}

bool Earlier(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

// The monotonic clock does not jump when the system time is set, so stall and idle times stay
// right.
struct timespec Now() {
    struct timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

}  // namespace

// Takes over the descriptor, which the destructor closes. Both times start at the connection, so a
// client that has sent nothing still has an idle time.
ZRSocket::ZRSocket(int fd) : m_fd(fd) { m_lastProgress = m_messageStart = Now(); }

ZRSocket::~ZRSocket() {
    if (m_fd >= 0) ::close(m_fd);
}

// Returns the byte count, -1 when nothing can be read now, or 0 when the connection is over or
// ready() says no. A max of 0 is caught early because recv would return 0 for it, which looks like
// the end.
long ZRSocket::read(void* buffer, size_t max) {
    if (!ready()) return 0;
    if (max == 0) return -1;
    while (true) {
        ssize_t n = ::recv(m_fd, buffer, max, 0);
        if (n > 0) {
            m_lastProgress = Now();
            // The start moves only while no message is pending, so a client sending byte by byte
            // cannot keep pushing back its stall limit.
            if (m_pending.empty()) m_messageStart = m_lastProgress;
            return static_cast<long>(n);
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return -1;
        // An orderly end and a hard error are treated alike; poll closes the client after its
        // callback.
        m_ended = true;
        return 0;
    }
}

ZRServerTCP::ZRServerTCP() {
    struct rlimit rl {};
    m_cap = getrlimit(RLIMIT_NOFILE, &rl) == 0 ? capFor(rl.rlim_cur) : kMaxConnections;
}

ZRServerTCP::~ZRServerTCP() {
    m_clients.clear();
    if (m_listen >= 0) ::close(m_listen);
    for (int fd : m_wake) {
        if (fd >= 0) ::close(fd);
    }
}

// The variable wins if it is set at all: a bad value gives -1 and does not fall back to the other
// sources. The range test inside the loop stops long numbers before they can overflow, so "65536"
// fails at its last digit.
int ZRServerTCP::portFor(const char* variableValue, int servicesPort, int builtinPort) {
    if (variableValue != nullptr) {
        const char* p = variableValue;
        if (*p == '\0') return -1;
        long value = 0;
        for (; *p != '\0'; ++p) {
            if (*p < '0' || *p > '9') return -1;
            value = value * 10 + (*p - '0');
            if (value > 65535) return -1;
        }
        return value >= 1 ? static_cast<int>(value) : -1;
    }
    if (servicesPort > 0 && servicesPort <= 65535) return servicesPort;
    if (builtinPort > 0 && builtinPort <= 65535) return builtinPort;
    return -1;
}

// Leaves 32 descriptors for other uses: a limit of 100 allows 68 clients if kMaxConnections is not
// lower. At least one client is allowed however small the limit.
int ZRServerTCP::capFor(rlim_t descriptorLimit) {
    if (descriptorLimit == RLIM_INFINITY || descriptorLimit >= static_cast<rlim_t>(kMaxConnections) + 32) {
        return kMaxConnections;
    }
    return descriptorLimit > 33 ? static_cast<int>(descriptorLimit - 32) : 1;
}

// Returns 1 on success and 0 on failure. A second call while listening, or one without a service
// name, also returns 0 but leaves m_failure as it was.
int ZRServerTCP::init(const char* service, const char* /*host: loopback only*/) {
    if (m_listen >= 0 || service == nullptr || *service == '\0') return 0;
    m_failure.clear();
    std::string variable;
    // "ZRAlert" looks for ZRALERT_PORT. The cast matters because toupper is undefined for negative
    // char values.
    for (const char* p = service; *p != '\0'; ++p) variable += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    variable += "_PORT";
    int servicesPort = 0;
    if (struct servent* se = getservbyname(service, "tcp")) servicesPort = ntohs(static_cast<uint16_t>(se->s_port));
    endservent();
    int builtin = 0;
    for (const auto& b : kBuiltinServices) {
        if (std::strcmp(b.name, service) == 0) builtin = b.port;
    }
    const char* value = std::getenv(variable.c_str());
    int port = portFor(value, servicesPort, builtin);
    if (port < 0) {
        m_failure = value != nullptr ? variable + " \"" + value + "\" is not a port from 1 to 65535"
                                     : "no port is known for the service";
        return 0;
    }

    // The error text is built before the close, which could change errno.
    const auto fail = [&](int fd) {
        char buffer[256];
        m_failure = "port " + std::to_string(port) + ": " + strerror_r(errno, buffer, sizeof buffer);
        if (fd >= 0) ::close(fd);
        return 0;
    };
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return fail(-1);
    int one = 1;
    // Lets a restarted server bind while old connections on the port are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail(fd);
    if (::listen(fd, SOMAXCONN) != 0) return fail(fd);
    // Both ends are non-blocking, so stop cannot hang on a full pipe and the draining loop in poll
    // ends once it is empty.
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_wake[0] = m_wake[1] = -1;
        return fail(fd);
    }
    // Set only when everything is open, because init and poll take m_listen as the sign of a
    // working server.
    m_listen = fd;
    m_port = port;
    return 1;
}

// The byte stays in the pipe, so a stop made between two polls makes the next one return -1.
void ZRServerTCP::stop() {
    if (m_wake[1] >= 0) {
        const char c = 's';
        ssize_t n = ::write(m_wake[1], &c, 1);
        (void)n;  // a full pipe already holds a wake-up
    }
}

// Erasing destroys the ZRSocket, which closes its descriptor, and moves later clients down one
// index.
void ZRServerTCP::closeClient(size_t index) {
    m_clients.erase(m_clients.begin() + static_cast<long>(index));
    m_acceptBlocked = false;  // a descriptor came free
}

// Returns the index of the idle client with the oldest progress, or m_clients.size() if none may
// go. On a tie the one connected first is chosen.
size_t ZRServerTCP::longestIdle() const {
    size_t found = m_clients.size();
    for (size_t i = 0; i < m_clients.size(); ++i) {
        const ZRSocket& c = *m_clients[i];
        if (!c.m_pending.empty() || c.m_ended || c.m_closeRequested) continue;
        if (found != m_clients.size() && !Earlier(c.m_lastProgress, m_clients[found]->m_lastProgress)) continue;
        // Bytes waiting: a message begins, so it is not idle. Its end waiting: the next round closes it
        // and frees its place, so no other need go.
        char b;
        // The peek leaves the byte in place for the later read.
        const ssize_t n = ::recv(c.m_fd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return m_clients.size();
        found = i;
    }
    return found;
}

void ZRServerTCP::acceptClients(int& handled) {
    while (true) {
        // At the cap a client is taken only when an idle connection can make room for it.
        const bool full = static_cast<int>(m_clients.size()) >= m_cap;
        const size_t victim = full ? longestIdle() : m_clients.size();
        if (full && victim == m_clients.size()) return;
        // The loop ends when accept4 finds no one waiting, so the listening socket must be
        // non-blocking.
        int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // Out of descriptors or memory: pause, or the loop would spin on the waiting client.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                m_acceptBlocked = true;
                m_acceptRetry = Now();
                m_acceptRetry.tv_nsec += kAcceptBackoffMs * 1000000L;
                // Carries whole seconds over, keeping tv_nsec in its valid range: 1050000000 ns
                // becomes 1 s and 50000000 ns.
                m_acceptRetry.tv_sec += m_acceptRetry.tv_nsec / 1000000000L;
                m_acceptRetry.tv_nsec %= 1000000000L;
            }
            return;
        }
        if (full) {
            // The evicted client gets a last callback with m_evicted set while its socket is still
            // open.
            m_clients[victim]->m_evicted = true;
            callback(*m_clients[victim]);
            ++handled;
            closeClient(victim);
        }
        m_clients.push_back(std::make_unique<ZRSocket>(fd));
        ++handled;
    }
}

// Returns the number of callbacks and accepted clients, 0 when the time runs out, or -1 after stop
// or an error. With both arguments at or below zero it waits without limit.
int ZRServerTCP::poll(long seconds, long microseconds) {
    if (m_listen < 0) return -1;
    const bool unlimited = seconds <= 0 && microseconds <= 0;
    const struct timespec start = Now();
    // Microseconds are rounded up, so a wait of 1 becomes 1 ms and not a poll that returns at
    // once.
    const long limitMs = seconds * 1000L + (microseconds + 999) / 1000;
    std::vector<pollfd>& fds = m_pollSet;
    while (true) {
        const struct timespec now = Now();
        long timeout = unlimited ? -1 : std::max(0L, limitMs - ElapsedMs(start, now));
        bool anyIdle = false;
        for (const auto& c : m_clients) {
            if (c->m_pending.empty()) {
                anyIdle = true;
                continue;
            }
            // The wait is cut to the nearest deadline among the caller's limit, each pending
            // message and the accept pause. -1 stands for no limit.
            long left = std::max(0L, m_stallMs - ElapsedMs(c->m_messageStart, now));
            timeout = timeout < 0 ? left : std::min(timeout, left);
        }
        if (m_acceptBlocked) {
            const long left = -ElapsedMs(m_acceptRetry, now);
            if (left <= 0) {
                m_acceptBlocked = false;
            } else {
                timeout = timeout < 0 ? left : std::min(timeout, left);
            }
        }
        // With no room and no idle client, the socket is left out; a waiting connection would
        // otherwise wake ppoll again and again.
        const bool listening = !m_acceptBlocked && (static_cast<int>(m_clients.size()) < m_cap || anyIdle);
        fds.clear();
        fds.push_back({m_wake[0], POLLIN, 0});
        // ppoll ignores a negative descriptor, so the slot stays and clients keep starting at
        // index 2.
        fds.push_back({listening ? m_listen : -1, POLLIN, 0});
        for (const auto& c : m_clients) fds.push_back({c->m_fd, POLLIN, 0});
        struct timespec wait {};
        if (timeout >= 0) {
            wait.tv_sec = timeout / 1000;
            wait.tv_nsec = (timeout % 1000) * 1000000L;
        }
        int n = ::ppoll(fds.data(), fds.size(), timeout < 0 ? nullptr : &wait, m_hasWaitMask ? &m_waitMask : nullptr);
        // An interrupted wait goes on with n at -1: no events are read, but stalls and the time
        // limit are still checked.
        if (n < 0 && errno != EINTR) return -1;
        if (n > 0 && (fds[0].revents & POLLIN) != 0) {
            // Empties the pipe, so several stops end only one poll.
            char drain[16];
            while (::read(m_wake[0], drain, sizeof drain) > 0) {
            }
            return -1;
        }
        int handled = 0;
        // Clients first, in the order they connected, each at most once; accepted ones wait their turn.
        const struct timespec after = Now();
        size_t polled = fds.size() - 2;
        std::vector<ZRSocket*>& order = m_ready;
        order.clear();
        for (size_t i = 0; i < polled; ++i) {
            ZRSocket& c = *m_clients[i];
            if (n > 0 && fds[i + 2].revents != 0) {
                order.push_back(&c);
            } else if (!c.m_pending.empty() && ElapsedMs(c.m_messageStart, after) >= m_stallMs) {
                // Reached only without new events, so a client whose bytes arrive just at the
                // limit is still served.
                c.m_stalled = true;
                order.push_back(&c);
            }
        }
        for (ZRSocket* c : order) {
            callback(*c);
            ++handled;
        }
        // Clients are closed after all the callbacks, since order holds plain pointers to them,
        // and from the back, so that erasing does not shift the indexes still to come.
        for (size_t i = m_clients.size(); i-- > 0;) {
            ZRSocket& c = *m_clients[i];
            if (c.m_ended || c.m_stalled || c.m_closeRequested) closeClient(i);
        }
        // Accepting after the closes lets new clients use the places just freed.
        if (n > 0 && listening && (fds[1].revents & POLLIN) != 0) acceptClients(handled);
        if (handled > 0) return handled;
        if (!unlimited && ElapsedMs(start, Now()) >= limitMs) return 0;
    }
}
