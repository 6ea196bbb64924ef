// A game's load on a session, every player a process of its own on loopback: each player broadcasts
// a 64-byte state text 30 times a second, and the host program also sends a 200-byte text to each
// member's player 10 times a second. The same load then runs through a plain TCP star relay (one
// poll thread, the same 7-byte framing) whose clients send and read as the session's players do.
// Every text carries its send time (CLOCK_MONOTONIC, the same clock in every process); each
// receiver takes its texts every millisecond, as a busy game loop would, and notes their latency.
// Reported: p50, p99 and max of the host program's texts and of the members' texts through the
// session, of all texts through the relay, and growth: the median of the texts sent in the last
// third of the run less that of the first third. The load runs a second before the texts measured,
// so that the start of 128 processes at one moment is not what is measured, and goes on for a fifth
// of the run (at least 2 s) after them, so that the last of them travel under it too. Each process
// takes the room for its latencies before the load starts: storage growing during the run would map
// memory in step in every process, which on some virtual machines stalls them all for tens of
// milliseconds. RUCKUS_GAME_LOAD_SECONDS sets the seconds measured per size and kind (default 10).
// The host's process (the session host with its program, or the relay with its host player) runs on
// cores of its own, as a dedicated server would, and the members on the others:
// RUCKUS_GAME_LOAD_HOST_CPUS of them (default 2; 0 pins nothing). On a machine shared with other
// work the host's process also runs, where it may, at a higher priority (nice -10, in a session of
// its own), so that those cores are its own in effect. The CPU time of the host's process and of
// the members' together is reported for each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "net/protocol.h"
#include "net/session_commands.h"
#include "net/sockets.h"
#include "net_bench_support.h"

namespace {

constexpr int STATE_BYTES = 64;
constexpr int DIRECT_BYTES = 200;
constexpr int64_t MS = 1000000;  // nanoseconds
constexpr int64_t STATE_PERIOD_NS = 1000 * MS / 30;
constexpr int64_t DIRECT_PERIOD_NS = 100 * MS;
constexpr int64_t POLL_NS = 1 * MS;
// After the load a receiver reads on until no text came for QUIET_NS, for at most DRAIN_NS.
constexpr int64_t QUIET_NS = 2000 * MS;
constexpr int64_t DRAIN_NS = 30000 * MS;
constexpr int64_t SETUP_NS = 30000 * MS;      // a child's start-up, and each wait for a message
constexpr int64_t START_DELAY_NS = 300 * MS;  // from the start message to the load's start
constexpr int64_t WARM_UP_NS = 1000 * MS;     // from the load's start to the texts measured
constexpr int64_t EXIT_WAIT_NS = 15000 * MS;
constexpr uint16_t RELAY_HOST_ID = 101;
constexpr int DEFAULT_SECONDS = 10;
constexpr int DEFAULT_HOST_CPUS = 2;
constexpr int HOST_NICE = -10;

// The texts by who sent them: the host program's state broadcasts, its texts to each member's
// player, the members' state broadcasts.
enum Kind { HOST_STATE, HOST_DIRECT, MEMBER_STATE, KINDS };
constexpr char KIND_MARK[KINDS + 1] = "HDM";
constexpr int THIRDS = 3;

int64_t NowNs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 * MS + t.tv_nsec;
}

void SleepUntil(int64_t ns)
{
    const int64_t wait = ns - NowNs();
    if (wait <= 0) return;
    timespec t{time_t(wait / (1000 * MS)), long(wait % (1000 * MS))};
    nanosleep(&t, nullptr);
}

int LoadSeconds()
{
    const char* text = std::getenv("RUCKUS_GAME_LOAD_SECONDS");
    const int seconds = text ? std::atoi(text) : DEFAULT_SECONDS;
    return std::clamp(seconds, 1, 600);
}

// The cores the host's process runs on: the first HostCpus() of those this process may use;
// the members run on the rest. 0 when nothing is pinned (or too few cores are left).
int HostCpus()
{
    const char* text = std::getenv("RUCKUS_GAME_LOAD_HOST_CPUS");
    const int wanted = text ? std::atoi(text) : DEFAULT_HOST_CPUS;
    cpu_set_t all;
    if (wanted <= 0 || sched_getaffinity(0, sizeof all, &all) != 0 || CPU_COUNT(&all) <= wanted) return 0;
    return wanted;
}

