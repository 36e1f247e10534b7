// For tests of the server's database side: a small accounts table's dictionary, records for it,
// and whole files read back.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/stream.h"
#include "zeclient/base/data_dictionary.h"

namespace zesrv::storage::testing {

// Fields: 0 CODE short string of 10 (11 bytes), 1 NAME short string of 30 (31), 2 AMOUNT
// currency (8), 3 ID auto-increment (4), 4 NOTE memo BLOB (4); record length 58, one bitmap
// byte, so 59 bytes a record. Indexes: 1 "ByCode" on CODE, unique, case-insensitive (key 11 + 1
// flag byte = 12); 2 "ByName" on NAME then AMOUNT, duplicates allowed, case-sensitive (31 + 8 +
// 1 = 40).
inline constexpr size_t kAccountsRecordSize = 59;
inline constexpr size_t kCodeOffset = 0;
inline constexpr size_t kNameOffset = 11;
inline constexpr size_t kAmountOffset = 42;
inline constexpr size_t kIdOffset = 50;
inline constexpr size_t kNoteOffset = 54;
inline constexpr size_t kBitmapOffset = 58;

inline std::unique_ptr<ze::TzeDataDictionary> AccountsDictionaryObject() {
  auto d = std::make_unique<ze::TzeDataDictionary>(4096);
  d->AddField("CODE", "", 46, 10, 0, true);
  d->AddField("NAME", "", 46, 30, 0, false);
  d->AddField("AMOUNT", "", 14, 0, 2, false);
  d->AddField("ID", "", 9, 0, 0, false);
  d->AddField("NOTE", "", 19, 0, 0, false);
  const int32_t byCode[] = {0};
  d->AddIndex("ByCode", "", 0, 1, byCode, false, true, true);
  const int32_t byName[] = {1, 2};
  d->AddIndex("ByName", "", 0, 2, byName, true, true, false);
  return d;
}

inline std::vector<uint8_t> AccountsDictionary() {
  auto d = AccountsDictionaryObject();
  rtl::TMemoryStream out;
  d->WriteToStream(out);
  return std::vector<uint8_t>(out.Memory(), out.Memory() + out.Size());
}

// A record image written field by field at the layout's offsets. Fields left out are null.
inline std::vector<uint8_t> AccountRecord(std::optional<std::string> code,
                                          std::optional<std::string> name = std::nullopt,
                                          std::optional<int64_t> amount = std::nullopt,
                                          std::optional<int32_t> id = std::nullopt,
                                          std::optional<uint32_t> note = std::nullopt) {
  std::vector<uint8_t> r(kAccountsRecordSize, 0);
  r[kBitmapOffset] = 0x1F;
  const auto text = [&](size_t at, const std::string& s) {
    r[at] = static_cast<uint8_t>(s.size());
    std::copy(s.begin(), s.end(), r.begin() + static_cast<ptrdiff_t>(at) + 1);
  };
  const auto number = [&](size_t at, uint64_t v, size_t width) {
    for (size_t i = 0; i < width; ++i) r[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  if (code) text(kCodeOffset, *code), r[kBitmapOffset] &= ~0x01;
  if (name) text(kNameOffset, *name), r[kBitmapOffset] &= ~0x02;
  if (amount) number(kAmountOffset, static_cast<uint64_t>(*amount), 8), r[kBitmapOffset] &= ~0x04;
  if (id) number(kIdOffset, static_cast<uint32_t>(*id), 4), r[kBitmapOffset] &= ~0x08;
  if (note) number(kNoteOffset, *note, 4), r[kBitmapOffset] &= ~0x10;
  return r;
}

inline std::string CodeOf(const uint8_t* record) {
  return std::string(reinterpret_cast<const char*>(record + kCodeOffset + 1), record[kCodeOffset]);
}

inline int32_t IdOf(const uint8_t* record) {
  return static_cast<int32_t>(record[kIdOffset] | (record[kIdOffset + 1] << 8) |
                              (record[kIdOffset + 2] << 16) |
                              (static_cast<uint32_t>(record[kIdOffset + 3]) << 24));
}

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Waits (up to 10 s, false past that) until the file system's clock has moved past the change
// time of `path`: a change made to the file from now on shows in its times, however coarse the
// clock that stamps them.
inline bool WaitForFileClockPast(const std::filesystem::path& path) {
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0) return false;
  const std::filesystem::path probe = path.string() + ".clock";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool past = false;
  while (!past && std::chrono::steady_clock::now() < deadline) {
    std::ofstream(probe, std::ios::trunc) << 'x';
    struct stat now {};
    past = ::stat(probe.c_str(), &now) == 0 &&
           (now.st_ctim.tv_sec > target.st_ctim.tv_sec ||
            (now.st_ctim.tv_sec == target.st_ctim.tv_sec &&
             now.st_ctim.tv_nsec > target.st_ctim.tv_nsec));
    if (!past) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::filesystem::remove(probe);
  return past;
}

// A copy that keeps the file's modification time, as `cp -a` of a backup does; false when it
// could not be made.
inline bool CopyKeepingTimes(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code error;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
  struct stat st {};
  if (error || ::stat(from.c_str(), &st) != 0) return false;
  const timespec times[2] = {st.st_atim, st.st_mtim};
  return ::utimensat(AT_FDCWD, to.c_str(), times, 0) == 0;
}

}  // namespace zesrv::storage::testing
