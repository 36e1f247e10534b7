// The NetBIOS interface: network control blocks (NCBs) submitted through one entry point, Netbios,
// exported as "Netbios" by the library "NETAPI32.DLL" (see RegisterNetapi32 below).
//
// Linux has no such interface, so this one joins the processes of one machine. How it is built:
//
//   LAN adapters   The adapter numbers that exist come from platform.ini, [NetBIOS] Adapters (a
//                  list such as 0,1; default 0). Everything below lives per adapter.
//   Rendezvous     <RuntimeDirectory()>/netbios/<adapter>/ holds one AF_UNIX socket file per
//                  registered name: "<name as 32 hex digits>" (SOCK_SEQPACKET, where calls arrive)
//                  and "<hex>.dg" (SOCK_DGRAM, directed datagrams), plus one "bc-<pid>" datagram
//                  socket per process that holds a name there (broadcasts). Adding a name takes
//                  an flock on "<adapter>/.lock"; a socket file nobody answers on is left over by
//                  a process that died, and is taken over. Socket paths must fit in 107 bytes: a
//                  runtime directory too deep for that refuses names with 9 (no resources).
//   Names          Unique per adapter across the machine: a name this process already has answers
//                  13 (duplicate in the local name table), a name another process has answers 22
//                  (name in use on a remote adapter). Name numbers are per process and adapter.
//   Sessions       A call connects to the callee's name socket and sends {'C', caller name,
//                  called name}; the callee's side matches it with a pending listen (own name and
//                  the caller's name or "*") and answers {'A'}, or {'R', code} (18: no listen).
//                  Each session message then travels as one SOCK_SEQPACKET record {'D', data}, so
//                  boundaries are kept. A hang-up sends {'H'} before closing: the peer's receives
//                  get 10 (session closed). A socket that ends without it (the peer died) gives
//                  24 (session ended abnormally).
//   Datagrams      {sender name (16 bytes), data}, at most 512 data bytes. A directed datagram goes
//                  to "<hex>.dg"; a broadcast to every "bc-*" socket of the adapter. A datagram that
//                  finds no receive posted is dropped, as on the wire.
//
// Asynchronous commands (the 0x80 bit) return 0 when accepted and leave ncb_retcode and
// ncb_cmd_cplt at 0xFF until they complete; completion then sets both, then signals ncb_event (a
// win::Event* that must outlive the command: Set may still be running when a waiter wakes) or
// calls ncb_post, from the interface's own thread. Every outcome, a refused name or call included,
// comes through the completion; only a block that cannot be taken at all (no such adapter 35, no
// such command 3, a bad buffer length 1) is refused with that code on the spot, and completes too. Synchronous commands return
// when done. A receive buffer smaller than the message gets what fits, ncb_length is set to that,
// the code is 6 (more data) and the rest waits for the next receive.
//
// Test switches, also in [NetBIOS] of platform.ini:
//   HangingCalls=1     calls on these adapters never complete (until cancelled)
//   EnumFails=1        NCBENUM answers 35 instead of the adapter list
#pragma once

#include <cstdint>

#include "platform/kernel/types.h"

namespace win {

using UCHAR = uint8_t;

constexpr int NCBNAMSZ = 16;
constexpr int MAX_LANA = 254;

struct NCB;
using NCBPOST = void (*)(NCB*);

// The control block, in the field order of the interface.
struct NCB {
  UCHAR ncb_command = 0;
  UCHAR ncb_retcode = 0;
  UCHAR ncb_lsn = 0;
  UCHAR ncb_num = 0;
  UCHAR* ncb_buffer = nullptr;
  WORD ncb_length = 0;
  UCHAR ncb_callname[NCBNAMSZ] = {};
  UCHAR ncb_name[NCBNAMSZ] = {};
  UCHAR ncb_rto = 0;
  UCHAR ncb_sto = 0;
  NCBPOST ncb_post = nullptr;
  UCHAR ncb_lana_num = 0;
  UCHAR ncb_cmd_cplt = 0;
  UCHAR ncb_reserve[10] = {};
  void* ncb_event = nullptr;  // a win::Event*, set when the command completes
};

// The adapter list NCBENUM fills: a count, then that many adapter numbers.
struct LANA_ENUM {
  UCHAR length = 0;
  UCHAR lana[MAX_LANA + 1] = {};
};

// Commands; the asynchronous form adds ASYNCH.
constexpr UCHAR ASYNCH = 0x80;
constexpr UCHAR NCBCALL = 0x10;
constexpr UCHAR NCBLISTEN = 0x11;
constexpr UCHAR NCBHANGUP = 0x12;
constexpr UCHAR NCBSEND = 0x14;
constexpr UCHAR NCBRECV = 0x15;
constexpr UCHAR NCBDGSEND = 0x20;
constexpr UCHAR NCBDGRECV = 0x21;
constexpr UCHAR NCBDGSENDBC = 0x22;
constexpr UCHAR NCBDGRECVBC = 0x23;
constexpr UCHAR NCBADDNAME = 0x30;
constexpr UCHAR NCBDELNAME = 0x31;
constexpr UCHAR NCBRESET = 0x32;
constexpr UCHAR NCBCANCEL = 0x35;
constexpr UCHAR NCBENUM = 0x37;

// Return codes.
constexpr UCHAR NRC_GOODRET = 0x00;
constexpr UCHAR NRC_BUFLEN = 0x01;
constexpr UCHAR NRC_ILLCMD = 0x03;
constexpr UCHAR NRC_CMDTMO = 0x05;
constexpr UCHAR NRC_INCOMP = 0x06;
constexpr UCHAR NRC_SNUMOUT = 0x08;
constexpr UCHAR NRC_NORES = 0x09;
constexpr UCHAR NRC_SCLOSED = 0x0A;
constexpr UCHAR NRC_CMDCAN = 0x0B;
constexpr UCHAR NRC_DUPNAME = 0x0D;
constexpr UCHAR NRC_NAMTFUL = 0x0E;
constexpr UCHAR NRC_ACTSES = 0x0F;
constexpr UCHAR NRC_LOCTFUL = 0x11;
constexpr UCHAR NRC_REMTFUL = 0x12;
constexpr UCHAR NRC_ILLNN = 0x13;
constexpr UCHAR NRC_NOCALL = 0x14;
constexpr UCHAR NRC_NOWILD = 0x15;
constexpr UCHAR NRC_INUSE = 0x16;
constexpr UCHAR NRC_NAMERR = 0x17;
constexpr UCHAR NRC_SABORT = 0x18;
constexpr UCHAR NRC_NAMCONF = 0x19;
constexpr UCHAR NRC_IFBUSY = 0x21;
constexpr UCHAR NRC_TOOMANY = 0x22;
constexpr UCHAR NRC_BRIDGE = 0x23;
constexpr UCHAR NRC_CANOCCR = 0x24;
constexpr UCHAR NRC_CANCEL = 0x26;
constexpr UCHAR NRC_NOMEM = 0xF0;  // reported by callers that could not allocate an NCB
constexpr UCHAR NRC_PENDING = 0xFF;

// Largest datagram, in data bytes.
constexpr WORD kMaxDatagramLength = 512;

// Submits a control block. Synchronous commands return their code when done; asynchronous ones
// return 0 when accepted (or the code of a refusal) and complete later.
UCHAR Netbios(NCB* ncb);

// Makes "NETAPI32.DLL" with its entry point "Netbios" known to LoadLibrary (platform/kernel/
// library.h). A program that offers the NetBIOS transport calls it once at start; calling it again
// does nothing.
void RegisterNetapi32();

}  // namespace win
