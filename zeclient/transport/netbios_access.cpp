/*
 * Wraps the NetBIOS entry point of netapi32.dll, which is loaded at first use. Synchronous
 * commands run on a temporary block; asynchronous ones run on the caller's TzeNCB, whose
 * completion is awaited either by a short thread on a pooled event or, when no thread can start,
 * by a post routine. A finished block reaches its window as zewmNetBIOSDone, or sets Done when
 * there is no window. handOvers counts deliveries still in flight; FreeNCB parks a block until it
 * is complete and that count is zero, and each free sweeps the parked ones. Each NB* call resets
 * the block with InitNCB, fills its command's fields and submits it.
 */
#include "zeclient/transport/netbios_access.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <new>

#include "platform/kernel/library.h"
#include "platform/kernel/sync.h"
#include "zeclient/base/exceptions.h"

namespace ze {
namespace {

using NetbiosEntry = win::UCHAR (*)(win::NCB*);

// Submitted only for its return code: NetBIOSPresent and ProbeLanas judge the interface by how it
// answers.
constexpr uint8_t kProbeCommand = 0x7F;
// ProbeLanas tries adapter numbers 0 to 15.
constexpr int kProbedLanas = 16;
constexpr size_t kNameField = win::NCBNAMSZ;
constexpr size_t kServerNameMax = 15;

// tried stops a failed load from being retried until UnloadNetBIOS clears it.
struct Library {
  std::mutex mutex;
  bool tried = false;
  win::HMODULE module = 0;
  NetbiosEntry entry = nullptr;
  ~Library() {
    if (module) win::FreeLibrary(module);
  }
};

Library& Lib() {
  static Library library;
  return library;
}

// Loads the library at most once per UnloadNetBIOS; returns null when the library or its Netbios
// export is missing.
NetbiosEntry Entry() {
  Library& lib = Lib();
  std::lock_guard<std::mutex> lock(lib.mutex);
  if (!lib.tried) {
    lib.tried = true;
    lib.module = win::LoadLibrary("netapi32.dll");
    if (lib.module)
      lib.entry = reinterpret_cast<NetbiosEntry>(win::GetProcAddress(lib.module, "Netbios"));
  }
  return lib.entry;
}

// Completion events. The interface may still be inside Set when a waiter wakes, so an event is
// never destroyed: it goes back to the pool and is reset before its next use.
class EventPool {
 public:
  // The deque keeps every event's address fixed as it grows, so pointers held by blocks and
  // waiters stay valid.
  win::Event* Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    win::Event* event;
    if (free_.empty()) {
      event = &events_.emplace_back(true, false);
    } else {
      event = free_.back();
      free_.pop_back();
    }
    // Reset because the event's last user may have left it signalled.
    event->Reset();
    return event;
  }
  void Give(win::Event* event) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(event);
  }

 private:
  std::mutex mutex_;
  std::deque<win::Event> events_;
  std::vector<win::Event*> free_;
};

EventPool& Events() {
  // Outlives every waiter thread: never destroyed.
  alignas(EventPool) static unsigned char storage[sizeof(EventPool)];
  // Placement new into static storage with no destructor call, so waiter threads still running at
  // process exit never find the pool gone.
  static EventPool* pool = ::new (storage) EventPool();
  return *pool;
}

// Blocks released while something could still reach them.
class Parking {
 public:
  void Park(std::unique_ptr<TzeNCB> ncb) {
    std::lock_guard<std::mutex> lock(mutex_);
    parked_.push_back(std::move(ncb));
  }
  // Releases every parked block that nothing can reach any more.
  void Sweep() {
    std::list<std::unique_ptr<TzeNCB>> released;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = parked_.begin(); it != parked_.end();) {
      // Only a block the interface has finished with, and with no delivery pending, can be freed.
      if (NCBIsComplete(it->get()) && (*it)->handOvers.load() == 0)
        it = parked_.erase(it);
      else
        ++it;
    }
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return parked_.size();
  }

 private:
  std::mutex mutex_;
  std::list<std::unique_ptr<TzeNCB>> parked_;
};

Parking& Parked() {
  alignas(Parking) static unsigned char storage[sizeof(Parking)];
  static Parking* parking = ::new (storage) Parking();
  return *parking;
}

void CopyName(uint8_t* field, const std::string& name) {
  // Both fields were filled with blanks; a longer name is cut to the field.
  std::memcpy(field, name.data(), std::min(name.size(), kNameField));
}

// Called on completion when the block carries ncb_post.
void NCBPostRoutine(win::NCB* ncb) {
  auto* block = static_cast<TzeNCB*>(ncb);
  if (block->Window) {
    win::PostMessage(block->Window, zewmNetBIOSDone, 0, reinterpret_cast<win::LPARAM>(block));
  } else {
    block->Done = true;
    block->viaPost = false;
    block->handOvers.fetch_sub(1);
  }
}

