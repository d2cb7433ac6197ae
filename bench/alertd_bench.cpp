// Alertd over loopback: messages per second for 1, 10 and 100 clients until the log holds every line,
// beside the same bytes read and discarded by a bare loopback reader; a case with critical messages
// running `true`; and the daemon's resident memory at idle, after the 100-client case and while 500
// idle connections are held. Nothing is asserted.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/loopback.h"

// Starts a daemon process on a free loopback port, sends it batches from client threads and times
// each round by watching the daemon's log file grow to a size worked out beforehand. The plain
// throughput and memory cases share one daemon, so its log and memory carry over from case to
// case; the critical case has its own. Registration order therefore matters: the idle reading
// comes first, before any load. Rounds are timed by hand and the rates divide by that time. The
// descriptor limit and the SIGPIPE setting must be in place before the first daemon is spawned.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMessagesPerClient = 200;
constexpr size_t kMessageBytes = 100;

using qorv::testing::ConnectLoopback;
using qorv::testing::SendAll;

// 100 bytes: the length word and 96 bytes of text, critical when asked.
std::string Message(bool critical) {
    // 4 bytes of length, 5 of level tag and 91 of filler make 100. Both tags are equally long, so
    // the size does not depend on the level.
    std::string text = (critical ? "CRIT|" : "INFO|") + std::string(kMessageBytes - 4 - 5, 'x');
    // The length counts its own 4 bytes, so it is 100 and not 96, and it goes out in the host's
    // byte order.
    int32_t length = static_cast<int32_t>(kMessageBytes);
    return std::string(reinterpret_cast<const char*>(&length), 4) + text;
}

// Each client sends its messages from a thread of its own; one in `criticalEvery` is critical.
void SendFromClients(int port, int clients, int criticalEvery) {
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([=] {
            int fd = ConnectLoopback(port);
            if (fd < 0) return;
            std::string batch;
            // With `criticalEvery` 10, messages 0, 10, ... 190 are critical, 20 of 200. The test
            // for > 0 comes first so that 0 means none and never divides.
            for (int i = 0; i < kMessagesPerClient; ++i) batch += Message(criticalEvery > 0 && i % criticalEvery == 0);
            SendAll(fd, batch);
            close(fd);
        });
    }
    // Joining proves only that the clients are done sending; the daemon may still be reading,
    // which is why RunClients then waits on the log.
    for (auto& t : threads) t.join();
}

