// Access to the NetBIOS interface: the entry point "Netbios" of "netapi32.dll", loaded on first
// use; building and submitting control blocks; the adapter list; and the hand-over of every
// completed asynchronous block to the owner's notify window, so that completions are handled on
// the owner's thread.
//
// A block's life: NewNCB makes it (initialised, marked done); an NB* operation submits it with a
// short waiter thread that sends zewmNetBIOSDone (lParam = the block) to its window when it
// completes; the owner marks it done once handled; FreeNCB releases it. A block is never released
// while the interface or a waiter can still reach it: FreeNCB keeps such a block aside and releases
// it once its completion has been handed over.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/messages/messages.h"
#include "platform/netbios/netbios.h"

namespace ze {

// The completion message of an asynchronous block; lParam is the TzeNCB.
constexpr win::UINT zewmNetBIOSDone = 0x13F0;

// Codes this unit gives itself.
constexpr uint8_t kNBMissing = win::NRC_ILLCMD;  // no interface
constexpr uint8_t kNBNoMemory = win::NRC_NOMEM;  // no memory for a block

// A control block with what this library keeps beside it.
struct TzeNCB : win::NCB {
  win::HWND Window = 0;     // told on completion; 0: nobody, only Done is set
  uint32_t Length = 0;      // buffer length a receive asked for, to post the same receive again
  std::atomic<bool> Done{false};  // the owner has finished with this block

  std::vector<uint8_t> Buffer;  // the block's own buffer, kept as long as the block
  std::atomic<int> handOvers{0};  // waiters and posted messages that still point here
  bool viaPost = false;           // completion comes as a posted message
};

// The adapter list: a count and up to 255 adapter numbers.
struct TzeLanaList {
  uint8_t Count = 0;
  uint8_t Lanas[255] = {};
};

bool NetBIOSAvailable();
bool NetBIOSPresent();
// Frees the library and forgets that it was tried (end of the unit; tests).
void UnloadNetBIOS();

void EnumLanas(TzeLanaList& list);
void ProbeLanas(TzeLanaList& list);
void ResetLana(uint8_t lana, uint8_t sessions, uint8_t names);

uint8_t SubmitNCB(win::NCB* ncb);
void InitNCB(TzeNCB& ncb, uint8_t lana);
bool NCBIsComplete(const TzeNCB* ncb);
uint8_t NCBRetCode(const TzeNCB* ncb);
uint8_t NCBCommand(const TzeNCB* ncb);
void MarkNCBDone(TzeNCB* ncb);
bool NCBIsDone(const TzeNCB* ncb);
// Cancels a pending block: the cancel's code, 0 when nothing was pending, 240 without memory.
uint8_t CancelNCB(TzeNCB* ncb);
uint8_t NBHangUp(uint8_t lana, uint8_t session);

// A new block, initialised on adapter 0 and marked done, with a buffer of `bufferSize` bytes;
// nullptr without memory.
std::unique_ptr<TzeNCB> NewNCB(size_t bufferSize = 0);
// Releases a block now, or as soon as nothing can reach it any more.
void FreeNCB(std::unique_ptr<TzeNCB> ncb);
// Blocks kept aside because they could still be reached (for tests).
size_t ParkedNCBCount();

// Asynchronous submissions: the immediate code is the result.
uint8_t NBAddName(TzeNCB* ncb, win::HWND window, uint8_t lana, const std::string& name);
uint8_t NBDeleteName(TzeNCB* ncb, win::HWND window, uint8_t lana, const std::string& name);
uint8_t NBCall(TzeNCB* ncb, win::HWND window, uint8_t lana, uint8_t rto, uint8_t sto,
               const std::string& name, const std::string& remote);
uint8_t NBListen(TzeNCB* ncb, win::HWND window, uint8_t lana, uint8_t rto, uint8_t sto,
                 const std::string& name, const std::string& remote);
uint8_t NBSend(TzeNCB* ncb, win::HWND window, uint8_t lana, uint8_t* buffer, uint16_t length,
               uint8_t session);
uint8_t NBReceive(TzeNCB* ncb, win::HWND window, uint8_t lana, uint8_t* buffer, uint16_t length,
                  uint8_t session);
uint8_t NBSendDatagram(TzeNCB* ncb, win::HWND window, uint8_t lana, uint8_t* buffer,
                       uint16_t length, const std::string& destination, uint8_t nameNumber);
uint8_t NBSendBroadcast(TzeNCB* ncb, win::HWND window, uint8_t lana, uint8_t* buffer,
                        uint16_t length, uint8_t nameNumber);
uint8_t NBReceiveDatagram(TzeNCB* ncb, win::HWND window, uint8_t lana, uint8_t* buffer,
                          uint16_t length, uint8_t nameNumber);
uint8_t NBReceiveBroadcast(TzeNCB* ncb, win::HWND window, uint8_t lana, uint8_t* buffer,
                           uint16_t length, uint8_t nameNumber);

// The characters of a local name before the first '.', at most 15.
std::string ServerNetBIOSName(const std::string& localName);
// Up to 16 characters of a name field, stopping at a zero byte (trailing blanks kept).
std::string NameFromNCBField(const uint8_t* field);
// Raises EzeNetBIOSException (code) unless the code is 0 or 36; returns the code.
uint8_t CheckNetBIOSResult(uint8_t code);

}  // namespace ze