// One thread per submitted block: waits for its completion and hands it to the window's thread.
void StartNCBWaiter(TzeNCB& ncb) {
  win::Event* event = Events().Take();
  ncb.ncb_event = event;
  ncb.ncb_post = nullptr;
  ncb.viaPost = false;
  // Raised before the thread starts, so a FreeNCB in between parks the block instead of freeing
  // it.
  ncb.handOvers.fetch_add(1);
  TzeNCB* block = &ncb;
  const win::HWND window = ncb.Window;
  const bool started = win::StartShortThread([block, event, window] {
    event->Wait(win::INFINITE);
    // The event goes back to the pool as soon as the wait ends, before the block is handed on.
    Events().Give(event);
    // SendMessage returns only after the window's thread has handled the message, so the block is
    // still alive while it is handled.
    if (window)
      win::SendMessage(window, zewmNetBIOSDone, 0, reinterpret_cast<win::LPARAM>(block));
    else
      block->Done = true;
    block->handOvers.fetch_sub(1);  // the last touch of the block
  });
  // Without a thread the interface reports completion through NCBPostRoutine instead of the event.
  if (!started) {
    Events().Give(event);
    ncb.ncb_event = nullptr;
    ncb.ncb_post = &NCBPostRoutine;
    ncb.viaPost = true;  // handOvers stays raised until the posted message is handled
  }
}

uint8_t SubmitAsync(TzeNCB* ncb, win::HWND window, uint8_t command) {
  // The waiter starts before submission, so the event or post routine is already in the block when
  // the interface reads it.
  ncb->ncb_command = command | win::ASYNCH;
  ncb->Window = window;
  ncb->Done = false;
  StartNCBWaiter(*ncb);
  return SubmitNCB(ncb);
}

// A temporary block for a synchronous command.
uint8_t SubmitTemporary(uint8_t lana, uint8_t command,
                        const std::function<void(win::NCB&)>& fill) {
  std::unique_ptr<win::NCB> ncb;
  try {
    ncb = std::make_unique<win::NCB>();
  } catch (const std::bad_alloc&) {
    // Allocation failure is reported as a code, not thrown.
    return kNBNoMemory;
  }
  ncb->ncb_command = command;
  ncb->ncb_lana_num = lana;
  fill(*ncb);
  return SubmitNCB(ncb.get());
}

}  // namespace

bool NetBIOSAvailable() {
  Entry();
  return NetBIOSPresent();
}

bool NetBIOSPresent() {
  if (!Entry()) return false;
  const uint8_t code = SubmitTemporary(0, kProbeCommand, [](win::NCB&) {});
  // The probe is rejected; either of these answers shows a working interface.
  return code == win::NRC_ILLCMD || code == win::NRC_BRIDGE;
}

void UnloadNetBIOS() {
  Library& lib = Lib();
  std::lock_guard<std::mutex> lock(lib.mutex);
  if (lib.module) win::FreeLibrary(lib.module);
  // With tried cleared, the next Entry loads the library again.
  lib.module = 0;
  lib.entry = nullptr;
  lib.tried = false;
}

void EnumLanas(TzeLanaList& list) {
  // The enumeration writes a count byte, then that many adapter numbers; 256 bytes hold up to 255.
  std::vector<uint8_t> buffer(256);
  const uint8_t code = SubmitTemporary(0, win::NCBENUM, [&](win::NCB& ncb) {
    ncb.ncb_buffer = buffer.data();
    ncb.ncb_length = static_cast<win::WORD>(buffer.size());
  });
  if (code != win::NRC_GOODRET) {
    // When enumeration fails, adapters are found by probing instead.
    ProbeLanas(list);
    return;
  }
  list = TzeLanaList{};
  list.Count = std::min<uint8_t>(buffer[0], 255);
  std::memcpy(list.Lanas, buffer.data() + 1, list.Count);
}

void ProbeLanas(TzeLanaList& list) {
  list = TzeLanaList{};
  for (int lana = 0; lana < kProbedLanas; ++lana) {
    const uint8_t code =
        SubmitTemporary(static_cast<uint8_t>(lana), kProbeCommand, [](win::NCB&) {});
    // Out of memory: adapter 0 alone is assumed.
    if (code == kNBNoMemory) {
      list = TzeLanaList{};
      list.Count = 1;
      list.Lanas[0] = 0;
      return;
    }
    // Only adapters that reject the probe as an illegal command are listed.
    if (code == win::NRC_ILLCMD) list.Lanas[list.Count++] = static_cast<uint8_t>(lana);
  }
}

