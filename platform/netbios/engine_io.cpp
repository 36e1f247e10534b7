// The socket thread of the emulated adapters: accepts calls, answers them, reads session records
// and datagrams, and finishes sends that had to wait for room.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "platform/netbios/engine.h"
#include "platform/netbios/rendezvous.h"

namespace win::nb {
namespace {

// The kinds of descriptor the socket thread watches; each tells Run which handler to use when the
// descriptor is ready.
enum class Watch { kWake, kListener, kDatagram, kBroadcast, kIncoming, kOutgoing, kSession };

// Entry i describes fds[i], so poll results map back to what was watched.
struct Watched {
  Watch kind;
  Lana* lana;  // compared only: it may be gone by the time the poll returns
  UCHAR lanaNumber;
  int key;  // name number, session number or descriptor
  // The descriptor is checked again after poll, so a slot that was closed and then reused is not
  // served as the old one.
  int fd;
};

bool SameName(const UCHAR* a, const UCHAR* b) { return std::memcmp(a, b, NCBNAMSZ) == 0; }

}  // namespace

// Each pass builds the poll set under the lock, polls without it, then serves ready descriptors
// under the lock and flushes completions after unlocking. Commands change the state while poll
// sleeps, and Submit's Wake makes poll return so the next pass sees the change.
void Engine::Run() {
  std::vector<pollfd> fds;
  std::vector<Watched> watched;
  for (;;) {
    try {
      fds.clear();
      watched.clear();
      auto add = [&](Watch kind, Lana* lana, int key, int fd, short events) {
        fds.push_back({fd, events, 0});
        watched.push_back({kind, lana, lana ? lana->number : UCHAR{0}, key, fd});
      };
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // The wake descriptor is always watched, so a new command can interrupt a poll that has no
        // other work.
        add(Watch::kWake, nullptr, 0, wakeFd_, POLLIN);
        for (auto& [number, lanaPtr] : lanas_) {
          Lana* lana = lanaPtr.get();
          for (auto& [n, entry] : lana->names) {
            add(Watch::kListener, lana, n, entry.listenFd, POLLIN);
            add(Watch::kDatagram, lana, n, entry.datagramFd, POLLIN);
          }
          if (lana->broadcastFd >= 0) add(Watch::kBroadcast, lana, 0, lana->broadcastFd, POLLIN);
          for (const IncomingCall& call : lana->incoming)
            add(Watch::kIncoming, lana, call.fd, call.fd, POLLIN);
          for (const OutgoingCall& call : lana->calls)
            add(Watch::kOutgoing, lana, call.fd, call.fd, POLLIN);
          for (auto& [lsn, session] : lana->sessions) {
            if (session.end != Session::End::kOpen) continue;
            // POLLOUT is asked for only while sends are queued; otherwise a writable socket would
            // wake poll on every pass.
            add(Watch::kSession, lana, lsn, session.fd,
                static_cast<short>(POLLIN | (session.sends.empty() ? 0 : POLLOUT)));
          }
        }
      }
      // There is no timeout: the thread sleeps until a descriptor is ready or Wake is called.
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;  // EINTR
      std::vector<Completion> done;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = 0; i < fds.size(); ++i) {
          if (fds[i].revents == 0) continue;
          const Watched& w = watched[i];
          if (w.kind == Watch::kWake) {
            uint64_t count;
            (void)::read(wakeFd_, &count, sizeof count);
            continue;
          }
          // The state may have changed since the poll began: serve only what is still there.
          auto lanaIt = lanas_.find(w.lanaNumber);
          // Both the number and the pointer must match. A reset frees the Lana and builds another
          // under the same number.
          if (lanaIt == lanas_.end() || lanaIt->second.get() != w.lana) continue;
          Lana& lana = *w.lana;
          switch (w.kind) {
            case Watch::kListener:
            case Watch::kDatagram: {
              auto it = lana.names.find(static_cast<UCHAR>(w.key));
              if (it == lana.names.end()) break;
              // The descriptor check skips a name that was deleted and re-added under the same
              // number during the poll.
              if (w.kind == Watch::kListener && it->second.listenFd == w.fd)
                ServeListener(lana, it->second);
              else if (w.kind == Watch::kDatagram && it->second.datagramFd == w.fd)
                ServeDatagrams(lana, w.fd, false, it->first);
              break;
            }
            case Watch::kBroadcast:
              if (lana.broadcastFd == w.fd) ServeDatagrams(lana, w.fd, true, 0);
              break;
            case Watch::kIncoming:
              // The call is found by descriptor because earlier handlers in this pass may have
              // erased entries and shifted the indexes.
              for (size_t k = 0; k < lana.incoming.size(); ++k) {
                if (lana.incoming[k].fd == w.fd) {
                  ServeIncoming(lana, k);
                  break;
                }
              }
              break;
            case Watch::kOutgoing:
              for (size_t k = 0; k < lana.calls.size(); ++k) {
                if (lana.calls[k].fd == w.fd) {
                  ServeOutgoing(lana, k);
                  break;
                }
              }
              break;
            case Watch::kSession: {
              Session* session = FindSession(lana, static_cast<UCHAR>(w.key));
              if (session && session->fd == w.fd && session->end == Session::End::kOpen)
                ServeSession(lana, *session);
              break;
            }
            default:
              break;
          }
        }
        // Completions from this pass are taken out under the lock and handed out after it.
        done.swap(completed_);
      }
      Flush(done);
    } catch (const std::exception&) {
      // Out of memory in one pass: the next pass tries again.
    }
  }
}

