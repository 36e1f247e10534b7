// What the stand-in server's tables cost, through its request layer (no wire): inserting a
// million 120-byte records; opening the table again once its cursors have closed, as it was left
// (what the server holds is used again) and after its file changed on disk (the file read once:
// the bytes read beside the file's size, and the time beside a plain sequential read of the same
// file, the peer); and key searches on the unique primary index at 10,000 and at 1,000,000
// records (goal: the time at a million at most 1.5 times the time at ten thousand, as O(log n)
// makes it). Then what the check before each write, that a table file is still as the server
// last wrote it, costs the writers: inserts, and transactions over two tables committed, timed
// with the check as it is (the file at the table's path, walked at each request's first write to
// it that counts, a commit's included, while a change of an open transaction asks the open file:
// its identity, and the size and times noted after each write) and as it was before (the open
// descriptor alone: its size and times, and a link left to it), the same requests on tables of
// each way's own that grow alike. The work is cut into short turns that the two ways take one
// after the other, the way that goes first changing at every turn, so that other work on a busy
// machine slows both alike; each turn of the check as it is is set against the same turn as it
// was, at the same table sizes, and the figure is the median of those ratios (goal: at most
// 1.10).
//
//   server_table_bench [records]     default 1000000
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_goal.h"
#include "platform/kernel/stream.h"
#include "platform/testing/test_support.h"
#include "server/data/data_requests.h"
#include "server/storage/table_file.h"
#include "zeclient/base/data_dictionary.h"
#include "zeclient/base/le_bytes.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Bytes this process has read so far (read(2) and friends), from /proc/self/io.
uint64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

// CODE 46/10 (11), NAME 46/60 (61), AMOUNT 14 (8), DUE 15 (4), NOTE 46/35 (36): 120 bytes of
// fields, one bitmap byte. Index 1 "Primary" on CODE, unique.
std::vector<uint8_t> Dictionary() {
  ze::TzeDataDictionary d(4096);
  d.AddField("CODE", "", 46, 10, 0, true);
  d.AddField("NAME", "", 46, 60, 0, false);
  d.AddField("AMOUNT", "", 14, 0, 2, false);
  d.AddField("DUE", "", 15, 0, 0, false);
  d.AddField("NOTE", "", 46, 35, 0, false);
  const int32_t code[] = {0};
  d.AddIndex("Primary", "", 0, 1, code, false, true, false);
  rtl::TMemoryStream out;
  d.WriteToStream(out);
  return std::vector<uint8_t>(out.Memory(), out.Memory() + out.Size());
}
constexpr uint32_t kRecordSize = 121;

std::string Code(uint32_t n) {
  char text[16];
  std::snprintf(text, sizeof text, "%010u", n);
  return text;
}

std::vector<uint8_t> Record(uint32_t n) {
  std::vector<uint8_t> r(kRecordSize, 0);
  const std::string code = Code(n);
  r[0] = 10;
  std::memcpy(&r[1], code.data(), 10);
  const std::string name = "CUSTOMER " + std::to_string(n) + " OF THE BENCH";
  r[11] = static_cast<uint8_t>(name.size());
  std::memcpy(&r[12], name.data(), name.size());
  ze::StoreI64(&r[72], int64_t{n} * 137);
  ze::StoreI32(&r[80], 150000 + static_cast<int32_t>(n % 3000));
  r[120] = 0x10;  // NOTE null
  return r;
}

std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  ze::StoreU32(reinterpret_cast<uint8_t*>(s.data()), v);
  return s;
}

class Client {
 public:
  zesrv::data::DataReply Call(uint32_t id, const std::vector<uint8_t>& body) {
    auto reply = zesrv::data::AnswerDataRequest(connection_, id, body, log_);
    if (!reply) throw std::runtime_error("unanswered request");
    return *reply;
  }
  uint32_t Id(uint32_t id, const std::vector<uint8_t>& body) {
    const auto reply = Call(id, body);
    if (reply.errorCode != 0 || reply.data.size() < 4)
      throw std::runtime_error("request " + std::to_string(id) + " answered " +
                               std::to_string(reply.errorCode));
    return ze::LoadU32(reply.data.data());
  }
  void Drop() { connection_.reset(); }

 private:
  std::shared_ptr<void> connection_;
  std::function<void(const std::string&)> log_ = [](const std::string& line) {
    std::fprintf(stderr, "server: %s\n", line.c_str());
  };
};

std::vector<uint8_t> Body(size_t size, std::initializer_list<std::pair<size_t, std::string>> parts) {
  std::vector<uint8_t> body(size, 0);
  for (const auto& [at, bytes] : parts) std::copy(bytes.begin(), bytes.end(), body.begin() + at);
  return body;
}