void ResetLana(uint8_t lana, uint8_t sessions, uint8_t names) {
  SubmitTemporary(lana, win::NCBRESET, [&](win::NCB& ncb) {
    // The reset takes the session count in callname byte 0 and the name count in byte 2.
    ncb.ncb_callname[0] = sessions;
    ncb.ncb_callname[2] = names;
  });
}

uint8_t SubmitNCB(win::NCB* ncb) {
  const NetbiosEntry entry = Entry();
  if (!entry) {
    // Nothing will complete the block: complete it here, so that its waiter ends too.
    const bool async = (ncb->ncb_command & win::ASYNCH) != 0;
    ncb->ncb_retcode = kNBMissing;
    // Release store, paired with the acquire load in NCBIsComplete.
    std::atomic_ref<win::UCHAR>(ncb->ncb_cmd_cplt).store(kNBMissing, std::memory_order_release);
    if (async && ncb->ncb_post) {
      // Signalling completion lets the waiter thread or post routine end and lower handOvers.
      ncb->ncb_post(ncb);
    } else if (async && ncb->ncb_event) {
      static_cast<win::Event*>(ncb->ncb_event)->Set();
    }
    return kNBMissing;
  }
  return entry(ncb);
}

void InitNCB(TzeNCB& ncb, uint8_t lana) {
  static_cast<win::NCB&>(ncb) = win::NCB{};
  ncb.Window = 0;
  ncb.Length = 0;
  ncb.Done = false;
  // Names are padded with blanks to the full field.
  std::memset(ncb.ncb_callname, ' ', kNameField);
  std::memset(ncb.ncb_name, ' ', kNameField);
  ncb.ncb_lana_num = lana;
}

bool NCBIsComplete(const TzeNCB* ncb) {
  auto& field = const_cast<win::UCHAR&>(ncb->ncb_cmd_cplt);
  // Read atomically because the interface writes this field from another thread.
  return std::atomic_ref<win::UCHAR>(field).load(std::memory_order_acquire) != win::NRC_PENDING;
}

uint8_t NCBRetCode(const TzeNCB* ncb) {
  auto& field = const_cast<win::UCHAR&>(ncb->ncb_retcode);
  return std::atomic_ref<win::UCHAR>(field).load(std::memory_order_acquire);
}

uint8_t NCBCommand(const TzeNCB* ncb) {
  // Drops the ASYNCH flag; a null block gives 0.
  return ncb ? static_cast<uint8_t>(ncb->ncb_command & ~win::ASYNCH) : 0;
}

void MarkNCBDone(TzeNCB* ncb) {
  if (ncb) ncb->Done = true;
}

// A null block counts as done.
bool NCBIsDone(const TzeNCB* ncb) { return !ncb || ncb->Done.load(); }

uint8_t CancelNCB(TzeNCB* ncb) {
  // Only a block still pending is cancelled; otherwise success is returned without submitting
  // anything.
  if (!ncb || NCBRetCode(ncb) != win::NRC_PENDING) return win::NRC_GOODRET;
  return SubmitTemporary(ncb->ncb_lana_num, win::NCBCANCEL, [&](win::NCB& cancel) {
    cancel.ncb_buffer = reinterpret_cast<win::UCHAR*>(static_cast<win::NCB*>(ncb));
  });
}

uint8_t NBHangUp(uint8_t lana, uint8_t session) {
  // Session numbers 0 and 255 are treated as no session, so nothing is submitted.
  if (session == 0 || session == 255) return win::NRC_GOODRET;
  return SubmitTemporary(lana, win::NCBHANGUP, [&](win::NCB& ncb) { ncb.ncb_lsn = session; });
}

