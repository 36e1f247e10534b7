#include "dbf/paged_file.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/kernel/text.h"

namespace dbf {
namespace {

struct OpenFileList {
  std::mutex lock;
  std::vector<std::unique_ptr<TPagedFile>> files;
};

OpenFileList& List() {
  static OpenFileList list;
  return list;
}

}  // namespace

TPagedFile::TPagedFile(const std::string& fileName, uint32_t mode)
    : lowerName_(OpenFileKey(fileName)), path_(fileName) {
  if (fileName.empty()) {
    stream_ = std::make_unique<rtl::TMemoryStream>();
  } else {
    stream_ = std::make_unique<rtl::TFileStream>(fileName, mode);
  }
}

TPagedFile::TPagedFile(std::unique_ptr<rtl::TStream> stream, const std::string& name)
    : stream_(std::move(stream)), lowerName_(OpenFileKey(name)), path_(name) {}

TPagedFile::~TPagedFile() = default;

int64_t TPagedFile::RecordCount() {
  if (recordSize_ <= 0) return 0;
  int64_t bytes = stream_->Size() - headerSize_;
  if (bytes <= 0) return 0;
  return bytes / recordSize_;
}

void TPagedFile::SeekRecord(int64_t n) { stream_->SetPosition(headerSize_ + n * recordSize_); }

void TPagedFile::ReadRecord(int64_t n, void* buffer) {
  SeekRecord(n);
  stream_->ReadBuffer(buffer, recordSize_);
}

void TPagedFile::WriteRecord(int64_t n, const void* buffer) {
  SeekRecord(n);
  stream_->WriteBuffer(buffer, recordSize_);
}

std::string OpenFileKey(const std::string& fileName) { return rtl::AnsiLowerCase(fileName); }

TPagedFile* FindOpenFile(const std::string& fileName) {
  const std::string key = OpenFileKey(fileName);
  OpenFileList& list = List();
  std::lock_guard<std::mutex> guard(list.lock);
  for (const auto& file : list.files) {
    if (file->LowerName() == key) return file.get();
  }
  return nullptr;
}

TPagedFile* AddOpenFile(std::unique_ptr<TPagedFile> file) {
  OpenFileList& list = List();
  std::lock_guard<std::mutex> guard(list.lock);
  list.files.push_back(std::move(file));
  return list.files.back().get();
}

void ReleaseOpenFile(TPagedFile* file) {
  if (file == nullptr) return;
  std::unique_ptr<TPagedFile> closing;
  {
    OpenFileList& list = List();
    std::lock_guard<std::mutex> guard(list.lock);
    if (--file->useCount_ > 0) return;
    auto it = std::find_if(list.files.begin(), list.files.end(),
                           [file](const auto& listed) { return listed.get() == file; });
    if (it == list.files.end()) return;
    closing = std::move(*it);
    list.files.erase(it);
  }
  // Closed outside the lock: closing flushes and may take time.
}

int OpenFileCount() {
  OpenFileList& list = List();
  std::lock_guard<std::mutex> guard(list.lock);
  return static_cast<int>(list.files.size());
}

}  // namespace dbf
