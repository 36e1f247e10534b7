// What a conversion run costs: Gralen's fiscal run copying an MS-DOS table of suppliers (100,000
// records by default, each with its own code) into a ZovadEzare table on the stand-in server over
// TCP/IP, beside the request round trip of the same connection and a raw socket round trip in the
// same run. Every supplier is looked for in the target by its key and then appended, so each
// record costs round trips to the server; they are counted, not assumed.
//
//   conversion_bench [records] [customers]
//
// The goals:
//  - appends per second >= 0.5 x 1 / (round trips per appended record x round trip), that is, the
//    run spends at most as long again on its own work as on waiting for the server; stated
//    against our own request round trip and against the raw socket round trip (a TCP ping-pong
//    of the same 64 bytes with the transports' socket buffers), the rate a client with nothing of
//    ours between it and the wire could reach;
//  - the suppliers' run at least 1.6 times as fast as the 79 s per 100,000 records it took on the
//    reference machine before requests went straight to the waiting thread.
// Beside them: the system calls (where the kernel lets the process count them), CPU time and
// context switches of the whole process per appended record. With "customers" the customers' job
// runs as well (every record appended without a key search).
//
// The server runs on threads of this process and listens on an address of 127.78.9.0/24 of its own
// (chosen by the process id, so that a run straight after another does not meet the connections
// the last one left waiting on the loopback).
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_goal.h"
#include "bench/process_costs.h"
#include "bench/raw_ping_pong.h"
#include "dbf/test_tables.h"
#include "dos_converter/table_conversion.h"
#include "examples/target_tables/table_creation.h"
#include "platform/forms/form.h"
#include "platform/forms/headless_forms.h"
#include "platform/forms/headless_message_boxes.h"
#include "platform/forms/std_controls.h"
#include "platform/testing/test_support.h"
#include "server/server.h"
#include "server/test_requests.h"
#include "zeclient/base/elf_hash.h"
#include "zeclient/components/comms_engine.h"
#include "zeclient/components/component_lookups.h"
#include "zeclient/components/database.h"
#include "zeclient/components/session.h"
#include "zeclient/components/table.h"
#include "zeclient/engine/base_database.h"
#include "zeclient/engine/client_session.h"
#include "zeclient/transport/client_comms_engine.h"
#include "zeclient/transport/winsock_connection.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kUser[] = "BENCH";
constexpr char kPassword[] = "bench";
constexpr int kEchoes = 5000;
constexpr uint32_t kEchoSize = 64;
// The suppliers' run before requests went straight to the waiting thread, on the reference
// machine, and how much faster it is to be now.
constexpr double kSecondsBeforePer100k = 79.0;
constexpr double kSpeedUpGoal = 1.6;

// The client comms engines the components open, counting their requests.
class CountingEngine : public ze::TzeClientCommsEngine {
 public:
  CountingEngine(const std::string& name, ze::TzeProtocolClass protocol, int64_t& count)
      : TzeClientCommsEngine(name, protocol), count_(count) {}
  ze::TzeResult Request(uint32_t msgId, const void* request, uint32_t requestLength,
                        bool requestIsStream, void* reply, uint32_t replySize,
                        bool replyIsStream) override {
    ++count_;
    return TzeClientCommsEngine::Request(msgId, request, requestLength, requestIsStream, reply,
                                         replySize, replyIsStream);
  }

