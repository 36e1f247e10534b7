/*
 * Implements the stream classes. TStream's Size, buffer checks and chunked copy rest only on the
 * virtual Read, Write and Seek, which TMemoryStream serves from a growable byte vector and
 * TFileStream from a POSIX descriptor opened through win::ResolvePath. ReadBuffer and WriteBuffer
 * turn a short transfer into an exception, while the Read and Write overrides just report how much
 * moved. The memory stream loads and saves whole files through a temporary TFileStream.
 */
#include "platform/kernel/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/kernel/files.h"

namespace rtl {
namespace {

constexpr char kReadError[] = "Stream read error";
constexpr char kWriteError[] = "Stream write error";

// CopyFrom moves the data in chunks of this size, so copying a large file needs little memory.
constexpr int64_t kCopyChunk = 64 * 1024;

}  // namespace

// Measures by seeking to the end and back again, so the caller's position is restored.
int64_t TStream::Size() {
  int64_t position = Seek(0, SeekOrigin::Current);
  int64_t size = Seek(0, SeekOrigin::End);
  Seek(position, SeekOrigin::Beginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  // A zero count succeeds without calling Read, and a negative count always throws.
  if (count < 0 || (count != 0 && Read(buffer, count) != count)) throw EReadError(kReadError);
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count < 0 || (count != 0 && Write(buffer, count) != count)) throw EWriteError(kWriteError);
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  // Example: a whole 150 KiB source is rewound and then moved in chunks of 64, 64 and 22 KiB.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  if (count < 0) throw EReadError(kReadError);
  // The buffer is never larger than the count, so a 10-byte copy allocates 10 bytes, not 64 KiB.
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min(count, kCopyChunk)));
  int64_t left = count;
  while (left > 0) {
    int64_t n = std::min(left, kCopyChunk);
    // ReadBuffer throws on a short read, which can leave earlier chunks already written to this
    // stream.
    source.ReadBuffer(chunk.data(), n);
    WriteBuffer(chunk.data(), n);
    left -= n;
  }
  return count;
}

// ---- TMemoryStream ----

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  int64_t size = Size();
  // A position past the end, which Seek allows, reads nothing instead of failing.
  if (count <= 0 || position_ >= size) return 0;
  int64_t n = std::min(count, size - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0 || position_ < 0) return 0;
  int64_t end = position_ + count;
  // resize zero-fills any gap: at size 4 and position 10, writing 2 bytes gives size 12 with bytes
  // 4 to 9 zero.
  if (end > Size()) data_.resize(static_cast<size_t>(end));
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, SeekOrigin origin) {
  int64_t base = origin == SeekOrigin::Beginning ? 0
                 : origin == SeekOrigin::Current ? position_
                                                 : Size();
  // A position before the start is refused; one past the end is allowed and a later write fills
  // the gap with zeros.
  if (base + offset >= 0) position_ = base + offset;
  return position_;
}

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) throw EStreamError(kWriteError);
  data_.resize(static_cast<size_t>(size));
  // Shrinking pulls a position beyond the new end back to it; growing leaves the position alone.
  if (position_ > size) position_ = size;
}

void TMemoryStream::Clear() {
  data_.clear();
  // shrink_to_fit asks for the capacity back, which clear alone would keep.
  data_.shrink_to_fit();
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  int64_t size = source.Size();
  // Reading into a fresh vector first means a read error leaves the old contents and position
  // untouched.
  std::vector<uint8_t> data(static_cast<size_t>(size));
  source.ReadBuffer(data.data(), size);
  data_ = std::move(data);
  position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyNone);
  LoadFromStream(file);
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
  TFileStream file(fileName, fmCreate);
  file.WriteBuffer(data_.data(), Size());
}

// ---- TFileStream ----

TFileStream::TFileStream(const std::string& fileName, uint32_t mode) : fileName_(fileName) {
  std::string host = win::ResolvePath(fileName);
  int flags = O_CLOEXEC;
  // fmCreate has every low bit set, so it is compared whole before the low two bits are read as an
  // open form.
  if (mode == fmCreate) {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  } else {
    // Share flags such as fmShareDenyNone sit above the low two bits and are ignored; a value of 3
    // falls to read-only.
    switch (mode & 0x3) {
      case fmOpenWrite:
        flags |= O_WRONLY;
        break;
      case fmOpenReadWrite:
        flags |= O_RDWR;
        break;
      default:
        flags |= O_RDONLY;
        break;
    }
  }
  // An empty host path means the name could not be mapped, so no open is tried and the message
  // below names the drive or path.
  if (!host.empty()) {
    do {
      fd_ = ::open(host.c_str(), flags, 0666);
    } while (fd_ < 0 && errno == EINTR);
  }
  if (fd_ >= 0) {
    // A directory opens read-only on this platform but is no file to stream.
    struct stat st;
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd_);
      fd_ = -1;
      errno = EISDIR;
    }
  }
  if (fd_ < 0) {
    std::string reason = host.empty() ? "No such drive or path" : std::strerror(errno);
    std::string verb = mode == fmCreate ? "Cannot create file \"" : "Cannot open file \"";
    throw EFOpenError(verb + fileName + "\". " + reason);
  }
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  int64_t done = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (done < count) {
    // Loops because read may move fewer bytes than asked; end of file or an error stops it, and
    // the caller sees the short count.
    ssize_t n = ::read(fd_, out + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  int64_t done = 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (done < count) {
    // As in Read, partial writes are continued and an interrupted call is retried; any other
    // failure returns what was written so far.
    ssize_t n = ::write(fd_, in + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, SeekOrigin origin) {
  int whence = origin == SeekOrigin::Beginning ? SEEK_SET
               : origin == SeekOrigin::Current ? SEEK_CUR
                                               : SEEK_END;
  off_t result = ::lseek(fd_, static_cast<off_t>(offset), whence);
  // Every failure comes back as -1, which Size then reports as the size.
  return result < 0 ? -1 : static_cast<int64_t>(result);
}

void TFileStream::SetSize(int64_t size) {
  // As the file handle's end-of-file call does: the position moves to the new end.
  if (size < 0 || ::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    throw EWriteError(kWriteError);
  }
  Seek(size, SeekOrigin::Beginning);
}

}  // namespace rtl
