// The emulated NetBIOS as another process of the machine reaches it: a name of ours listens and
// receives datagrams, and the fuzzer is the peer that calls it, sends it session records and
// datagrams (to the name and to the adapter's broadcast socket). The records are whatever the
// input says, so the adapter's socket thread reads call records, session records and datagrams
// it never made. Each receive asks for as many bytes as the input says, into a buffer of exactly
// that size, so messages are taken whole, in parts, and into buffers larger than they are.
// Whatever comes, nothing crashes, every command completes, and what a receive is given fits
// what it asked for and is what the peer sent: a session's messages whole and in order (a part
// only when the buffer is full), each up to the session's end; a datagram once, cut to the
// buffer.
//
// Input: byte 0 picks the road (0 a call, 1 a datagram, 2 a broadcast, 3 the adapter list); then
// records, each a little-endian u16 length and that many bytes. For a call or a datagram the
// first record holds the lengths the receives ask for, little-endian u16 each, used in turn and
// again from the start (none: 0xFFFF each). A call sends the next record as the call and, once it
// is accepted, the others as session records (a data record is 'D' and its bytes, a hang-up 'H';
// the call record is 'C', the caller's and the called name, 16 bytes each, ours "FUZZSRV" padded
// with blanks). A datagram road sends the next record as the datagram (the sender's name, 16
// bytes, then the data).
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/fuzz_scratch_testing.h"
#include "platform/kernel/sync.h"
#include "platform/netbios/netbios.h"
#include "platform/netbios/rendezvous.h"

namespace {

namespace fs = std::filesystem;
using win::UCHAR;
using win::WORD;
using Bytes = std::vector<uint8_t>;

constexpr UCHAR kLana = 0;
constexpr char kOurName[] = "FUZZSRV";
constexpr char kEndMark[] = "END-OF-INPUT";
constexpr int kWaitMs = 2000;
// What a receive asks for when the input names no length: the most the field holds.
constexpr WORD kWholeLength = 0xFFFF;
// A mark datagram's sender name begins so; the rest is the number of the input that sent it.
constexpr char kMarkSender[] = "\x7FMARK";
// Receives posted before this input's own mark must come: each takes one datagram of an earlier
// input that was still on its way, and there are never more than a few of those.
constexpr int kDatagramRounds = 64;

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "netbios_peer_fuzz: %s\n", what);
  std::abort();
}

// A command of ours with an event that lives as long as the process: the interface may still be
// setting it when its waiter wakes. Its buffer is made afresh for each command, exactly as long as
// the command says, so that a byte written past it is caught.
struct Command {
  win::NCB ncb;
  win::Event* done = new win::Event(true, false);
  std::unique_ptr<UCHAR[]> buffer;
  WORD asked = 0;

  UCHAR Submit(UCHAR command, UCHAR lsn = 0, UCHAR num = 0, WORD length = 0) {
    ncb = win::NCB{};
    ncb.ncb_command = command | win::ASYNCH;
    ncb.ncb_lana_num = kLana;
    ncb.ncb_lsn = lsn;
    ncb.ncb_num = num;
    buffer = std::make_unique<UCHAR[]>(length);
    asked = length;
    ncb.ncb_buffer = buffer.get();
    ncb.ncb_length = length;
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
  // A completed receive: its code, after the checks every receive must pass.
  UCHAR Received() {
    const UCHAR code = Wait(kWaitMs);
    if (code == win::NRC_PENDING) Fault("a receive never completes");
    if (ncb.ncb_length > asked) Fault("a receive was given more than it asked for");
    // A receive is told there is more only when its buffer is full.
    if (code == win::NRC_INCOMP && ncb.ncb_length != asked) Fault("a part that is not full");
    return code;
  }
  Bytes Data() const { return Bytes(buffer.get(), buffer.get() + ncb.ncb_length); }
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

std::vector<Bytes> Records(const uint8_t* data, size_t size) {
  std::vector<Bytes> records;
  size_t at = 0;
  while (at + 2 <= size) {
    const size_t length = std::min<size_t>(data[at] | data[at + 1] << 8, size - at - 2);
    records.emplace_back(data + at + 2, data + at + 2 + length);
    at += 2 + length;
  }
  return records;
}

// The lengths the receives ask for, in turn.
class Lengths {
 public:
  explicit Lengths(const Bytes& record) {
    for (size_t at = 0; at + 2 <= record.size(); at += 2)
      values_.push_back(static_cast<WORD>(record[at] | record[at + 1] << 8));
    if (values_.empty()) values_.push_back(kWholeLength);
  }
  WORD Next() { return values_[next_++ % values_.size()]; }

 private:
  std::vector<WORD> values_;
  size_t next_ = 0;
};

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, kWaitMs) > 0;
}

// One record to the session's socket, waiting while the adapter's thread has not yet read the
// ones before it; false when it could not go whole.
bool SendRecord(int fd, const Bytes& record) {
  for (;;) {
    const ssize_t sent = ::send(fd, record.data(), record.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) return static_cast<size_t>(sent) == record.size();
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, kWaitMs) <= 0) return false;
  }
}