uint32_t OpenDatabase(Client& client) {
  return client.Id(0x105, Body(222, {{0, "\x08" "C:\\BENCH"}, {220, "\x01"}, {221, "\x01"}}));
}

uint32_t OpenCursor(Client& client, uint32_t db, const std::string& table) {
  return client.Id(0x500, Body(74, {{0, Le32(db)},
                                    {4, std::string(1, static_cast<char>(table.size())) + table},
                                    {36, "\x07" "Primary"},
                                    {72, "\x01"},
                                    {73, "\x01"}}));
}

void Fill(Client& client, uint32_t db, const std::string& table, uint32_t count, double* seconds) {
  std::vector<uint8_t> create = Body(37, {{0, Le32(db)},
                                          {5, std::string(1, static_cast<char>(table.size())) + table}});
  const std::vector<uint8_t> dictionary = Dictionary();
  create.insert(create.end(), dictionary.begin(), dictionary.end());
  if (client.Call(0x514, create).errorCode != 0) throw std::runtime_error("cannot create the table");
  const uint32_t cursor = OpenCursor(client, db, table);
  // Inserted in a shuffled order, as converted books come.
  std::vector<uint32_t> order(count);
  for (uint32_t i = 0; i < count; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  const auto start = Clock::now();
  std::vector<uint8_t> insert = Body(13, {{0, Le32(cursor)}, {4, Le32(kRecordSize)}});
  insert.resize(13 + kRecordSize);
  for (uint32_t n : order) {
    const std::vector<uint8_t> record = Record(n);
    std::copy(record.begin(), record.end(), insert.begin() + 13);
    if (client.Call(0x805, insert).errorCode != 0) throw std::runtime_error("an insert failed");
  }
  if (seconds) *seconds = Seconds(start);
  client.Call(0x702, Body(4, {{0, Le32(cursor)}}));
}

// Seconds per search: record-for-key requests for codes spread over the table.
double Searches(Client& client, uint32_t cursor, uint32_t count, int searches) {
  std::mt19937 random(11);
  std::vector<uint8_t> body = Body(25, {{0, Le32(cursor)},
                                        {5, Le32(1)},
                                        {13, Le32(kRecordSize)},
                                        {17, Le32(kRecordSize)}});
  body.resize(25 + kRecordSize);
  const auto start = Clock::now();
  for (int i = 0; i < searches; ++i) {
    const std::vector<uint8_t> key = Record(random() % count);
    std::copy(key.begin(), key.end(), body.begin() + 25);
    if (client.Call(0x808, body).errorCode != 0) throw std::runtime_error("a key was not found");
  }
  return Seconds(start) / searches;
}

// A new table of the bench's dictionary, and a cursor on it.
uint32_t NewTable(Client& client, uint32_t db, const std::string& table) {
  std::vector<uint8_t> create =
      Body(37, {{0, Le32(db)}, {5, std::string(1, static_cast<char>(table.size())) + table}});
  const std::vector<uint8_t> dictionary = Dictionary();
  create.insert(create.end(), dictionary.begin(), dictionary.end());
  if (client.Call(0x514, create).errorCode != 0) throw std::runtime_error("cannot create a table");
  return OpenCursor(client, db, table);
}

// Inserts the records numbered order[from..to) through the cursor.
void Inserts(Client& client, uint32_t cursor, const std::vector<uint32_t>& order, size_t from,
             size_t to) {
  std::vector<uint8_t> insert = Body(13, {{0, Le32(cursor)}, {4, Le32(kRecordSize)}});
  insert.resize(13 + kRecordSize);
  for (size_t i = from; i < to; ++i) {
    const std::vector<uint8_t> record = Record(order[i]);
    std::copy(record.begin(), record.end(), insert.begin() + 13);
    if (client.Call(0x805, insert).errorCode != 0) throw std::runtime_error("an insert failed");
  }
}

// Transactions numbered from..to, each an insert into the two tables of the cursors and a commit.
void Transactions(Client& client, uint32_t db, const uint32_t (&cursors)[2], uint32_t from,
                  uint32_t to) {
  const std::vector<uint8_t> begin = Body(5, {{0, Le32(db)}});
  std::vector<uint8_t> inserts[2];
  for (int t = 0; t < 2; ++t) {
    inserts[t] = Body(13, {{0, Le32(cursors[t])}, {4, Le32(kRecordSize)}});
    inserts[t].resize(13 + kRecordSize);
  }
  for (uint32_t n = from; n < to; ++n) {
    const uint32_t txn = client.Id(0x400, begin);
    const std::vector<uint8_t> record = Record(n);
    for (auto& insert : inserts) {
      std::copy(record.begin(), record.end(), insert.begin() + 13);
      if (client.Call(0x805, insert).errorCode != 0) throw std::runtime_error("an insert failed");
    }
    if (client.Call(0x401, Body(5, {{0, Le32(txn)}, {4, "\x01"}})).errorCode != 0)
      throw std::runtime_error("a commit failed");
  }
}

// One way of checking the files before each write, with a data directory (and so a commit
// journal) of its own, so that no file is written both ways.
struct Way {
  testing_support::TempDir config;
  std::unique_ptr<Client> client;
  uint32_t db = 0;
  zesrv::storage::WriteCheck check = zesrv::storage::WriteCheck::kAtPath;
};

void Use(const Way& way) {
  setenv("ZE_CONFIG_DIR", way.config.str().c_str(), 1);
  zesrv::storage::SetWriteCheck(way.check);
}

// What the turns of the two ways took: seconds of each turn, and the ratio of each pair (the
// check as it is over the check as it was).
struct Turns {
  std::vector<double> seconds[2];
  std::vector<double> ratios;
};

// Runs turn(way, t) for t = 0..count-1 on both ways, one after the other, the first changing at
// every turn.
template <typename Turn>
void TakeTurns(Way (&ways)[2], int count, Turns& turns, Turn&& turn) {
  for (int t = 0; t < count; ++t) {
    double seconds[2] = {};
    for (int k = 0; k < 2; ++k) {
      const int w = (t + k) % 2;
      Use(ways[w]);
      const auto start = Clock::now();
      turn(ways[w], t);
      seconds[w] = Seconds(start);
    }
    turns.seconds[0].push_back(seconds[0]);
    turns.seconds[1].push_back(seconds[1]);
    turns.ratios.push_back(seconds[1] / seconds[0]);
  }
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double PlainRead(const std::filesystem::path& file) {
  const auto start = Clock::now();
  const int fd = ::open(file.c_str(), O_RDONLY);
  std::vector<char> buffer(1 << 20);
  while (::read(fd, buffer.data(), buffer.size()) > 0) {
  }
  ::close(fd);
  return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t count = argc > 1 ? static_cast<uint32_t>(std::stoul(argv[1])) : 1000000;
  testing_support::ScopedConfigDir config;
  testing_support::TempDir drive;
  std::filesystem::create_directories(drive.path() / "BENCH");
  std::ofstream(config.path() / "platform.ini") << "[Drives]\nC=" << drive.str() << "\n";

  Client client;
  const uint32_t db = OpenDatabase(client);
  double insertSeconds = 0;
  Fill(client, db, "SMALL", 10000, nullptr);
  Fill(client, db, "BIG", count, &insertSeconds);
  client.Drop();

  const auto file = drive.path() / "BENCH" / "BIG.ZED";
  const uint64_t fileSize = std::filesystem::file_size(file);
  const double plain = PlainRead(file);
  Client reader;
  const uint32_t readerDb = OpenDatabase(reader);

  // The table as its writer left it, its cursors closed and its file unchanged.
  auto start = Clock::now();
  uint32_t big = OpenCursor(reader, readerDb, "BIG");
  const double reopenAsLeft = Seconds(start);
  reader.Call(0x702, Body(4, {{0, Le32(big)}}));

  // A copy of the file renamed over it (another file at its path, as a restore puts there): read
  // again. Its times alone would not do: the server finds the same bytes and keeps what it holds.
  const std::filesystem::path copy = file.string() + ".copy";
  std::filesystem::copy_file(file, copy);
  std::filesystem::rename(copy, file);
  const uint64_t readBefore = BytesRead();
  start = Clock::now();
  big = OpenCursor(reader, readerDb, "BIG");
  const double openSeconds = Seconds(start);
  const uint64_t read = BytesRead() - readBefore;
  reader.Call(0x702, Body(4, {{0, Le32(big)}}));

  // And once more, unchanged since.
  start = Clock::now();
  big = OpenCursor(reader, readerDb, "BIG");
  const double reopenSeconds = Seconds(start);
  const uint32_t small = OpenCursor(reader, readerDb, "SMALL");

  constexpr int kSearches = 200000;
  Searches(reader, small, 10000, 20000);  // warm up
  const double atSmall = Searches(reader, small, 10000, kSearches);
  const double atBig = Searches(reader, big, count, kSearches);
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);

  std::printf("records                          %u of %u bytes (file %.1f MB)\n", count,
              kRecordSize, fileSize / 1e6);
  std::printf("insert                           %.2f us a record (%.0f records/s)\n",
              insertSeconds / count * 1e6, count / insertSeconds);
  std::printf("open, file changed on disk (read and index every record) %.3f s; plain read of "
              "the file %.3f s; ratio %.1f\n", openSeconds, plain, openSeconds / plain);
  std::printf("re-open of the unchanged table      %.3f ms as its writer left it, %.3f ms after "
              "the read above; ratio to the plain read %.5f\n",
              reopenAsLeft * 1e3, reopenSeconds * 1e3, reopenSeconds / plain);
  // The open reads the file once through a moving window; the figure shows how far beyond the
  // file's size that went.
  std::printf("bytes read by the open / file size %.6f (%llu bytes over)\n",
              static_cast<double>(read) / fileSize,
              static_cast<unsigned long long>(read > fileSize ? read - fileSize : 0));
  std::printf("key search at 10,000               %.3f us\n", atSmall * 1e6);
  std::printf("key search at %-9u           %.3f us\n", count, atBig * 1e6);
  // Inside the server a search costs a few microseconds and grows with the tree's depth and the
  // memory it touches; the goal for key searches is over the wire, where table_bench measures it.
  std::printf("ratio                              %.2f\n", atBig / atSmall);
  std::printf("peak memory                        %.0f MB\n", usage.ru_maxrss / 1024.0);

  // The writers with the check as it was ([0]) and as it is ([1]), in turns.
  constexpr int kRounds = 3;
  constexpr uint32_t kCheckedInserts = 200000;  // a round, each way
  constexpr uint32_t kInsertsATurn = 1000;
  constexpr uint32_t kCheckedCommits = 20000;
  constexpr uint32_t kCommitsATurn = 100;
  Way ways[2];
  ways[0].check = zesrv::storage::WriteCheck::kDescriptor;
  for (Way& way : ways) {
    std::ofstream(way.config.path() / "platform.ini") << "[Drives]\nC=" << drive.str() << "\n";
    Use(way);
    way.client = std::make_unique<Client>();
    way.db = OpenDatabase(*way.client);
  }
  std::vector<uint32_t> order(kCheckedInserts);
  for (uint32_t i = 0; i < kCheckedInserts; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  Turns inserts;
  Turns commits;
  for (int round = 0; round < kRounds; ++round) {
    const std::string tag = std::to_string(round);
    uint32_t cursors[2][2] = {};
    for (int w = 0; w < 2; ++w) {
      Use(ways[w]);
      cursors[w][0] = NewTable(*ways[w].client, ways[w].db, "INS" + tag + "W" + std::to_string(w));
    }
    TakeTurns(ways, kCheckedInserts / kInsertsATurn, inserts, [&](Way& way, int t) {
      Inserts(*way.client, cursors[&way - ways][0], order, size_t{kInsertsATurn} * t,
              size_t{kInsertsATurn} * (t + 1));
    });
    for (int w = 0; w < 2; ++w) {
      Use(ways[w]);
      ways[w].client->Call(0x702, Body(4, {{0, Le32(cursors[w][0])}}));
      for (int t = 0; t < 2; ++t)
        cursors[w][t] = NewTable(*ways[w].client, ways[w].db,
                                 "TXN" + tag + "W" + std::to_string(w) + "T" + std::to_string(t));
    }
    TakeTurns(ways, kCheckedCommits / kCommitsATurn, commits, [&](Way& way, int t) {
      const int w = static_cast<int>(&way - ways);
      Transactions(*way.client, way.db, cursors[w], kCommitsATurn * t, kCommitsATurn * (t + 1));
    });
    for (int w = 0; w < 2; ++w) {
      Use(ways[w]);
      for (const uint32_t cursor : cursors[w])
        ways[w].client->Call(0x702, Body(4, {{0, Le32(cursor)}}));
    }
  }
  setenv("ZE_CONFIG_DIR", config.str().c_str(), 1);
  zesrv::storage::SetWriteCheck(zesrv::storage::WriteCheck::kAtPath);
  const double insertRatio = Median(inserts.ratios);
  const double commitRatio = Median(commits.ratios);
  std::printf("insert, file check as now / before  %.3f us / %.3f us a record (medians of %zu "
              "turns); median ratio of the turns %.3f\n",
              Median(inserts.seconds[1]) / kInsertsATurn * 1e6,
              Median(inserts.seconds[0]) / kInsertsATurn * 1e6, inserts.ratios.size(),
              insertRatio);
  std::printf(
      "commit over two tables, as now / before %.3f us / %.3f us a transaction (two "
      "inserts and the commit; medians of %zu turns); median ratio of the turns %.3f\n",
      Median(commits.seconds[1]) / kCommitsATurn * 1e6,
      Median(commits.seconds[0]) / kCommitsATurn * 1e6, commits.ratios.size(), commitRatio);
  bench::PrintGoalLine("server insert, file check as now / before", insertRatio,
                       bench::TGoal::kAtMost, 1.10);
  bench::PrintGoalLine("server commit over two tables, file check as now / before", commitRatio,
                       bench::TGoal::kAtMost, 1.10);
  return 0;
}
