// The process's side of the emulated adapters: its names, sessions and pending commands, and the
// thread that serves their sockets. One per process; every Netbios call goes through it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/netbios/netbios.h"

namespace win::nb {

// Session records on the socket, first byte.
constexpr uint8_t kRecordCall = 'C';    // {'C', caller name, called name}
constexpr uint8_t kRecordAccept = 'A';  // {'A'}
constexpr uint8_t kRecordRefuse = 'R';  // {'R', code}
constexpr uint8_t kRecordData = 'D';    // {'D', data}
constexpr uint8_t kRecordHangUp = 'H';  // {'H'}
constexpr size_t kCallRecordSize = 1 + 2 * NCBNAMSZ;
// Largest session message: the NCB length is 16 bits.
constexpr size_t kMaxSessionMessage = 0xFFFF;

struct NameEntry {
  UCHAR name[NCBNAMSZ] = {};
  UCHAR number = 0;
  int listenFd = -1;
  int datagramFd = -1;
  std::string path;
  std::string datagramPath;
};

struct Session {
  enum class End { kOpen, kClosed, kAborted };
  UCHAR lsn = 0;
  int fd = -1;
  UCHAR local[NCBNAMSZ] = {};
  UCHAR remote[NCBNAMSZ] = {};
  std::deque<std::vector<uint8_t>> received;  // whole messages; the front may be part read
  size_t frontOffset = 0;
  End end = End::kOpen;
  std::deque<NCB*> receives;
  std::deque<NCB*> sends;
};

// A call that has reached the callee's name and waits for its answer.
struct OutgoingCall {
  NCB* ncb = nullptr;
  int fd = -1;
};

// A caller that has reached one of our names and not yet said who it is.
struct IncomingCall {
  int fd = -1;
  UCHAR called[NCBNAMSZ] = {};
};

struct Lana {
  UCHAR number = 0;
  std::string directory;
  std::map<UCHAR, NameEntry> names;  // by name number
  int broadcastFd = -1;
  std::string broadcastPath;
  std::map<UCHAR, Session> sessions;  // by local session number
  UCHAR nextLsn = 1;
  std::vector<OutgoingCall> calls;
  std::vector<NCB*> hangingCalls;
  std::vector<IncomingCall> incoming;
  std::vector<NCB*> listens;
  std::vector<NCB*> datagramReceives;
  std::vector<NCB*> broadcastReceives;
};

// Waits for one synchronous command.
struct SyncWait {
  std::mutex mutex;
  std::condition_variable done;
  bool complete = false;
};

class Engine {
 public:
  static Engine& Instance();
  UCHAR Submit(NCB* ncb);

 private:
  Engine();
  struct Completion {
    NCB* ncb;
    UCHAR code;
    SyncWait* sync;
  };

  // --- commands (engine lock held) ---
  UCHAR Dispatch(NCB* ncb, bool& pending);
  UCHAR Reset(NCB* ncb);
  UCHAR Enumerate(NCB* ncb);
  UCHAR AddName(Lana& lana, NCB* ncb);
  UCHAR DeleteName(Lana& lana, NCB* ncb);
  UCHAR Call(Lana& lana, NCB* ncb, bool& pending);
  UCHAR Listen(Lana& lana, NCB* ncb, bool& pending);
  UCHAR HangUp(Lana& lana, NCB* ncb);
  UCHAR Send(Lana& lana, NCB* ncb, bool& pending);
  UCHAR Receive(Lana& lana, NCB* ncb, bool& pending);
  UCHAR SendDatagram(Lana& lana, NCB* ncb, bool broadcast);
  UCHAR ReceiveDatagram(Lana& lana, NCB* ncb, bool broadcast, bool& pending);
  UCHAR Cancel(NCB* ncb);

  // --- helpers (engine lock held) ---
  Lana* FindLana(UCHAR number, bool create);
  void DropLana(Lana& lana, UCHAR code);
  NameEntry* FindName(Lana& lana, const UCHAR* name);
  Session* FindSession(Lana& lana, UCHAR lsn);
  UCHAR NewSession(Lana& lana, int fd, const UCHAR* local, const UCHAR* remote);
  void CloseSession(Lana& lana, UCHAR lsn, UCHAR code, bool tellPeer);
  void DeliverReceives(Lana& lana, Session& session);
  void FlushSends(Lana& lana, Session& session);
  void EndSession(Lana& lana, Session& session, Session::End end);
  void Complete(NCB* ncb, UCHAR code);
  void Wake();

  // --- the socket thread ---
  void Run();
  void ServeListener(Lana& lana, NameEntry& entry);
  void ServeIncoming(Lana& lana, size_t index);
  void ServeOutgoing(Lana& lana, size_t index);
  void ServeSession(Lana& lana, Session& session);
  void ServeDatagrams(Lana& lana, int fd, bool broadcast, UCHAR number);
  void DeliverDatagram(Lana& lana, const uint8_t* data, size_t length, bool broadcast,
                       UCHAR number);

  // Hands out what completed while the lock was held: fields first, then ncb_cmd_cplt, then the
  // event, the post routine or the synchronous waiter.
  void Flush(std::vector<Completion>& completions);

  std::mutex mutex_;
  std::map<UCHAR, std::unique_ptr<Lana>> lanas_;
  std::map<NCB*, SyncWait*> syncWaits_;
  std::vector<Completion> completed_;
  int wakeFd_ = -1;
  std::thread thread_;
};

}  // namespace win::nb
