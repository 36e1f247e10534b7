// What a request costs: TzeClientCommsEngine::Request round trips against the stand-in server
// over TCP loopback and over the same-machine (single-user) transport, each beside a raw exchange
// of the same bytes in the same run. The ratio of the two is the price of the comms engine, the
// transport and the message loop over the bare wire.
//
// The peers are like for like:
//  - TCP/IP: a plain TCP ping-pong with the transports' socket buffers (32,768 bytes each way) on
//    both ends. A ping-pong with the system's own buffers is printed beside it as a figure.
//  - Same machine: the transport sends each packet as one synchronous message (there, and its
//    answer back), and acknowledges every packet but a message's last with one more from the other
//    side; its peer makes as many exchanges of the same sizes over a Unix-domain socket pair.
//
// Beside each time: the system calls, CPU time and context switches of a round trip on both sides
// (the calling thread and the answering one: the server's, the raw peer's), with the calling
// thread's part and the whole process's (with helpers: the pass clock) in brackets, from the
// process's own counters (system calls only where the kernel lets it count them: as root).
//
// Goals: over TCP/IP at 64 bytes at most 1.3 times the raw round trip, at most 6 system calls a
// round trip on both sides together, and at most 1.5 times the raw's CPU on the calling thread;
// at 64 KB at most 1.5 times. On the same machine at most 1.5 times the raw exchanges at 64 bytes,
// 2.0 at 64 KB.
//
//   request_roundtrip_bench [--benchmark_* options]
//
// Unless told otherwise, each benchmark runs 5 times, the runs of all of them in random order
// (--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true), and the figures are
// the medians: the machine's load then weighs on ours and on the raw peers alike.
//
// The server listens on 127.77.3.1 (its own loopback address), the ping-pong peers on 127.77.3.2.
// All peers run on threads of this process.
#include <signal.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_goal.h"
#include "bench/process_costs.h"
#include "bench/raw_ping_pong.h"
#include "platform/testing/test_support.h"
#include "server/server.h"
#include "server/test_requests.h"
#include "zeclient/base/elf_hash.h"
#include "zeclient/base/protocol_class.h"
#include "zeclient/transport/client_comms_engine.h"
#include "zeclient/transport/packet.h"
#include "zeclient/transport/single_user_protocol.h"
#include "zeclient/transport/tcpip_protocol.h"
#include "zeclient/transport/transport_factories.h"
#include "zeclient/transport/winsock_connection.h"

namespace {

constexpr char kServerAddress[] = "127.77.3.1";
constexpr char kPingPongAddress[] = "127.77.3.2";
const int64_t kPayloads[] = {64, 4096, 65536};
constexpr int kDefaultRepetitions = 5;
// What a synchronous message's answer carries back (its result).
constexpr size_t kAnswerBytes = 8;

// --- The stand-in server and a logged-in client ----------------------------------------------

struct Rig {
  Rig() {
    std::ofstream(config.path() / "platform.ini")
        << "[TCP/IP]\nLocalAddress=" << kServerAddress << "\n";
    zesrv::ServerOptions options;
    options.address = kServerAddress;
    options.transports = {zesrv::ServerTransport::kTcpIp, zesrv::ServerTransport::kSingleUser};
    options.testRequests = true;
    options.users.Add("BENCH", ze::ElfHash(std::string("bench")));
    server = std::make_unique<zesrv::Server>(options);
    server->Start();
    engine = std::make_unique<ze::TzeClientCommsEngine>(
        "BENCHCLIENT", std::make_unique<ze::TzeTCPIPProtocol>("BENCHCLIENT", false));
    engine->Startup();
    if (engine->Connect(server->ServerText(), "BENCH", "bench") != 0)
      throw std::runtime_error("cannot log in to the stand-in server");
    ze::RegisterTransportFactories();
    local = std::make_unique<ze::TzeClientCommsEngine>(
        "BENCHCLIENT", ze::ProtocolClassOf(ze::TzeProtocolType::ptSingleUser));
    local->Startup();
    if (local->Connect("local server", "BENCH", "bench") != 0)
      throw std::runtime_error("cannot log in to the stand-in server on this machine");
  }
  ~Rig() {
    local->Disconnect();
    local.reset();
    engine->Disconnect();
    engine.reset();
    server->Stop();
  }

