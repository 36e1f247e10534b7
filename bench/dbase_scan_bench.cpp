// What a full read of an MS-DOS table costs: every field of every record read as text through
// TDbaseTable, beside dbview dumping the same file (`dbview -b -t`, output to /dev/null) in the
// same run. The goal is a ratio dbview time / our time of at least 1.0.
//
//   dbase_scan_bench [records] [runs]     defaults: 500000 records, best of 5 runs each
//
// The table is built in a temporary directory: a dBASE III table of 110-byte records with text
// (code page 850, accented Portuguese names), integer, decimal, date and logical fields.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbf/dbase_table.h"
#include "platform/dataset/field.h"
#include "platform/testing/test_support.h"

extern char** environ;

namespace {

struct Field {
  const char* name;
  char type;
  int length;
  int decimals;
};

// 1 + 10 + 40 + 20 + 12 + 8 + 8 + 1 + 10 = 110 bytes a record.
const Field kFields[] = {
    {"CODIGO", 'C', 10, 0}, {"NOME", 'C', 40, 0},  {"CIDADE", 'C', 20, 0},
    {"VALOR", 'N', 12, 2},  {"QUANT", 'N', 8, 0},  {"DATA", 'D', 8, 0},
    {"ATIVO", 'L', 1, 0},   {"HISTOR", 'C', 10, 0},
};
constexpr int kRecordSize = 110;

// Names as an MS-DOS program stores them: code page 850 bytes.
const char* const kNames[] = {
    "Jo\x84o da Concei\x87\x84o",        // João da Conceição
    "Ant\xa2nio Ara\xa3jo",              // António Araújo
    "S\xc6o Paulo Com\x82rcio Ltda",     // São Paulo Comércio Ltda
    "\xb5guas Claras Distribui\x87\x84o",  // Águas Claras Distribuição
    "Jos\x82 Lu\xa1s Gon\x87\x61lves",   // José Luís Gonçalves
};
const char* const kCities[] = {"Bras\xa1lia", "S\xc6o Lu\xa1s", "Macei\xa2", "Goi\xa2nia",
                               "Bel\x82m"};

void Put(std::vector<uint8_t>& b, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutText(char* at, int width, const std::string& text, bool right) {
  std::memset(at, ' ', static_cast<size_t>(width));
  const size_t n = std::min(text.size(), static_cast<size_t>(width));
  std::memcpy(at + (right ? width - static_cast<int>(n) : 0), text.data(), n);
}

void BuildTable(const std::string& path, int records) {
  const size_t fieldCount = sizeof kFields / sizeof kFields[0];
  const size_t headerSize = 32 + 32 * fieldCount + 1;
  std::vector<uint8_t> header(headerSize, 0);
  header[0] = 0x03;
  header[1] = 124;
  header[2] = 6;
  header[3] = 30;
  Put(header, 4, static_cast<uint32_t>(records), 4);
  Put(header, 8, static_cast<uint32_t>(headerSize), 2);
  Put(header, 10, kRecordSize, 2);
  for (size_t i = 0; i < fieldCount; ++i) {
    uint8_t* d = header.data() + 32 + 32 * i;
    std::memcpy(d, kFields[i].name, std::strlen(kFields[i].name));
    d[11] = static_cast<uint8_t>(kFields[i].type);
    d[16] = static_cast<uint8_t>(kFields[i].length);
    d[17] = static_cast<uint8_t>(kFields[i].decimals);
  }
  header[headerSize - 1] = 0x0D;
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) throw std::runtime_error("cannot create " + path);
  std::fwrite(header.data(), 1, header.size(), out);
  char record[kRecordSize];
  char text[64];
  for (int n = 0; n < records; ++n) {
    char* at = record;
    *at++ = n % 97 == 0 ? '*' : ' ';
    std::snprintf(text, sizeof text, "%08d", n);
    PutText(at, 10, text, false), at += 10;
    PutText(at, 40, std::string(kNames[n % 5]) + " " + std::to_string(n % 1000), false), at += 40;
    PutText(at, 20, kCities[(n / 5) % 5], false), at += 20;
    std::snprintf(text, sizeof text, "%.2f", (n % 100000) * 1.25 - 5000);
    PutText(at, 12, text, true), at += 12;
    PutText(at, 8, std::to_string(n % 3000), true), at += 8;
    std::snprintf(text, sizeof text, "%04d%02d%02d", 1990 + n % 20, 1 + n % 12, 1 + n % 28);
    PutText(at, 8, n % 50 == 0 ? "" : text, false), at += 8;
    *at++ = n % 3 == 0 ? 'T' : 'F';
    PutText(at, 10, n % 7 == 0 ? "" : "HIST\xe0RICO", false), at += 10;
    std::fwrite(record, 1, kRecordSize, out);
  }
  std::fputc(0x1A, out);
  std::fclose(out);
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
  std::printf("TDbaseTable full scan: %8.3f s  (%d live records, %llu bytes of text)\n", ours,
              read, static_cast<unsigned long long>(bytes));
  if (theirs == 1e300) {
    std::printf("dbview -b -t:          not run (install the dbview package)\n");
    return 0;
  }
  std::printf("dbview -b -t:          %8.3f s\n", theirs);
  std::printf("ratio dbview / ours:   %8.2f  (goal: at least 1.00; best of %d runs each)\n",
              theirs / ours, runs);
  return 0;
}
