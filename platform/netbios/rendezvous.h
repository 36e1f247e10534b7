// Where the emulated adapters meet other processes: settings, directories and AF_UNIX sockets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/netbios/netbios.h"

namespace win::nb {

// The adapter numbers of a list setting (numbers between any other characters), in the order
// given, without repeats; numbers above MAX_LANA are left out.
std::vector<UCHAR> ParseList(const std::string& text);
// The adapter numbers of [NetBIOS] Adapters, in the order given, without repeats.
std::vector<UCHAR> ConfiguredLanas();
bool LanaConfigured(UCHAR lana);
// True when `lana` is listed in the [NetBIOS] setting `key` (a test switch).
bool LanaListed(const char* key, UCHAR lana);
bool EnumFails();

// <RuntimeDirectory>/netbios/<lana>, created when missing; empty when it cannot be made.
std::string LanaDirectory(UCHAR lana);

// A 16-byte name as 32 hex digits (file names stay plain whatever bytes a name holds).
std::string HexName(const UCHAR* name);

// A non-blocking, close-on-exec AF_UNIX socket bound to `path`; -1 on failure (path too long too).
int BindSocket(int type, const std::string& path);
// A non-blocking SOCK_SEQPACKET socket connected to `path`; -1 when nobody answers there.
int ConnectSeqPacket(const std::string& path);
// Sends one datagram to `path`; false when nobody is bound there (ECONNREFUSED, ENOENT).
bool SendDatagramTo(int fd, const std::string& path, const std::vector<uint8_t>& data,
                    bool* stale);
// Closes a descriptor when >= 0.
void CloseFd(int fd);

// Holds an flock on <directory>/.lock for a scope.
class DirectoryLock {
 public:
  explicit DirectoryLock(const std::string& directory);
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace win::nb
