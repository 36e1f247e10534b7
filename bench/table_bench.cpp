// What a record costs on its road: the client cursor against the stand-in server over TCP
// loopback, beside the bare request round trip of the comms engine in the same run.
//
//   (a) the round trip of an empty request (the server's test echo)
//   (b) 100,000 inserts of a 120-byte record through the client cursor (the client engine's
//       InsertRecord on a TZEClientTable, one request each, as Gralen appends)
//   (c) key searches (GetRecordForKey) on the primary index of a table of 10,000 records and of
//       one of 1,000,000 records
//
// Goals: insert rate >= 0.5 x (1 / round trip), so the server and the cursor cost less than the
// wire; search time at 1,000,000 records <= 1.5 x the time at 10,000.
//
//   table_bench [--inserts N] [--searches N] [--big N]
//
// The server runs on threads of this process, on 127.77.42.1, with its own configuration and
// drive in a temporary directory. The 1,000,000-record table is written straight into its file
// by the server's storage before the server first opens it (the search, not the filling, is
// what is timed).
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_goal.h"
#include "platform/kernel/stream.h"
#include "platform/testing/test_support.h"
#include "server/server.h"
#include "server/storage/table.h"
#include "server/test_requests.h"
#include "zeclient/base/data_dictionary.h"
#include "zeclient/base/elf_hash.h"
#include "zeclient/engine/client_database.h"
#include "zeclient/engine/client_engine.h"
#include "zeclient/engine/client_session.h"
#include "zeclient/engine/client_table.h"
#include "zeclient/transport/client_comms_engine.h"
#include "zeclient/transport/tcpip_protocol.h"

namespace {

constexpr char kAddress[] = "127.77.42.1";
constexpr uint32_t kRecordSize = 120;

using Clock = std::chrono::steady_clock;

double MicrosSince(Clock::time_point start, size_t count) {
  const std::chrono::duration<double, std::micro> spent = Clock::now() - start;
  return spent.count() / static_cast<double>(count);
}

void Check(ze::TzeResult result, const char* what) {
  if (result != 0) {
    throw std::runtime_error(std::string(what) + " failed with " + std::to_string(result));
  }
}

// CODE 10 (11 bytes, the unique primary key), NAME 59 (60), CITY 31 (32), BALANCE currency (8),
// OPENED date (4), QTY 32-bit (4); 119 bytes and one byte of null flags: 120.
std::unique_ptr<ze::TzeDataDictionary> Accounts() {
  auto dictionary = std::make_unique<ze::TzeDataDictionary>();
  dictionary->AddField("CODE", "", 48, 10, 0, true);
  dictionary->AddField("NAME", "", 48, 59, 0, false);
  dictionary->AddField("CITY", "", 48, 31, 0, false);
  dictionary->AddField("BALANCE", "", 14, 0, 2, false);
  dictionary->AddField("OPENED", "", 15, 0, 0, false);
  dictionary->AddField("QTY", "", 8, 0, 0, false);
  const int32_t code[] = {0};
  dictionary->AddIndex("PRIMARY", "", 0, 1, code, false, true, false);
  if (dictionary->GetRecordLength() != static_cast<int32_t>(kRecordSize)) {
    throw std::logic_error("the bench record is not 120 bytes");
  }
  return dictionary;
}

std::string CodeOf(size_t n) {
  char code[11];
  std::snprintf(code, sizeof code, "C%09zu", n);
  return code;
}

// The record of number n, as stored.
std::vector<uint8_t> Record(const ze::TzeDataDictionary& dictionary, size_t n) {
  std::vector<uint8_t> record(kRecordSize);
  dictionary.InitRecord(record.data());
  char text[64] = {};
  std::snprintf(text, sizeof text, "%s", CodeOf(n).c_str());
  dictionary.SetRecordField(0, record.data(), text);
  std::snprintf(text, sizeof text, "CUSTOMER NUMBER %zu OF THE BENCH", n);
  dictionary.SetRecordField(1, record.data(), text);
  std::snprintf(text, sizeof text, "CIDADE %zu", n % 500);
  dictionary.SetRecordField(2, record.data(), text);
  uint8_t number[8];
  ze::StoreI64(number, static_cast<int64_t>(n) * 12345);
  dictionary.SetRecordField(3, record.data(), number);
  ze::StoreI32(number, 146000 + static_cast<int32_t>(n % 3000));
  dictionary.SetRecordField(4, record.data(), number);
  ze::StoreI32(number, static_cast<int32_t>(n % 1000));
  dictionary.SetRecordField(5, record.data(), number);
  return record;
}

struct Options {
  size_t inserts = 100000;
  size_t searches = 20000;
  size_t small = 10000;
  size_t big = 1000000;
  size_t echoes = 20000;
};

class Rig {
 public:
  Rig() {
    std::filesystem::create_directories(drive_.path() / "DADOS");
    std::ofstream(config_.path() / "platform.ini")
        << "[TCP/IP]\nLocalAddress=" << kAddress << "\n[Drives]\nC=" << drive_.str() << "\n";
    zesrv::ServerOptions options;
    options.address = kAddress;
    options.transports = {zesrv::ServerTransport::kTcpIp};
    options.testRequests = true;
    options.users.Add("BENCH", ze::ElfHash(std::string("bench")));
    server_ = std::make_unique<zesrv::Server>(options);
    server_->Start();
    comms_ = std::make_unique<ze::TzeClientCommsEngine>(
        "BENCHCLIENT", std::make_unique<ze::TzeTCPIPProtocol>("BENCHCLIENT", false));
    comms_->Startup();
    Check(comms_->Connect(server_->ServerText(), "BENCH", "bench"), "login");
    Check(ze::StartClientEngine(), "engine start");
    engine_ = ze::ClientEngine();
    Check(engine_->StartSession(nullptr, session_, comms_.get(), "BENCH"), "session");
    Check(session_->AddAlias(0, "BENCH", nullptr, "PATH:C:\\DADOS", true), "alias");
    Check(engine_->OpenDatabase(session_, "BENCH", nullptr, 0, 0, nullptr, 0, {}, {}, database_),
          "database");
  }
  ~Rig() {
    ze::StopClientEngine();
    comms_->Disconnect();
    comms_.reset();
    server_->Stop();
  }

