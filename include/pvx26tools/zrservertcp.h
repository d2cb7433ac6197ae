#pragma once
#include <pvx26tools/pvx26toolsapi.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

// A connected client of a ZRServerTCP. Non-blocking; it keeps the unfinished input of the caller's
// current message between readiness events.
class PVX26TOOLS_API ZRSocket {
  public:
    explicit ZRSocket(int fd);
    ~ZRSocket();
    ZRSocket(const ZRSocket&) = delete;
    ZRSocket& operator=(const ZRSocket&) = delete;

    // 1 while the connection can still deliver bytes, 0 once it ended, failed, stalled or was evicted.
    int ready() const { return m_fd >= 0 && !m_ended && !m_stalled && !m_evicted ? 1 : 0; }
    // One chunk of at most max bytes: the count read, 0 when the peer ended or the read failed (the
    // socket is then no longer ready), -1 when nothing is waiting now.
    long read(void* buffer, size_t max);
    int number() const { return m_fd; }

    // The caller's partial message; the server counts a connection holding one as inside a message,
    // which began with the first byte read while it was empty.
    std::string& pending() { return m_pending; }
    // Ends the connection once the callback returns.
    void requestClose() { m_closeRequested = true; }
    bool closeRequested() const { return m_closeRequested; }
    bool ended() const { return m_ended; }
    // Set by the server when a message did not arrive whole within the stall limit from its first
    // byte: trickling bytes does not extend it.
    bool stalled() const { return m_stalled; }
    // Set by the server when, with every connection taken, this one had been idle between messages
    // the longest and was closed to let a new client in.
    bool evicted() const { return m_evicted; }

  private:
    friend class ZRServerTCP;
    int m_fd;
    bool m_ended = false;
    bool m_stalled = false;
    bool m_evicted = false;
    bool m_closeRequested = false;
    std::string m_pending;
    // The last read that returned bytes (or the accept), and the first byte of the current message.
    struct timespec m_lastProgress {};
    struct timespec m_messageStart {};
};

// A TCP server on the loopback interface. poll() accepts clients, calls callback() for each client
// with input and closes the clients that end. Neither silent nor trickling clients can lock others
// out: a message must arrive whole within the stall limit, and at the connection cap a new client
// takes the place of the connection idle longest between messages. Single-threaded; stop() may be
// called from a signal handler.
class PVX26TOOLS_API ZRServerTCP {
  public:
    static constexpr int kDefaultStallSeconds = 10;
    static constexpr int kMaxConnections = 512;
    // How long accepting pauses after it failed for want of descriptors or memory.
    static constexpr int kAcceptBackoffMs = 100;

    ZRServerTCP();
    virtual ~ZRServerTCP();
    ZRServerTCP(const ZRServerTCP&) = delete;
    ZRServerTCP& operator=(const ZRServerTCP&) = delete;

    // Binds 127.0.0.1 (whatever the host name) on the service's port and listens. 1 on success, 0 on
    // failure, with failure() saying why.
    int init(const char* service, const char* host);
    // Why the last init failed: the port (or the variable's unusable value) and the system's reason.
    const std::string& failure() const { return m_failure; }
    // Waits at most that long ((0, 0): no limit). The number of events handled, 0 on a time-out, a
    // negative value once stop() was called.
    int poll(long seconds, long microseconds);
    // Async-signal-safe: wakes poll(), which then returns a negative value.
    void stop();
    // The signal mask poll() waits under. A caller that blocks its stop signals everywhere else gets
    // them only while poll() waits, so none can come between two waits and go unseen.
    void setWaitSignalMask(const sigset_t& mask) {
        m_waitMask = mask;
        m_hasWaitMask = true;
    }

    // The port bound, 0 before init.
    int port() const { return m_port; }
    // The listening socket's number, -1 before init.
    int listenSocket() const { return m_listen; }
    int connectionCount() const { return static_cast<int>(m_clients.size()); }
    // How long a message may take from its first byte to its last.
    void setStallLimit(int milliseconds) { m_stallMs = milliseconds; }
    void setConnectionCap(int cap) { m_cap = cap > 0 ? cap : 1; }
    int connectionCap() const { return m_cap; }

    // The port for a service: the variable <SERVICE>_PORT (upper case) when set, a decimal 1 to 65535
    // (else -1: unusable); the services database; a built-in port; else -1.
    static int portFor(const char* variableValue, int servicesPort, int builtinPort);
    // Connections allowed under a descriptor limit: min(512, limit - 32), at least 1.
    static int capFor(rlim_t descriptorLimit);

  protected:
    // Called for a client with input, one that stalled, and one evicted (once, before it is closed).
    // The result is the callback's own.
    virtual int callback(ZRSocket& client) = 0;

  private:
    void closeClient(size_t index);
    void acceptClients(int& handled);
    // The connection idle longest between messages; the count when every one is inside a message or
    // one is ending anyway.
    size_t longestIdle() const;

    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    sigset_t m_waitMask {};
    bool m_hasWaitMask = false;
    std::string m_failure;
    int m_port = 0;
    int m_stallMs = kDefaultStallSeconds * 1000;
    int m_cap;
    // Set when accepting ran out of descriptors or memory: accepting pauses until a connection closes
    // or the back-off has passed.
    bool m_acceptBlocked = false;
    struct timespec m_acceptRetry {};
    std::vector<std::unique_ptr<ZRSocket>> m_clients;
    // Scratch space of poll(), kept so that steady polling allocates nothing.
    std::vector<struct pollfd> m_pollSet;
    std::vector<ZRSocket*> m_ready;
};

// A server whose callback is a member function of a target object; 0 when either is missing.
template <class T>
class ZRCBServerTCP : public ZRServerTCP {
  public:
    using Member = int (T::*)(ZRSocket&);
    ZRCBServerTCP(T* target, Member member) : m_target(target), m_member(member) {}

  protected:
    int callback(ZRSocket& client) override {
        if (m_target == nullptr || m_member == nullptr) return 0;
        return (m_target->*m_member)(client);
    }

  private:
    T* m_target;
    Member m_member;
};
