// TDbaseTable: where its files are, opening and closing them, its indexes and its memo streams.
#include <algorithm>
#include <cstring>

#include "dbf/dbase_table.h"
#include "dbf/dbf_errors.h"
#include "dbf/dbf_messages.h"
#include "dbf/field_text.h"
#include "platform/dataset/fields.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/files.h"
#include "platform/kernel/text.h"

namespace dbf {
namespace {

// Combined with fmOpenReadWrite when OpenTableFiles opens the table for writing; read-only opens
// use fmShareDenyNone instead.
constexpr uint32_t kShareDenyWrite = 0x0020;

// A leading slash of either kind or a colon in second place makes a path absolute, so "C:data"
// counts as absolute although it names no root directory.
bool IsAbsolutePath(const std::string& path) {
  return (!path.empty() && (path[0] == '\\' || path[0] == '/')) ||
         (path.size() >= 2 && path[1] == ':');
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// "." and ".." resolved, relative paths taken from the current directory. Drive paths keep "\"
// as their separator, host paths "/".
std::string ExpandPath(std::string path) {
  // A relative path is joined to the current directory, adding a separator of the kind that
  // directory starts with when it lacks one at its end.
  if (!IsAbsolutePath(path)) {
    std::string current = win::GetCurrentDir();
    if (!current.empty() && !IsSeparator(current.back())) current += current[0] == '/' ? "/" : "\\";
    path = current + path;
  }
  std::string root;
  size_t at = 0;
  // Example: "C:/a/./b/../c" gives root "C:\" and parts "a", "c", so the result is "C:\a\c"; a
  // drive path is rebuilt with "\" whatever separators it had.
  if (path.size() >= 2 && path[1] == ':') {
    root = path.substr(0, 2) + "\\";
    at = 2;
  } else if (path[0] == '/') {
    root = "/";
  } else {
    root = "\\";
  }
  const char separator = root == "/" ? '/' : '\\';
  std::vector<std::string> parts;
  while (at < path.size()) {
    while (at < path.size() && IsSeparator(path[at])) ++at;
    size_t end = at;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    std::string part = path.substr(at, end - at);
    at = end;
    // Runs of separators give empty parts, which are dropped like ".".
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." above the root is dropped, so "/../x" becomes "/x".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(std::move(part));
  }
  std::string result = root;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) result += separator;
    result += parts[i];
  }
  return result;
}

// A file already listed under the name must be of the expected kind; otherwise the open stops
// rather than sharing a file of another kind.
template <typename T>
T* ListedAs(TPagedFile* listed, const std::string& name) {
  T* file = dynamic_cast<T*>(listed);
  if (file == nullptr) {
    throw EBinaryDataSetError("Open: " + name + " is already open as another kind of file");
  }
  return file;
}

}  // namespace

// At design time the design path is taken as it is; at run time a relative run-time path is
// appended to ProgramDirectory(), then trimmed, expanded and given a trailing separator of its own
// style. A blank path stays empty, leaving table and index names as given.
std::string TDbaseTable::GetPath() const {
  std::string path;
  if ((ComponentState() & db::csDesigning) != 0) {
    path = designTimePath_;
  } else if (IsAbsolutePath(runTimePath_)) {
    path = runTimePath_;
  } else {
    path = win::ProgramDirectory() + runTimePath_;
  }
  path = rtl::Trim(path);
  if (path.empty()) return path;
  path = ExpandPath(path);
  if (!IsSeparator(path.back())) path += path[0] == '/' ? "/" : "\\";
  return path;
}

std::string TDbaseTable::TableFileName() const {
  // An absolute table name ignores the dataset path, and the extension is always replaced, so
  // "orders.txt" opens "orders.dbf".
  const std::string name = IsAbsolutePath(tableName_) ? tableName_ : GetPath() + tableName_;
  return rtl::ChangeFileExt(name, ".dbf");
}

std::string TDbaseTable::SiblingName(const std::string& extension) const {
  return rtl::ChangeFileExt(TableFileName(), extension);
}

