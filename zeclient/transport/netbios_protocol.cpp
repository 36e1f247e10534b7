/*
 * Implements the NetBIOS transport protocol. A notify window receives each completed block, and
 * WndProc passes it through NCBDone to the listen, receive, send or datagram handler chosen by the
 * block's command. The constructor resets the adapters and allocates a control block, one listen
 * block per adapter for a server, and one block per adapter in each of four datagram sets.
 * DoStartup then adds the net name on every adapter and records the name numbers by adapter index.
 * WaitNCB waits by pumping messages, and Settle replaces a block that stays busy. Teardown sets
 * closing_ first, so that late completions only mark their blocks done.
 */
#include "zeclient/transport/netbios_protocol.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>

#include "platform/kernel/exception.h"
#include "platform/kernel/tick.h"
#include "zeclient/base/elapsed_timer.h"
#include "zeclient/base/exceptions.h"
#include "zeclient/base/protocol_class.h"
#include "zeclient/transport/comms_errors.h"

namespace ze {
namespace {

constexpr win::UINT_PTR kSweepTimerId = 1;
constexpr size_t kNameMax = 31;
const char kClientNamePrefix[] = "ZEC_";
// Four prefix characters plus 11 letters make 15 characters, the same limit ServerNetBIOSName
// applies to server names.
constexpr int kClientNameLetters = 11;
const char kAnyone[] = "*";

// This runs before the base constructor, so a missing interface raises before anything is built.
const std::string& RequireNetBIOS(const std::string& text) {
  if (!NetBIOSAvailable()) throw EzeNetBIOSException(GeneralStrings(), kGenNetBIOSNotFound);
  return text;
}

// Listen completions after which listening again could only fail again at once.
bool ListenCannotGoOn(uint8_t code) {
  return code == win::NRC_CMDCAN || code == win::NRC_NOWILD || code == win::NRC_NAMERR ||
         code == win::NRC_BRIDGE || code == win::NRC_ILLCMD;
}

}  // namespace

std::string MakeClientNetBIOSName() {
  // Seeded from the tick count, mixed with the process and a counter so that two clients started
  // in the same millisecond on one machine do not pick the same name. A generator of its own
  // leaves every other random sequence of the program as it was.
  static std::atomic<uint32_t> counter{0};
  const uint32_t seed = win::GetTickCount() ^ (static_cast<uint32_t>(::getpid()) * 2654435761u) ^
                        (counter.fetch_add(1) * 40503u);
  std::minstd_rand generator(seed == 0 ? 1 : seed);
  // Each letter is drawn uniformly from 'A' to 'Z'.
  std::uniform_int_distribution<int> letter('A', 'Z');
  std::string name = kClientNamePrefix;
  for (int i = 0; i < kClientNameLetters; ++i) name.push_back(static_cast<char>(letter(generator)));
  return name;
}

TzeNetBIOSProtocol::TzeNetBIOSProtocol(const std::string& text, bool isServer)
    : TzeBaseCommsProtocol(RequireNetBIOS(text), isServer) {
  SetDiscoveryTime(kNetBIOSDiscoveryTime);
  SetLimits(static_cast<int32_t>(kNetBIOSMaxMsgSize), /*needsAck=*/true);
  if (!CreateNotifyWindow()) RaiseCommsError(kGenNoNotifyWindow);
  // Teardown copes with a partly built object: it skips a null control block, and the block sets
  // hold only the blocks already made.
  try {
    EnumLanas(lanas_);
    for (int i = 0; i < lanas_.Count; ++i)
      ResetLana(lanas_.Lanas[i], kNetBIOSResetSessions, kNetBIOSResetNames);
    control_ = NewBlock(0);
    if (isServer)
      for (int i = 0; i < lanas_.Count; ++i) listens_.push_back(NewBlock(0));
    // Each set holds one block per adapter, with a datagram-sized buffer, indexed like lanas_ and
    // nameNumbers_.
    MakeDatagramBlocks(datagramReceives_);
    MakeDatagramBlocks(broadcastReceives_);
    MakeDatagramBlocks(datagramSends_);
    MakeDatagramBlocks(broadcastSends_);
  } catch (...) {
    Teardown();
    throw;
  }
}

TzeNetBIOSProtocol::~TzeNetBIOSProtocol() { Teardown(); }

void TzeNetBIOSProtocol::Teardown() {
  // The sweep and the events stop first: teardown pumps messages while blocks are cancelled and
  // names deleted, and nothing may then run against connections that are going away.
  closing_ = true;
  if (NotifyWindow()) win::KillTimer(NotifyWindow(), kSweepTimerId);
  OnHangUp = nullptr;
  OnNewConnection = nullptr;
  OnIdle = nullptr;
  OnReceiveDatagram = nullptr;
  OnReceiveMsg = nullptr;
  receivingDatagrams_ = false;
  listening_ = false;

  CancelAndFreeNCBs(datagramReceives_);
  CancelAndFreeNCBs(broadcastReceives_);
  CancelAndFreeNCBs(datagramSends_);
  CancelAndFreeNCBs(broadcastSends_);
  for (auto& listen : listens_) CancelAndFreeNCB(listen);
  listens_.clear();
  DestroyAllConnections();
  if (control_) {
    CancelNCB(control_.get());
    // Names are deleted only if DoStartup recorded at least one number, one adapter at a time
    // through the control block.
    if (!nameNumbers_.empty()) {
      for (int i = 0; i < lanas_.Count; ++i) {
        Settle(control_, 0);
        NBDeleteName(control_.get(), NotifyWindow(), lanas_.Lanas[i], GetNetName());
        WaitNCB(control_.get(), -1);
      }
      nameNumbers_.clear();
    }
    CancelAndFreeNCB(control_);
  }
  DestroyNotifyWindow();
}

bool TzeNetBIOSProtocol::CreateNotifyWindow() {
  return MakeNotifyWindow([this](win::HWND hwnd, win::UINT message, win::WPARAM wParam,
                                 win::LPARAM lParam) {
    return WndProc(hwnd, message, wParam, lParam);
  });
}

win::LRESULT TzeNetBIOSProtocol::WndProc(win::HWND hwnd, win::UINT message, win::WPARAM wParam,
                                         win::LPARAM lParam) {
  // A failure inside a notification ends that notification only; it never travels back to the
  // waiter thread that handed the block over.
  try {
    if (message == zewmNetBIOSDone) {
      NCBDone(reinterpret_cast<TzeNCB*>(lParam));
      return 0;
    }
    if (message == win::WM_TIMER) {
      if (!closing_) KeepAliveSweep();
      return 0;
    }
  } catch (const rtl::Exception&) {
    return 0;
  } catch (const std::exception&) {
    return 0;
  }
  return win::DefWindowProc(hwnd, message, wParam, lParam);
}

// After the base pump, at most one message of the notify window is removed and dispatched.
void TzeNetBIOSProtocol::PumpMessages(win::DWORD maxWaitMs) {
  TzeBaseCommsProtocol::PumpMessages(maxWaitMs);
  win::MSG msg;
  if (win::PeekMessage(&msg, NotifyWindow(), 0, 0, win::PM_REMOVE)) {
    win::TranslateMessage(&msg);
    win::DispatchMessage(&msg);
  }
}

std::unique_ptr<TzeNCB> TzeNetBIOSProtocol::NewBlock(size_t bufferSize) {
  std::unique_ptr<TzeNCB> ncb = NewNCB(bufferSize);
  // The reported size counts the block as well as its buffer.
  if (!ncb) RaiseNetBIOSOutOfMemory(sizeof(TzeNCB) + bufferSize);
  return ncb;
}

void TzeNetBIOSProtocol::MakeDatagramBlocks(DatagramBlocks& blocks) {
  for (int i = 0; i < lanas_.Count; ++i) blocks.ncbs.push_back(NewBlock(kNetBIOSDatagramSize));
}

// Each name addition is submitted and then waited for. A refused submission raises through
// CheckNetBIOSResult, and a failed completion raises with the name, adapter and code. Finally the
// control block is reset on adapter 0 and marked done, so the next Settle finds it free.
void TzeNetBIOSProtocol::DoStartup() {
  const std::string name =
      IsServer() ? ServerNetBIOSName(GetLocalName()) : MakeClientNetBIOSName();
  SetNetName(name);
  nameNumbers_.clear();
  for (int i = 0; i < lanas_.Count; ++i) {
    const uint8_t lana = lanas_.Lanas[i];
    Settle(control_, 0);
    CheckNetBIOSResult(NBAddName(control_.get(), NotifyWindow(), lana, name));
    WaitNCB(control_.get(), -1);
    const uint8_t code = NCBRetCode(control_.get());
    if (code != 0)
      throw EzeNetBIOSException(GeneralStrings(), kGenNetBIOSAddName,
                                {name, static_cast<int>(lana), static_cast<int>(code)});
    nameNumbers_.push_back(control_->ncb_num);
  }
  InitNCB(*control_, 0);
  MarkNCBDone(control_.get());
}

// Tries the adapters in order and returns the connection id of the first call that gets a session.
// An empty address returns 0 without trying, and so does the case where every adapter fails.
uint32_t TzeNetBIOSProtocol::Call(const std::string& address) {
  if (IsServer()) RaiseCommsError(kGenServerCannotCall);
  if (address.empty()) return 0;
  if (nameNumbers_.empty()) Startup();
  for (int i = 0; i < lanas_.Count; ++i) {
    const uint8_t lana = lanas_.Lanas[i];
    Settle(control_, 0);
    CheckNetBIOSResult(
        NBCall(control_.get(), NotifyWindow(), lana, 0, 0, GetNetName(), address));
    if (!WaitNCB(control_.get(), kNetBIOSCallWaitMs)) {
      CancelNCB(control_.get());
      // The call may have got through just before the cancel: then the session is taken.
      WaitNCB(control_.get(), kNetBIOSCancelWaitMs);
      // A call that did not complete, or failed even after the cancel, moves on to the next
      // adapter.
      if (!NCBIsComplete(control_.get()) || NCBRetCode(control_.get()) != 0) continue;
    }
    if (NCBRetCode(control_.get()) != 0) continue;
    return AcceptSession(lana, control_->ncb_lsn, address);
  }
  return 0;
}

// If the connection cannot be built, the session is hung up so it is not left open. If the receive
// cannot be posted, the connection is removed again.
uint32_t TzeNetBIOSProtocol::AcceptSession(uint8_t lana, uint8_t session,
                                           const std::string& name) {
  std::unique_ptr<TzeNetBIOSConnection> connection;
  try {
    connection =
        std::make_unique<TzeNetBIOSConnection>(*this, NotifyWindow(), session, lana, name);
  } catch (...) {
    NBHangUp(lana, session);
    throw;
  }
  const uint32_t id = AddConnection(std::move(connection));
  try {
    static_cast<TzeNetBIOSConnection*>(FindConnection(id))->PostReceive();
  } catch (...) {
    RemoveConnection(id);
    throw;
  }
  return id;
}

void TzeNetBIOSProtocol::Listen() {
  if (!IsServer()) RaiseCommsError(kGenClientCannotListen);
  // Repeat calls do nothing; each adapter's listen accepts any caller, and ListenDone posts it
  // again after every completion.
  if (listening_) return;
  if (nameNumbers_.empty()) Startup();
  for (int i = 0; i < lanas_.Count; ++i) {
    Settle(listens_[i], 0);
    CheckNetBIOSResult(NBListen(listens_[i].get(), NotifyWindow(), lanas_.Lanas[i], 0, 0,
                                GetNetName(), kAnyone));
  }
  listening_ = true;
}

void TzeNetBIOSProtocol::SendMsg(uint32_t id, const uint8_t* data, size_t length) {
  // An unknown id is ignored. A queued message returns 0, so only a refused immediate submission
  // hangs up the connection and raises.
  auto* connection = static_cast<TzeNetBIOSConnection*>(FindConnection(id));
  if (!connection) return;
  length = std::min(length, kNetBIOSMaxMsgSize);
  std::vector<uint8_t> message(data, data + length);
  Scramble(message.data(), message.size());
  const uint8_t code = connection->Send(std::move(message));
  if (code != 0) {
    HangUpFor(id, TzeHangUpCause::kSendFailed);
    throw EzeNetBIOSException::CreateNB(code);
  }
}

void TzeNetBIOSProtocol::StartReceiveDatagrams() {
  if (receivingDatagrams_) return;
  if (nameNumbers_.empty()) Startup();
  // Directed and broadcast receives are posted on each adapter with that adapter's name number;
  // DatagramDone posts them again while receivingDatagrams_ is set.
  for (int i = 0; i < lanas_.Count; ++i) {
    const uint8_t lana = lanas_.Lanas[i];
    std::unique_ptr<TzeNCB>& directed = datagramReceives_.ncbs[i];
    std::unique_ptr<TzeNCB>& broadcast = broadcastReceives_.ncbs[i];
    Settle(directed, kNetBIOSDatagramSize);
    Settle(broadcast, kNetBIOSDatagramSize);
    CheckNetBIOSResult(NBReceiveDatagram(directed.get(), NotifyWindow(), lana,
                                         directed->Buffer.data(), kNetBIOSDatagramSize,
                                         nameNumbers_[i]));
    CheckNetBIOSResult(NBReceiveBroadcast(broadcast.get(), NotifyWindow(), lana,
                                          broadcast->Buffer.data(), kNetBIOSDatagramSize,
                                          nameNumbers_[i]));
  }
  receivingDatagrams_ = true;
}

void TzeNetBIOSProtocol::StopReceiveDatagrams() {
  if (!receivingDatagrams_) return;
  // The flag is cleared before cancelling, so completions that still arrive only mark their blocks
  // done instead of posting the receives again.
  receivingDatagrams_ = false;
  for (int i = 0; i < lanas_.Count; ++i) {
    CheckNetBIOSResult(CancelNCB(datagramReceives_.ncbs[i].get()));
    CheckNetBIOSResult(CancelNCB(broadcastReceives_.ncbs[i].get()));
  }
}

void TzeNetBIOSProtocol::SendDatagram(const std::string& name, const uint8_t* data,
                                      size_t length) {
  if (nameNumbers_.empty()) Startup();
  length = std::min(length, kNetBIOSDatagramSize);
  // An empty name means a broadcast. Sends are submitted with window 0, so their completion only
  // sets Done, and WaitNCB polls for it.
  DatagramBlocks& blocks = name.empty() ? broadcastSends_ : datagramSends_;
  for (int i = 0; i < lanas_.Count; ++i) {
    std::unique_ptr<TzeNCB>& block = blocks.ncbs[i];
    // The previous datagram on this adapter keeps its buffer until it has gone; one that is still
    // pending after the wait keeps its block, and this one takes a fresh block.
    if (!WaitNCB(block.get(), kNetBIOSDatagramWaitMs)) {
      FreeNCB(std::move(block));
      block = NewBlock(kNetBIOSDatagramSize);
    }
    std::copy(data, data + length, block->Buffer.begin());
    const uint8_t lana = lanas_.Lanas[i];
    const uint16_t count = static_cast<uint16_t>(length);
    if (!name.empty())
      CheckNetBIOSResult(NBSendDatagram(block.get(), 0, lana, block->Buffer.data(), count, name,
                                        nameNumbers_[i]));
    else
      CheckNetBIOSResult(
          NBSendBroadcast(block.get(), 0, lana, block->Buffer.data(), count, nameNumbers_[i]));
  }
}

// Returns false on timeout with the block still pending, and true only once the block is complete
// and no hand-over still points at it.
bool TzeNetBIOSProtocol::WaitNCB(TzeNCB* ncb, int32_t ms) {
  TzeElapsedTimer timer;
  StartTimer(timer, ms);
  while (!NCBIsComplete(ncb)) {
    if (HasTimerExpired(timer)) return false;
    // A block handed to the window arrives as a message, which ends the pass; one that is not is
    // looked at again after a short pass.
    if (ncb->Window != 0)
      PumpMessagesUntil(timer);
    else
      PumpMessages();
  }
  // The waiter thread hands the block over at once; until it has, the block is not free.
  while (ncb->handOvers.load() != 0) {
    // Without a window, no message will arrive to end the hand-over, so the thread only yields
    // while the waiter finishes.
    if (NotifyWindow() == 0 || ncb->Window == 0) {
      win::Sleep(0);
    } else {
      PumpMessages();
    }
  }
  return true;
}

// A complete block that nothing points at is reused as it is. Otherwise the method waits briefly;
// a block still busy after that goes to FreeNCB and is replaced by a fresh one with bufferSize
// bytes.
void TzeNetBIOSProtocol::Settle(std::unique_ptr<TzeNCB>& ncb, size_t bufferSize) {
  if (NCBIsComplete(ncb.get()) && ncb->handOvers.load() == 0) return;
  if (WaitNCB(ncb.get(), kNetBIOSCancelWaitMs)) return;
  FreeNCB(std::move(ncb));
  ncb = NewBlock(bufferSize);
}

void TzeNetBIOSProtocol::CancelAndFreeNCB(std::unique_ptr<TzeNCB>& ncb) {
  if (!ncb) return;
  CancelNCB(ncb.get());
  TzeElapsedTimer timer;
  StartTimer(timer, kNetBIOSCancelWaitMs);
  // Waits up to the cancel timeout; Done is set whether or not the block completed in that time.
  while (!(NCBIsComplete(ncb.get()) && ncb->handOvers.load() == 0) && !HasTimerExpired(timer))
    PumpMessages();
  MarkNCBDone(ncb.get());
  // Released now, or kept aside until the interface and its waiter are done with it.
  FreeNCB(std::move(ncb));
}

void TzeNetBIOSProtocol::CancelAndFreeNCBs(DatagramBlocks& blocks) {
  for (auto& ncb : blocks.ncbs) CancelAndFreeNCB(ncb);
  blocks.ncbs.clear();
}

// Session numbers can be reused, so the handlers also compare the block itself with the
// connection's block.
TzeNetBIOSConnection* TzeNetBIOSProtocol::FindSession(uint8_t lana, uint8_t session) {
  return static_cast<TzeNetBIOSConnection*>(FindConnectionIf([&](TzeConnection& c) {
    auto& connection = static_cast<TzeNetBIOSConnection&>(c);
    return connection.Lana() == lana && connection.Session() == session;
  }));
}

void TzeNetBIOSProtocol::NCBDone(TzeNCB* ncb) {
  if (!ncb) return;
  if (closing_) {
    MarkNCBDone(ncb);
  } else {
    switch (NCBCommand(ncb)) {
      case win::NCBLISTEN:
        ListenDone(ncb);
        break;
      case win::NCBRECV:
        ReceiveDone(ncb);
        break;
      case win::NCBSEND:
        SendDone(ncb);
        break;
      case win::NCBDGRECV:
      case win::NCBDGRECVBC:
        DatagramDone(ncb);
        break;
      default:
        MarkNCBDone(ncb);
        break;
    }
  }
  // The hand-over count falls only after the handler has finished, so the block cannot be released
  // while it is still being handled.
  if (ncb->viaPost) {
    ncb->viaPost = false;
    ncb->handOvers.fetch_sub(1);
  }
}

void TzeNetBIOSProtocol::ReceiveDone(TzeNCB* ncb) {
  TzeNetBIOSConnection* connection = FindSession(ncb->ncb_lana_num, ncb->ncb_lsn);
  // A late completion of a block that belonged to an earlier session of the same number.
  if (!connection || connection->ReceiveBlock() != ncb) {
    MarkNCBDone(ncb);
    return;
  }
  const uint32_t id = connection->Id();
  switch (NCBRetCode(ncb)) {
    case win::NRC_GOODRET: {
      // The adapter, session and requested length are copied first, because the handler may hang
      // up the connection.
      const uint8_t lana = ncb->ncb_lana_num;
      const uint8_t session = ncb->ncb_lsn;
      const uint16_t length = static_cast<uint16_t>(ncb->Length);
      if (!DoReceiveMsg(id, ncb->ncb_buffer, ncb->ncb_length)) return;
      // The handler may have hung the connection up.
      connection = static_cast<TzeNetBIOSConnection*>(FindConnection(id));
      if (!connection || connection->ReceiveBlock() != ncb || closing_) return;
      // The receive is posted again with the length it first asked for, not the length just
      // received.
      NBReceive(ncb, NotifyWindow(), lana, ncb->Buffer.data(), length, session);
      break;
    }
    case win::NRC_SNUMOUT:
    case win::NRC_SCLOSED:
    case win::NRC_SABORT:
      MarkNCBDone(ncb);
      // A closed session counts as the peer closing; a bad number or an aborted session counts as
      // a network error.
      HangUpFor(id, NCBRetCode(ncb) == win::NRC_SCLOSED ? TzeHangUpCause::kPeerClosed
                                                         : TzeHangUpCause::kNetworkError);
      break;
    default:
      MarkNCBDone(ncb);  // the session receives nothing more
      break;
  }
}

void TzeNetBIOSProtocol::SendDone(TzeNCB* ncb) {
  TzeNetBIOSConnection* connection = FindSession(ncb->ncb_lana_num, ncb->ncb_lsn);
  if (!connection || connection->SendBlock() != ncb) {
    MarkNCBDone(ncb);
    return;
  }
  const uint32_t id = connection->Id();
  if (connection->SendDone() != 0) HangUpFor(id, TzeHangUpCause::kSendFailed);
}

void TzeNetBIOSProtocol::DatagramDone(TzeNCB* ncb) {
  const uint8_t code = NCBRetCode(ncb);
  // A datagram longer than the buffer (another program's, never ours) is dropped, and the
  // receive goes on: one stray broadcast must not end discovery for good.
  if ((code != 0 && code != win::NRC_INCOMP) || !receivingDatagrams_) {
    MarkNCBDone(ncb);
    return;
  }
  // These fields are saved before the handler runs, so the receive can be posted again as the same
  // kind of datagram receive.
  const uint8_t command = NCBCommand(ncb);
  const uint8_t lana = ncb->ncb_lana_num;
  const uint8_t number = ncb->ncb_num;
  const uint16_t length = static_cast<uint16_t>(ncb->Length);
  // An incomplete datagram reaches no handler, but its receive is still posted again.
  if (code == 0)
    DoDatagram(NameFromNCBField(ncb->ncb_callname).substr(0, kNameMax), ncb->ncb_buffer,
               ncb->ncb_length);
  if (!receivingDatagrams_ || closing_) {  // stopped by the handler
    MarkNCBDone(ncb);
    return;
  }
  if (command == win::NCBDGRECV)
    NBReceiveDatagram(ncb, NotifyWindow(), lana, ncb->Buffer.data(), length, number);
  else
    NBReceiveBroadcast(ncb, NotifyWindow(), lana, ncb->Buffer.data(), length, number);
}

void TzeNetBIOSProtocol::ListenDone(TzeNCB* ncb) {
  const uint8_t code = NCBRetCode(ncb);
  const uint8_t lana = ncb->ncb_lana_num;
  if (code == 0) {
    uint32_t id = 0;
    try {
      id = AcceptSession(lana, ncb->ncb_lsn,
                         NameFromNCBField(ncb->ncb_callname).substr(0, kNameMax));
    } catch (const EzeException&) {
      // That caller is turned away (its session is ended); the listen goes on for the others.
    }
    if (id != 0) DoNewConnection(id);
  }
  // Other failure codes still post the listen again, so only the codes in ListenCannotGoOn, a stop
  // or teardown end it.
  if (ListenCannotGoOn(code) || !listening_ || closing_) {
    MarkNCBDone(ncb);
    return;
  }
  NBListen(ncb, NotifyWindow(), lana, 0, 0, GetNetName(), kAnyone);
}

void RegisterNetBIOSProtocol() {
  // The factory builds the protocol from the name and the server flag given to it.
  RegisterProtocolFactory(TzeProtocolType::ptNetBIOS, [](const std::string& name, bool isServer) {
    return std::unique_ptr<TzeBaseCommsProtocol>(
        std::make_unique<TzeNetBIOSProtocol>(name, isServer));
  });
}

}  // namespace ze
