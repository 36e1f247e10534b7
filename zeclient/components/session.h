// TzeSession: level 2 of the dataset components. It belongs to the comms engine its
// CommsEngineName names (an empty name: the default engine), owns the databases that name it, and
// while open holds one connected client session made through the client engine. It hands the
// connection's user hooks (server choice, server search, login) to that client session, and offers
// the alias services the programs use: the server's alias names, whether a name is one, an
// alias's path, and adding an alias.
//
// A session reads IsDefault true only when its engine is the default engine and the session holds
// its engine's default mark (comms_engine.h).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/strings.h"
#include "zeclient/components/db_list.h"
#include "zeclient/engine/client_session.h"

namespace ze {

class TzeCommsEngine;
class TzeSession;

using TzeSessionNotifyEvent = std::function<void(TzeSession& session)>;

// Adds an alias on the server through a client session (request 0x104): the alias cut to 31
// characters, the path to 219, both as they are otherwise. An object that is not a client session:
// 9990 and nothing is sent. Returns the request's result.
TzeResult ClientSessionAddAlias(TttBapiListItem* session, const std::string& alias,
                                const std::string& path);

class TzeSession : public TzeDBListItem {
 public:
  // Names the default comms engine (54539 when there is none).
  explicit TzeSession(classes::TComponent* owner = nullptr);
  // Lets a default role go (to "[automatic]" when this was the default engine's only session),
  // closes its databases and its client session, and leaves its engine.
  ~TzeSession() override;

  const std::string& SessionName() const { return DBName(); }
  // Raises 54550 when any session has the name already, this one included.
  void SetSessionName(const std::string& name);
  const std::string& CommsEngineName() { return GetOwnerName(); }
  void SetCommsEngineName(const std::string& name) { SetOwnerName(name); }

  bool IsDefault();
  void SetIsDefault(bool value);
  bool DefaultMark() const { return defaultMark_; }

  // Opens the session when it is closed. When the connection the session opened on has gone (the
  // server stopped, the network failed), a new client session takes its place first: it logs in
  // as the open did, or begins a server session on a connection another session of the engine
  // has made again. Raises when it cannot; the next call tries again. The databases stay open and
  // open again on the new connection at their next use (TzeDatabase::GetDatabaseHandle).
  TzeClientSession* GetClientSession();
  // The client session while open; none while closed.
  TzeClientSession* ClientSessionIfOpen() const { return clientSession_; }
  // The owner, found by CommsEngineName on first use; none when not found.
  TzeCommsEngine* GetCommsEngine();

  // True while open on a connection that has gone (the server stopped, the network failed), also
  // when another session of the same engine has made a new one since.
  bool ConnectionLost() const;

  // Adds the server's alias names that the list does not hold yet (letter case ignored). Opens
  // the session (and its engine) for the time it takes when they are closed; a connection that
  // has gone is made again (GetClientSession). A list that cannot be read raises its code: the
  // names are the server's answer or nothing.
  void GetAliasNames(forms::TStrings& list);
  // Whether the server knows the alias; raises when the server could not be asked.
  bool IsAlias(const std::string& name);
  // The alias's path on the server; empty when the server answered that the name is no alias.
  // Raises when the server could not be asked or could not describe the alias.
  std::string GetAliasPath(const std::string& alias);
  // Creates the alias on the server. The session must be open (54545); a refusal raises with its
  // code.
  void AddAlias(const std::string& alias, const std::string& path);

  TzeSessionNotifyEvent OnStartup;
  TzeChooseServerEvent OnChooseServer;
  TzeFindServersEvent OnFindServers;
  TzeLoginEvent OnLogin;

 protected:
  virtual void DoOnStartup();

  void CloseChildren() override;
  std::unique_ptr<TzeDBList> CreateChildList() override;
  TzeDBListItem* FindOwnerItem(const std::string& name) override;
  [[noreturn]] void RaiseNotClosed() override;
  [[noreturn]] void RaiseNotOpen() override;
  void DoOpen() override;

 private:
  friend class TzeCommsEngine;
  friend class TzeDatabase;
  void FreeClientSession();
  // A new client session on the engine's client comms engine, with the session's hooks and the
  // engine's server, opened (server choice, login); raises, leaving none behind, when it cannot
  // open.
  TzeClientSession* ConnectClientSession();
  // Replaces a client session whose connection has gone by a new one.
  void RenewConnection();
  // Frees the client sessions that lost their connection and hold nothing any more (all of them
  // with `all`).
  void FreeGoneSessions(bool all);

  bool defaultMark_ = false;
  TzeClientSession* clientSession_ = nullptr;  // ours; registered with the client engine
  // Client sessions whose connection went, kept (sending nothing) while a database component or
  // a table's cursor still holds what was opened through them.
  std::vector<std::unique_ptr<TzeClientSession>> goneSessions_;
};

// The databases of one session.
class TzeDatabaseList : public TzeDBList {};

}  // namespace ze
