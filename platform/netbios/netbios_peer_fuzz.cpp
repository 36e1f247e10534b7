// The emulated NetBIOS as another process of the machine reaches it: a name of ours listens and
// receives datagrams, and the fuzzer is the peer that calls it, sends it session records and
// datagrams (to the name and to the adapter's broadcast socket). The records are whatever the
// input says, so the adapter's socket thread reads call records, session records and datagrams
// it never made. Whatever comes, nothing crashes, every command completes and what a receive is
// given fits its buffer. The adapter list of the settings is read from the input too.
//
// Input: byte 0 picks the road (0 a call, 1 a datagram, 2 a broadcast, 3 the adapter list); then
// records, each a little-endian u16 length and that many bytes. A call sends the first record as
// the call and, once it is accepted, the others as session records (a data record is 'D' and its
// bytes; the call record is 'C', the caller's and the called name, 16 bytes each, ours "FUZZSRV"
// padded with blanks).
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/kernel/fuzz_scratch_testing.h"
#include "platform/kernel/sync.h"
#include "platform/netbios/netbios.h"
#include "platform/netbios/rendezvous.h"

namespace {

namespace fs = std::filesystem;
using win::UCHAR;

constexpr UCHAR kLana = 0;
constexpr char kOurName[] = "FUZZSRV";
constexpr char kEndMark[] = "END-OF-INPUT";
constexpr int kWaitMs = 2000;

// A command of ours with an event that lives as long as the process: the interface may still be
// setting it when its waiter wakes.
struct Command {
  win::NCB ncb;
  win::Event* done = new win::Event(true, false);
  std::vector<UCHAR> buffer = std::vector<UCHAR>(0x10000);

  UCHAR Submit(UCHAR command, UCHAR lsn = 0, UCHAR num = 0) {
    ncb = win::NCB{};
    ncb.ncb_command = command | win::ASYNCH;
    ncb.ncb_lana_num = kLana;
    ncb.ncb_lsn = lsn;
    ncb.ncb_num = num;
    ncb.ncb_buffer = buffer.data();
    ncb.ncb_length = static_cast<win::WORD>(buffer.size());
    SetName(ncb.ncb_name, kOurName);
    ncb.ncb_callname[0] = '*';
    done->Reset();
    ncb.ncb_event = done;
    return win::Netbios(&ncb);
  }
  // The completion code, or NRC_PENDING when none came in time.
  UCHAR Wait(int ms) {
    return done->Wait(static_cast<win::DWORD>(ms)) == win::WAIT_OBJECT_0 ? ncb.ncb_cmd_cplt
                                                                        : win::NRC_PENDING;
  }
  static void SetName(UCHAR* field, const std::string& name) {
    std::memset(field, ' ', win::NCBNAMSZ);
    std::memcpy(field, name.data(), std::min<size_t>(name.size(), win::NCBNAMSZ));
  }
};

UCHAR Sync(UCHAR command, UCHAR lsn = 0) {
  win::NCB ncb;
  ncb.ncb_command = command;
  ncb.ncb_lana_num = kLana;
  ncb.ncb_lsn = lsn;
  Command::SetName(ncb.ncb_name, kOurName);
  return win::Netbios(&ncb);
}

struct Peer {
  fs::path root;
  std::string namePath;       // where a call reaches our name
  std::string datagramPath;   // where its datagrams go
  std::string broadcastPath;  // the adapter's broadcast socket
  UCHAR number = 0;
  Command* listen = new Command;
  bool listening = false;
};

// Never destroyed: the adapter's thread runs until the process ends.
Peer& ThePeer() {
  static Peer* peer = [] {
    auto* p = new Peer;
    p->root = win::testing::FuzzScratchDirectory("netbios-peer-fuzz");
    ::setenv("ZE_CONFIG_DIR", p->root.c_str(), 1);
    std::ofstream(p->root / "platform.ini")
        << "[NetBIOS]\nAdapters=0\n[Runtime]\nDirectory=" << (p->root / "run").string() << "\n";
    win::NCB reset;
    reset.ncb_command = win::NCBRESET;
    reset.ncb_lana_num = kLana;
    if (win::Netbios(&reset) != win::NRC_GOODRET) std::abort();
    Command* add = p->listen;  // free until the first call
    if (add->Submit(win::NCBADDNAME) != win::NRC_GOODRET || add->Wait(kWaitMs) != win::NRC_GOODRET)
      std::abort();
    p->number = add->ncb.ncb_num;
    UCHAR name[win::NCBNAMSZ];
    Command::SetName(name, kOurName);
    const std::string directory = win::nb::LanaDirectory(kLana);
    p->namePath = directory + "/" + win::nb::HexName(name);
    p->datagramPath = p->namePath + ".dg";
    p->broadcastPath = directory + "/bc-" + std::to_string(::getpid());
    return p;
  }();
  return *peer;
}

std::vector<std::vector<uint8_t>> Records(const uint8_t* data, size_t size) {
  std::vector<std::vector<uint8_t>> records;
  size_t at = 0;
  while (at + 2 <= size) {
    const size_t length = std::min<size_t>(data[at] | data[at + 1] << 8, size - at - 2);
    records.emplace_back(data + at + 2, data + at + 2 + length);
    at += 2 + length;
  }
  return records;
}

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, kWaitMs) > 0;
}

