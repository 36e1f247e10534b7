// What a full read of an MS-DOS table costs: every field of every record read as text through
// TDbaseTable, beside dbview dumping the same file (`dbview -b -t`, output to /dev/null) in the
// same run. The goal is a ratio dbview time / our time of at least 1.0.
//
//   dbase_scan_bench [records] [runs]     defaults: 500000 records, best of 5 runs each
//
// The table is built in a temporary directory: a dBASE III table of 110-byte records with text
// (code page 850, accented Portuguese names), integer, decimal, date and logical fields.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_goal.h"
#include "dbf/dbase_table.h"
#include "dbf/test_tables.h"
#include "platform/dataset/field.h"
#include "platform/testing/test_support.h"

extern char** environ;

namespace {

using dbf::testing::FieldSpec;

// 1 + 10 + 40 + 20 + 12 + 8 + 8 + 1 + 10 = 110 bytes a record.
const std::vector<FieldSpec> kFields = {
    {"CODIGO", 'C', 10}, {"NOME", 'C', 40}, {"CIDADE", 'C', 20}, {"VALOR", 'N', 12, 2},
    {"QUANT", 'N', 8},   {"DATA", 'D', 8},  {"ATIVO", 'L', 1},   {"HISTOR", 'C', 10},
};
constexpr int kRecordSize = 110;

// Names as an MS-DOS program stores them: code page 850 bytes.
const char* const kNames[] = {
    "Jo\x84o da Concei\x87\x84o",          // João da Conceição
    "Ant\xa2nio Ara\xa3jo",                // António Araújo
    "S\xc6o Paulo Com\x82rcio Ltda",       // São Paulo Comércio Ltda
    "\xb5guas Claras Distribui\x87\x84o",  // Águas Claras Distribuição
    "Jos\x82 Lu\xa1s Gon\x87\x61lves",     // José Luís Gonçalves
};
const char* const kCities[] = {"Bras\xa1lia", "S\xc6o Lu\xa1s", "Macei\xa2", "Goi\xa2nia",
                               "Bel\x82m"};

std::string RightAligned(const std::string& text, size_t width) {
  return std::string(width - std::min(width, text.size()), ' ') + text;
}

void BuildTable(const std::string& path, int records) {
  dbf::testing::TableSpec spec{0x03, kFields, {}};
  spec.records.reserve(static_cast<size_t>(records));
  char text[64];
  for (int n = 0; n < records; ++n) {
    std::snprintf(text, sizeof text, "%08d", n);
    const std::string code = text;
    std::snprintf(text, sizeof text, "%.2f", (n % 100000) * 1.25 - 5000);
    const std::string value = text;
    std::snprintf(text, sizeof text, "%04d%02d%02d", 1990 + n % 20, 1 + n % 12, 1 + n % 28);
    spec.records.push_back(dbf::testing::Record(
        kFields,
        {code, kNames[n % 5] + (" " + std::to_string(n % 1000)), kCities[(n / 5) % 5],
         RightAligned(value, 12), RightAligned(std::to_string(n % 3000), 8),
         n % 50 == 0 ? "" : text, n % 3 == 0 ? "T" : "F", n % 7 == 0 ? "" : "HIST\xe0RICO"},
        n % 97 == 0 ? '*' : ' '));
  }
  dbf::testing::WriteBytes(path, dbf::testing::BuildTable(spec));
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Every field of every live record as text; returns the bytes of text read.
[[gnu::noinline]] uint64_t ScanOurs(const std::string& path, int& records) {
  dbf::TDbaseTable table("Scan");
  table.SetTableName(path);
  table.SetReadOnly(true);
  table.Open();
  std::vector<db::TField*> fields;
  for (int i = 0; i < table.FieldCount(); ++i) fields.push_back(table.Fields()[i]);
  uint64_t bytes = 0;
  records = 0;
  for (table.First(); !table.Eof(); table.Next()) {
    for (db::TField* field : fields) bytes += field->AsString().size();
    ++records;
  }
  table.Close();
  return bytes;
}

// dbview's run over the file, its output thrown away; negative when it cannot be run.
double TimeDbview(const std::string& path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string program = "dbview";
  std::vector<char*> argv = {program.data(), const_cast<char*>("-b"), const_cast<char*>("-t"),
                             const_cast<char*>(path.c_str()), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "dbview", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return Seconds(end - start);
}

}  // namespace

int main(int argc, char** argv) {
  const int records = argc > 1 ? std::atoi(argv[1]) : 500000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  // The scan reads the settings of a configuration directory of its own, never the user's.
  testing_support::ScopedConfigDir config;
  testing_support::TempDir dir;
  const std::string path = (dir / "bench.dbf").string();
  BuildTable(path, records);
  std::printf("table: %d records of %d bytes, code page 850 text (%s)\n", records, kRecordSize,
              path.c_str());

  double ours = 1e300;
  double theirs = 1e300;
  uint64_t bytes = 0;
  int read = 0;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    bytes = ScanOurs(path, read);
    ours = std::min(ours, Seconds(std::chrono::steady_clock::now() - start));
    const double t = TimeDbview(path);
    if (t >= 0) theirs = std::min(theirs, t);
  }
  std::printf("TDbaseTable full scan: %8.3f s  (%d live records, %llu bytes of text)\n", ours, read,
              static_cast<unsigned long long>(bytes));
  if (theirs == 1e300) {
    std::printf("dbview -b -t:          not run (install the dbview package)\n");
    return 0;
  }
  std::printf("dbview -b -t:          %8.3f s\n", theirs);
  std::printf("ratio dbview / ours:   %8.2f  (goal: at least 1.00; best of %d runs each)\n",
              theirs / ours, runs);
  bench::PrintGoalLine("dBASE full scan: dbview time / ours", theirs / ours,
                       bench::TGoal::kAtLeast, 1.0);
  return 0;
}
