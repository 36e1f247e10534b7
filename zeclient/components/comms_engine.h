// TzeCommsEngine: the top of the dataset components' hierarchy. It names a transport (Protocol),
// a preferred server (ServerName) and the client's name (UserName); while it is open it holds one
// started client comms engine over that transport, which its sessions talk through.
//
// Default rules: at most one comms engine is default at a time. "[automatic]" (made when the
// components start, component_lookups.h) holds the role until a program's engine takes it, and
// gets it back when that engine lets it go or is freed. Each engine keeps one default session
// among its own: the first one marked, else the first one (which is then marked).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/forms/strings.h"
#include "zeclient/base/protocol_class.h"
#include "zeclient/components/db_list.h"
#include "zeclient/engine/client_session.h"

namespace ze {

class TzeClientCommsEngine;
class TzeSession;

inline constexpr size_t kCommsServerNameMax = 63;
inline constexpr size_t kCommsUserNameMax = 31;
// How long a server search of GetServerNames listens for answers.
inline constexpr int32_t kServerSearchWaitMs = 4000;

// Makes the client comms engine an open comms engine component holds; none puts the ordinary one
// back (a TzeClientCommsEngine over the transport of the class).
void SetClientCommsEngineMaker(TzeCommsEngineMaker maker);

class TzeCommsEngine : public TzeDBListItem {
 public:
  // Joins the list of all comms engines (once the components have started).
  explicit TzeCommsEngine(classes::TComponent* owner = nullptr);
  // Gives the default role back first, leaves the list, closes its sessions, then its engine.
  ~TzeCommsEngine() override;

  const std::string& CommsEngineName() const { return DBName(); }
  // Raises 54542 when any engine has the name already, this one included.
  void SetCommsEngineName(const std::string& name);

  bool IsDefault() const { return isDefault_; }
  void SetIsDefault(bool value);

  // Changed only while closed (else 54544); the names are cut to 63 and 31 characters.
  TzeProtocolType Protocol() const { return protocol_; }
  void SetProtocol(TzeProtocolType value);
  const std::string& ServerName() const { return serverName_; }
  void SetServerName(const std::string& value);
  const std::string& UserName() const { return userName_; }
  void SetUserName(const std::string& value);

  // The started client comms engine while open; none while closed.
  TzeClientCommsEngine* ClientCommsEngine() const { return client_.get(); }

  // The first session marked default; else the first session, which is then marked; none without
  // sessions.
  TzeSession* GetDefaultSession();
  // True: marks only this session. False: clears its mark; when it was marked, the first other
  // session takes it (the only session keeps it).
  void SetDefaultSession(TzeSession* session, bool flag);
  int32_t SessionCount() { return Children().Count(); }
  TzeSession* Sessions(int32_t index);

  // The servers that answer on this engine's transport ("name@address" or the name), as often as
  // they answered. The engine must be open (54543).
  void GetServerNames(forms::TStrings& list);
  // The transport class of Protocol; for ptRegistry the configured one, read once per engine.
  virtual TzeProtocolClass GetProtocolClass();

 protected:
  void CloseChildren() override;
  std::unique_ptr<TzeDBList> CreateChildList() override;
  void ChildAdded(TzeDBListItem* item) override;
  void ChildRemoved(TzeDBListItem* item) override;
  [[noreturn]] void RaiseNotClosed() override;
  [[noreturn]] void RaiseNotOpen() override;
  void DoOpen() override;

 private:
  bool isDefault_ = false;
  TzeProtocolType protocol_ = TzeProtocolType::ptSingleUser;
  std::string serverName_;
  std::string userName_;
  std::unique_ptr<TzeClientCommsEngine> client_;
  TzeProtocolClass registryProtocol_ = nullptr;
  bool registryProtocolRead_ = false;
};

// The list of all comms engines: shared, so every access takes its lock.
class TzeCommsEngineList : public TzeDBList {
 public:
  TzeCommsEngineList() { SetShared(true); }
  TzeCommsEngine* Engines(int32_t index) const {
    return static_cast<TzeCommsEngine*>(GetItem(index));
  }
};

// The sessions of one comms engine.
class TzeSessionList : public TzeDBList {};

}  // namespace ze