  ze::TzeClientCommsEngine& Comms() { return *comms_; }
  ze::TzeClientEngine& Engine() { return *engine_; }

  void CreateTable(const std::string& name) {
    auto dictionary = Accounts();
    Check(ze::ClientDatabaseCreateTable(database_, true, name, *dictionary), "create table");
  }
  // Fills a table no cursor has open yet, straight through the server's storage.
  void Fill(const std::string& name, size_t records) {
    const std::string path = (drive_.path() / "DADOS" / (name + ".ZED")).string();
    auto table = zesrv::storage::Table::Load(path, [](const std::string&) {});
    for (size_t n = 0; n < records; ++n)
      table->Insert(Record(table->Dictionary(), n).data(), 0, nullptr);
  }
  ze::TttBaseTable* Open(const std::string& name) {
    ze::TttBaseTable* cursor = nullptr;
    Check(engine_->OpenTable(database_, name.c_str(), nullptr, "PRIMARY", nullptr, 0, 0, 0, 0,
                             false, nullptr, cursor),
          "open table");
    return cursor;
  }

 private:
  testing_support::ScopedConfigDir config_;
  testing_support::TempDir drive_;
  std::unique_ptr<zesrv::Server> server_;
  std::unique_ptr<ze::TzeClientCommsEngine> comms_;
  ze::TzeClientEngine* engine_ = nullptr;
  ze::TzeClientSession* session_ = nullptr;
  ze::TttBaseDatabase* database_ = nullptr;
};

double RoundTrip(Rig& rig, size_t count) {
  const auto start = Clock::now();
  for (size_t i = 0; i < count; ++i) {
    Check(rig.Comms().Request(zesrv::kMsgTestEcho, nullptr, 0, false, nullptr, 0, false), "echo");
  }
  return MicrosSince(start, count);
}

double Inserts(Rig& rig, size_t count) {
  rig.CreateTable("INSERTS");
  ze::TttBaseTable* cursor = rig.Open("INSERTS");
  auto dictionary = Accounts();
  std::vector<std::vector<uint8_t>> records;
  records.reserve(count);
  for (size_t n = 0; n < count; ++n) records.push_back(Record(*dictionary, n));
  const auto start = Clock::now();
  for (const auto& record : records) {
    Check(rig.Engine().InsertRecord(cursor, ze::kNoLock, record.data()), "insert");
  }
  const double each = MicrosSince(start, count);
  uint32_t stored = 0;
  Check(rig.Engine().GetExactRecordCount(cursor, stored), "count");
  if (stored != count) throw std::runtime_error("the table does not hold every insert");
  Check(rig.Engine().CloseCursor(cursor), "close");
  return each;
}

// Key searches for records spread over the table, in an order no cache foresees.
double Searches(Rig& rig, const std::string& name, size_t records, size_t count, double& openMs) {
  rig.CreateTable(name);
  rig.Fill(name, records);
  const auto opening = Clock::now();
  ze::TttBaseTable* cursor = rig.Open(name);
  openMs = MicrosSince(opening, 1) / 1000.0;
  auto dictionary = Accounts();
  std::mt19937 random(42);
  std::vector<std::vector<uint8_t>> keys;
  keys.reserve(count);
  for (size_t i = 0; i < count; ++i) keys.push_back(Record(*dictionary, random() % records));
  std::vector<uint8_t> found(kRecordSize);
  const auto start = Clock::now();
  for (const auto& key : keys) {
    Check(rig.Engine().GetRecordForKey(cursor, false, 1, 0, key.data(), found.data()), "search");
  }
  const double each = MicrosSince(start, count);
  Check(rig.Engine().CloseCursor(cursor), "close");
  return each;
}

size_t Arg(int argc, char** argv, const char* name, size_t value) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return std::strtoull(argv[i + 1], nullptr, 10);
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  Options options;
  options.inserts = Arg(argc, argv, "--inserts", options.inserts);
  options.searches = Arg(argc, argv, "--searches", options.searches);
  options.big = Arg(argc, argv, "--big", options.big);
  try {
    Rig rig;
    RoundTrip(rig, 1000);  // warm-up
    const double roundTrip = RoundTrip(rig, options.echoes);
    const double insert = Inserts(rig, options.inserts);
    double openSmall = 0, openBig = 0;
    const double small = Searches(rig, "SMALL", options.small, options.searches, openSmall);
    const double big = Searches(rig, "BIG", options.big, options.searches, openBig);

    const double insertRatio = roundTrip / insert;  // insert rate over (1 / round trip)
    const double searchRatio = big / small;
    std::printf("(a) request round trip, empty echo     %9.2f us  (%zu requests)\n", roundTrip,
                options.echoes);
    std::printf("(b) insert of a %u-byte record        %9.2f us  (%zu inserts, %.0f a second)\n",
                kRecordSize, insert, options.inserts, 1e6 / insert);
    std::printf("    insert rate / (1 / round trip)     %9.2f     goal >= 0.50  %s\n", insertRatio,
                insertRatio >= 0.5 ? "met" : "MISSED");
    std::printf("(c) key search at %9zu records     %9.2f us  (%zu searches; opened in %.0f ms)\n",
                options.small, small, options.searches, openSmall);
    std::printf("    key search at %9zu records     %9.2f us  (%zu searches; opened in %.0f ms)\n",
                options.big, big, options.searches, openBig);
    std::printf("    search time big / small            %9.2f     goal <= 1.50  %s\n", searchRatio,
                searchRatio <= 1.5 ? "met" : "MISSED");
    bench::PrintGoalLine("client cursor: insert rate / (1 / request round trip)", insertRatio,
                         bench::TGoal::kAtLeast, 0.5);
    bench::PrintGoalLine("client cursor: key search at 1,000,000 / at 10,000 records",
                         searchRatio, bench::TGoal::kAtMost, 1.5);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "table_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