// Accepts every waiting connection. Each becomes an incoming call that has not yet said who is
// calling; ServeIncoming reads that later.
void Engine::ServeListener(Lana& lana, NameEntry& entry) {
  for (;;) {
    const int fd = ::accept4(entry.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    IncomingCall call;
    call.fd = fd;
    std::memcpy(call.called, entry.name, NCBNAMSZ);
    lana.incoming.push_back(call);
  }
}

// Exactly one call record is expected. The buffer is one byte longer, so an oversized record shows
// as the wrong length instead of fitting.
void Engine::ServeIncoming(Lana& lana, size_t index) {
  IncomingCall call = lana.incoming[index];
  uint8_t record[kCallRecordSize + 1];
  const ssize_t got = ::recv(call.fd, record, sizeof record, MSG_DONTWAIT);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
  lana.incoming.erase(lana.incoming.begin() + static_cast<ptrdiff_t>(index));
  if (got != static_cast<ssize_t>(kCallRecordSize) || record[0] != kRecordCall ||
      !SameName(record + 1 + NCBNAMSZ, call.called)) {
    CloseFd(call.fd);  // a probe, or not one of ours
    return;
  }
  const UCHAR* caller = record + 1;
  // The first parked listen for the called name wins, in posting order; a callname starting with
  // '*' accepts any caller.
  for (auto it = lana.listens.begin(); it != lana.listens.end(); ++it) {
    NCB* listen = *it;
    if (!SameName(listen->ncb_name, call.called)) continue;
    if (listen->ncb_callname[0] != '*' && !SameName(listen->ncb_callname, caller)) continue;
    // On success the new session owns the accepted descriptor.
    const UCHAR lsn = NewSession(lana, call.fd, call.called, caller);
    if (lsn == 0) {
      const uint8_t refuse[2] = {kRecordRefuse, NRC_LOCTFUL};
      (void)::send(call.fd, refuse, sizeof refuse, MSG_DONTWAIT | MSG_NOSIGNAL);
      CloseFd(call.fd);
      return;
    }
    const uint8_t accept = kRecordAccept;
    (void)::send(call.fd, &accept, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    lana.listens.erase(it);
    listen->ncb_lsn = lsn;
    std::memcpy(listen->ncb_callname, caller, NCBNAMSZ);
    Complete(listen, NRC_GOODRET);
    return;
  }
  // No listen matched, so the caller is refused with NRC_REMTFUL.
  const uint8_t refuse[2] = {kRecordRefuse, NRC_REMTFUL};
  (void)::send(call.fd, refuse, sizeof refuse, MSG_DONTWAIT | MSG_NOSIGNAL);
  CloseFd(call.fd);
}

// An accept creates the session. A refuse with a nonzero code completes the call with that code.
// Anything else, including the callee closing, gives NRC_NOCALL.
void Engine::ServeOutgoing(Lana& lana, size_t index) {
  OutgoingCall call = lana.calls[index];
  uint8_t answer[4];
  const ssize_t got = ::recv(call.fd, answer, sizeof answer, MSG_DONTWAIT);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
  lana.calls.erase(lana.calls.begin() + static_cast<ptrdiff_t>(index));
  if (got == 1 && answer[0] == kRecordAccept) {
    const UCHAR lsn = NewSession(lana, call.fd, call.ncb->ncb_name, call.ncb->ncb_callname);
    if (lsn == 0) {
      CloseFd(call.fd);
      Complete(call.ncb, NRC_LOCTFUL);
      return;
    }
    call.ncb->ncb_lsn = lsn;
    Complete(call.ncb, NRC_GOODRET);
    return;
  }
  CloseFd(call.fd);
  const bool refused = got == 2 && answer[0] == kRecordRefuse && answer[1] != NRC_GOODRET;
  Complete(call.ncb, refused ? answer[1] : NRC_NOCALL);
}

void Engine::ServeSession(Lana& lana, Session& session) {
  // Holds the record type byte, the largest message, and one byte more. Only the socket thread
  // uses this buffer.
  thread_local std::vector<uint8_t> buffer(kMaxSessionMessage + 2);
  const UCHAR lsn = session.lsn;
  for (;;) {
    // The socket is drained until it would block, so a single POLLIN serves every record already
    // waiting.
    const ssize_t got = ::recv(session.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (got <= 0) {
      // The socket ended without a hang-up record: the peer is gone.
      EndSession(lana, session, Session::End::kAborted);
      break;
    }
    if (buffer[0] == kRecordData) {
      // Record types other than data and hang-up are ignored.
      session.received.emplace_back(buffer.begin() + 1, buffer.begin() + got);
    } else if (buffer[0] == kRecordHangUp) {
      EndSession(lana, session, Session::End::kClosed);
      break;
    }
  }
  // This pass may have been woken by POLLOUT, so queued sends are retried while the session is
  // open.
  if (session.end == Session::End::kOpen) FlushSends(lana, session);
  // Received data goes to waiting receives. Once an ended session has nothing left,
  // DeliverReceives reports the end and frees the number.
  if (Session* still = FindSession(lana, lsn)) DeliverReceives(lana, *still);
}

void Engine::ServeDatagrams(Lana& lana, int fd, bool broadcast, UCHAR number) {
  // One byte over the largest packet, so nothing that fits the rules gets cut short.
  uint8_t packet[NCBNAMSZ + kMaxDatagramLength + 1];
  for (;;) {
    const ssize_t got = ::recv(fd, packet, sizeof packet, MSG_DONTWAIT);
    if (got < 0) return;
    // A packet shorter than a name cannot carry a sender, so it is skipped.
    if (got < NCBNAMSZ) continue;  // not one of ours
    DeliverDatagram(lana, packet, static_cast<size_t>(got), broadcast, number);
  }
}

void Engine::DeliverDatagram(Lana& lana, const uint8_t* data, size_t length, bool broadcast,
                             UCHAR number) {
  const uint8_t* sender = data;
  const uint8_t* body = data + NCBNAMSZ;
  const size_t size = length - NCBNAMSZ;
  // Data is cut to the receive's length. Example: a 50-byte datagram to a receive of length 20
  // gives 20 bytes and NRC_INCOMP, and the rest is lost.
  auto give = [&](NCB* ncb) {
    const size_t count = std::min<size_t>(size, ncb->ncb_length);
    if (count) std::memcpy(ncb->ncb_buffer, body, count);
    ncb->ncb_length = static_cast<WORD>(count);
    std::memcpy(ncb->ncb_callname, sender, NCBNAMSZ);
    Complete(ncb, count < size ? NRC_INCOMP : NRC_GOODRET);
  };
  if (broadcast) {
    // Every receive posted for broadcasts gets its copy.
    std::vector<NCB*> receivers;
    // One broadcast consumes every posted broadcast receive; later broadcasts wait for new
    // receives.
    receivers.swap(lana.broadcastReceives);
    for (NCB* ncb : receivers) give(ncb);
    return;
  }
  // Only the first receive, in posting order, for this name number or for any name takes the
  // datagram. With none posted, the datagram is lost.
  for (auto it = lana.datagramReceives.begin(); it != lana.datagramReceives.end(); ++it) {
    if ((*it)->ncb_num != number && (*it)->ncb_num != 0xFF) continue;
    NCB* ncb = *it;
    lana.datagramReceives.erase(it);
    give(ncb);
    return;
  }
}

}  // namespace win::nb