// The table must exist, while the .mdx and .dbt are optional and stay null when absent. A file
// already listed under its name is shared instead of opened again. Any failure releases whatever
// was already taken, through CloseTableFiles(false), and rethrows, so open_ stays false.
void TDbaseTable::OpenTableFiles() {
  const bool readOnly = OpenReadOnly();
  const uint32_t mode = readOnly ? (rtl::fmOpenRead | rtl::fmShareDenyNone)
                                 : (rtl::fmOpenReadWrite | kShareDenyWrite);
  const std::string tableName = TableFileName();
  try {
    if (TPagedFile* listed = FindOpenFile(tableName)) {
      table_ = ListedAs<TDbaseFile>(listed, tableName);
    } else {
      if (!win::FileExists(tableName)) {
        throw EBinaryDataSetError("Open: Table file not found : " + tableName);
      }
      table_ = static_cast<TDbaseFile*>(AddOpenFile(std::make_unique<TDbaseFile>(tableName, mode)));
    }
    // A use is taken whether the file was found or just added, matching the single ReleaseOpenFile
    // in CloseTableFiles.
    table_->TakeUse();

    const std::string mdxName = SiblingName(".mdx");
    if (TPagedFile* listed = FindOpenFile(mdxName)) {
      mdx_ = ListedAs<TIndexFile>(listed, mdxName);
      mdx_->TakeUse();
    } else if (win::FileExists(mdxName)) {
      mdx_ = static_cast<TIndexFile*>(AddOpenFile(std::make_unique<TIndexFile>(mdxName, mode)));
      mdx_->TakeUse();
    }

    const std::string memoName = SiblingName(".dbt");
    if (TPagedFile* listed = FindOpenFile(memoName)) {
      memo_ = ListedAs<TMemoFile>(listed, memoName);
      memo_->TakeUse();
    } else if (win::FileExists(memoName)) {
      memo_ = static_cast<TMemoFile*>(
          AddOpenFile(std::make_unique<TMemoFile>(memoName, table_->VersionClass(), mode)));
      memo_->TakeUse();
    }
  } catch (...) {
    CloseTableFiles(false);
    throw;
  }
  // The byte maps are built only after every file is open, since they depend on the open table.
  SetUpTextConversion();
  open_ = true;
}

