#include "dbf/index_file.h"

#include <algorithm>
#include <cstring>

#include "dbf/byte_order.h"
#include "dbf/dbase_file.h"
#include "dbf/dbf_errors.h"
#include "platform/kernel/text.h"

namespace dbf {
namespace {

// Header offsets.
constexpr int kRootAt = 0;
constexpr int kHighestPageAt = 4;
constexpr int kKeyTypeAt = 9;
constexpr int kSignatureAt = 10;
constexpr int kKeyLengthAt = 12;
constexpr int kMaxEntriesAt = 14;
constexpr int kEntrySizeAt = 18;
constexpr int kExpressionAt = 24;
constexpr int kExpressionSize = 256;
constexpr int kEntryArea = 504;

// Page and entry offsets.
constexpr int kCountAt = 0;
constexpr int kEntriesAt = 4;
constexpr int kChildAt = 0;
constexpr int kRecordAt = 4;
constexpr int kKeyAt = 8;

uint8_t FoldCase(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }

inline uint8_t* EntryAt(uint8_t* image, int entrySize, int i) {
  return image + kEntriesAt + i * entrySize;
}
inline const uint8_t* EntryAt(const uint8_t* image, int entrySize, int i) {
  return image + kEntriesAt + i * entrySize;
}
inline int32_t CountOf(const uint8_t* image) { return GetI32(image + kCountAt); }

}  // namespace

TIndexFile::TIndexFile(const std::string& fileName, uint32_t mode) : TPagedFile(fileName, mode) {
  SetHeaderSize(0);
  SetRecordSize(kPageSize);
  if (rtl::AnsiLowerCase(rtl::ExtractFileExt(fileName)) == ".mdx" && mode != rtl::fmCreate) {
    Stream().SetPosition(0);
    Stream().Read(mdxHeader_.data(), kMdxHeaderSize);
  }
}

TIndexFile::TIndexFile(std::unique_ptr<rtl::TStream> stream, const std::string& name)
    : TPagedFile(std::move(stream), name) {
  SetHeaderSize(0);
  SetRecordSize(kPageSize);
}

TIndex::TIndex(TIndexFile& file, bool isNew) : file_(file) {
  file_.TakeUse();
  if (isNew) {
    PutI32(header_ + kRootAt, 1);
    PutI32(header_ + kHighestPageAt, 1);
    header_[kKeyTypeAt] = 'C';
    header_[kSignatureAt] = 0x00;
    header_[kSignatureAt + 1] = 0x58;
    PutU16(header_ + kMaxEntriesAt, static_cast<uint16_t>(MaxEntries()));
    PutU16(header_ + kEntrySizeAt, static_cast<uint16_t>(EntrySize()));
    WriteHeader();
    PageImage empty = {};
    WritePage(1, empty);
    path_.resize(1);
  } else {
    file_.Stream().SetPosition(0);
    if (file_.Stream().Read(header_, kHeaderSize) != kHeaderSize) {
      Damaged("its header is cut short");
    }
    keyLength_ = GetU16(header_ + kKeyLengthAt);
    if (keyLength_ > kMaxKeyLength) {
      Damaged("key length " + std::to_string(keyLength_) + " is above " +
              std::to_string(kMaxKeyLength));
    }
    // One level per child found below the root along the first entries; a page number above
    // INT32_MAX turns negative here and is refused as outside the file.
    path_.resize(1);
    int32_t page = RootPage();
    for (;;) {
      Level& level = path_.back();
      ReadPage(page, -1, level.image);
      level.page = page;
      const uint32_t child = GetU32(level.image.data() + kEntriesAt + kChildAt);
      if (child == 0) break;
      if (LevelCount() == kMaxLevels) {
        Damaged("its pages go more than " + std::to_string(kMaxLevels) + " levels deep");
      }
      page = static_cast<int32_t>(child);
      path_.emplace_back();
    }
    // Only now is the leaf level known: its page must pass as a leaf too.
    CheckCount(path_.back().page, LevelCount() - 1, path_.back().image);
  }
  First();
}

TIndex::~TIndex() { ReleaseOpenFile(&file_); }

int TIndex::MaxEntries() const { return kEntryArea / EntrySize(); }
int32_t TIndex::RootPage() const { return GetI32(header_ + kRootAt); }
int32_t TIndex::HighestPage() const { return GetI32(header_ + kHighestPageAt); }

void TIndex::SetKeyField(const TDbaseFile& table, const std::string& fieldName) {
  const TDbaseFieldInfo* info = table.FindFieldInfo(fieldName);
  keyOffset_ = 0;
  keyLength_ = 0;
  if (info != nullptr) {
    if (info->length > kMaxKeyLength) {
      throw EBinaryDataSetError("Index key too long : " + std::to_string(info->length) +
                                " (must be between 1 and " + std::to_string(kMaxKeyLength) + ")");
    }
    keyOffset_ = info->offset;
    keyLength_ = info->length;
  }
  // Pages loaded so far were checked against the old key length: they are read again.
  for (Level& level : path_) level = Level{};
  PutU16(header_ + kKeyLengthAt, static_cast<uint16_t>(keyLength_));
  PutU16(header_ + kMaxEntriesAt, static_cast<uint16_t>(MaxEntries()));
  PutU16(header_ + kEntrySizeAt, static_cast<uint16_t>(EntrySize()));
  std::memset(header_ + kExpressionAt, 0, kExpressionSize);
  std::string expression = rtl::AnsiUpperCase(fieldName).substr(0, kExpressionSize - 1);
  std::memcpy(header_ + kExpressionAt, expression.data(), expression.size());
  WriteHeader();
}

void TIndex::WriteHeader() {
  file_.Stream().SetPosition(0);
  file_.Stream().WriteBuffer(header_, kHeaderSize);
}

void TIndex::Damaged(const std::string& what) const {
  throw EBinaryDataSetError("Index file " + file_.Path() + " is damaged: " + what);
}

void TIndex::ReadPage(int32_t page, int depth, PageImage& image) {
  // The file may have grown since it was last measured (another index on it, another program).
  if (page >= pagesInFile_) pagesInFile_ = file_.RecordCount();
  if (page < 1 || page >= pagesInFile_) {
    Damaged("page " + std::to_string(page) + " lies outside the file");
  }
  PageImage read = {};
  file_.ReadRecord(page, read.data());
  CheckCount(page, depth, read);
  image = read;
}

void TIndex::CheckCount(int32_t page, int depth, const PageImage& image) const {
  const int32_t count = CountOf(image.data());
  // A leaf that loses its last entry leaves its parent at once: only a root leaf is empty.
  const int32_t least = depth > 0 && IsLeafDepth(depth) ? 1 : 0;
  if (count < least || count > MaxEntries()) {
    Damaged("page " + std::to_string(page) + " holds " + std::to_string(count) + " entries");
  }
}

void TIndex::WritePage(int32_t page, const PageImage& image) {
  file_.WriteRecord(page, image.data());
}

void TIndex::LoadLevel(int depth, int32_t page) {
  Level& level = path_[depth];
  if (level.page == page && page > 0) return;
  ReadPage(page, depth, level.image);
  level.page = page;
  level.pos = -1;
}

int32_t TIndex::ChildAt(const Level& level) const {
  if (level.pos < 0 || level.pos > CountOf(level.image.data())) {
    Damaged("page " + std::to_string(level.page) + " has no entry " + std::to_string(level.pos));
  }
  return static_cast<int32_t>(
      GetU32(EntryAt(level.image.data(), EntrySize(), level.pos) + kChildAt));
}

int32_t TIndex::NewPageNumber() {
  // A header that says fewer pages are in use than the file holds would have the new page
  // overwrite one of the tree: the new page goes after both. One that says more (beyond the page
  // of a new root about to be written) would have it written far past the end of the file.
  const int64_t pages = file_.RecordCount();
  if (HighestPage() < 0 || HighestPage() > pages) {
    Damaged("its header counts pages up to " + std::to_string(HighestPage()) +
            " in use, but the file holds " + std::to_string(pages));
  }
  const int64_t last = std::max<int64_t>(HighestPage(), pages - 1);
  if (last >= INT32_MAX) Damaged("no page number is left for a new page");
  const auto page = static_cast<int32_t>(last + 1);
  PutI32(header_ + kHighestPageAt, page);
  WriteHeader();
  return page;
}

int TIndex::CompareKeys(const uint8_t* a, const uint8_t* b) const {
  for (int i = 0; i < keyLength_; ++i) {
    const uint8_t ca = FoldCase(a[i]);
    const uint8_t cb = FoldCase(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
  return 0;
}

// The record number of the highest entry below a page.
uint32_t TIndex::SubtreeMaxRecord(int32_t page, int depth) {
  PageImage image;
  for (;;) {
    ReadPage(page, depth, image);
    const int32_t n = CountOf(image.data());  // at least 1 in a leaf below the root
    if (IsLeafDepth(depth)) return GetU32(EntryAt(image.data(), EntrySize(), n - 1) + kRecordAt);
    page = static_cast<int32_t>(GetU32(EntryAt(image.data(), EntrySize(), n) + kChildAt));
    ++depth;
  }
}

// Where (key, recNo) belongs in a page: in a leaf the first entry not below it; in a non-leaf
// the entry whose child holds it.
int TIndex::Position(const PageImage& image, int depth, const uint8_t* key, uint32_t recNo) {
  const int32_t n = CountOf(image.data());
  const bool leaf = IsLeafDepth(depth);
  for (int i = 0; i < n; ++i) {
    const uint8_t* entry = EntryAt(image.data(), EntrySize(), i);
    const int cmp = CompareKeys(key, entry + kKeyAt);
    if (cmp < 0) return i;
    if (cmp > 0) continue;
    if (leaf) {
      if (recNo <= GetU32(entry + kRecordAt)) return i;
    } else {
      const int32_t child = static_cast<int32_t>(GetU32(entry + kChildAt));
      if (SubtreeMaxRecord(child, depth + 1) >= recNo) return i;
    }
  }
  return n;
}

void TIndex::InsertAt(PageImage& image, int pos, const Entry& e) const {
  const int es = EntrySize();
  const int32_t n = CountOf(image.data());
  uint8_t* at = EntryAt(image.data(), es, pos);
  std::memmove(at + es, at, static_cast<size_t>((n - pos) * es + 8));
  PutU32(at + kChildAt, e.child);
  PutU32(at + kRecordAt, e.recNo);
  std::memcpy(at + kKeyAt, e.key, keyLength_);
  PutI32(image.data() + kCountAt, n + 1);
}

// Inserts below `page`; true when the page split and `up` holds the entry for the new left page.
bool TIndex::InsertInto(int32_t page, int depth, Entry e, Promoted& up) {
  PageImage image;
  ReadPage(page, depth, image);
  const int es = EntrySize();
  const int32_t n = CountOf(image.data());
  const bool leaf = IsLeafDepth(depth);
  const int c = Position(image, depth, e.key, e.recNo);
  Promoted below;
  if (!leaf) {
    const int32_t child = static_cast<int32_t>(GetU32(EntryAt(image.data(), es, c) + kChildAt));
    if (!InsertInto(child, depth + 1, e, below)) return false;
    e = Entry{below.key.data(), 0, static_cast<uint32_t>(below.page)};
  }
  const int m = MaxEntries();
  if (n < m) {
    InsertAt(image, c, e);
    WritePage(page, image);
    return false;
  }

  // A full page splits: a new left page takes the first d entries, this page keeps the rest.
  const bool isRoot = depth == 0;
  const int32_t newRoot = isRoot ? NewPageNumber() : 0;
  const int32_t leftPage = NewPageNumber();
  const int d = std::max(m / 2, c);
  // The left page's highest key is that of entry d - 1 wherever the new entry goes.
  const uint8_t* leftHigh = EntryAt(image.data(), es, d - 1) + kKeyAt;
  std::vector<uint8_t> highKey(leftHigh, leftHigh + keyLength_);
  PageImage left = {};
  std::memcpy(left.data() + kEntriesAt, image.data() + kEntriesAt, static_cast<size_t>(d * es + 8));
  PutI32(left.data() + kCountAt, leaf ? d : d - 1);
  std::memmove(image.data() + kEntriesAt, EntryAt(image.data(), es, d),
               static_cast<size_t>((n - d) * es + 8));
  PutI32(image.data() + kCountAt, n - d);
  if (c < d) {
    InsertAt(left, c, e);
  } else {
    InsertAt(image, c - d, e);
  }
  WritePage(leftPage, left);
  WritePage(page, image);

  if (!isRoot) {
    up.key = std::move(highKey);
    up.page = leftPage;
    return true;
  }
  // The root split: a new root above points to both halves.
  PageImage root = {};
  PutU32(EntryAt(root.data(), es, 0) + kChildAt, static_cast<uint32_t>(page));
  InsertAt(root, 0, Entry{highKey.data(), 0, static_cast<uint32_t>(leftPage)});
  WritePage(newRoot, root);
  PutI32(header_ + kRootAt, newRoot);
  WriteHeader();
  path_.insert(path_.begin(), Level{});
  return false;
}

bool TIndex::Locate(const uint8_t* key, uint32_t recNo) {
  int32_t page = RootPage();
  for (int depth = 0; depth < LevelCount(); ++depth) {
    LoadLevel(depth, page);
    Level& level = path_[depth];
    level.pos = Position(level.image, depth, key, recNo);
    if (IsLeafDepth(depth)) {
      const int32_t n = CountOf(level.image.data());
      if (level.pos >= n) return false;
      const uint8_t* entry = EntryAt(level.image.data(), EntrySize(), level.pos);
      return GetU32(entry + kRecordAt) == recNo && CompareKeys(key, entry + kKeyAt) == 0;
    }
    page = ChildAt(level);
  }
  return false;
}

void TIndex::Insert(int64_t recNo, const uint8_t* record) {
  if (keyLength_ == 0 || recNo < 0 || recNo >= UINT32_MAX) return;
  const uint8_t* key = record + keyOffset_;
  Promoted unused;
  InsertInto(RootPage(), 0, Entry{key, static_cast<uint32_t>(recNo + 1), 0}, unused);
  // The pages changed on disk under the loaded levels: load them afresh.
  for (Level& level : path_) level.page = -1;
  Locate(key, static_cast<uint32_t>(recNo + 1));
}

void TIndex::Update(int64_t recNo, const uint8_t* oldRecord, const uint8_t* newRecord) {
  if (keyLength_ == 0) return;
  if (CompareKeys(oldRecord + keyOffset_, newRecord + keyOffset_) == 0) return;
  // The old entry is found by its key and record number rather than taken from the position,
  // so a cursor that moved meanwhile can never remove another record's entry.
  if (Locate(oldRecord + keyOffset_, static_cast<uint32_t>(recNo + 1))) {
    DeleteAt(LevelCount() - 1);
  } else {
    GotoRecord(recNo);
    if (CurrentRecord() == recNo) DeleteAt(LevelCount() - 1);
  }
  Insert(recNo, newRecord);
}

// Removes the entry at the level's position; a page left without entries is removed from its
// parent, and a page that lost its last entry hands its new highest key up.
void TIndex::DeleteAt(int depth) {
  Level& level = path_[depth];
  const int es = EntrySize();
  const bool leaf = IsLeafDepth(depth);
  const int32_t n = CountOf(level.image.data());
  const int pos = level.pos;
  const int lastValid = leaf ? n - 1 : n;
  if (pos < 0 || pos > lastValid) return;
  if (pos < lastValid) {
    uint8_t* at = EntryAt(level.image.data(), es, pos);
    // Entries pos + 1 .. n - 1 move down whole, with the 8 pointer bytes after them.
    std::memmove(at, at + es, static_cast<size_t>((n - 1 - pos) * es + 8));
  }
  const int32_t count = n - 1;
  PutI32(level.image.data() + kCountAt, count);
  WritePage(level.page, level.image);

  const bool empty = leaf ? count == 0 : count < 0;
  if (empty) {
    if (depth > 0) {
      DeleteAt(depth - 1);
    } else if (!leaf) {
      // Nothing is left below the root: it becomes an empty leaf again.
      level.image.fill(0);
      WritePage(level.page, level.image);
      path_.resize(1);
      path_[0].pos = -1;
    }
    return;
  }
  const int newLast = leaf ? count - 1 : count;
  if (pos > newLast) {
    level.pos = newLast;
    PropagateHighKey(depth - 1, EntryAt(level.image.data(), es, newLast) + kKeyAt);
  }
}

void TIndex::PropagateHighKey(int depth, const uint8_t* key) {
  if (depth < 0) return;
  Level& level = path_[depth];
  const int32_t n = CountOf(level.image.data());
  if (level.pos < 0) return;
  if (level.pos >= n) {
    PropagateHighKey(depth - 1, key);
    return;
  }
  std::memcpy(EntryAt(level.image.data(), EntrySize(), level.pos) + kKeyAt, key, keyLength_);
  WritePage(level.page, level.image);
}

void TIndex::DescendFirst(int fromDepth) {
  for (int depth = fromDepth; depth < LevelCount(); ++depth) {
    if (depth > 0) LoadLevel(depth, ChildAt(path_[depth - 1]));
    path_[depth].pos = 0;
  }
}

void TIndex::DescendLast(int fromDepth) {
  for (int depth = fromDepth; depth < LevelCount(); ++depth) {
    if (depth > 0) LoadLevel(depth, ChildAt(path_[depth - 1]));
    const int32_t n = CountOf(path_[depth].image.data());
    path_[depth].pos = IsLeafDepth(depth) ? n - 1 : n;
  }
}

void TIndex::First() {
  LoadLevel(0, RootPage());
  DescendFirst(0);
  path_.back().pos = -1;
}

void TIndex::Last() {
  LoadLevel(0, RootPage());
  DescendLast(0);
  path_.back().pos += 1;
}

bool TIndex::Next() {
  const int leafDepth = LevelCount() - 1;
  if (path_[0].page < 0) First();
  for (;;) {
    Level& leaf = path_[leafDepth];
    if (leaf.pos + 1 < CountOf(leaf.image.data())) {
      ++leaf.pos;
      return true;
    }
    int depth = leafDepth - 1;
    while (depth >= 0 && path_[depth].pos + 1 > CountOf(path_[depth].image.data())) --depth;
    if (depth < 0) {
      Last();
      return false;
    }
    ++path_[depth].pos;
    DescendFirst(depth + 1);
    path_[leafDepth].pos = -1;
  }
}

bool TIndex::Prior() {
  const int leafDepth = LevelCount() - 1;
  if (path_[0].page < 0) Last();
  for (;;) {
    Level& leaf = path_[leafDepth];
    const int32_t n = CountOf(leaf.image.data());
    if (leaf.pos > n) leaf.pos = n;
    if (leaf.pos - 1 >= 0) {
      --leaf.pos;
      return true;
    }
    int depth = leafDepth - 1;
    while (depth >= 0 && path_[depth].pos - 1 < 0) --depth;
    if (depth < 0) {
      First();
      return false;
    }
    --path_[depth].pos;
    DescendLast(depth + 1);
    path_[leafDepth].pos += 1;
  }
}

int64_t TIndex::CurrentRecord() const {
  const Level& leaf = path_.back();
  if (leaf.page < 0 || leaf.pos < 0 || leaf.pos >= CountOf(leaf.image.data())) return -1;
  return static_cast<int64_t>(
             GetU32(EntryAt(leaf.image.data(), EntrySize(), leaf.pos) + kRecordAt)) -
         1;
}

void TIndex::GotoRecord(int64_t recNo) {
  if (CurrentRecord() == recNo) return;
  First();
  while (Next()) {
    if (CurrentRecord() == recNo) return;
  }
}

void TIndex::GotoRecord(int64_t recNo, const uint8_t* record) {
  if (CurrentRecord() == recNo) return;
  if (keyLength_ > 0 && record != nullptr && recNo >= 0 && recNo < UINT32_MAX &&
      Locate(record + keyOffset_, static_cast<uint32_t>(recNo + 1))) {
    return;
  }
  GotoRecord(recNo);
}

int64_t TIndex::CountEstimate() const {
  const Level& root = path_.front();
  int64_t estimate = root.page < 0 ? 0 : std::max(CountOf(root.image.data()), 0);
  for (int depth = 1; depth < LevelCount(); ++depth) estimate *= MaxEntries() + 1;
  return estimate;
}

int64_t TIndex::SequenceNumber() const {
  int64_t number = path_.front().pos;
  for (int depth = 1; depth < LevelCount(); ++depth) {
    if (path_[depth].page < 0) break;
    number = number * (MaxEntries() + 1) + path_[depth].pos;
  }
  return number;
}

}  // namespace dbf