 private:
  int64_t& count_;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// An MS-DOS table of people, each with its own code.
void WritePeople(const fs::path& file, int records) {
  const std::vector<dbf::testing::FieldSpec> fields = {{"CODFO", 'C', 6}, {"NOMEF", 'C', 40},
                                                       {"NICGC", 'C', 18}, {"NIEST", 'C', 15},
                                                       {"SIGLA", 'C', 2}, {"MICRO", 'C', 1}};
  dbf::testing::TableSpec spec;
  spec.fields = fields;
  spec.records.reserve(static_cast<size_t>(records));
  for (int i = 1; i <= records; ++i) {
    const std::string n = std::to_string(i);
    spec.records.push_back(dbf::testing::Record(
        fields, {n, "FORNECEDOR " + n, "12.345.678/0001-" + n.substr(0, 2), "IE" + n, "BA",
                 i % 3 == 0 ? "S" : "N"}));
  }
  fs::create_directories(file.parent_path());
  dbf::testing::WriteBytes(file, dbf::testing::BuildTable(spec));
}

// The average time of a small request on a connection.
double RoundTrip(ze::TzeClientCommsEngine& engine) {
  const std::vector<uint8_t> data = zesrv::TestPattern(kEchoSize);
  std::vector<uint8_t> reply(kEchoSize);
  auto echo = [&] {
    if (engine.Request(zesrv::kMsgTestEcho, data.data(), kEchoSize, false, reply.data(),
                       kEchoSize, false) != 0)
      throw std::runtime_error("the echo request failed");
  };
  for (int i = 0; i < 200; ++i) echo();
  const auto start = Clock::now();
  for (int i = 0; i < kEchoes; ++i) echo();
  return Seconds(Clock::now() - start) / kEchoes;
}

// The average time of the same echo over a raw socket.
double RawRoundTrip(bench::RawPingPong& raw) {
  const std::vector<uint8_t> data = zesrv::TestPattern(kEchoSize);
  auto echo = [&] {
    if (!raw.RoundTrip(data.data(), data.size()))
      throw std::runtime_error("the raw ping-pong failed");
  };
  for (int i = 0; i < 200; ++i) echo();
  const auto start = Clock::now();
  for (int i = 0; i < kEchoes; ++i) echo();
  return Seconds(Clock::now() - start) / kEchoes;
}

struct JobFigures {
  int records = 0;
  int appended = 0;
  double seconds = 0;
  int64_t requests = 0;
  bench::CostSplit cost;  // per appended record
};

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  const int records = argc > 1 ? std::atoi(argv[1]) : 100000;
  const bool withCustomers = argc > 2 && std::string(argv[2]) == "customers";
  if (records <= 0) {
    std::fprintf(stderr, "usage: conversion_bench [records] [customers]\n");
    return 2;
  }
  const std::string address = "127.78.9." + std::to_string(10 + ::getpid() % 240);
  try {
    testing_support::ScopedConfigDir config;
    const testing_support::TempDir drive;
    std::ofstream(config.path() / "platform.ini")
        << "[Drives]\nC=" << drive.str() << ",fixed\n[TCP/IP]\nLocalAddress=" << address << "\n";
    fs::create_directories(config.path() / "data");
    std::ofstream(config.path() / "data" / "aliases.ini")
        << "[Aliases]\nZRB_GERAIS=C:\\BREVANT\\LFISCAL\\GERAIS\n"
        << "ZRB_GERAIS_EMP001=C:\\BREVANT\\LFISCAL\\GERAIS\\EMP001\n";
    fs::create_directories(drive.path() / "BREVANT" / "LFISCAL" / "GERAIS" / "EMP001");
    WritePeople(drive.path() / "LFISCAL" / "MENSAL" / "EMP001" / "LFFO001.DBF", records);
    if (withCustomers)
      WritePeople(drive.path() / "LFISCAL" / "MENSAL" / "EMP001" / "LFCL001.DBF", records);

    zesrv::ServerOptions options;
    options.address = address;
    options.transports = {zesrv::ServerTransport::kTcpIp};
    options.testRequests = true;
    options.users.Add(kUser, ze::ElfHash(std::string(kPassword)));
    zesrv::Server server(options);
    server.Start();
    bench::RawPingPong raw(address, bench::RawEnds{ze::TzeWinsockConnection::kSocketBufferSize,
                                                   ze::TzeWinsockConnection::kSocketBufferSize});

    int64_t requests = 0;
    ze::SetClientCommsEngineMaker([&](const std::string& name, ze::TzeProtocolClass protocol) {
      return std::make_unique<CountingEngine>(name, protocol, requests);
    });
    ze::SetLoginPreset(kUser, kPassword);
    forms::TScopedHeadlessForms face;
    forms::TScopedHeadlessMessageBoxes boxes;
    double roundTrip = 0;
    double rawRoundTrip = 0;
    bool countsSyscalls = false;
    std::vector<std::pair<const char*, JobFigures>> jobs;
    {
      ze::TzeZedbUnit components;
      ze::TzeCommsEngine engine;
      engine.SetCommsEngineName("BenchEngine");
      engine.SetIsDefault(true);
      engine.SetProtocol(ze::TzeProtocolType::ptTCPIP);
      engine.SetServerName(server.ServerText());
      ze::TzeSession session;
      session.SetSessionName("BenchSession");
      session.SetCommsEngineName("BenchEngine");
      session.Open();

      // The Windows side: the destination company and its empty tables.
      {
        ze::TzeDatabase gerais;
        gerais.SetDatabaseName("SETUP1");
        gerais.SetAliasName("ZRB_GERAIS");
        const auto& lfemp = *target_tables::FindTargetTable("LFEMP");
        if (target_tables::CreateTargetTable(gerais.GetDatabaseHandle(), lfemp, "", true) != 0)
          throw std::runtime_error("cannot make LFEMP");
        ze::TzeDatabase company;
        company.SetDatabaseName("SETUP2");
        company.SetAliasName("ZRB_GERAIS_EMP001");
        for (const char* name : {"LFFOR", "LFCLI"}) {
          if (target_tables::CreateTargetTable(company.GetDatabaseHandle(),
                                               *target_tables::FindTargetTable(name), "001",
                                               true) != 0)
            throw std::runtime_error(std::string("cannot make ") + name);
        }
      }

      // Measured before and after the runs: the machine's load may change meanwhile.
      const double roundTripBefore = RoundTrip(*engine.ClientCommsEngine());
      const double rawRoundTripBefore = RawRoundTrip(raw);
      // Every thread of the process runs by now (the server's, the raw peer's, their helpers').
      const bench::ProcessCosts costs;
      countsSyscalls = costs.CountsSyscalls();

      forms::TForm window(nullptr);
      auto& label = forms::NewControl<forms::TLabel>(window, window);
      auto& gauge = forms::NewControl<forms::TGauge>(window, window);
      gralen::TRunChoices choices;
      choices.drive = "C:\\";
      choices.destinationCode = "001";
      choices.dosCode = "001";
      auto runJob = [&](const char* name, int job, const char* target) {
        gralen::TFiscalTicks ticks{};
        ticks[static_cast<size_t>(job)] = true;
        const int64_t before = requests;
        const bench::ProcessCosts::Reading costsBefore =
            costs.Read(bench::ProcessCosts::Edge::kBefore);
        const auto start = Clock::now();
        gralen::ConvertFiscalSystem(choices, ticks, session, gralen::TProgressControls{label, gauge});
        JobFigures figures;
        figures.seconds = Seconds(Clock::now() - start);
        const bench::ProcessCosts::Reading costsAfter =
            costs.Read(bench::ProcessCosts::Edge::kAfter);
        figures.requests = requests - before;
        figures.records = records;
        ze::TzeTable table;
        table.SetDatabaseName("ZRB_GERAIS_EMP001");
        table.SetTableName(std::string(target) + "001");
        table.Open();
        figures.appended = table.RecordCount();
        figures.cost = costs.Between(costsBefore, costsAfter, figures.appended, "zesrv");
        jobs.emplace_back(name, figures);
      };
      runJob("suppliers (a key search, then an append)", 3, "LFFOR");
      if (withCustomers) runJob("customers (numbered: appended without a search)", 2, "LFCLI");
      roundTrip = (roundTripBefore + RoundTrip(*engine.ClientCommsEngine())) / 2;
      rawRoundTrip = (rawRoundTripBefore + RawRoundTrip(raw)) / 2;
    }
    ze::SetClientCommsEngineMaker(nullptr);
    server.Stop();

    std::printf("Conversion of %d MS-DOS records into the stand-in server over TCP/IP\n", records);
    std::printf("  request round trip (%u-byte echo, same connection, before and after): %.1f us\n",
                kEchoSize, roundTrip * 1e6);
    std::printf("  raw socket round trip (%u bytes, the transports' socket buffers, before and "
                "after): %.1f us\n",
                kEchoSize, rawRoundTrip * 1e6);
    for (size_t i = 0; i < jobs.size(); ++i) {
      const auto& [name, f] = jobs[i];
      const double perRecord = static_cast<double>(f.requests) / f.appended;
      const double appendsPerSecond = f.appended / f.seconds;
      const double goal = 0.5 / (perRecord * roundTrip);
      const double rawGoal = 0.5 / (perRecord * rawRoundTrip);
      std::printf("  %s\n", name);
      std::printf("    %d of %d records appended in %.2f s: %.0f appends/s\n", f.appended,
                  f.records, f.seconds, appendsPerSecond);
      std::printf("    round trips: %lld in the run, %.3f per appended record\n",
                  static_cast<long long>(f.requests), perRecord);
      std::printf("    per appended record, the whole process: CPU %.1f us (%.1f us on the "
                  "client's thread), %.2f context switches",
                  f.cost.Total().cpuUs, f.cost.caller.cpuUs, f.cost.Total().switches);
      if (countsSyscalls) std::printf(", %.2f system calls", f.cost.Total().syscalls);
      std::printf("\n");
      std::printf("    goal >= 0.5 / (%.3f x %.1f us) = %.0f appends/s; ratio %.2f (>= 1.0 meets it)\n",
                  perRecord, roundTrip * 1e6, goal, appendsPerSecond / goal);
      std::printf("    against the raw socket round trip: 0.5 / (%.3f x %.1f us) = %.0f appends/s; "
                  "ratio %.2f\n",
                  perRecord, rawRoundTrip * 1e6, rawGoal, appendsPerSecond / rawGoal);
      const std::string figure =
          std::string("Gralen run, ") + name + ": appends/s / goal";
      bench::PrintGoalLine(figure.c_str(), appendsPerSecond / goal, bench::TGoal::kAtLeast, 1.0);
      const std::string rawFigure = std::string("Gralen run, ") + name +
                                    ": appends/s / goal from the raw socket round trip";
      bench::PrintGoalLine(rawFigure.c_str(), appendsPerSecond / rawGoal, bench::TGoal::kAtLeast,
                           1.0);
      if (i == 0) {
        // The suppliers' run against its time on the reference machine before this work.
        const double before = kSecondsBeforePer100k * f.records / 100000.0;
        std::printf("    %.2f s against %.1f s before (%.0f s per 100,000 on the reference "
                    "machine): %.2f times as fast (goal at least %.1f)\n",
                    f.seconds, before, kSecondsBeforePer100k, before / f.seconds, kSpeedUpGoal);
        bench::PrintGoalLine("Gralen run, suppliers: 79 s per 100,000 records / run time",
                             before / f.seconds, bench::TGoal::kAtLeast, kSpeedUpGoal);
      }
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "conversion_bench: %s\n", error.what());
    return 1;
  }
}