void CheckReceived(const Command& receive) {
  if (receive.ncb.ncb_length > receive.buffer.size()) std::abort();
}

// A call from the peer, then its session records, then a data record that marks the end; what the
// records gave is taken by receives until the mark or the session's end.
void Call(Peer& peer, const std::vector<std::vector<uint8_t>>& records) {
  if (records.empty()) return;
  if (!peer.listening) {
    if (peer.listen->Submit(win::NCBLISTEN) != win::NRC_GOODRET) std::abort();
    peer.listening = true;
  }
  const int fd = win::nb::ConnectSeqPacket(peer.namePath);
  if (fd < 0) return;
  const std::vector<uint8_t>& call = records[0];
  (void)::send(fd, call.data(), call.size(), MSG_NOSIGNAL);
  uint8_t answer[4] = {};
  const ssize_t got = Readable(fd) ? ::recv(fd, answer, sizeof answer, MSG_DONTWAIT) : -1;
  if (got != 1 || answer[0] != 'A') {
    ::close(fd);
    return;
  }
  if (peer.listen->Wait(kWaitMs) != win::NRC_GOODRET) std::abort();
  peer.listening = false;
  const UCHAR lsn = peer.listen->ncb.ncb_lsn;
  for (size_t i = 1; i < records.size(); ++i)
    (void)::send(fd, records[i].data(), records[i].size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  std::string mark = std::string("D") + kEndMark;
  (void)::send(fd, mark.data(), mark.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  static Command* receive = new Command;
  for (size_t round = 0; round <= records.size(); ++round) {
    if (receive->Submit(win::NCBRECV, lsn) != win::NRC_GOODRET) break;
    const UCHAR code = receive->Wait(kWaitMs);
    if (code == win::NRC_PENDING) std::abort();  // a receive that never completes
    CheckReceived(*receive);
    if (code != win::NRC_GOODRET && code != win::NRC_INCOMP) break;  // the session ended
    if (receive->ncb.ncb_length == sizeof kEndMark - 1 &&
        std::memcmp(receive->buffer.data(), kEndMark, sizeof kEndMark - 1) == 0)
      break;
  }
  Sync(win::NCBHANGUP, lsn);
  ::close(fd);
}

// A datagram from the peer while a receive waits, then one that marks the end: no datagram waits
// for a receive, so each is sent while one is posted.
void Datagram(Peer& peer, const std::vector<uint8_t>& datagram, bool broadcast) {
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  const std::string marked = std::string(win::NCBNAMSZ, ' ') + kEndMark;
  const std::vector<uint8_t> mark(marked.begin(), marked.end());
  static Command* receive = new Command;
  const std::string& path = broadcast ? peer.broadcastPath : peer.datagramPath;
  for (int round = 0; round < 2; ++round) {
    if (receive->Submit(broadcast ? win::NCBDGRECVBC : win::NCBDGRECV, 0, peer.number) !=
        win::NRC_GOODRET)
      break;
    if (round == 0) win::nb::SendDatagramTo(fd, path, datagram, nullptr);
    win::nb::SendDatagramTo(fd, path, mark, nullptr);
    const UCHAR code = receive->Wait(kWaitMs);
    if (code == win::NRC_PENDING) std::abort();
    CheckReceived(*receive);
    if (receive->ncb.ncb_length == sizeof kEndMark - 1 &&
        std::memcmp(receive->buffer.data(), kEndMark, sizeof kEndMark - 1) == 0)
      break;
  }
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Peer& peer = ThePeer();
  if (size == 0) return 0;
  const auto records = Records(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      Call(peer, records);
      break;
    case 1:
    case 2:
      if (!records.empty()) Datagram(peer, records[0], data[0] % 4 == 2);
      break;
    default: {
      const std::vector<UCHAR> lanas =
          win::nb::ParseList(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
      for (UCHAR lana : lanas) {
        if (lana > win::MAX_LANA) std::abort();
      }
      break;
    }
  }
  return 0;
}