  testing_support::ScopedConfigDir config;
  std::unique_ptr<zesrv::Server> server;
  std::unique_ptr<ze::TzeClientCommsEngine> engine;  // over TCP/IP
  std::unique_ptr<ze::TzeClientCommsEngine> local;   // over the single-user transport
};

// The raw peers.
struct Peers {
  // Both ends with the transport's socket buffers, set once connected as the transport sets them.
  bench::RawPingPong tcp{kPingPongAddress,
                         bench::RawEnds{ze::TzeWinsockConnection::kSocketBufferSize,
                                        ze::TzeWinsockConnection::kSocketBufferSize}};
  bench::RawPingPong tcpSystem{kPingPongAddress, bench::RawEnds{}};
  bench::RawPingPong sameMachine;
};

Rig* g_rig = nullptr;
Peers* g_peers = nullptr;
bench::ProcessCosts* g_costs = nullptr;

// The messages of an echo request of `payload` bytes on the same-machine transport, in order:
// each packet of the request, each acknowledgement of a packet that is not its message's last,
// then the same for the reply. Each is one synchronous exchange.
std::vector<size_t> SameMachineExchanges(size_t payload) {
  const size_t room = static_cast<size_t>(ze::kSingleUserMaxMsgSize) - ze::kPacketHeaderSize;
  std::vector<size_t> exchanges;
  for (int message = 0; message < 2; ++message) {
    size_t left = payload;
    do {
      const size_t n = std::min(left, room);
      exchanges.push_back(ze::kPacketHeaderSize + n);
      left -= n;
      if (left > 0) exchanges.push_back(ze::kPacketHeaderSize);  // its acknowledgement
    } while (left > 0);
  }
  return exchanges;
}

// The answering threads: the stand-in server's, the raw peers'.
constexpr char kServerThread[] = "zesrv";

// Runs the timed loop with the process's counters read around it, and reports what a round trip
// cost beside its time: on the calling thread, on both sides (with the answering thread named
// `peer`), and in the whole process.
template <typename RoundTrip>
void Measure(benchmark::State& state, const char* peer, RoundTrip&& roundTrip) {
  const bench::ProcessCosts::Reading before = g_costs->Read(bench::ProcessCosts::Edge::kBefore);
  for (auto _ : state) {
    if (!roundTrip()) {
      state.SkipWithError("round trip failed");
      return;
    }
  }
  const bench::ProcessCosts::Reading after = g_costs->Read(bench::ProcessCosts::Edge::kAfter);
  const bench::CostSplit cost =
      g_costs->Between(before, after, static_cast<double>(state.iterations()), peer);
  state.counters["callerCpuUs"] = cost.caller.cpuUs;
  state.counters["peerCpuUs"] = cost.peer.cpuUs;
  state.counters["switches"] = cost.Sides().switches;
  state.counters["allSwitches"] = cost.Total().switches;
  if (g_costs->CountsSyscalls()) {
    state.counters["callerCalls"] = cost.caller.syscalls;
    state.counters["calls"] = cost.Sides().syscalls;
    state.counters["allCalls"] = cost.Total().syscalls;
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

void RunRequests(benchmark::State& state, ze::TzeClientCommsEngine& engine,
                 const std::string& server) {
  // A fresh session for every run: an engine left idle while the others ran pumped nothing, so
  // the server may have dropped it for unanswered keep-alives.
  if (engine.Connect(server, "BENCH", "bench") != 0) {
    state.SkipWithError("cannot log in to the stand-in server");
    return;
  }
  const std::vector<uint8_t> payload = zesrv::TestPattern(static_cast<size_t>(state.range(0)));
  std::vector<uint8_t> reply(payload.size());
  Measure(state, kServerThread, [&] {
    return engine.Request(zesrv::kMsgTestEcho, payload.data(),
                          static_cast<uint32_t>(payload.size()), false, reply.data(),
                          static_cast<uint32_t>(reply.size()), false) == 0;
  });
}

void BM_Request(benchmark::State& state) {
  RunRequests(state, *g_rig->engine, g_rig->server->ServerText());
}
void BM_SameMachineRequest(benchmark::State& state) {
  RunRequests(state, *g_rig->local, "local server");
}

void RunPingPong(benchmark::State& state, bench::RawPingPong& peer) {
  const std::vector<uint8_t> payload = zesrv::TestPattern(static_cast<size_t>(state.range(0)));
  Measure(state, bench::kRawPeerThreadName,
          [&] { return peer.RoundTrip(payload.data(), payload.size()); });
}

void BM_RawPingPong(benchmark::State& state) { RunPingPong(state, g_peers->tcp); }
void BM_RawPingPongSystemBuffers(benchmark::State& state) {
  RunPingPong(state, g_peers->tcpSystem);
}

void BM_RawSameMachineExchanges(benchmark::State& state) {
  const std::vector<size_t> exchanges = SameMachineExchanges(static_cast<size_t>(state.range(0)));
  const std::vector<uint8_t> bytes = zesrv::TestPattern(
      static_cast<size_t>(ze::kSingleUserMaxMsgSize));
  Measure(state, bench::kRawPeerThreadName, [&] {
    for (const size_t n : exchanges)
      if (!g_peers->sameMachine.Exchange(bytes.data(), n, kAnswerBytes)) return false;
    return true;
  });
}

BENCHMARK(BM_RawPingPong)->Arg(64)->Arg(4096)->Arg(65536)->UseRealTime();
BENCHMARK(BM_RawPingPongSystemBuffers)->Arg(64)->Arg(4096)->Arg(65536)->UseRealTime();
BENCHMARK(BM_Request)->Arg(64)->Arg(4096)->Arg(65536)->UseRealTime();
BENCHMARK(BM_RawSameMachineExchanges)->Arg(64)->Arg(4096)->Arg(65536)->UseRealTime();
BENCHMARK(BM_SameMachineRequest)->Arg(64)->Arg(4096)->Arg(65536)->UseRealTime();

// What one benchmark run reported: its time per round trip and its counters.
struct Figures {
  double timeNs = 0;
  std::map<std::string, double> counters;
  double Counter(const std::string& name) const {
    const auto it = counters.find(name);
    return it == counters.end() ? -1 : it->second;
  }
};

// Keeps the console output and notes each benchmark's figures: the medians when the runs are
// repeated, else the one run's.
class FigureReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.str();
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (!median && (run.run_type != Run::RT_Iteration || medians.count(name))) continue;
      if (median) medians.insert(name);
      Figures& f = figures[name];
      f.timeNs = run.GetAdjustedRealTime();
      f.counters.clear();
      for (const auto& [key, counter] : run.counters) f.counters[key] = counter.value;
    }
  }
  const Figures* Find(const std::string& benchmark, int64_t payload) const {
    const auto it = figures.find(benchmark + "/" + std::to_string(payload) + "/real_time");
    return it == figures.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, Figures> figures;
  std::set<std::string> medians;
};

std::string PayloadText(int64_t payload) {
  return payload >= 1024 ? std::to_string(payload / 1024) + " KB" : std::to_string(payload) + " B";
}

void PrintCosts(const char* who, const Figures& f, bool countsSyscalls) {
  std::printf("      %-22s %8.1f us;", who, f.timeNs / 1000.0);
  if (countsSyscalls)
    std::printf(" %5.2f system calls (%.2f on the calling thread; %.2f in the whole process);",
                f.Counter("calls"), f.Counter("callerCalls"), f.Counter("allCalls"));
  std::printf(" CPU %.1f us calling thread, %.1f us answering; %.2f context switches (%.2f)\n",
              f.Counter("callerCpuUs"), f.Counter("peerCpuUs"), f.Counter("switches"),
              f.Counter("allSwitches"));
}

struct Comparison {
  const char* request;    // our benchmark
  const char* raw;        // the like-for-like peer
  const char* unequal;    // a peer printed beside it, or null
  const char* title;      // in the figures
  const char* rawTitle;   // what the raw peer is
  double goals[3];        // per payload; 0: none
  bool sameMachine;       // the raw peer makes the transport's exchanges
};

void PrintComparison(const FigureReporter& reporter, const Comparison& c, bool countsSyscalls) {
  std::printf("\nRequest round trip over %s, beside %s:\n", c.title, c.rawTitle);
  for (size_t i = 0; i < std::size(kPayloads); ++i) {
    const Figures* ours = reporter.Find(c.request, kPayloads[i]);
    const Figures* raw = reporter.Find(c.raw, kPayloads[i]);
    if (!ours || !raw || raw->timeNs <= 0) continue;
    const double ratio = ours->timeNs / raw->timeNs;
    std::printf("  %s: %.2f", PayloadText(kPayloads[i]).c_str(), ratio);
    if (c.sameMachine)
      std::printf(" (%zu exchanges)",
                  SameMachineExchanges(static_cast<size_t>(kPayloads[i])).size());
    if (c.goals[i] > 0)
      std::printf(" (goal at most %.1f)%s", c.goals[i], ratio <= c.goals[i] ? "" : "  MISSED");
    const Figures* unequal = c.unequal ? reporter.Find(c.unequal, kPayloads[i]) : nullptr;
    if (unequal && unequal->timeNs > 0)
      std::printf("; %.2f against a ping-pong with the system's socket buffers",
                  ours->timeNs / unequal->timeNs);
    std::printf("\n");
    PrintCosts("ours", *ours, countsSyscalls);
    PrintCosts("raw", *raw, countsSyscalls);
    if (unequal) PrintCosts("raw, system's buffers", *unequal, countsSyscalls);
    if (c.goals[i] > 0) {
      const std::string figure = std::string("request round trip over ") + c.title + ", " +
                                 std::to_string(kPayloads[i]) + " bytes / " + c.rawTitle;
      bench::PrintGoalLine(figure.c_str(), ratio, bench::TGoal::kAtMost, c.goals[i]);
    }
  }
}

// The goals on what a 64-byte round trip over TCP/IP costs besides its time.
void PrintTcpCostGoals(const FigureReporter& reporter, bool countsSyscalls) {
  const Figures* ours = reporter.Find("BM_Request", 64);
  const Figures* raw = reporter.Find("BM_RawPingPong", 64);
  if (!ours || !raw) return;
  std::printf("\nWhat a 64-byte request over TCP/IP costs beside the raw round trip:\n");
  if (countsSyscalls) {
    // Counted over whole runs, in which a few calls belong to no one round trip (the keep-alive
    // sweep every 2.5 s, the end of a wait that outlasted its 1 ms pass): they are rounded away at
    // the goal. The whole process adds the pass clock's ticks, one a millisecond while requests
    // wait.
    const double calls = std::round(ours->Counter("calls") * 10) / 10;
    std::printf("  system calls, both sides (the calling thread and the server's): %.2f (raw %.2f; "
                "goal at most 6); the whole process %.2f\n",
                ours->Counter("calls"), raw->Counter("calls"), ours->Counter("allCalls"));
    bench::PrintGoalLine("request round trip over TCP/IP, 64 bytes: system calls, both sides",
                         calls, bench::TGoal::kAtMost, 6.0);
  } else {
    std::printf("  system calls: not counted (the kernel lets only root count them)\n");
  }
  const double cpu = ours->Counter("callerCpuUs") / raw->Counter("callerCpuUs");
  std::printf("  CPU of the calling thread: %.1f us against %.1f us: %.2f (goal at most 1.5)\n",
              ours->Counter("callerCpuUs"), raw->Counter("callerCpuUs"), cpu);
  bench::PrintGoalLine(
      "request round trip over TCP/IP, 64 bytes: CPU of the calling thread / the raw's", cpu,
      bench::TGoal::kAtMost, 1.5);
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  // Medians of several runs in random order unless told otherwise: a single run on a busy machine
  // says little.
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=" + std::to_string(kDefaultRepetitions);
  std::string interleaving = "--benchmark_enable_random_interleaving=true";
  bool repetitionsGiven = false, interleavingGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    repetitionsGiven |= arg.rfind("--benchmark_repetitions", 0) == 0;
    interleavingGiven |= arg.rfind("--benchmark_enable_random_interleaving", 0) == 0;
  }
  if (!repetitionsGiven) args.insert(args.begin() + 1, repetitions.data());
  if (!interleavingGiven) args.insert(args.begin() + 1, interleaving.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  Rig rig;
  Peers peers;
  bench::ProcessCosts costs;
  g_rig = &rig;
  g_peers = &peers;
  g_costs = &costs;
  FigureReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const Comparison comparisons[] = {
      {"BM_Request", "BM_RawPingPong", "BM_RawPingPongSystemBuffers", "TCP/IP",
       "raw TCP ping-pong with the transports' socket buffers", {1.3, 0.0, 1.5}, false},
      {"BM_SameMachineRequest", "BM_RawSameMachineExchanges", nullptr,
       "same machine (single-user)", "as many raw exchanges over a Unix-domain socket pair",
       {1.5, 0.0, 2.0}, true},
  };
  std::printf("\nFigures are medians of the repeated runs; costs are per round trip.\n");
  for (const Comparison& c : comparisons) PrintComparison(reporter, c, costs.CountsSyscalls());
  PrintTcpCostGoals(reporter, costs.CountsSyscalls());
  benchmark::Shutdown();
  return 0;
}
