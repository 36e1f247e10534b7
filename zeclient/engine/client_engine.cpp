// TzeClientEngine: the process's engine, its per-thread results, sessions and default session.
// The call family is in client_engine_calls.cpp.
#include "zeclient/engine/client_engine.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "zeclient/base/le_bytes.h"
#include "zeclient/engine/client_cursors.h"
#include "zeclient/engine/client_session.h"

namespace ze {
namespace {

// The engine's result of the calling thread, apart from the thread's last-error word.
thread_local TzeResult tEngineResult = kResultOk;

// Never destroyed: a thread may still ask for the engine while the process ends.
std::mutex& EngineLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::atomic<TzeClientEngine*> gEngine{nullptr};

}  // namespace

TzeClientEngine::TzeClientEngine() : TttBapiListItem(nullptr, nullptr) { InstallClientCursors(); }

TzeClientEngine::~TzeClientEngine() {
  defaultSession_ = nullptr;
  sessions_.Clear();
}

// ----- Per-thread results and the engine property

bool TzeClientEngine::Succeeded() const { return tEngineResult == kResultOk; }

TzeResult TzeClientEngine::LastError() const { return tEngineResult; }

void TzeClientEngine::SetLastError(TzeResult code) {
  tEngineResult = code;
  if (code != kResultOk) SetThreadLastResult(code);
}

TzeResult TzeClientEngine::GetProp(uint32_t propertyId, void* value, uint16_t valueSize,
                                   uint16_t& length) {
  if (propertyId != kEnginePropertyId) {
    return TttBapiListItem::GetProp(propertyId, value, valueSize, length);
  }
  length = 0;
  if (value == nullptr || valueSize < 4) return Finish(kResultInvalidParameter);
  StoreU32(static_cast<uint8_t*>(value), propertyValue_);
  length = 4;
  return Finish(kResultOk);
}

TzeResult TzeClientEngine::SetProp(uint32_t propertyId, uintptr_t value) {
  if (propertyId != kEnginePropertyId) return TttBapiListItem::SetProp(propertyId, value);
  propertyValue_ = static_cast<uint32_t>(value);
  return Finish(kResultOk);
}

// ----- Sessions

TzeClientSession* TzeClientEngine::DefaultSession() {
  // A default session freed meanwhile (through its collection) is no longer there to be used.
  TzeClientSession* session = defaultSession_;
  if (session != nullptr && sessions_.IndexOf(session) >= 0) return session;
  defaultSession_ = nullptr;
  TzeClientSession* started = nullptr;
  defaultSessionResult_ = StartSession(nullptr, started, nullptr, nullptr);
  return started;
}

TzeResult TzeClientEngine::SetDefaultSession(TzeClientSession* session) {
  if (session == nullptr) return Finish(kResultInvalidSessionHandle);
  defaultSession_ = session;
  return Finish(kResultOk);
}

TzeResult TzeClientEngine::StartSession(const char* networkDirectory, TzeClientSession*& session,
                                        TzeClientCommsEngine* commsEngine, const char* name) {
  session = nullptr;
  auto made =
      std::make_unique<TzeClientSession>(this, commsEngine, networkDirectory, name, &sessions_);
  const TzeResult result = made->ClientSessionOpen();
  // A session that could not open is no default: the next call starts afresh.
  if (result == kResultOk) {
    session = made.release();
    defaultSession_ = session;
  }
  return result;
}

TzeResult TzeClientEngine::NewSession(const char* networkDirectory, TzeClientSession*& session,
                                      TzeClientCommsEngine* commsEngine) {
  session = new TzeClientSession(this, commsEngine, networkDirectory, nullptr, &sessions_);
  defaultSession_ = session;
  return kResultOk;
}

// ----- Handle checks

bool TzeClientEngine::CheckCursor(const TttBaseTable* cursor) { return CheckHandle(cursor); }

bool TzeClientEngine::CheckHandle(const void* handle) {
  Finish(handle != nullptr ? kResultOk : kResultInvalidHandle);
  return handle != nullptr;
}

std::string TzeClientEngine::StripServerPart(const char* name) {
  if (name == nullptr) return {};
  std::string text(name);
  const size_t open = text.find('[');
  if (open == std::string::npos) return text;
  const size_t close = text.find(']', open);
  if (close == std::string::npos) return text;
  // The server part and the one character that follows it (the ':' of "[SRV]:ALIAS").
  const size_t end = std::min(close + 2, text.size());
  text.erase(open, end - open);
  return text;
}

TttBaseSession* TzeClientEngine::SessionFor(TttBaseSession* session) {
  if (session != nullptr) return session;
  TttBaseSession* found = DefaultSession();
  // No default session: the call answers why, not whatever the thread did last.
  if (found == nullptr) Finish(defaultSessionResult_);
  return found;
}

// ----- The process's engine

TzeResult StartClientEngine() {
  std::lock_guard guard(EngineLock());
  if (gEngine != nullptr) return kResultEngineReinitialized;
  gEngine = std::make_unique<TzeClientEngine>().release();
  return kResultOk;
}

TzeResult StopClientEngine() {
  std::unique_ptr<TzeClientEngine> engine;
  {
    std::lock_guard guard(EngineLock());
    engine.reset(gEngine.exchange(nullptr));
  }
  return kResultOk;
}

bool ClientEngineStarted() { return gEngine != nullptr; }

TzeClientEngine* ClientEngine() { return gEngine; }

}  // namespace ze