// A call from the peer, then its session records, then a data record that marks the end; what the
// records gave is taken by receives until the mark or the session's end, and must be the data
// records' bytes, message by message.
void Call(Peer& peer, Lengths& lengths, const std::vector<Bytes>& records) {
  if (records.size() < 2) return;
  if (!peer.listening) {
    if (peer.listen->Submit(win::NCBLISTEN) != win::NRC_GOODRET) std::abort();
    peer.listening = true;
  }
  const int fd = win::nb::ConnectSeqPacket(peer.namePath);
  if (fd < 0) return;
  const Bytes& call = records[1];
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

  // What the receives must be given: the data records up to the first that ends the session (a
  // hang-up, or an empty record, which reads as the peer gone).
  std::vector<Bytes> expected;
  bool ended = false;
  bool known = true;  // every record before the end went whole
  size_t bytes = 0;
  for (size_t i = 2; i < records.size(); ++i) {
    const Bytes& record = records[i];
    const bool sent = SendRecord(fd, record);
    if (ended) continue;
    bytes += record.size();
    if (!sent) {
      known = false;
      ended = true;
    } else if (record.empty() || record[0] == 'H') {
      ended = true;
    } else if (record[0] == 'D') {
      expected.emplace_back(record.begin() + 1, record.end());
    }
  }
  const Bytes markData(kEndMark, kEndMark + sizeof kEndMark - 1);
  Bytes mark(1, 'D');
  mark.insert(mark.end(), markData.begin(), markData.end());
  if (!ended && !SendRecord(fd, mark)) known = false;

  static Command* receive = new Command;
  Bytes message;
  size_t next = 0;  // of `expected`
  // Every receive that asks for something takes a byte or ends a message; enough rounds for
  // lengths of 0 among them, and a stop without a verdict when even those are not enough.
  const size_t rounds = 4 * (bytes + records.size()) + 16;
  for (size_t round = 0; known && round < rounds; ++round) {
    if (receive->Submit(win::NCBRECV, lsn, 0, lengths.Next()) != win::NRC_GOODRET) break;
    const UCHAR code = receive->Received();
    if (code != win::NRC_GOODRET && code != win::NRC_INCOMP) {
      // The session ended: only after all it carried.
      if (next != expected.size()) Fault("a session ended before its messages were given");
      break;
    }
    const Bytes part = receive->Data();
    message.insert(message.end(), part.begin(), part.end());
    if (code == win::NRC_INCOMP) continue;
    if (next < expected.size()) {
      if (message != expected[next]) Fault("a message is not what the peer sent");
      ++next;
    } else if (message == markData) {
      break;  // all came
    } else {
      Fault("a message the peer never sent");
    }
    message.clear();
  }
  Sync(win::NCBHANGUP, lsn);
  ::close(fd);
}

bool IsMark(const win::NCB& ncb) {
  return std::memcmp(ncb.ncb_callname, kMarkSender, sizeof kMarkSender - 1) == 0;
}

// A datagram from the peer while a receive waits, then one that marks the end: no datagram waits
// for a receive, so each is sent while one is posted. Marks from earlier inputs still on their way
// are taken and passed over; once a mark of this input comes, the datagram has come or been lost.
void Datagram(Peer& peer, Lengths& lengths, const Bytes& datagram, bool broadcast) {
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  static uint32_t serial = 0;
  char sender[win::NCBNAMSZ + 1];
  std::snprintf(sender, sizeof sender, "%s%08X   ", kMarkSender, ++serial);
  const Bytes mark(sender, sender + win::NCBNAMSZ);
  // Shorter than a sender's name: not a datagram of the interface, and never given.
  const bool given = datagram.size() >= win::NCBNAMSZ;
  bool came = false;
  static Command* receive = new Command;
  const std::string& path = broadcast ? peer.broadcastPath : peer.datagramPath;
  for (int round = 0;; ++round) {
    if (round == kDatagramRounds) Fault("a datagram sent while a receive waits never comes");
    if (receive->Submit(broadcast ? win::NCBDGRECVBC : win::NCBDGRECV, 0, peer.number,
                        lengths.Next()) != win::NRC_GOODRET)
      break;
    if (round == 0) win::nb::SendDatagramTo(fd, path, datagram, nullptr);
    win::nb::SendDatagramTo(fd, path, mark, nullptr);
    const UCHAR code = receive->Received();
    if (code != win::NRC_GOODRET && code != win::NRC_INCOMP) break;
    const win::NCB& ncb = receive->ncb;
    if (IsMark(ncb)) {
      if (std::memcmp(ncb.ncb_callname, mark.data(), win::NCBNAMSZ) == 0) break;
      continue;  // an earlier input's
    }
    if (!given || came) Fault("a datagram the peer never sent");
    came = true;
    const Bytes data = receive->Data();
    const Bytes sent(datagram.begin() + win::NCBNAMSZ, datagram.end());
    if (std::memcmp(ncb.ncb_callname, datagram.data(), win::NCBNAMSZ) != 0 ||
        data.size() > sent.size() || !std::equal(data.begin(), data.end(), sent.begin()))
      Fault("a datagram is not what the peer sent");
    // Only the buffer (or the interface's largest datagram) cuts one.
    const size_t fits = std::min<size_t>(sent.size(), win::kMaxDatagramLength);
    if (code == win::NRC_GOODRET && data.size() < fits) Fault("a datagram came cut short");
  }
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Peer& peer = ThePeer();
  if (size == 0) return 0;
  const auto records = Records(data + 1, size - 1);
  Lengths lengths(records.empty() ? Bytes() : records[0]);
  switch (data[0] % 4) {
    case 0:
      Call(peer, lengths, records);
      break;
    case 1:
    case 2:
      if (records.size() >= 2) Datagram(peer, lengths, records[1], data[0] % 4 == 2);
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