// A file that does not exist yet counts as 0 bytes.
off_t FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// Waits, at most a minute, until the file reaches the size.
void WaitForSize(const std::string& path, off_t size) {
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (FileSize(path) < size && Clock::now() < end) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// Owns one child process and its temporary directory: the constructor spawns it and waits until it
// accepts connections, the destructor stops it and removes the files.
class Daemon {
  public:
    explicit Daemon(const char* errorCommand) {
        // mkdtemp writes the chosen name into this array, so it must be writable.
        char pattern[] = "/tmp/alertdbench.XXXXXX";
        m_dir = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
        m_port = qorv::testing::FreeLoopbackPort();
        const std::string base = m_dir + "/alert";
        m_log = base + "1";
        std::vector<std::string> args = {ALERTD_PATH, "-logFile", base, "-logSize", "1000000000"};
        if (errorCommand != nullptr) {
            args.push_back("-error");
            args.push_back(errorCommand);
        }
        std::vector<char*> argv;
        // argv points into the strings of `args`, so the pointers are taken only after the last
        // push_back, which could have moved the strings.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Set in this process because the child is given `environ`. A second Daemon overwrites
        // both values without affecting the one already running.
        setenv("ZRALERT_PORT", std::to_string(m_port).c_str(), 1);
        setenv("QORV_LOG_DIR", m_dir.c_str(), 1);
        if (posix_spawn(&m_pid, ALERTD_PATH, nullptr, nullptr, argv.data(), environ) != 0) m_pid = -1;
        const auto end = Clock::now() + std::chrono::seconds(30);
        // A successful connection is the sign of readiness. The probe repeats every 10 ms for at
        // most 30 s and is skipped when the spawn failed.
        while (m_pid > 0 && Clock::now() < end) {
            int fd = ConnectLoopback(m_port);
            if (fd >= 0) {
                close(fd);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~Daemon() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status;
            // The files go only after the process has ended, so it cannot write to them again;
            // rmdir needs the directory empty.
            waitpid(m_pid, &status, 0);
        }
        unlink(m_log.c_str());
        unlink((m_dir + "/alert2").c_str());
        unlink((m_dir + "/QORVMessageLog.nml").c_str());
        rmdir(m_dir.c_str());
    }
    int port() const { return m_port; }
    const std::string& log() const { return m_log; }
    // VmRSS and VmHWM in KiB.
    std::pair<double, double> memory() const {
        std::ifstream in("/proc/" + std::to_string(m_pid) + "/status");
        std::string line;
        double rss = 0;
        double hwm = 0;
        while (std::getline(in, line)) {
            // rfind with position 0 matches only at the start of the line. The label is 6
            // characters long, and atof skips the blanks after it and stops at the unit.
            if (line.rfind("VmRSS:", 0) == 0) rss = std::atof(line.c_str() + 6);
            if (line.rfind("VmHWM:", 0) == 0) hwm = std::atof(line.c_str() + 6);
        }
        return {rss, hwm};
    }

  private:
    std::string m_dir;
    std::string m_log;
    int m_port = 0;
    pid_t m_pid = -1;
};

// The daemon starts at the first call and lives until the program exits.
Daemon& Plain() {
    static Daemon d(nullptr);
    return d;
}

void ReportMemory(benchmark::State& state, const Daemon& d) {
    auto [rss, hwm] = d.memory();
    state.counters["VmRSS_KiB"] = rss;
    state.counters["VmHWM_KiB"] = hwm;
}

void BM_AlertdMemoryIdle(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Plain().port());
    ReportMemory(state, Plain());
}

void RunClients(benchmark::State& state, Daemon& d, int criticalEvery) {
    const int clients = static_cast<int>(state.range(0));
    // A logged line is the 96 bytes of text without the length word, plus a newline: 97 bytes. Ten
    // clients add 10 * 200 * 97 = 194,000.
    const off_t perRun = static_cast<off_t>(clients) * kMessagesPerClient * static_cast<off_t>(kMessageBytes - 4 + 1);
    for (auto _ : state) {
        // The log keeps growing over rounds and cases, so the target is relative to its size just
        // before sending.
        const off_t target = FileSize(d.log()) + perRun;
        const auto start = Clock::now();
        SendFromClients(d.port(), clients, criticalEvery);
        WaitForSize(d.log(), target);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    const double messages = static_cast<double>(clients) * kMessagesPerClient * static_cast<double>(state.iterations());
    state.counters["messages_per_s"] = benchmark::Counter(messages, benchmark::Counter::kIsRate);
    if (criticalEvery > 0) {
        state.counters["commands_per_s"] = benchmark::Counter(messages / criticalEvery, benchmark::Counter::kIsRate);
    }
}

void BM_Alertd(benchmark::State& state) {
    RunClients(state, Plain(), 0);
    // VmHWM is a peak since the daemon started, so it covers the smaller cases before this one
    // too.
    if (state.range(0) == 100) ReportMemory(state, Plain());
}

void BM_AlertdCritical(benchmark::State& state) {
    static Daemon d("true");
    RunClients(state, d, 10);
}

// The ceiling: the same bytes read and thrown away by a bare reader in this process.
void BM_BareLoopbackReader(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    int listener = qorv::testing::ListenLoopback(0);
    const int port = qorv::testing::LocalPort(listener);
    const size_t perRun = static_cast<size_t>(clients) * kMessagesPerClient * kMessageBytes;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::thread reader([&] {
            // Entry 0 is the listener and the rest are clients. poll gives up after 60 s without
            // any event.
            std::vector<pollfd> fds{{listener, POLLIN, 0}};
            size_t got = 0;
            char buf[65536];
            while (got < perRun && ::poll(fds.data(), fds.size(), 60000) > 0) {
                for (size_t i = 0; i < fds.size(); ++i) {
                    if (fds[i].revents == 0) continue;
                    if (i == 0) {
                        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                        // push_back may move the array, hence indexes and not references. The new
                        // entry has revents 0 and is passed over until the next poll.
                        if (fd >= 0) fds.push_back({fd, POLLIN, 0});
                        continue;
                    }
                    ssize_t n = read(fds[i].fd, buf, sizeof buf);
                    if (n > 0) got += static_cast<size_t>(n);
                    // At end of stream a socket stays readable, so without this poll would return
                    // at once for every finished client.
                    if (n <= 0) fds[i].events = 0;
                }
            }
            for (size_t i = 1; i < fds.size(); ++i) close(fds[i].fd);
        });
        SendFromClients(port, clients, 0);
        reader.join();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    close(listener);
    state.counters["messages_per_s"] = benchmark::Counter(
        static_cast<double>(clients) * kMessagesPerClient * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_AlertdMemory500Idle(benchmark::State& state) {
    std::vector<int> fds;
    for (auto _ : state) {
        for (int i = 0; i < 500; ++i) {
            int fd = ConnectLoopback(Plain().port());
            if (fd >= 0) fds.push_back(fd);
        }
        // The connections stay open until the memory has been read.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the daemon accept them
        ReportMemory(state, Plain());
        for (int fd : fds) close(fd);
        fds.clear();
    }
}

}  // namespace

BENCHMARK(BM_AlertdMemoryIdle)->Iterations(1);
BENCHMARK(BM_Alertd)->Arg(1)->Arg(10)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLoopbackReader)->Arg(1)->Arg(10)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlertdCritical)->Arg(1)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AlertdMemory500Idle)->Iterations(1);

int main(int argc, char** argv) {
    // Room for 500 idle connections on both sides; the daemon inherits the limit.
    struct rlimit rl {};
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        // A hard limit below 4096 is used whole: 2048 gives 2048, while 524288 gives 4096.
        rl.rlim_cur = rl.rlim_max < 4096 ? rl.rlim_max : 4096;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
    // Sending to a connection the peer has closed then fails with an error instead of ending the
    // benchmark.
    signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
