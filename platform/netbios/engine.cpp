/*
 * Carries out each Netbios command for the process. Submit takes the engine lock, marks the NCB
 * pending, and Dispatch sends it by command to a handler. The handler either answers at once or
 * parks the NCB on a lana, session or call list and sets pending. Handlers never signal owners
 * themselves: Complete queues the outcome in completed_. Once the lock is dropped, Flush writes
 * the code and wakes the waiter, the post routine or the event. A lana is built on first use from
 * its configured directory, and each name becomes socket files there. Wake makes the socket thread
 * poll again with the changed set of descriptors.
 */
#include "platform/netbios/engine.h"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <new>

#include "platform/kernel/library.h"
#include "platform/kernel/sync.h"
#include "platform/netbios/rendezvous.h"

namespace win {
namespace nb {
namespace {

// AddName hands out the lowest free number from here upward; once every number up to
// kLastNameNumber is taken, it answers NRC_NAMTFUL.
constexpr UCHAR kFirstNameNumber = 2;  // 1 is the adapter's permanent name on the wire
constexpr UCHAR kLastNameNumber = 254;
// A datagram receive carrying this number takes datagrams sent to any of the lana's names.
// Broadcast receives and datagram sends still need a real name number.
constexpr UCHAR kAnyName = 0xFF;

// The store is relaxed because ordering comes from the release store to ncb_cmd_cplt that always
// follows it. It is still atomic because the owner may read ncb_retcode from its own thread
// meanwhile.
void StoreCode(NCB* ncb, UCHAR code) {
  std::atomic_ref<UCHAR>(ncb->ncb_retcode).store(code, std::memory_order_relaxed);
}

// All NCBNAMSZ bytes count, padding included, so the same letters padded with spaces and padded
// with zeros are different names.
bool SameName(const UCHAR* a, const UCHAR* b) { return std::memcmp(a, b, NCBNAMSZ) == 0; }

// Takes the NCB out of the list; true when it was there.
bool Remove(std::vector<NCB*>& list, NCB* ncb) {
  auto it = std::find(list.begin(), list.end(), ncb);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

// Same as the vector form, for a session's receive and send queues.
bool Remove(std::deque<NCB*>& list, NCB* ncb) {
  auto it = std::find(list.begin(), list.end(), ncb);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

// These codes are the only ones an asynchronous Submit returns directly: no adapter, an unknown
// command, or a bad buffer. Every other outcome reaches the owner only through the completion.
bool RefusedOnSubmission(UCHAR code) {
  return code == NRC_BRIDGE || code == NRC_ILLCMD || code == NRC_BUFLEN;
}

// The send is best effort. A record that does not fit right now, or a peer that is gone, is
// dropped without a report. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
void SendRecord(int fd, std::initializer_list<uint8_t> bytes) {
  const std::vector<uint8_t> record(bytes);
  (void)::send(fd, record.data(), record.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

}  // namespace

Engine& Engine::Instance() {
  // Never destroyed: the socket thread serves until the process ends.
  alignas(Engine) static unsigned char storage[sizeof(Engine)];
  // Placement new into static storage means no destructor runs at exit. The detached thread may
  // still be using mutex_ and lanas_ at that point.
  static Engine* engine = ::new (storage) Engine();
  return *engine;
}

Engine::Engine() {
  // The eventfd must exist before the thread starts, because Run puts wakeFd_ in its very first
  // poll set.
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  thread_ = std::thread([this] { Run(); });
  thread_.detach();
}

void Engine::Wake() {
  const uint64_t one = 1;
  (void)::write(wakeFd_, &one, sizeof one);
}

// A synchronous caller blocks on a SyncWait held on its own stack. The SyncWait is registered
// before Dispatch, so Complete can find it whether the command ends here or later on the socket
// thread. Example: a synchronous NCBRECV with no data queued comes back pending and the caller
// sleeps. Later ServeSession completes it, and Flush notifies wait.done.
UCHAR Engine::Submit(NCB* ncb) {
  // A null block is refused before anything is touched or locked.
  if (!ncb) return NRC_ILLCMD;
  const bool async = (ncb->ncb_command & ASYNCH) != 0;
  SyncWait wait;
  std::vector<Completion> done;
  UCHAR code = NRC_GOODRET;
  bool pending = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Both fields read NRC_PENDING before the command can complete, so an owner polling
    // ncb_cmd_cplt never sees a result left from an earlier use of the block.
    StoreCode(ncb, NRC_PENDING);
    std::atomic_ref<UCHAR>(ncb->ncb_cmd_cplt).store(NRC_PENDING, std::memory_order_release);
    if (!async) syncWaits_[ncb] = &wait;
    try {
      code = Dispatch(ncb, pending);
    } catch (const std::bad_alloc&) {
      // Running out of memory inside a handler answers NRC_NORES, and the command completes here
      // rather than staying parked.
      code = NRC_NORES;
      pending = false;
    }
    // An immediate answer goes through the same completion path as a pended one, so the fields,
    // the post routine and the event are handled the same way.
    if (!pending) Complete(ncb, code);
    // This takes every completion queued under the lock, not just this NCB's. A cancel, a reset or
    // a delete-name also completes other blocks.
    done.swap(completed_);
  }
  // Waking comes first so the socket thread rebuilds its poll set with any listener, call or
  // session descriptor this command added.
  Wake();
  // Flush runs without the engine lock, so a post routine may call Netbios again without
  // deadlocking.
  Flush(done);
  // An asynchronous command the interface takes in answers 0 and reports its outcome through its
  // completion; only a block it cannot take at all is refused on the spot.
  if (async) return RefusedOnSubmission(code) ? code : NRC_GOODRET;
  std::unique_lock<std::mutex> lock(wait.mutex);
  // The predicate covers spurious wakeups and a completion that landed before this wait began.
  wait.done.wait(lock, [&] { return wait.complete; });
  // Flush stored the return code before setting complete under wait.mutex, so the code read here
  // is final.
  return std::atomic_ref<UCHAR>(ncb->ncb_retcode).load(std::memory_order_relaxed);
}

// Complete only queues the outcome; the NCB's fields are written later by Flush. The synchronous
// waiter is unhooked here, so the same block can be submitted again once it completes.
void Engine::Complete(NCB* ncb, UCHAR code) {
  Completion completion{ncb, code, nullptr};
  auto it = syncWaits_.find(ncb);
  if (it != syncWaits_.end()) {
    completion.sync = it->second;
    syncWaits_.erase(it);
  }
  completed_.push_back(completion);
}

void Engine::Flush(std::vector<Completion>& completions) {
  for (const Completion& c : completions) {
    // Read what to tell before the command shows as complete: from then on its owner may reuse it.
    const NCBPOST post = c.ncb->ncb_post;
    void* const event = c.ncb->ncb_event;
    StoreCode(c.ncb, c.code);
    std::atomic_ref<UCHAR>(c.ncb->ncb_cmd_cplt).store(c.code, std::memory_order_release);
    // Exactly one party is told, in this order of preference: a synchronous waiter, else the post
    // routine, else the event.
    if (c.sync) {
      std::lock_guard<std::mutex> lock(c.sync->mutex);
      c.sync->complete = true;
      c.sync->done.notify_all();
    } else if (post) {
      post(c.ncb);
    } else if (event) {
      static_cast<Event*>(event)->Set();
    }
  }
  completions.clear();
}

UCHAR Engine::Dispatch(NCB* ncb, bool& pending) {
  // The ASYNCH bit is masked off so the waited and unwaited forms of a command dispatch alike.
  const UCHAR command = ncb->ncb_command & static_cast<UCHAR>(~ASYNCH);
  switch (command) {
    case NCBRESET:
      return Reset(ncb);
    case NCBENUM:
      return Enumerate(ncb);
    case NCBCANCEL:
      return Cancel(ncb);
    case NCBADDNAME:
    case NCBDELNAME:
    case NCBCALL:
    case NCBLISTEN:
    case NCBHANGUP:
    case NCBSEND:
    case NCBRECV:
    case NCBDGSEND:
    case NCBDGSENDBC:
    case NCBDGRECV:
    case NCBDGRECVBC:
      break;
    default:
      // The probe (0x7F) tells whether the adapter is there, as the adapters are set now.
      return LanaConfigured(ncb->ncb_lana_num) ? NRC_ILLCMD : NRC_BRIDGE;
  }
  // Per-adapter commands create the lana on first use, so NCBADDNAME works on a configured adapter
  // without an NCBRESET first.
  Lana* lana = FindLana(ncb->ncb_lana_num, true);
  if (!lana) return NRC_BRIDGE;
  switch (command) {
    case NCBADDNAME:
      return AddName(*lana, ncb);
    case NCBDELNAME:
      return DeleteName(*lana, ncb);
    case NCBCALL:
      return Call(*lana, ncb, pending);
    case NCBLISTEN:
      return Listen(*lana, ncb, pending);
    case NCBHANGUP:
      return HangUp(*lana, ncb);
    case NCBSEND:
      return Send(*lana, ncb, pending);
    case NCBRECV:
      return Receive(*lana, ncb, pending);
    case NCBDGSEND:
      return SendDatagram(*lana, ncb, false);
    case NCBDGSENDBC:
      return SendDatagram(*lana, ncb, true);
    case NCBDGRECV:
      return ReceiveDatagram(*lana, ncb, false, pending);
    case NCBDGRECVBC:
      return ReceiveDatagram(*lana, ncb, true, pending);
    default:
      return NRC_ILLCMD;
  }
}

// A lookup by number. With create set, a configured adapter with a nonempty directory gets a fresh
// Lana holding no names or sessions. Cancel passes false, so it never creates one.
Lana* Engine::FindLana(UCHAR number, bool create) {
  auto it = lanas_.find(number);
  if (it != lanas_.end()) return it->second.get();
  if (!create || !LanaConfigured(number)) return nullptr;
  const std::string directory = LanaDirectory(number);
  if (directory.empty()) return nullptr;
  auto lana = std::make_unique<Lana>();
  lana->number = number;
  lana->directory = directory;
  Lana* raw = lana.get();
  lanas_[number] = std::move(lana);
  return raw;
}

// Throws the whole lana away, completing every parked command with NRC_CMDCAN, then builds a new
// empty one. An unconfigured number answers NRC_BRIDGE and changes nothing.
UCHAR Engine::Reset(NCB* ncb) {
  const UCHAR number = ncb->ncb_lana_num;
  if (!LanaConfigured(number)) return NRC_BRIDGE;
  auto it = lanas_.find(number);
  if (it != lanas_.end()) {
    DropLana(*it->second, NRC_CMDCAN);
    lanas_.erase(it);
  }
  return FindLana(number, true) ? NRC_GOODRET : NRC_NORES;
}

void Engine::DropLana(Lana& lana, UCHAR code) {
  // Sessions end without a word to the peer, as a reset adapter would leave them.
  std::vector<UCHAR> lsns;
  // Session numbers are gathered first because CloseSession erases from lana.sessions, which would
  // break a loop over the map itself.
  for (auto& [lsn, session] : lana.sessions) lsns.push_back(lsn);
  for (UCHAR lsn : lsns) CloseSession(lana, lsn, code, /*tellPeer=*/false);
  for (OutgoingCall& call : lana.calls) {
    CloseFd(call.fd);
    Complete(call.ncb, code);
  }
  lana.calls.clear();
  for (IncomingCall& call : lana.incoming) CloseFd(call.fd);
  lana.incoming.clear();
  for (auto* list : {&lana.hangingCalls, &lana.listens, &lana.datagramReceives,
                     &lana.broadcastReceives}) {
    for (NCB* n : *list) Complete(n, code);
    list->clear();
  }
  // The socket files are unlinked so that a later AddName of the same name, by this or another
  // process, finds nobody answering.
  for (auto& [number, entry] : lana.names) {
    CloseFd(entry.listenFd);
    CloseFd(entry.datagramFd);
    ::unlink(entry.path.c_str());
    ::unlink(entry.datagramPath.c_str());
  }
  lana.names.clear();
  if (lana.broadcastFd >= 0) {
    CloseFd(lana.broadcastFd);
    ::unlink(lana.broadcastPath.c_str());
    lana.broadcastFd = -1;
  }
}

UCHAR Engine::Enumerate(NCB* ncb) {
  if (EnumFails()) return NRC_BRIDGE;
  // Byte 0 of the buffer holds the count, followed by one byte per adapter. Example: with
  // ncb_length 3 and five configured adapters, the count is 2 and two numbers follow.
  if (!ncb->ncb_buffer || ncb->ncb_length < 1) return NRC_BUFLEN;
  const std::vector<UCHAR> lanas = ConfiguredLanas();
  const size_t count = std::min<size_t>(lanas.size(), ncb->ncb_length - 1u);
  ncb->ncb_buffer[0] = static_cast<UCHAR>(count);
  for (size_t i = 0; i < count; ++i) ncb->ncb_buffer[1 + i] = lanas[i];
  return NRC_GOODRET;
}

NameEntry* Engine::FindName(Lana& lana, const UCHAR* name) {
  for (auto& [number, entry] : lana.names)
    if (SameName(entry.name, name)) return &entry;
  return nullptr;
}

UCHAR Engine::AddName(Lana& lana, NCB* ncb) {
  // A name starting with zero or '*' is refused.
  if (ncb->ncb_name[0] == 0 || ncb->ncb_name[0] == '*') return NRC_NOWILD;
  if (FindName(lana, ncb->ncb_name)) return NRC_DUPNAME;
  // The search scans upward from kFirstNameNumber. Example: with 2 and 3 held and 4 free, the new
  // name gets 4.
  UCHAR number = kFirstNameNumber;
  while (number <= kLastNameNumber && lana.names.count(number)) ++number;
  if (number > kLastNameNumber) return NRC_NAMTFUL;

  NameEntry entry;
  std::memcpy(entry.name, ncb->ncb_name, NCBNAMSZ);
  entry.number = number;
  // The file name comes from all NCBNAMSZ bytes of the name, so padding is part of it.
  entry.path = lana.directory + "/" + HexName(entry.name);
  entry.datagramPath = entry.path + ".dg";

  // The probe, the unlinks and the binds all happen while this DirectoryLock is alive.
  DirectoryLock lock(lana.directory);
  // A connect that succeeds means a live listener already owns the name in this directory.
  const int probe = ConnectSeqPacket(entry.path);
  if (probe >= 0) {
    CloseFd(probe);
    return NRC_INUSE;  // another process holds it
  }
  // Nobody answers there: a file left by a process that ended is taken over.
  ::unlink(entry.path.c_str());
  ::unlink(entry.datagramPath.c_str());
  entry.listenFd = BindSocket(SOCK_SEQPACKET, entry.path);
  // The datagram socket is bound only once the listener is bound; either failure leaves neither
  // socket nor file behind.
  entry.datagramFd = entry.listenFd >= 0 ? BindSocket(SOCK_DGRAM, entry.datagramPath) : -1;
  if (entry.datagramFd < 0) {
    CloseFd(entry.listenFd);
    ::unlink(entry.path.c_str());
    return NRC_NORES;
  }
  // The lana's broadcast socket comes with its first name. It is named by process id, so each
  // process using the directory has its own.
  if (lana.broadcastFd < 0) {
    lana.broadcastPath = lana.directory + "/bc-" + std::to_string(::getpid());
    ::unlink(lana.broadcastPath.c_str());
    lana.broadcastFd = BindSocket(SOCK_DGRAM, lana.broadcastPath);
    if (lana.broadcastFd < 0) {
      CloseFd(entry.listenFd);
      CloseFd(entry.datagramFd);
      ::unlink(entry.path.c_str());
      ::unlink(entry.datagramPath.c_str());
      return NRC_NORES;
    }
  }
  // The name number is reported to the caller only on success.
  ncb->ncb_num = number;
  lana.names[number] = std::move(entry);
  return NRC_GOODRET;
}

UCHAR Engine::DeleteName(Lana& lana, NCB* ncb) {
  NameEntry* entry = FindName(lana, ncb->ncb_name);
  if (!entry) return NRC_NOWILD;
  const UCHAR number = entry->number;
  CloseFd(entry->listenFd);
  CloseFd(entry->datagramFd);
  ::unlink(entry->path.c_str());
  ::unlink(entry->datagramPath.c_str());
  // Pending listens on the deleted name fail with NRC_NAMERR. Sessions already made under it stay
  // open.
  for (auto it = lana.listens.begin(); it != lana.listens.end();) {
    if (SameName((*it)->ncb_name, entry->name)) {
      Complete(*it, NRC_NAMERR);
      it = lana.listens.erase(it);
    } else {
      ++it;
    }
  }
  for (auto* list : {&lana.datagramReceives, &lana.broadcastReceives}) {
    for (auto it = list->begin(); it != list->end();) {
      // Datagram receives are matched by name number, so one posted with kAnyName is left waiting.
      if ((*it)->ncb_num == number) {
        Complete(*it, NRC_NAMERR);
        it = list->erase(it);
      } else {
        ++it;
      }
    }
  }
  lana.names.erase(number);
  // Removing the last name also closes the lana's broadcast socket and removes its file.
  if (lana.names.empty() && lana.broadcastFd >= 0) {
    CloseFd(lana.broadcastFd);
    ::unlink(lana.broadcastPath.c_str());
    lana.broadcastFd = -1;
  }
  return NRC_GOODRET;
}

UCHAR Engine::Call(Lana& lana, NCB* ncb, bool& pending) {
  if (!FindName(lana, ncb->ncb_name)) return NRC_NOWILD;
  // On a lana listed under HangingCalls, a call is parked and never placed; it ends only by a
  // cancel or a reset.
  if (LanaListed("HangingCalls", lana.number)) {
    lana.hangingCalls.push_back(ncb);
    pending = true;
    return NRC_GOODRET;
  }
  // Connects to the callee's socket file; if nobody answers, the result is NRC_NOCALL.
  const int fd = ConnectSeqPacket(lana.directory + "/" + HexName(ncb->ncb_callname));
  if (fd < 0) return NRC_NOCALL;
  uint8_t record[kCallRecordSize];
  record[0] = kRecordCall;
  std::memcpy(record + 1, ncb->ncb_name, NCBNAMSZ);
  std::memcpy(record + 1 + NCBNAMSZ, ncb->ncb_callname, NCBNAMSZ);
  // The call record goes out nonblocking; a short or failed send gives up at once instead of
  // waiting.
  if (::send(fd, record, sizeof record, MSG_DONTWAIT | MSG_NOSIGNAL) !=
      static_cast<ssize_t>(sizeof record)) {
    CloseFd(fd);
    return NRC_NOCALL;
  }
  // ServeOutgoing later reads the callee's accept or refuse on this descriptor.
  lana.calls.push_back({ncb, fd});
  pending = true;
  return NRC_GOODRET;
}

UCHAR Engine::Listen(Lana& lana, NCB* ncb, bool& pending) {
  if (!FindName(lana, ncb->ncb_name)) return NRC_NOWILD;
  // Callers are matched against parked listens in ServeIncoming, in posting order.
  lana.listens.push_back(ncb);
  pending = true;
  return NRC_GOODRET;
}

Session* Engine::FindSession(Lana& lana, UCHAR lsn) {
  auto it = lana.sessions.find(lsn);
  return it == lana.sessions.end() ? nullptr : &it->second;
}

// Numbers go round-robin from nextLsn over 1 to 254, skipping those in use. Example: with nextLsn
// at 254, 254 is tried and nextLsn wraps to 1. It returns 0 when all 254 are taken; callers turn
// that into NRC_LOCTFUL. On success the session owns fd.
UCHAR Engine::NewSession(Lana& lana, int fd, const UCHAR* local, const UCHAR* remote) {
  for (int tries = 0; tries < 254; ++tries) {
    const UCHAR lsn = lana.nextLsn;
    lana.nextLsn = lana.nextLsn >= 254 ? 1 : lana.nextLsn + 1;
    if (lana.sessions.count(lsn)) continue;
    Session& session = lana.sessions[lsn];
    session.lsn = lsn;
    session.fd = fd;
    std::memcpy(session.local, local, NCBNAMSZ);
    std::memcpy(session.remote, remote, NCBNAMSZ);
    return lsn;
  }
  return 0;
}

// Closes the socket, fails every queued receive and send with code, and frees the session number.
// A number not in use is ignored.
void Engine::CloseSession(Lana& lana, UCHAR lsn, UCHAR code, bool tellPeer) {
  Session* session = FindSession(lana, lsn);
  if (!session) return;
  if (session->fd >= 0) {
    if (tellPeer) SendRecord(session->fd, {kRecordHangUp});
    CloseFd(session->fd);
  }
  for (NCB* n : session->receives) Complete(n, code);
  for (NCB* n : session->sends) Complete(n, code);
  lana.sessions.erase(lsn);
}

UCHAR Engine::HangUp(Lana& lana, NCB* ncb) {
  Session* session = FindSession(lana, ncb->ncb_lsn);
  if (!session) return NRC_SNUMOUT;
  // The peer is told only while the session is open; after a hang-up or an abort there is no
  // socket left.
  CloseSession(lana, ncb->ncb_lsn, NRC_SCLOSED, session->end == Session::End::kOpen);
  return NRC_GOODRET;
}

UCHAR Engine::Send(Lana& lana, NCB* ncb, bool& pending) {
  Session* session = FindSession(lana, ncb->ncb_lsn);
  if (!session) return NRC_SNUMOUT;
  if (session->end == Session::End::kClosed) return NRC_SCLOSED;
  if (session->end == Session::End::kAborted) return NRC_SABORT;
  // A null buffer is accepted only with length 0, which sends an empty message.
  if (!ncb->ncb_buffer && ncb->ncb_length > 0) return NRC_BUFLEN;
  session->sends.push_back(ncb);
  pending = true;
  // The send is parked and then tried at once. Whatever cannot go now waits for POLLOUT on the
  // socket thread, so sends complete in order.
  FlushSends(lana, *session);
  return NRC_GOODRET;
}

void Engine::FlushSends(Lana& lana, Session& session) {
  std::vector<uint8_t> record;
  while (!session.sends.empty() && session.end == Session::End::kOpen) {
    NCB* ncb = session.sends.front();
    record.assign(1, kRecordData);
    // Each NCB becomes one record: a kRecordData byte followed by the whole buffer, so one send is
    // one message for the peer.
    record.insert(record.end(), ncb->ncb_buffer, ncb->ncb_buffer + ncb->ncb_length);
    const ssize_t sent =
        ::send(session.fd, record.data(), record.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // waits for POLLOUT
    // Any other send error aborts the session, which fails this send and the ones queued behind
    // it.
    if (sent < 0) {
      EndSession(lana, session, Session::End::kAborted);
      return;
    }
    session.sends.pop_front();
    Complete(ncb, NRC_GOODRET);
  }
}

// The first end wins, so a later error or hang-up changes nothing. Queued sends fail. Queued
// receives and received data stay, so data sent before the end can still be handed out by
// DeliverReceives.
void Engine::EndSession(Lana& lana, Session& session, Session::End end) {
  if (session.end != Session::End::kOpen) return;
  session.end = end;
  CloseFd(session.fd);
  session.fd = -1;
  const UCHAR code = end == Session::End::kClosed ? NRC_SCLOSED : NRC_SABORT;
  for (NCB* n : session.sends) Complete(n, code);
  session.sends.clear();
}

UCHAR Engine::Receive(Lana& lana, NCB* ncb, bool& pending) {
  Session* session = FindSession(lana, ncb->ncb_lsn);
  if (!session) return NRC_SNUMOUT;
  if (!ncb->ncb_buffer && ncb->ncb_length > 0) return NRC_BUFLEN;
  session->receives.push_back(ncb);
  pending = true;
  DeliverReceives(lana, *session);
  return NRC_GOODRET;
}

// Example: a queued message of 100 bytes and a receive of length 40. The receive gets 40 bytes and
// NRC_INCOMP, and frontOffset becomes 40. The next receive of length 100 gets the remaining 60 and
// NRC_GOODRET.
void Engine::DeliverReceives(Lana& lana, Session& session) {
  while (!session.receives.empty()) {
    NCB* ncb = session.receives.front();
    if (!session.received.empty()) {
      const std::vector<uint8_t>& message = session.received.front();
      const size_t available = message.size() - session.frontOffset;
      const size_t count = std::min<size_t>(available, ncb->ncb_length);
      if (count) std::memcpy(ncb->ncb_buffer, message.data() + session.frontOffset, count);
      ncb->ncb_length = static_cast<WORD>(count);
      session.receives.pop_front();
      if (count < available) {
        // The rest waits for the next receive.
        session.frontOffset += count;
        Complete(ncb, NRC_INCOMP);
      } else {
        session.received.pop_front();
        session.frontOffset = 0;
        Complete(ncb, NRC_GOODRET);
      }
      continue;
    }
    // An open session with nothing received leaves receives queued until data arrives.
    if (session.end == Session::End::kOpen) return;
    // Everything sent before the end has been handed out: report the end, and the session number
    // is free again.
    CloseSession(lana, session.lsn,
                 session.end == Session::End::kClosed ? NRC_SCLOSED : NRC_SABORT, false);
    return;
  }
}

UCHAR Engine::SendDatagram(Lana& lana, NCB* ncb, bool broadcast) {
  auto it = lana.names.find(ncb->ncb_num);
  // The source must be one of the lana's names, given by number; kAnyName is not accepted here.
  if (it == lana.names.end()) return NRC_ILLNN;
  if (ncb->ncb_length > kMaxDatagramLength || (!ncb->ncb_buffer && ncb->ncb_length > 0))
    return NRC_BUFLEN;
  const NameEntry& source = it->second;
  // Each packet is the sender's name followed by the data; receivers read the name back into
  // ncb_callname.
  std::vector<uint8_t> packet(source.name, source.name + NCBNAMSZ);
  if (ncb->ncb_length) packet.insert(packet.end(), ncb->ncb_buffer, ncb->ncb_buffer + ncb->ncb_length);
  if (!broadcast) {
    // A datagram to a name nobody holds is lost, as on the wire.
    SendDatagramTo(source.datagramFd, lana.directory + "/" + HexName(ncb->ncb_callname) + ".dg",
                   packet, nullptr);
    return NRC_GOODRET;
  }
  std::error_code ec;
  // A broadcast goes to every bc- file in the directory, this process's own included.
  for (const auto& file : std::filesystem::directory_iterator(lana.directory, ec)) {
    const std::string name = file.path().filename().string();
    if (name.rfind("bc-", 0) != 0) continue;
    bool stale = false;
    SendDatagramTo(source.datagramFd, file.path().string(), packet, &stale);
    // A broadcast file nobody answers on is taken as left by an ended process and removed, but
    // never this process's own.
    if (stale && file.path().string() != lana.broadcastPath) ::unlink(file.path().c_str());
  }
  return NRC_GOODRET;
}

UCHAR Engine::ReceiveDatagram(Lana& lana, NCB* ncb, bool broadcast, bool& pending) {
  const bool known = lana.names.count(ncb->ncb_num) != 0;
  // kAnyName is allowed only for a plain datagram receive.
  if (!known && (broadcast || ncb->ncb_num != kAnyName)) return NRC_ILLNN;
  if (!ncb->ncb_buffer && ncb->ncb_length > 0) return NRC_BUFLEN;
  (broadcast ? lana.broadcastReceives : lana.datagramReceives).push_back(ncb);
  pending = true;
  return NRC_GOODRET;
}

UCHAR Engine::Cancel(NCB* ncb) {
  // The block to cancel is passed through ncb_buffer.
  NCB* target = reinterpret_cast<NCB*>(ncb->ncb_buffer);
  if (!target) return NRC_CANCEL;
  Lana* lana = FindLana(ncb->ncb_lana_num, false);
  bool found = false;
  if (lana) {
    found = Remove(lana->hangingCalls, target) || Remove(lana->listens, target) ||
            Remove(lana->datagramReceives, target) || Remove(lana->broadcastReceives, target);
    // Cancelling a placed call also closes its socket, so the callee sees the caller go.
    for (auto it = lana->calls.begin(); !found && it != lana->calls.end(); ++it) {
      if (it->ncb == target) {
        CloseFd(it->fd);
        lana->calls.erase(it);
        found = true;
        break;
      }
    }
    // A send still queued has not touched the socket yet, so the session stays whole.
    for (auto& [lsn, session] : lana->sessions) {
      if (found) break;
      found = Remove(session.receives, target) || Remove(session.sends, target);
    }
  }
  // A block found parked completes with NRC_CMDCAN, and the cancel itself answers NRC_GOODRET.
  if (found) {
    Complete(target, NRC_CMDCAN);
    return NRC_GOODRET;
  }
  // A block not found has either completed already, which gives NRC_CANOCCR, or cannot be
  // cancelled from where it waits, which gives NRC_CANCEL.
  if (std::atomic_ref<UCHAR>(target->ncb_cmd_cplt).load(std::memory_order_acquire) !=
      NRC_PENDING)
    return NRC_CANOCCR;
  return NRC_CANCEL;
}

}  // namespace nb

// Every call enters the single engine, which is created on the first call.
UCHAR Netbios(NCB* ncb) { return nb::Engine::Instance().Submit(ncb); }

void RegisterNetapi32() {
  // The function-local static makes registration happen only once, however many times this runs.
  static const bool registered = RegisterLibrary(
      "NETAPI32.DLL", {{"Netbios", reinterpret_cast<FARPROC>(&Netbios)}});
  (void)registered;
}

}  // namespace win