// Pins the calling process to the host's cores, or to the members' cores.
void PinTo(bool host)
{
    const int hostCpus = HostCpus();
    cpu_set_t all;
    if (hostCpus == 0 || sched_getaffinity(0, sizeof all, &all) != 0) return;
    cpu_set_t mine;
    CPU_ZERO(&mine);
    for (int cpu = 0, seen = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &all)) continue;
        if ((seen++ < hostCpus) == host) CPU_SET(cpu, &mine);
    }
    sched_setaffinity(0, sizeof mine, &mine);
    if (!host) return;
    // Where the system shares the processors out by session (autogroups), a session of its own
    // with that priority; else the process's. Refused without the right: then as it was.
    if (setsid() != -1) {
        if (FILE* f = std::fopen("/proc/self/autogroup", "w")) {
            std::fprintf(f, "%d", HOST_NICE);
            std::fclose(f);
        }
    }
    setpriority(PRIO_PROCESS, 0, HOST_NICE);
}

// --- Messages between the benchmark and its children (one socket pair each) ---

bool WriteAll(int fd, const void* data, size_t n)
{
    for (auto p = static_cast<const char*>(data); n > 0;) {
        const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// n bytes, waiting until the deadline (NowNs) at most; false on a close, failure or time-out.
bool ReadAll(int fd, void* data, size_t n, int64_t deadline)
{
    for (auto p = static_cast<char*>(data); n > 0;) {
        pollfd pfd{fd, POLLIN, 0};
        const int64_t left = deadline - NowNs();
        if (left <= 0 || poll(&pfd, 1, int(left / MS) + 1) <= 0) return false;
        const ssize_t r = read(fd, p, n);
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

struct Ready {
    uint16_t id = 0;    // the player's id; 0 when it could not join
    uint16_t port = 0;  // from the host: where members join
};

struct Start {
    int64_t start;
    int64_t measuredStart;  // texts sent before are counted, not measured
    int64_t measuredEnd;    // texts sent from here on are counted, not measured
    int64_t end;            // of the load
    uint16_t members;       // the member ids follow, for the host
};

// What one process saw: what it sent of each kind, and the latency (ms) of each text it got,
// by kind and by the third of the run in which it was sent.
struct Tally {
    std::array<uint64_t, KINDS> sent{};
    uint64_t misordered = 0;  // texts that came at or before a text of the same sender sent after them
    uint64_t sendFailures = 0;
    uint64_t unmeasured = 0;  // texts that came, sent before or after the measured part
    std::vector<float> ms[KINDS][THIRDS];

    std::vector<char> Encode() const
    {
        std::vector<char> out;
        const auto put = [&out](const void* p, size_t n) { out.insert(out.end(), (const char*)p, (const char*)p + n); };
        put(sent.data(), sizeof sent);
        put(&misordered, sizeof misordered);
        put(&sendFailures, sizeof sendFailures);
        put(&unmeasured, sizeof unmeasured);
        for (const auto& kind : ms) {
            for (const auto& v : kind) {
                const uint64_t n = v.size();
                put(&n, sizeof n);
                put(v.data(), n * sizeof(float));
            }
        }
        return out;
    }
    // Adds an encoded tally to this one; false when it is cut short.
    bool AddEncoded(const std::vector<char>& in)
    {
        size_t at = 0;
        const auto get = [&](void* p, size_t n) {
            if (in.size() - at < n) return false;
            std::memcpy(p, in.data() + at, n);
            at += n;
            return true;
        };
        Tally t;
        if (!get(t.sent.data(), sizeof t.sent) || !get(&t.misordered, sizeof t.misordered) ||
            !get(&t.sendFailures, sizeof t.sendFailures) || !get(&t.unmeasured, sizeof t.unmeasured)) {
            return false;
        }
        for (int k = 0; k < KINDS; ++k) {
            for (int third = 0; third < THIRDS; ++third) {
                uint64_t n = 0;
                if (!get(&n, sizeof n) || n > (in.size() - at) / sizeof(float)) return false;
                std::vector<float>& v = ms[k][third];
                const size_t old = v.size();
                v.resize(old + n);
                get(v.data() + old, n * sizeof(float));
            }
        }
        for (int k = 0; k < KINDS; ++k) sent[size_t(k)] += t.sent[size_t(k)];
        misordered += t.misordered;
        sendFailures += t.sendFailures;
        unmeasured += t.unmeasured;
        return true;
    }
};

// --- What a player sends and reads through ---

class Transport {
public:
    virtual ~Transport() = default;
    virtual uint16_t Id() const = 0;
    // to 0: every other player.
    virtual bool Send(uint16_t to, const char* text) = 0;
    // The next text for this player into out (NET_PAYLOAD_MAX + 1 bytes): its length, 0 when none.
    virtual int Next(char* out) = 0;
};

// A player of a session through the session commands, on a record of its own.
class SessionPlayer : public Transport {
public:
    ~SessionPlayer() override
    {
        NetSessionEnd(*s_);
        FreeNetSession(s_);
    }
    bool Host(uint16_t port) { return NetHostSession(*s_, port) == 1 && (id_ = NetCreatePlayer(*s_, "host")) != 0; }
    bool Join(uint16_t port)
    {
        return NetJoinSession(*s_, "127.0.0.1", port) == 1 && (id_ = NetCreatePlayer(*s_, "member")) != 0;
    }
    uint16_t Id() const override { return uint16_t(id_); }
    bool Send(uint16_t to, const char* text) override { return NetSendText(*s_, id_, to, text) == 1; }
    int Next(char* out) override
    {
        const BasicString text = NetReceiveText(*s_, id_);
        if (text.len > 0) std::memcpy(out, text.buf, text.len + 1);
        return int(text.len);
    }

private:
    NetSession* s_ = NewNetSession();
    int id_ = 0;
};

// A client of the relay: its id is its own, told to the relay in a first hello frame.
class RelayPlayer : public Transport {
public:
    RelayPlayer() { SocketsInit(); }
    ~RelayPlayer() override
    {
        if (slot_ >= 0) SocketClose(slot_);
        SocketsShutdown();
    }
    bool Connect(uint16_t port, uint16_t id)
    {
        id_ = id;
        slot_ = SocketConnectTcp(MakeSocketAddress(127, 0, 0, 1, port), 5000);
        if (slot_ < 0) return false;
        SocketSetNoDelay(slot_);
        NetMessage hello;
        MakeNetMessage(hello, NET_MSG_HELLO, NET_ID_SERVER, id, nullptr, 0);
        return NetSendMessage(slot_, hello) == 1;
    }
    uint16_t Id() const override { return id_; }
    bool Send(uint16_t to, const char* text) override
    {
        NetMessage m;
        MakeNetMessage(m, NET_MSG_DATA, to == 0 ? NET_ID_ALL : to, id_, text, int(std::strlen(text)));
        return NetSendMessage(slot_, m) == 1;
    }
    int Next(char* out) override
    {
        NetMessage m;
        while (reader_.Read(slot_, m) == 1) {
            if (m.header.type != NET_MSG_DATA) continue;
            std::memcpy(out, m.payload, size_t(m.header.length) + 1);
            return m.header.length;
        }
        return 0;
    }

private:
    int slot_ = -1;
    uint16_t id_ = 0;
    NetFrameReader reader_;
};

// The plain star relay: one thread polls every connection, reads every whole frame waiting,
// sends a broadcast to every other client and a text to the client with its id, and writes
// each client's bytes out as its socket takes them (without bound: its clients all read).
class StarRelay {
public:
    ~StarRelay()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (Client& c : clients_) SocketClose(c.slot);
        if (listener_ >= 0) SocketClose(listener_);
        SocketsShutdown();
    }
    // The port clients connect to (host order), or 0.
    uint16_t Start()
    {
        SocketsInit();
        listener_ = SocketListenTcp(0);
        if (listener_ < 0) return 0;
        thread_ = std::thread([this] { Run(); });
        return NetOrder16(SocketLocalPort(gSocketTable[listener_].handle));
    }

private:
    struct Client {
        int slot;
        uint16_t id = 0;
        bool closed = false;
        std::vector<uint8_t> out;
        size_t written = 0;
        NetFrameReader reader;
    };

    void Run()
    {
        std::vector<int> slots;
        std::vector<uint8_t> events;
        std::vector<uint8_t> ready;
        while (!stop_) {
            slots.assign(1, listener_);
            events.assign(1, SOCKET_WAIT_READ);
            for (const Client& c : clients_) {
                slots.push_back(c.slot);
                events.push_back(SOCKET_WAIT_READ | (c.written < c.out.size() ? SOCKET_WAIT_WRITE : 0));
            }
            ready.assign(slots.size(), 0);
            if (SocketsWait(slots.data(), events.data(), int(slots.size()), 10, ready.data()) < 0) break;
            for (size_t i = 0; i < clients_.size(); ++i) {
                if (ready[i + 1] & SOCKET_WAIT_READ) ReadFrames(i);
            }
            for (Client& c : clients_) Flush(c);
            std::erase_if(clients_, [](const Client& c) {
                if (c.closed) SocketClose(c.slot);
                return c.closed;
            });
            if (ready[0]) Accept();
        }
    }
    void Accept()
    {
        for (int slot; (slot = SocketAccept(listener_, nullptr)) >= 0;) {
            SocketSetNoDelay(slot);
            clients_.emplace_back().slot = slot;
        }
    }
    void ReadFrames(size_t from)
    {
        NetMessage m;
        for (;;) {
            const int r = clients_[from].reader.Read(clients_[from].slot, m);
            if (r == 1) Route(from, m);
            if (r == 0 || r == -1) clients_[from].closed = true;
            if (r != 1) return;
        }
    }
    void Route(size_t from, const NetMessage& m)
    {
        if (m.header.type == NET_MSG_HELLO) clients_[from].id = m.header.from;
        if (m.header.type != NET_MSG_DATA) return;
        uint8_t frame[NET_FRAME_MAX];
        const int bytes = EncodeNetFrame(m, frame);
        for (size_t i = 0; i < clients_.size(); ++i) {
            Client& c = clients_[i];
            if (c.id == 0 || (m.header.to == NET_ID_ALL ? i == from : c.id != m.header.to)) continue;
            c.out.insert(c.out.end(), frame, frame + bytes);
        }
    }
    static void Flush(Client& c)
    {
        while (c.written < c.out.size()) {
            const int n = SocketSendNow(c.slot, c.out.data() + c.written, int(c.out.size() - c.written));
            if (n == -1) c.closed = true;
            if (n <= 0) break;
            c.written += size_t(n);
        }
        if (c.written == c.out.size()) {
            c.out.clear();
            c.written = 0;
        }
    }

    int listener_ = -1;
    std::vector<Client> clients_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// --- A player's load ---

// A text of size bytes: kind mark, sender id, sequence number and send time, then padding.
void MakeText(char* out, int size, Kind kind, uint16_t from, uint32_t seq)
{
    const int n = std::snprintf(out, size_t(size) + 1, "%c%u %u %lld ", KIND_MARK[kind], unsigned(from), unsigned(seq),
                                static_cast<long long>(NowNs()));
    std::memset(out + n, '.', size_t(size - n));
    out[size] = '\0';
}

class Load {
public:
    Load(Transport& t, const Start& s, std::vector<uint16_t> members) : t_(t), s_(s), members_(std::move(members)) {}

    // Sends on schedule until the end, reading all the while; then reads until the texts stop.
    Tally Run(int index, int players)
    {
        // The players' sends are spread over a period, as independent games' frames are.
        int64_t nextState = s_.start + STATE_PERIOD_NS * index / players;
        int64_t nextDirect = s_.start + DIRECT_PERIOD_NS * index / players;
        uint32_t stateSeq = 0;
        uint32_t directSeq = 0;
        const Kind stateKind = members_.empty() ? MEMBER_STATE : HOST_STATE;
        Reserve(players);
        char text[NET_PAYLOAD_MAX + 1];
        SleepUntil(s_.start);
        for (int64_t now = NowNs(); now < s_.end; now = NowNs()) {
            if (now >= nextState) {
                MakeText(text, STATE_BYTES, stateKind, t_.Id(), stateSeq++);
                Sent(stateKind, t_.Send(0, text));
                while (nextState <= now) nextState += STATE_PERIOD_NS;
            }
            if (!members_.empty() && now >= nextDirect) {
                for (uint16_t to : members_) {
                    MakeText(text, DIRECT_BYTES, HOST_DIRECT, t_.Id(), directSeq);
                    Sent(HOST_DIRECT, t_.Send(to, text));
                }
                ++directSeq;
                while (nextDirect <= now) nextDirect += DIRECT_PERIOD_NS;
            }
            Take();
            SleepUntil(std::min({NowNs() + POLL_NS, nextState, members_.empty() ? s_.end : nextDirect}));
        }
        for (int64_t last = NowNs(), now = last; now - last < QUIET_NS && now < s_.end + DRAIN_NS; now = NowNs()) {
            if (Take()) last = now;
            SleepUntil(NowNs() + POLL_NS);
        }
        return std::move(tally_);
    }

private:
    // Room for every latency this player is to note, with a quarter to spare.
    void Reserve(int players)
    {
        const double seconds = double(s_.measuredEnd - s_.measuredStart) / double(1000 * MS);
        const double perSecond[KINDS] = {double(1000 * MS) / double(STATE_PERIOD_NS),
                                         double(1000 * MS) / double(DIRECT_PERIOD_NS),
                                         double(1000 * MS) / double(STATE_PERIOD_NS) * players};
        for (int k = 0; k < KINDS; ++k) {
            for (auto& third : tally_.ms[k]) third.reserve(size_t(perSecond[k] * seconds / THIRDS * 1.25) + 64);
        }
    }
    void Sent(Kind kind, bool ok)
    {
        ++tally_.sent[kind];
        tally_.sendFailures += !ok;
    }
    // Reads every text waiting; true when there was one.
    bool Take()
    {
        char text[NET_PAYLOAD_MAX + 1];
        bool any = false;
        for (int n; (n = t_.Next(text)) > 0; any = true) Note(text, n, NowNs());
        return any;
    }
    // A text that does not read as MakeText wrote it counts as lost.
    void Note(const char* text, int n, int64_t now)
    {
        const char* kindAt = text[0] ? std::strchr(KIND_MARK, text[0]) : nullptr;
        unsigned from = 0;
        uint32_t seq = 0;
        long long stamp = 0;
        const char* end = text + n;
        std::from_chars_result r{text + 1, kindAt ? std::errc() : std::errc::invalid_argument};
        if (r.ec == std::errc()) r = std::from_chars(r.ptr, end, from);
        if (r.ec == std::errc()) r = std::from_chars(r.ptr + 1, end, seq);
        if (r.ec == std::errc()) r = std::from_chars(r.ptr + 1, end, stamp);
        if (r.ec != std::errc()) return;
        const auto kind = size_t(kindAt - KIND_MARK);
        if (stamp >= s_.measuredStart && stamp < s_.measuredEnd) {
            const int64_t third = std::clamp<int64_t>(
                (stamp - s_.measuredStart) * THIRDS / (s_.measuredEnd - s_.measuredStart), 0, THIRDS - 1);
            tally_.ms[kind][third].push_back(float(double(now - stamp) / MS));
        } else {
            ++tally_.unmeasured;
        }
        auto [last, first] = lastSeq_.try_emplace(uint32_t(kind) << 16 | from, seq);
        if (!first) {
            tally_.misordered += seq <= last->second;
            last->second = std::max(last->second, seq);
        }
    }

    Transport& t_;
    Start s_;
    std::vector<uint16_t> members_;  // the host program's: whom it sends its texts to
    Tally tally_;
    std::unordered_map<uint32_t, uint32_t> lastSeq_;  // by kind and sender
};

// --- The children ---

enum class Through { SESSION, RELAY };

// A player's process from its ready message to its tally; the host then waits for the word to
// end, so that its session routes until every member has read its last text.
void PlayLoad(int fd, Transport* t, Ready ready, int index, bool host)
{
    if (!WriteAll(fd, &ready, sizeof ready) || !t) return;
    Start s;
    if (!ReadAll(fd, &s, sizeof s, NowNs() + SETUP_NS)) return;
    std::vector<uint16_t> members(host ? s.members : 0);
    if (!ReadAll(fd, members.data(), members.size() * sizeof(uint16_t), NowNs() + SETUP_NS)) return;
    Load load(*t, s, members);
    const std::vector<char> tally = load.Run(index, s.members + 1).Encode();
    const uint64_t size = tally.size();
    if (!WriteAll(fd, &size, sizeof size) || !WriteAll(fd, tally.data(), tally.size())) return;
    char done;
    if (host) ReadAll(fd, &done, 1, NowNs() + DRAIN_NS + SETUP_NS);
}

void HostChild(int fd, Through through)
{
    PinTo(true);
    if (through == Through::SESSION) {
        SessionPlayer player;
        const uint16_t port = FreeLoopbackPort();
        const bool ok = player.Host(port);
        PlayLoad(fd, ok ? &player : nullptr, Ready{player.Id(), port}, 0, true);
        return;
    }
    StarRelay relay;
    const uint16_t port = relay.Start();
    RelayPlayer player;
    const bool ok = port != 0 && player.Connect(port, RELAY_HOST_ID);
    PlayLoad(fd, ok ? &player : nullptr, Ready{ok ? RELAY_HOST_ID : uint16_t(0), port}, 0, true);
}

void MemberChild(int fd, Through through, uint16_t port, int index)
{
    PinTo(false);
    if (through == Through::SESSION) {
        SessionPlayer player;
        const bool ok = player.Join(port);
        PlayLoad(fd, ok ? &player : nullptr, Ready{player.Id(), 0}, index, false);
        return;
    }
    RelayPlayer player;
    const uint16_t id = uint16_t(RELAY_HOST_ID + index);
    const bool ok = player.Connect(port, id);
    PlayLoad(fd, ok ? &player : nullptr, Ready{ok ? id : uint16_t(0), 0}, index, false);
}

// The children of one run. Whatever happens, none outlives it. The first one's CPU time (user
// and system, seconds) goes to firstCpu, and the others' together to restCpu, when given.
class Children {
public:
    explicit Children(double* firstCpu = nullptr, double* restCpu = nullptr) : firstCpu_(firstCpu), restCpu_(restCpu) {}
    ~Children()
    {
        const int64_t deadline = NowNs() + EXIT_WAIT_NS;
        for (const Child& c : children_) {
            close(c.fd);
            int status;
            rusage usage{};
            while (wait4(c.pid, &status, WNOHANG, &usage) == 0) {
                if (NowNs() > deadline) {
                    kill(c.pid, SIGKILL);
                    wait4(c.pid, &status, 0, &usage);
                    break;
                }
                SleepUntil(NowNs() + 10 * MS);
            }
            const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
            double* cpu = &c == &children_.front() ? firstCpu_ : restCpu_;
            if (cpu) *cpu += seconds(usage.ru_utime) + seconds(usage.ru_stime);
        }
    }
    // A process running body with its end of a socket pair; the parent's end, or -1.
    int Spawn(const std::function<void(int fd)>& body)
    {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);  // a benchmark stopped by hand takes its players with it
            close(pair[0]);
            for (const Child& c : children_) close(c.fd);
            body(pair[1]);
            _exit(0);
        }
        close(pair[1]);
        if (pid < 0) {
            close(pair[0]);
            return -1;
        }
        children_.push_back(Child{pid, pair[0]});
        return pair[0];
    }

private:
    struct Child {
        pid_t pid;
        int fd;
    };
    std::vector<Child> children_;
    double* firstCpu_;
    double* restCpu_;
};

// The whole load through a session or the relay: every process's tally added up, or an error.
// hostCpu and membersCpu get the CPU time in seconds of the host's process and of the members'.
const char* RunLoad(Through through, int members, int seconds, Tally& total, double& hostCpu, double& membersCpu)
{
    Children children(&hostCpu, &membersCpu);
    std::vector<int> fds(1, children.Spawn([through](int fd) { HostChild(fd, through); }));
    Ready host;
    if (fds[0] < 0 || !ReadAll(fds[0], &host, sizeof host, NowNs() + SETUP_NS) || host.id == 0) return "no host";
    std::vector<uint16_t> ids;
    for (int i = 1; i <= members; ++i) {
        fds.push_back(children.Spawn([through, port = host.port, i](int fd) { MemberChild(fd, through, port, i); }));
    }
    for (size_t i = 1; i < fds.size(); ++i) {
        Ready r;
        if (fds[i] < 0 || !ReadAll(fds[i], &r, sizeof r, NowNs() + SETUP_NS) || r.id == 0) return "a member could not join";
        ids.push_back(r.id);
    }
    const int64_t start = NowNs() + START_DELAY_NS;
    const int64_t measured = seconds * 1000 * MS;
    const int64_t measuredStart = start + WARM_UP_NS;
    const Start s{start, measuredStart, measuredStart + measured,
                  measuredStart + measured + std::max(2000 * MS, measured / 5), uint16_t(members)};
    for (int fd : fds) {
        if (!WriteAll(fd, &s, sizeof s)) return "a player left before the start";
    }
    if (!WriteAll(fds[0], ids.data(), ids.size() * sizeof(uint16_t))) return "the host left before the start";
    const int64_t deadline = s.end + DRAIN_NS + SETUP_NS;
    for (int fd : fds) {
        uint64_t size = 0;
        std::vector<char> tally;
        if (!ReadAll(fd, &size, sizeof size, deadline) || size > (uint64_t(1) << 32)) return "a player sent no tally";
        tally.resize(size);
        if (!ReadAll(fd, tally.data(), size, deadline) || !total.AddEncoded(tally)) return "a player's tally was cut short";
    }
    const char done = 1;
    WriteAll(fds[0], &done, 1);
    return nullptr;
}

// --- Figures ---

struct Figures {
    double p50 = 0;
    double p99 = 0;
    double max = 0;
    double thirdP50[THIRDS] = {};  // of the texts sent in each third of the run
    uint64_t count = 0;
};

double Quantile(std::vector<float> v, double q)
{
    if (v.empty()) return 0;
    const auto at = v.begin() + std::ptrdiff_t(q * double(v.size() - 1));
    std::nth_element(v.begin(), at, v.end());
    return *at;
}

Figures Summarize(const Tally& t, std::initializer_list<Kind> kinds)
{
    std::vector<float> all;
    std::vector<float> thirds[THIRDS];
    for (Kind k : kinds) {
        for (int third = 0; third < THIRDS; ++third) {
            all.insert(all.end(), t.ms[k][third].begin(), t.ms[k][third].end());
            thirds[third].insert(thirds[third].end(), t.ms[k][third].begin(), t.ms[k][third].end());
        }
    }
    Figures f;
    f.count = all.size();
    f.p50 = Quantile(all, 0.5);
    f.p99 = Quantile(all, 0.99);
    f.max = all.empty() ? 0 : *std::max_element(all.begin(), all.end());
    for (int third = 0; third < THIRDS; ++third) f.thirdP50[third] = Quantile(thirds[third], 0.5);
    return f;
}

// Texts that should have come and did not: a state text reaches every other player (the
// host program's, each member; a member's, the other members and the host program), a host
// program's text to a member that member.
int64_t Lost(const Tally& t, int members)
{
    int64_t expected = int64_t(t.sent[HOST_STATE] + t.sent[MEMBER_STATE]) * members + int64_t(t.sent[HOST_DIRECT]) -
                       int64_t(t.unmeasured);
    for (const auto& kind : t.ms) {
        for (const auto& v : kind) expected -= int64_t(v.size());
    }
    return expected;
}

struct Row {
    int members;
    const char* through;
    const char* texts;
    Figures f;
};
std::vector<Row> gRows;  // printed after the benchmarks

void Report(benchmark::State& state, const char* prefix, const char* through, const char* texts, const Figures& f)
{
    const std::string p = prefix;
    state.counters[p + "_p50_ms"] = f.p50;
    state.counters[p + "_p99_ms"] = f.p99;
    state.counters[p + "_max_ms"] = f.max;
    state.counters[p + "_growth_ms"] = f.thirdP50[THIRDS - 1] - f.thirdP50[0];
    gRows.push_back(Row{int(state.range(0)), through, texts, f});
}

// One iteration: range(0) members, the load through a session, then through the relay.
void BM_GameLoad(benchmark::State& state)
{
    const int members = int(state.range(0));
    const int seconds = LoadSeconds();
    SetSocketLoopbackOnly(true);
    for (auto _ : state) {
        // The machine's 1-minute load before this size's players start (an earlier size's still
        // count in it).
        double load[1] = {0};
        if (getloadavg(load, 1) == 1) state.counters["load_avg_at_start"] = load[0];
        Tally session;
        Tally relay;
        double sessionCpu = 0;
        double relayCpu = 0;
        double sessionMembersCpu = 0;
        double relayMembersCpu = 0;
        const char* error = RunLoad(Through::SESSION, members, seconds, session, sessionCpu, sessionMembersCpu);
        if (!error) error = RunLoad(Through::RELAY, members, seconds, relay, relayCpu, relayMembersCpu);
        if (error) {
            state.SkipWithError(error);
            return;
        }
        const Figures host = Summarize(session, {HOST_STATE, HOST_DIRECT});
        const Figures all = Summarize(relay, {HOST_STATE, HOST_DIRECT, MEMBER_STATE});
        const Figures member = Summarize(session, {MEMBER_STATE});
        Report(state, "host", "session", "host program's", host);
        Report(state, "host_direct", "session", "host program's to members", Summarize(session, {HOST_DIRECT}));
        Report(state, "member", "session", "members'", member);
        Report(state, "relay", "relay", "all", all);
        Report(state, "relay_host", "relay", "host program's", Summarize(relay, {HOST_STATE, HOST_DIRECT}));
        state.counters["host_p99_per_relay_p99"] = all.p99 > 0 ? host.p99 / all.p99 : 0;
        state.counters["member_p99_per_relay_p99"] = all.p99 > 0 ? member.p99 / all.p99 : 0;
        state.counters["host_cpu_s"] = sessionCpu;
        state.counters["relay_host_cpu_s"] = relayCpu;
        state.counters["members_cpu_s"] = sessionMembersCpu;
        state.counters["relay_members_cpu_s"] = relayMembersCpu;
        state.counters["lost"] = double(Lost(session, members));
        state.counters["relay_lost"] = double(Lost(relay, members));
        if (getloadavg(load, 1) == 1) state.counters["load_avg_at_end"] = load[0];
        state.counters["misordered"] = double(session.misordered + relay.misordered);
        state.counters["send_failures"] = double(session.sendFailures + relay.sendFailures);
    }
}

void PrintRows()
{
    if (gRows.empty()) return;
    std::printf("\nLatency in ms; p50 by the third of the run the texts were sent in.\n");
    std::printf("%7s  %-7s  %-25s %9s %9s %9s %9s %9s %9s %9s\n", "members", "through", "texts", "p50", "p99", "max",
                "1st p50", "2nd p50", "3rd p50", "texts");
    for (const Row& r : gRows) {
        const Figures& f = r.f;
        std::printf("%7d  %-7s  %-25s %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f %9llu\n", r.members, r.through, r.texts, f.p50,
                    f.p99, f.max, f.thirdP50[0], f.thirdP50[1], f.thirdP50[2], static_cast<unsigned long long>(f.count));
    }
}

}  // namespace

BENCHMARK(BM_GameLoad)->Arg(8)->Arg(32)->Arg(64)->Arg(96)->Arg(127)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    PrintRows();
    benchmark::Shutdown();
    return 0;
}
