// TzeCommsEngine.
#include "zeclient/components/comms_engine.h"

#include <mutex>

#include "platform/dataset/dataset.h"
#include "zeclient/base/client_config.h"
#include "zeclient/components/component_errors.h"
#include "zeclient/components/component_lookups.h"
#include "zeclient/components/database_error.h"
#include "zeclient/components/session.h"
#include "zeclient/transport/client_comms_engine.h"

namespace ze {
namespace {

// Reads in MakeClientCommsEngine and writes in SetClientCommsEngineMaker both hold lock, so a
// maker is never read while it is being replaced.
struct MakerSetting {
  std::mutex lock;
  TzeCommsEngineMaker maker;
};

// Never destroyed: an engine may still open while the process ends.
MakerSetting& Maker() {
  // Allocated on the first call and never deleted; function-local static initialisation happens
  // once even when callers race.
  static auto* setting = new MakerSetting;
  return *setting;
}

// The maker is copied under the lock and called after the lock is released, so a maker that calls
// SetClientCommsEngineMaker does not deadlock on the non-recursive mutex.
std::unique_ptr<TzeClientCommsEngine> MakeClientCommsEngine(const std::string& userName,
                                                            TzeProtocolClass protocolClass) {
  TzeCommsEngineMaker maker;
  {
    std::lock_guard guard(Maker().lock);
    maker = Maker().maker;
  }
  // An empty function (never set, or cleared by passing an empty maker) falls back to the ordinary
  // engine.
  if (maker) return maker(userName, protocolClass);
  return std::make_unique<TzeClientCommsEngine>(userName, protocolClass);
}

}  // namespace

void SetClientCommsEngineMaker(TzeCommsEngineMaker maker) {
  std::lock_guard guard(Maker().lock);
  Maker().maker = std::move(maker);
}

// Before the components start, CommsEngineList() is null and the engine joins no list, so
// FindCommsEngine and FindDefaultCommsEngine never see it.
TzeCommsEngine::TzeCommsEngine(classes::TComponent* owner) : TzeDBListItem(owner) {
  SetTopLevel(true);
  SetLevel(1);
  if (TzeCommsEngineList* list = CommsEngineList()) list->Add(this);
}

TzeCommsEngine::~TzeCommsEngine() {
  try {
    // The role is handed back to "[automatic]" while this engine is still listed; any error from
    // that goes to the application handler, because a destructor must not throw.
    if (isDefault_) SetIsDefault(false);
  } catch (...) {
    db::HandleApplicationException();
  }
  if (TzeCommsEngineList* list = CommsEngineList()) list->Remove(this);
  // The sessions go before the client comms engine they talk through.
  CloseAndLeave();
}

void TzeCommsEngine::SetCommsEngineName(const std::string& name) {
  // FindCommsEngine matches whatever the case, and it also finds this engine, so renaming to its
  // own name raises as well; the tests show that a rename through SetDBName closes an open engine.
  if (FindCommsEngine(name) != nullptr) {
    RaiseTextError(DatasetTextFmt(kDsCommsEngineExists, {name}));
  }
  SetDBName(name);
}

void TzeCommsEngine::SetIsDefault(bool value) {
  if (value == isDefault_) return;
  if (value) {
    // The engine that had the role loses it directly: through its setter it would hand the role
    // to "[automatic]", and two engines would be default.
    if (TzeCommsEngine* current = FindDefaultCommsEngine(); current != nullptr && current != this) {
      current->isDefault_ = false;
    }
    isDefault_ = true;
    // With sessions present, this makes sure that one of them carries the default mark, marking
    // the first when none does.
    if (SessionCount() > 0) GetDefaultSession();
  } else {
    isDefault_ = false;
    // When this engine is "[automatic]" itself, the lookup finds it and the call sets it default
    // again, so clearing the role there leaves it in place; before start-up or after shutdown no
    // engine is found and none stays default.
    if (TzeCommsEngine* automatic = FindAutomaticCommsEngine()) automatic->SetIsDefault(true);
  }
}

void TzeCommsEngine::SetProtocol(TzeProtocolType value) {
  CheckInactive(false);
  protocol_ = value;
}

void TzeCommsEngine::SetServerName(const std::string& value) {
  CheckInactive(false);
  // substr cuts a longer value, so a 70-character server name keeps its first 63.
  serverName_ = value.substr(0, kCommsServerNameMax);
}

void TzeCommsEngine::SetUserName(const std::string& value) {
  CheckInactive(false);
  userName_ = value.substr(0, kCommsUserNameMax);
}

TzeSession* TzeCommsEngine::Sessions(int32_t index) {
  return static_cast<TzeSession*>(Children().GetItem(index));
}

// The first marked session wins; when none is marked, the first session is marked here, so later
// calls return the same one.
TzeSession* TzeCommsEngine::GetDefaultSession() {
  const int32_t count = SessionCount();
  if (count == 0) return nullptr;
  for (int32_t i = 0; i < count; ++i) {
    TzeSession* session = Sessions(i);
    if (session->defaultMark_) return session;
  }
  TzeSession* first = Sessions(0);
  first->defaultMark_ = true;
  return first;
}

void TzeCommsEngine::SetDefaultSession(TzeSession* session, bool flag) {
  if (session == nullptr) return;
  const int32_t count = SessionCount();
  if (flag) {
    for (int32_t i = 0; i < count; ++i) Sessions(i)->defaultMark_ = false;
    session->defaultMark_ = true;
    return;
  }
  // When the cleared session was not marked, the marks of the other sessions are left as they
  // were.
  const bool wasMarked = session->defaultMark_;
  session->defaultMark_ = false;
  if (!wasMarked || count == 0) return;
  // With sessions A (marked) and B, clearing A marks B. With A alone, the loop finds no other
  // session and the line after it marks A again.
  for (int32_t i = 0; i < count; ++i) {
    if (Sessions(i) != session) {
      Sessions(i)->defaultMark_ = true;
      return;
    }
  }
  Sessions(0)->defaultMark_ = true;
}

void TzeCommsEngine::GetServerNames(forms::TStrings& list) {
  if (!client_) RaiseNotOpen();
  std::vector<std::string> names;
  client_->GetServerNames(names, kServerSearchWaitMs);
  list.Assign(names);
}

TzeProtocolClass TzeCommsEngine::GetProtocolClass() {
  // Only ptRegistry goes to the configuration, and it is read once per engine; the tests show that
  // a later change to the file is not seen by this engine.
  if (protocol_ != TzeProtocolType::ptRegistry) return ProtocolClassOf(protocol_);
  if (!registryProtocolRead_) {
    registryProtocol_ = GetProtocolClassFromConfig();
    registryProtocolRead_ = true;
  }
  return registryProtocol_;
}

// ----- Overrides of the base

void TzeCommsEngine::CloseChildren() {
  // The base closes the sessions first, so their closing requests still go out through client_
  // before client_ is freed.
  TzeDBListItem::CloseChildren();
  client_.reset();
}

std::unique_ptr<TzeDBList> TzeCommsEngine::CreateChildList() {
  return std::make_unique<TzeSessionList>();
}

void TzeCommsEngine::ChildAdded(TzeDBListItem* item) {
  // The first session to join takes the mark, so an engine with sessions always has one marked.
  if (SessionCount() == 1) static_cast<TzeSession*>(item)->defaultMark_ = true;
}

void TzeCommsEngine::ChildRemoved(TzeDBListItem* item) {
  auto* session = static_cast<TzeSession*>(item);
  // A marked session that leaves passes its mark to the first other session.
  if (session->defaultMark_) SetDefaultSession(session, false);
}

void TzeCommsEngine::RaiseNotClosed() {
  RaiseComponentError(this, DatasetText(kDsCommsEngineMustBeClosed));
}

void TzeCommsEngine::RaiseNotOpen() {
  RaiseComponentError(this, DatasetText(kDsCommsEngineMustBeOpen));
}

void TzeCommsEngine::DoOpen() {
  // The protocol class is resolved outside the try, so its errors propagate untouched and client_
  // stays empty.
  const TzeProtocolClass protocolClass = GetProtocolClass();
  try {
    client_ = MakeClientCommsEngine(userName_, protocolClass);
    client_->Startup();
  } catch (...) {
    // Reset so that ClientCommsEngine() is null after a failed Startup. Outside design time the
    // error is rethrown; while designing, the handler reports it and the open goes on without a
    // transport.
    client_.reset();
    if ((ComponentState() & classes::csDesigning) == 0) throw;
    db::HandleApplicationException();
  }
}

}  // namespace ze