void TDbaseTable::CloseTableFiles(bool writeHeader) {
  std::exception_ptr failure;
  // A failed header write is held until every file is released and every member reset, then
  // rethrown, so even a failing close leaves the dataset closed.
  if (writeHeader && table_ != nullptr) {
    try {
      table_->WriteHeader();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  // The current index is cleared before the indexes it points into are destroyed.
  currentIndex_ = nullptr;
  indexes_.clear();
  ReleaseOpenFile(table_);
  ReleaseOpenFile(memo_);
  ReleaseOpenFile(mdx_);
  table_ = nullptr;
  memo_ = nullptr;
  mdx_ = nullptr;
  spare_.clear();
  open_ = false;
  pendingMemoError_.clear();
  // Reset so the next opening of the table reports its first damaged memo again.
  memoDamageReported_ = false;
  if (failure) std::rethrow_exception(failure);
}

// ----- Indexes

void TDbaseTable::CreateIndexFile(const std::string& fileName, const std::string& keyField,
                                  int /*unused*/) {
  // The table must be open, since the records are read from table_.
  CheckActive();
  // The lower-cased name is only the key the open files are listed under; the file is made under
  // the name as given.
  const std::string path = GetPath() + fileName;
  // An index already open under this name is not rebuilt and the call returns without error.
  if (FindOpenFile(path) != nullptr) return;
  std::unique_ptr<TIndexFile> created;
  try {
    created = std::make_unique<TIndexFile>(path, rtl::fmCreate);
  } catch (const rtl::Exception& e) {
    throw EBinaryDataSetError("CreateIndexFile: cannot create the index file " + path + " : " +
                              e.Message());
  }
  TIndexFile* file = static_cast<TIndexFile*>(AddOpenFile(std::move(created)));
  std::unique_ptr<TIndex> index;
  try {
    // If the index cannot be built on the new file, a use is taken only so that the one
    // ReleaseOpenFile is balanced.
    index = std::make_unique<TIndex>(*file, true);
  } catch (...) {
    file->TakeUse();
    ReleaseOpenFile(file);
    throw;
  }
  index->SetKeyField(*table_, keyField);
  const int32_t count = RecordCountOfTable();
  std::vector<uint8_t> image(static_cast<size_t>(table_->RecordSize()));
  // Records 0 to count - 1 are inserted under their record numbers, deleted ones included.
  for (int32_t n = 0; n < count; ++n) {
    table_->ReadRecordAhead(n, image.data());
    index->Insert(n, image.data());
  }
  indexes_.push_back(std::move(index));
}

void TDbaseTable::SelectIndex(const std::string& fileName) {
  // Both sides are compared in the listing's lower-cased form, so a name differing only in case
  // still finds its index. An unmatched name leaves no current index, and an active dataset is
  // resynced to the new order.
  const std::string key = OpenFileKey(GetPath() + fileName);
  currentIndex_ = nullptr;
  for (const auto& index : indexes_) {
    if (index->File().LowerName() == key) {
      currentIndex_ = index.get();
      break;
    }
  }
  if (Active()) Resync(0);
}

void TDbaseTable::DeleteIndexFile(const std::string& fileName) {
  // Only the file on disk goes; the open index and the current selection stay as they are.
  win::DeleteFile(GetPath() + fileName);
}

// ----- Memo streams

// The text of one memo field of the active record. A stream made for writing stores its content
// as the memo when it goes, and the field then holds the memo's block number; the record itself is
// written by the following post.
class TDbaseTable::TMemoBlobStream : public rtl::TMemoryStream {
 public:
  TMemoBlobStream(TDbaseTable& table, db::TField* field, db::TBlobStreamMode mode)
      : table_(table), field_(field), mode_(mode) {
    // Field numbers count from 1. A field outside the table's descriptors leaves fieldIndex_ at
    // -1, so the stream starts empty and stores nothing.
    const int index = field->FieldNo() - 1;
    const auto& infos = table.table_->Fields();
    if (index < 0 || index >= static_cast<int>(infos.size())) return;
    fieldIndex_ = index;
    db::TRecordBuffer record = table.ReadBuffer();
    if (record != nullptr) {
      std::vector<char> text(static_cast<size_t>(infos[index].length) + 1);
      if (table.table_->GetFieldValue(index, DbfFieldType::String, text.data(),
                                      table.ImageOf(record))) {
        // The block number is the field's stored text, for example "        50" gives 50. Blank or
        // unparsable text gives 0, meaning no memo to read.
        block_ = ParseDbfInteger(text.data()).value_or(0);
      }
    }
    if (table.memo_ != nullptr && block_ != 0) {
      const TMemoFile::ReadResult read = table.memo_->ReadMemo(block_, *this);
      // A damaged memo is reported, and the stream keeps whatever ReadMemo placed in it.
      if (read != TMemoFile::ReadResult::kRead) {
        table.ReportDamagedMemo(read, field, block_,
                                record == nullptr ? -1 : table.RecNoOf(record));
      }
    }
    // The stored length before translation, handed to WriteMemo with the old block.
    oldLength_ = Size();
    if (field_->Transliterate() && Size() > 0) {
      char* bytes = reinterpret_cast<char*>(Memory());
      table.TranslateBytes(bytes, bytes, static_cast<size_t>(Size()), false);
    }
    SetPosition(0);
  }

  int64_t Write(const void* buffer, int64_t count) override {
    // Marks the stream so a bmReadWrite stream stores only when something was written to it.
    written_ = true;
    return rtl::TMemoryStream::Write(buffer, count);
  }

  ~TMemoBlobStream() override {
    if (fieldIndex_ < 0) return;
    if (mode_ == db::bmRead || (mode_ == db::bmReadWrite && !written_)) return;
    // A destructor must not throw: a memo that cannot be written fails the following post.
    try {
      // A write-mode stream keeps only what was written this time: writing 3 bytes over a loaded
      // 10-byte memo leaves 3.
      if (mode_ == db::bmWrite) SetSize(Position());
      Store();
    } catch (const std::exception& e) {
      table_.pendingMemoError_ = e.what();
    }
  }

 private:
  void Store() {
    // A table closed while the stream lived stores nothing.
    if (!table_.open_) return;
    rtl::TMemoryStream stored;
    // Translation back works on a copy, so the stream's own content is left as written.
    stored.Write(Memory(), Size());
    if (field_->Transliterate() && stored.Size() > 0) {
      char* bytes = reinterpret_cast<char*>(stored.Memory());
      table_.TranslateBytes(bytes, bytes, static_cast<size_t>(stored.Size()), true);
    }
    if (table_.memo_ == nullptr) {
      // Without a memo file an empty memo is accepted, but any text is an error.
      if (stored.Size() == 0) return;
      throw EBinaryDataSetError("Memo file not found : " + table_.SiblingName(".dbt"));
    }
    table_.memo_->WriteMemo(block_, oldLength_, stored);
    const TDbaseFieldInfo& info = table_.table_->Fields()[fieldIndex_];
    std::string text = std::to_string(block_);
    // The block number must fit the field; it is right-aligned with spaces, so block 12 in a
    // 10-wide field gives "        12".
    if (static_cast<int>(text.size()) > info.length) {
      throw EFieldToLongError("Fielddata too long :" + std::to_string(text.size()) +
                              " (must be between 1 and " + std::to_string(info.length) + ").");
    }
    text.insert(0, static_cast<size_t>(info.length) - text.size(), ' ');
    // Only the active buffer's image changes; the record reaches the file at the next post.
    table_.table_->SetFieldValue(fieldIndex_, DbfFieldType::String,
                                 table_.ImageOf(table_.ActiveBuffer()), text.c_str());
    if (auto* blob = dynamic_cast<db::TBlobField*>(field_)) blob->SetModified(true);
    table_.SetModified(true);
  }

  TDbaseTable& table_;
  db::TField* field_;
  db::TBlobStreamMode mode_;
  int fieldIndex_ = -1;
  int64_t block_ = 0;
  int64_t oldLength_ = 0;
  bool written_ = false;
};

// A conversion reads every memo of a table: the first one the memo file cannot give whole is
// shown, with where it is, and the reading goes on; the rest of that table's are not shown again.
void TDbaseTable::ReportDamagedMemo(TMemoFile::ReadResult read, db::TField* field, int64_t block,
                                    int32_t recNo) {
  // Only the first damaged memo of each opening is shown; CloseTableFiles clears the flag.
  if (memoDamageReported_) return;
  memoDamageReported_ = true;
  const std::string where = "Table : " + table_->Path() + "\rField : " + field->FieldName() +
                            "\rRecord : " + (recNo < 0 ? "new" : std::to_string(recNo + 1)) + "\r";
  const std::string memoFile = memo_->Path();
  if (read == TMemoFile::ReadResult::kPastEnd) {
    ShowMessage("Memo past the end of the memo file,\r" + where + "Block " + std::to_string(block) +
                " lies past the end of " + memoFile +
                ": the memo reads as empty.\rFurther damaged memos of this table are not shown.");
  } else {
    ShowMessage("Memo cut short by the end of the memo file,\r" + where + "The memo at block " +
                std::to_string(block) + " of " + memoFile +
                " runs past its end: what the file holds is read.\rFurther damaged memos of this "
                "table are not shown.");
  }
}

std::unique_ptr<rtl::TStream> TDbaseTable::CreateBlobStream(db::TField* field,
                                                            db::TBlobStreamMode mode) {
  CheckActive();
  // Reading streams work in any active state; writing ones need edit or insert.
  if (mode != db::bmRead && State() != db::dsEdit && State() != db::dsInsert) {
    db::DatabaseError(db::msg::kNotEditing, this);
  }
  return std::make_unique<TMemoBlobStream>(*this, field, mode);
}

}  // namespace dbf