std::unique_ptr<TzeNCB> NewNCB(size_t bufferSize) {
  try {
    auto ncb = std::make_unique<TzeNCB>();
    ncb->Buffer.resize(bufferSize);
    InitNCB(*ncb, 0);
    // A fresh block counts as done, so it reads as idle until it is submitted.
    ncb->Done = true;
    return ncb;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void FreeNCB(std::unique_ptr<TzeNCB> ncb) {
  // Every free first releases the parked blocks that have since finished.
  Parked().Sweep();
  if (!ncb) return;
  // Returning lets the unique_ptr free a block nothing can still reach.
  if (NCBIsComplete(ncb.get()) && ncb->handOvers.load() == 0) return;  // released here
  Parked().Park(std::move(ncb));
}

size_t ParkedNCBCount() {
  Parked().Sweep();
  return Parked().Count();
}

uint8_t NBAddName(TzeNCB* ncb, win::HWND window, uint8_t lana, const std::string& name) {
  InitNCB(*ncb, lana);
  CopyName(ncb->ncb_name, name);
  return SubmitAsync(ncb, window, win::NCBADDNAME);
}

uint8_t NBDeleteName(TzeNCB* ncb, win::HWND window, uint8_t lana, const std::string& name) {
  InitNCB(*ncb, lana);
  CopyName(ncb->ncb_name, name);
  return SubmitAsync(ncb, window, win::NCBDELNAME);
}

uint8_t NBCall(TzeNCB* ncb, win::HWND window, uint8_t lana, uint8_t rto, uint8_t sto,
               const std::string& name, const std::string& remote) {
  InitNCB(*ncb, lana);
  CopyName(ncb->ncb_name, name);
  CopyName(ncb->ncb_callname, remote);
  ncb->ncb_rto = rto;
  ncb->ncb_sto = sto;
  return SubmitAsync(ncb, window, win::NCBCALL);
}

uint8_t NBListen(TzeNCB* ncb, win::HWND window, uint8_t lana, uint8_t rto, uint8_t sto,
                 const std::string& name, const std::string& remote) {
  InitNCB(*ncb, lana);
  CopyName(ncb->ncb_name, name);
  CopyName(ncb->ncb_callname, remote);
  ncb->ncb_rto = rto;
  ncb->ncb_sto = sto;
  return SubmitAsync(ncb, window, win::NCBLISTEN);
}

uint8_t NBSend(TzeNCB* ncb, win::HWND window, uint8_t lana, uint8_t* buffer, uint16_t length,
               uint8_t session) {
  InitNCB(*ncb, lana);
  ncb->ncb_lsn = session;
  ncb->ncb_buffer = buffer;
  ncb->ncb_length = length;
  return SubmitAsync(ncb, window, win::NCBSEND);
}

uint8_t NBReceive(TzeNCB* ncb, win::HWND window, uint8_t lana, uint8_t* buffer, uint16_t length,
                  uint8_t session) {
  InitNCB(*ncb, lana);
  ncb->ncb_lsn = session;
  ncb->ncb_buffer = buffer;
  ncb->ncb_length = length;
  // Length keeps the requested size for the receive commands.
  ncb->Length = length;
  return SubmitAsync(ncb, window, win::NCBRECV);
}

uint8_t NBSendDatagram(TzeNCB* ncb, win::HWND window, uint8_t lana, uint8_t* buffer,
                       uint16_t length, const std::string& destination, uint8_t nameNumber) {
  InitNCB(*ncb, lana);
  ncb->ncb_num = nameNumber;
  CopyName(ncb->ncb_callname, destination);
  ncb->ncb_buffer = buffer;
  ncb->ncb_length = length;
  return SubmitAsync(ncb, window, win::NCBDGSEND);
}

uint8_t NBSendBroadcast(TzeNCB* ncb, win::HWND window, uint8_t lana, uint8_t* buffer,
                        uint16_t length, uint8_t nameNumber) {
  InitNCB(*ncb, lana);
  ncb->ncb_num = nameNumber;
  ncb->ncb_buffer = buffer;
  ncb->ncb_length = length;
  return SubmitAsync(ncb, window, win::NCBDGSENDBC);
}

uint8_t NBReceiveDatagram(TzeNCB* ncb, win::HWND window, uint8_t lana, uint8_t* buffer,
                          uint16_t length, uint8_t nameNumber) {
  InitNCB(*ncb, lana);
  ncb->ncb_num = nameNumber;
  ncb->ncb_buffer = buffer;
  ncb->ncb_length = length;
  ncb->Length = length;
  return SubmitAsync(ncb, window, win::NCBDGRECV);
}

uint8_t NBReceiveBroadcast(TzeNCB* ncb, win::HWND window, uint8_t lana, uint8_t* buffer,
                           uint16_t length, uint8_t nameNumber) {
  InitNCB(*ncb, lana);
  ncb->ncb_num = nameNumber;
  ncb->ncb_buffer = buffer;
  ncb->ncb_length = length;
  ncb->Length = length;
  return SubmitAsync(ncb, window, win::NCBDGRECVBC);
}

std::string ServerNetBIOSName(const std::string& localName) {
  // Keeps the text before the first '.', at most 15 characters: "ZESERVER.LAN" gives "ZESERVER",
  // and a 20-character name without a dot gives its first 15.
  return localName.substr(0, std::min(localName.find('.'), kServerNameMax));
}

std::string NameFromNCBField(const uint8_t* field) {
  size_t length = 0;
  while (length < kNameField && field[length] != 0) ++length;
  return std::string(reinterpret_cast<const char*>(field), length);
}

uint8_t CheckNetBIOSResult(uint8_t code) {
  // NRC_CANOCCR passes like success; any other code throws.
  if (code != win::NRC_GOODRET && code != win::NRC_CANOCCR)
    throw EzeNetBIOSException::CreateNB(code);
  return code;
}

}  // namespace ze
