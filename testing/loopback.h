#pragma once
// Loopback sockets for tests and benchmarks.
#include <cstdint>
#include <string>

namespace qorv::testing {

// A port that was free a moment ago: bound on port 0, read, released.
int FreeLoopbackPort();
// A connected socket to 127.0.0.1:port, or -1.
int ConnectLoopback(int port);
// A listening socket on 127.0.0.1:port (0: any), or -1.
int ListenLoopback(int port);
// The port a socket is bound to locally.
int LocalPort(int fd);
// Sends every byte (no SIGPIPE); false when the connection failed.
bool SendAll(int fd, const std::string& bytes);

}  // namespace qorv::testing
