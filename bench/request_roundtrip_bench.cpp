// What a request costs: TzeClientCommsEngine::Request round trips against the stand-in server
// over TCP loopback and over the same-machine (single-user) transport, beside a plain socket
// ping-pong of the same payload in the same run. The ratio of the two is the price of the comms
// engine, the transport and the message loop over the bare wire. The goals: at most 2.0 at 64
// bytes on both; at 64 KB at most 1.5 over TCP/IP (three packets, no acknowledgements) and 2.0 on
// the same machine (two packets, an acknowledgement each way).
//
//   request_roundtrip_bench [--benchmark_* options]
//   request_roundtrip_bench --benchmark_repetitions=5   ratios from the medians of five runs
//
// The server listens on 127.77.3.1 (its own loopback address), the ping-pong peer on 127.77.3.2.
// All peers run on threads of this process.
#include <signal.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_goal.h"
#include "bench/raw_ping_pong.h"
#include "platform/testing/test_support.h"
#include "server/server.h"
#include "server/test_requests.h"
#include "zeclient/base/elf_hash.h"
#include "zeclient/base/protocol_class.h"
#include "zeclient/transport/client_comms_engine.h"
#include "zeclient/transport/tcpip_protocol.h"
#include "zeclient/transport/transport_factories.h"

namespace {

constexpr char kServerAddress[] = "127.77.3.1";
constexpr char kPingPongAddress[] = "127.77.3.2";
const int64_t kPayloads[] = {64, 4096, 65536};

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

Rig* g_rig = nullptr;
bench::RawPingPong* g_raw = nullptr;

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
  for (auto _ : state) {
    const ze::TzeResult result = engine.Request(
        zesrv::kMsgTestEcho, payload.data(), static_cast<uint32_t>(payload.size()), false,
        reply.data(), static_cast<uint32_t>(reply.size()), false);
    if (result != 0) {
      state.SkipWithError("request failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

void BM_Request(benchmark::State& state) {
  RunRequests(state, *g_rig->engine, g_rig->server->ServerText());
}
void BM_SameMachineRequest(benchmark::State& state) {
  RunRequests(state, *g_rig->local, "local server");
}

void BM_RawPingPong(benchmark::State& state) {
  const std::vector<uint8_t> payload = zesrv::TestPattern(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    if (!g_raw->RoundTrip(payload.data(), payload.size())) {
      state.SkipWithError("ping-pong failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

BENCHMARK(BM_RawPingPong)->Arg(64)->Arg(4096)->Arg(65536)->UseRealTime();
BENCHMARK(BM_Request)->Arg(64)->Arg(4096)->Arg(65536)->UseRealTime();
BENCHMARK(BM_SameMachineRequest)->Arg(64)->Arg(4096)->Arg(65536)->UseRealTime();

// Keeps the console output and notes each benchmark's time per iteration for the ratios: the
// median when the runs are repeated (--benchmark_repetitions=N, steadier on a busy machine), else
// the one run's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times[name] = run.GetAdjustedRealTime();
        medians.insert(name);
      } else if (run.run_type == Run::RT_Iteration && !medians.count(name)) {
        times[name] = run.GetAdjustedRealTime();
      }
    }
  }
  std::map<std::string, double> times;
  std::set<std::string> medians;
};

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Rig rig;
  bench::RawPingPong raw(kPingPongAddress);
  g_rig = &rig;
  g_raw = &raw;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  // Goals per payload (64 B, 4 KB, 64 KB); 0: none.
  const struct {
    const char* benchmark;
    const char* title;
    double goals[3];
  } kinds[] = {{"BM_Request", "TCP/IP", {2.0, 0.0, 1.5}},
               {"BM_SameMachineRequest", "same machine (single-user)", {2.0, 0.0, 2.0}}};
  for (const auto& kind : kinds) {
    std::printf("\nRequest round trip over %s / raw socket ping-pong of the same payload:\n",
                kind.title);
    for (size_t i = 0; i < std::size(kPayloads); ++i) {
      const std::string arg = "/" + std::to_string(kPayloads[i]) + "/real_time";
      const auto request = reporter.times.find(kind.benchmark + arg);
      const auto raw = reporter.times.find("BM_RawPingPong" + arg);
      if (request == reporter.times.end() || raw == reporter.times.end() || raw->second <= 0)
        continue;
      const double ratio = request->second / raw->second;
      const double goal = kind.goals[i];
      if (goal > 0) {
        std::printf("  %6lld bytes: %.2f (goal at most %.1f)%s\n",
                    static_cast<long long>(kPayloads[i]), ratio, goal,
                    ratio <= goal ? "" : "  MISSED");
        const std::string figure = std::string("request round trip over ") + kind.title +
                                   ", " + std::to_string(kPayloads[i]) +
                                   " bytes / raw socket ping-pong";
        bench::PrintGoalLine(figure.c_str(), ratio, bench::TGoal::kAtMost, goal);
      } else
        std::printf("  %6lld bytes: %.2f\n", static_cast<long long>(kPayloads[i]), ratio);
    }
  }
  benchmark::Shutdown();
  return 0;
}
