// Small helpers for tests that drive the emulated interface directly.
#pragma once

#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/kernel/sync.h"
#include "platform/netbios/netbios.h"

namespace win::nb_testing {

// Writes platform.ini of the configuration directory with these [NetBIOS] settings.
inline void WriteNetbiosSettings(const std::string& configDir, const std::string& lines) {
  std::ofstream out(configDir + "/platform.ini", std::ios::trunc);
  out << "[NetBIOS]\n" << lines << "\n";
}

// Copies a name into a 16-byte field padded with spaces.
inline void SetName(UCHAR* field, const std::string& name) {
  std::memset(field, ' ', NCBNAMSZ);
  std::memcpy(field, name.data(), std::min<size_t>(name.size(), NCBNAMSZ));
}

inline std::string NameOf(const UCHAR* field) {
  return std::string(reinterpret_cast<const char*>(field), NCBNAMSZ);
}

// An event that outlives the test: the interface may still be inside Set when a waiter wakes.
inline Event& KeptEvent() {
  static std::mutex mutex;
  static std::deque<Event> events;
  std::lock_guard<std::mutex> lock(mutex);
  return events.emplace_back(true, false);
}

// An asynchronous command with its own completion event.
struct AsyncNcb {
  NCB ncb;
  Event& done = KeptEvent();
  explicit AsyncNcb(UCHAR command, UCHAR lana) {
    ncb.ncb_command = command | ASYNCH;
    ncb.ncb_lana_num = lana;
    ncb.ncb_event = &done;
  }
  UCHAR Submit() { return Netbios(&ncb); }
  // The completion code, or NRC_PENDING when it did not come within the limit.
  UCHAR Wait(DWORD ms = 10000) {
    return done.Wait(ms) == WAIT_OBJECT_0 ? ncb.ncb_cmd_cplt : NRC_PENDING;
  }
};

inline UCHAR SyncCommand(NCB& ncb) { return Netbios(&ncb); }

inline UCHAR Reset(UCHAR lana) {
  NCB ncb;
  ncb.ncb_command = NCBRESET;
  ncb.ncb_lana_num = lana;
  ncb.ncb_callname[0] = 254;
  ncb.ncb_callname[2] = 254;
  return Netbios(&ncb);
}

inline UCHAR AddName(UCHAR lana, const std::string& name, UCHAR* number = nullptr) {
  AsyncNcb add(NCBADDNAME, lana);
  SetName(add.ncb.ncb_name, name);
  const UCHAR immediate = add.Submit();
  const UCHAR code = add.Wait();
  if (number) *number = add.ncb.ncb_num;
  return immediate != NRC_GOODRET ? immediate : code;
}

}  // namespace win::nb_testing
