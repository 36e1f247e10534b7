/*
 * Gives result-code texts from the BDE error table, a per-thread last result, and a client string
 * table that is opened lazily under a mutex. Because of that mutex, the first ClientStrings call
 * from any thread opens the table exactly once.
 */
#include "zeclient/base/result_codes.h"

#include <mutex>

#include "zeclient/base/exceptions.h"

namespace ze {

namespace {

thread_local TzeResult tLastResult = kResultOk;

struct ClientStringsUnit {
  std::mutex mutex;
  bool started = false;
  TzeStringResource table;
};

ClientStringsUnit& ClientUnit() {
  static ClientStringsUnit unit;
  return unit;
}

}  // namespace

int BdeErrorText(uint32_t code, char* buffer) {
  // The code is cut to its low 16 bits, so 0x12202 reads the same text as 0x2202.
  BdeErrorStrings().GetStringBuf(static_cast<uint16_t>(code), buffer, kBdeErrorTextSize);
  return 0;
}

std::string BdeErrorString(uint32_t code) {
  char buffer[kBdeErrorTextSize];
  BdeErrorText(code, buffer);
  return std::string(buffer);
}

TzeResult ThreadLastResult() { return tLastResult; }

void SetThreadLastResult(TzeResult code) { tLastResult = code; }

void ClientStringsStartUp() {
  ClientStringsUnit& unit = ClientUnit();
  std::lock_guard<std::mutex> guard(unit.mutex);
  if (unit.started) return;
  unit.table.Open(0, kClientStrings);
  unit.started = true;
}

void ClientStringsShutDown() {
  ClientStringsUnit& unit = ClientUnit();
  std::lock_guard<std::mutex> guard(unit.mutex);
  unit.table.Close();
  // Clearing started lets a later ClientStrings call open the table again.
  unit.started = false;
}

const TzeStringResource& ClientStrings() {
  ClientStringsStartUp();
  return ClientUnit().table;
}

}  // namespace ze
