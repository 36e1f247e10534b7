// What a full scan of a Paradox table costs: every field of every record of a 500 000-record
// table (no memos) read as a variant through TTable, beside the same scan through pxlib in the
// same run. The goal is a ratio of at most 1.0 (ours no slower).
//
//   paradox_scan_bench [records] [repetitions]     defaults 500000 and 3; the best run counts
//
// The table is written by the project's Paradox writer into a temporary directory first.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_goal.h"
#include "bench/paradox_scan_pxlib.h"
#include "platform/bde/engine.h"
#include "platform/bde/table.h"
#include "platform/dataset/fields.h"
#include "platform/testing/test_support.h"
#include "tests/paradox_writer/paradox_writer.h"

namespace {

using pxwriter::FieldType;

// Adding this to a date-time's whole days puts a date on the day count the pxlib side adds, since
// that side sums a date field's decoded long as it stands, so the two checksums can agree.
constexpr int32_t kDayOfDateTimeZero = 693594;  // day number of 30 December 1899

// Both sides fill the same three totals in the same way, so equal totals mean both scans read the
// same values.
struct Scan {
  long records = 0;
  long nulls = 0;
  double checksum = 0;
};

void WriteTable(const std::filesystem::path& path, long records) {
  // The widths 40, 12 and 60 are the Alpha field lengths. Every value is computed from the record
  // index, so each run writes the same table.
  pxwriter::TParadoxWriter w({{"CODIGO", FieldType::Long},
                              {"NOME", FieldType::Alpha, 40},
                              {"CONTA", FieldType::Alpha, 12},
                              {"VALOR", FieldType::Number},
                              {"DATA", FieldType::Date},
                              {"TIPO", FieldType::Short},
                              {"ATIVO", FieldType::Logical},
                              {"HISTORICO", FieldType::Alpha, 60}},
                             pxwriter::Options{1252, 4, 12});
  static const char* kWords[] = {"Pagamento", "Recebimento", "Fornecedor", "Cliente",
                                 "Imposto",   "Salario",     "Aluguel",    "Transferencia"};
  for (long i = 0; i < records; ++i) {
    // For i = 3 this gives "Cliente ref. 23757". Every fifth record, starting with i = 0, gets a
    // longer suffix, so history lengths vary.
    std::string history = std::string(kWords[i % 8]) + " ref. " + std::to_string(i * 7919 % 100000);
    if (i % 5 == 0) history += " - lancamento de ajuste do exercicio";
    std::vector<pxwriter::Value> values = {
        int64_t{i + 1},
        std::string("Empresa ") + std::to_string(i % 997),
        std::to_string(1000000 + i % 5000) + ".01",
        (i % 100000) * 1.25 - 300,
        pxwriter::Date{1995 + static_cast<int>(i % 6), 1 + static_cast<int>(i % 12),
                       1 + static_cast<int>(i % 28)},
        int64_t{i % 30 - 10},
        i % 3 != 0,
        history};
    // Record 0 and every 17th record after it have a blank VALOR; with 500 000 records that makes
    // 29 412 blanks.
    if (i % 17 == 0) values[3] = std::monostate{};  // some blank amounts
    w.AddRecord(values);
  }
  w.Save(path);
}

Scan ScanOurs(const std::filesystem::path& dir) {
  Scan scan;
  bde::TTable table;
  table.SetDatabaseName(dir.string());
  table.SetTableName("LANCAMEN.DB");
  table.Open();
  std::vector<db::TField*> fields;
  // The field pointers are collected once before the scan, so the per-record loop does no lookups.
  for (const auto& field : table.Fields()) fields.push_back(field.get());
  for (table.First(); !table.Eof(); table.Next()) {
    ++scan.records;
    for (db::TField* field : fields) {
      const db::Variant v = field->AsVariant();
      // Strings add their length, dates their shifted whole days, booleans 0 or 1, and every other
      // type its value as a double, matching the cases on the pxlib side.
      switch (v.VarType()) {
        case db::varNull:
          ++scan.nulls;
          break;
        case db::varString:
          scan.checksum += static_cast<double>(v.AsString().size());
          break;
        case db::varDate:
          scan.checksum += std::floor(v.AsDateTime()) + kDayOfDateTimeZero;
          break;
        case db::varBoolean:
          scan.checksum += v.AsBoolean() ? 1 : 0;
          break;
        default:
          scan.checksum += v.AsDouble();
          break;
      }
    }
  }
  table.Close();
  return scan;
}

template <typename F>
double Seconds(F&& work) {
  // Uses the steady clock, so a change to the wall clock cannot distort a timing.
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const long records = argc > 1 ? std::atol(argv[1]) : 500000;
  // A count of 0, a negative count or an unparsable one still gives one repetition.
  const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  testing_support::ScopedConfigDir config;
  testing_support::TempDir dir;
  const auto path = dir / "LANCAMEN.DB";
  std::printf("writing %ld records ...\n", records);
  WriteTable(path, records);
  std::printf("table: %ld records, 8 fields, %lld bytes\n", records,
              static_cast<long long>(std::filesystem::file_size(path)));

  // Both start far above any real time, so the first run always sets them and only the fastest run
  // of each side is kept.
  double ours = 1e30, peer = 1e30;
  Scan ourScan;
  PxlibScan peerScan{};
  for (int r = 0; r < repetitions; ++r) {
    // Within each repetition ours runs first, then pxlib; the scan totals compared at the end come
    // from the last repetition.
    ours = std::min(ours, Seconds([&] { ourScan = ScanOurs(dir.path()); }));
    peer = std::min(peer, Seconds([&] {
                      if (PxlibScanTable(path.c_str(), &peerScan) != 0) {
                        std::fprintf(stderr, "pxlib cannot open the table\n");
                        std::exit(1);
                      }
                    }));
  }
  std::printf("ours  (TTable, every field as a variant):  %8.3f s  %10.0f records/s\n", ours,
              records / ours);
  std::printf("pxlib (PX_get_record, PX_get_data_*):      %8.3f s  %10.0f records/s\n", peer,
              records / peer);
  std::printf("ratio ours/pxlib: %.2f   (goal: at most 1.00; best of %d runs)\n", ours / peer,
              repetitions);
  bench::PrintGoalLine("Paradox full scan: ours / pxlib", ours / peer, bench::TGoal::kAtMost, 1.0);
  // The checksum may differ by a relative 1e-9 of pxlib's, since the two sides reach their values
  // through different conversions; if pxlib's checksum is 0, the two must match exactly. A
  // mismatch makes the exit code 1.
  const bool same =
      ourScan.records == peerScan.records && ourScan.nulls == peerScan.nulls &&
      std::abs(ourScan.checksum - peerScan.checksum) <= 1e-9 * std::abs(peerScan.checksum);
  std::printf("both read %ld records, %ld blank values: %s\n", ourScan.records, ourScan.nulls,
              same ? "same values" : "VALUES DIFFER");
  return same ? 0 : 1;
}
