// A table and its memo file from untrusted bytes, used through TDbaseTable as a conversion and
// an editing program use it: every field of the first records read as text, then an index built
// and selected, a record edited and posted, one appended, and a move by bookmark.
//
// Input: byte 0 bit 0 set when a memo file follows; bytes 1-2 the length of the table file
// (little-endian); then the table file; the rest is the memo file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "dbf/dbase_table.h"
#include "dbf/dbf_messages.h"
#include "platform/dataset/field.h"
#include "platform/kernel/exception.h"

namespace {

void RemoveWorkDir();

// Never destroyed: it is still needed when the directory is removed at exit.
const std::filesystem::path& WorkDir() {
  static const std::filesystem::path* dir = [] {
    // Memory-backed when the machine has it: every input rewrites the files, and truncating
    // files on a disk costs more than the rest of the run.
    char shared[] = "/dev/shm/ze-dbase-dataset-fuzz-XXXXXX";
    char temporary[] = "/tmp/ze-dbase-dataset-fuzz-XXXXXX";
    const char* made = ::mkdtemp(shared);
    if (made == nullptr) made = ::mkdtemp(temporary);
    if (made == nullptr) std::abort();
    // The dataset reads the text settings: from a directory of its own, never the user's.
    ::setenv("ZE_CONFIG_DIR", made, 1);
    dbf::SetMessageHandler([](const std::string&) {});
    db::SetApplicationExceptionHandler([](const std::exception&) {});
    std::atexit(RemoveWorkDir);
    return new std::filesystem::path(made);
  }();
  return *dir;
}

void RemoveWorkDir() {
  std::error_code ignored;
  std::filesystem::remove_all(WorkDir(), ignored);
}

void WriteFile(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) std::abort();
  if (size > 0) std::fwrite(data, 1, size, out);
  std::fclose(out);
}

// Runs one step; an error of the reader or the dataset ends only that step.
template <typename Step>
void Try(Step step) {
  try {
    step();
  } catch (const rtl::Exception&) {
  }
}

void SetSomeValue(db::TField* field, int n) {
  switch (field->DataType()) {
    case db::ftString:
    case db::ftMemo:
      field->SetAsString("fuzz \xE7\xE3o " + std::to_string(n));
      break;
    case db::ftBoolean:
      field->SetAsBoolean(n % 2 == 0);
      break;
    case db::ftDate:
      field->SetAsString("31/12/1999");
      break;
    case db::ftFloat:
    case db::ftCurrency:
      field->SetAsFloat(n * 1.5);
      break;
    default:
      field->SetAsInteger(n);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const std::filesystem::path& dir = WorkDir();
  const bool withMemo = (data[0] & 1) != 0;
  const size_t tableSize = std::min<size_t>(data[1] | (data[2] << 8), size - 3);
  WriteFile(dir / "fuzz.dbf", data + 3, tableSize);
  std::filesystem::remove(dir / "fuzz.dbt");
  if (withMemo) WriteFile(dir / "fuzz.dbt", data + 3 + tableSize, size - 3 - tableSize);

  dbf::TDbaseTable table("Fuzz");
  table.SetTableName((dir / "fuzz.dbf").string());
  table.SetRunTimePath(dir.string());
  try {
    table.Open();
  } catch (const rtl::Exception&) {
    return 0;
  }
  Try([&] {
    int n = 0;
    for (table.First(); !table.Eof() && n < 64; table.Next(), ++n) {
      for (int i = 0; i < table.FieldCount(); ++i) Try([&] { table.Fields()[i]->AsString(); });
    }
  });
  Try([&] {
    table.CreateIndexFile("fuzz.ndx", table.Fields()[0]->FieldName());
    table.SelectIndex("fuzz.ndx");
  });
  db::TBookmarkStr mark;
  Try([&] {
    table.First();
    mark = table.Bookmark();
    table.Edit();
    for (int i = 0; i < table.FieldCount(); ++i) Try([&] { SetSomeValue(table.Fields()[i], i); });
    table.Post();
  });
  Try([&] {
    if (table.State() != db::dsBrowse) table.Cancel();
    table.Append();
    SetSomeValue(table.Fields()[0], 7);
    table.Post();
  });
  Try([&] {
    if (table.State() != db::dsBrowse) table.Cancel();
    if (!mark.empty()) table.GotoBookmark(mark);
    table.Next();
    for (int i = 0; i < table.FieldCount(); ++i) Try([&] { table.Fields()[i]->AsString(); });
    table.Last();
    table.Prior();
  });
  Try([&] { table.Close(); });
  return 0;
}
