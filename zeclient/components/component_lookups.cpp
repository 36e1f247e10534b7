// The components' start and end, and the lookups.
#include "zeclient/components/component_lookups.h"

#include <atomic>
#include <memory>

#include "platform/forms/strings.h"
#include "platform/kernel/text.h"
#include "zeclient/components/comms_engine.h"
#include "zeclient/components/component_errors.h"
#include "zeclient/components/database.h"
#include "zeclient/components/database_error.h"
#include "zeclient/components/session.h"
#include "zeclient/engine/client_engine.h"

namespace ze {
namespace {

std::atomic<TzeCommsEngineList*> gEngines{nullptr};

}  // namespace

void ZedbStartup() {
  if (gEngines != nullptr) return;
  gEngines = new TzeCommsEngineList;
  auto* engine = new TzeCommsEngine(nullptr);  // the list frees it
  engine->SetCommsEngineName(kAutomaticName);
  engine->SetIsDefault(true);
  engine->SetProtocol(TzeProtocolType::ptRegistry);
  // Linked to its engine (whose session list frees it) by its default mark.
  auto* session = new TzeSession(nullptr);
  session->SetSessionName(kAutomaticName);
  session->SetIsDefault(true);
}

void ZedbShutdown() {
  // Forgotten first: what closes while the list goes finds no engine to hand a default role to.
  std::unique_ptr<TzeCommsEngineList> engines(gEngines.exchange(nullptr));
  engines.reset();
  if (ClientEngineStarted()) StopClientEngine();
  DatasetStringsShutDown();
}

bool ZedbStarted() { return gEngines != nullptr; }

TzeCommsEngineList* CommsEngineList() { return gEngines; }

TzeCommsEngine* FindAutomaticCommsEngine() { return FindCommsEngine(kAutomaticName); }

TzeCommsEngine* FindDefaultCommsEngine() {
  TzeCommsEngineList* engines = gEngines;
  if (engines == nullptr) return nullptr;
  for (int32_t i = 0; i < engines->Count(); ++i) {
    TzeCommsEngine* engine = engines->Engines(i);
    if (engine->IsDefault()) return engine;
  }
  return nullptr;
}

TzeSession* FindDefaultSession() {
  TzeCommsEngine* engine = FindDefaultCommsEngine();
  return engine != nullptr ? engine->GetDefaultSession() : nullptr;
}

TzeCommsEngine* FindCommsEngine(const std::string& name) {
  TzeCommsEngineList* engines = gEngines;
  TzeDBListItem* found = nullptr;
  if (engines == nullptr || !engines->FindByName(name, found)) return nullptr;
  return static_cast<TzeCommsEngine*>(found);
}

TzeSession* FindSession(const std::string& name) {
  TzeCommsEngineList* engines = gEngines;
  if (engines == nullptr) return nullptr;
  for (int32_t i = 0; i < engines->Count(); ++i) {
    TzeDBListItem* found = nullptr;
    if (engines->Engines(i)->Children().FindByName(name, found)) {
      return static_cast<TzeSession*>(found);
    }
  }
  return nullptr;
}

TzeDatabase* FindDatabase(TzeSession* session, const std::string& name, bool createForAlias) {
  if (session == nullptr || name.empty()) return nullptr;
  TzeDBListItem* found = nullptr;
  if (session->Children().FindByName(name, found)) return static_cast<TzeDatabase*>(found);
  if (!createForAlias || !session->IsAlias(name)) return nullptr;
  // Kept here until its session's list holds it; the list frees it from then on.
  auto database = std::make_unique<TzeDatabase>(nullptr);
  database->SetSessionName(session->SessionName());
  database->SetDatabaseName(name);
  return database.release();
}

bool IsAliasName(TzeSession* session, const std::string& name) {
  if (session == nullptr) return false;
  forms::TStrings aliases;
  // A list that could not be read says nothing about the name: its error goes to the caller, so
  // that a lost server never reads as an alias it does not know.
  session->GetAliasNames(aliases);
  return aliases.IndexOf(name) >= 0;
}

bool HasChildNamed(TzeDBListItem* item, const std::string& name) {
  if (item == nullptr) return false;
  TzeDBListItem* found = nullptr;
  return item->Children().FindByName(name, found);
}

TzeCommsEngine& GetDefaultCommsEngineChecked() {
  TzeCommsEngine* engine = FindDefaultCommsEngine();
  if (engine == nullptr) RaiseTextError(DatasetText(kDsNoDefaultCommsEngine));
  return *engine;
}

TzeSession& GetDefaultSessionChecked() {
  TzeSession* session = GetDefaultCommsEngineChecked().GetDefaultSession();
  if (session == nullptr) RaiseTextError(DatasetText(kDsDefaultEngineNoSessions));
  return *session;
}

TzeSession& DefaultSession() { return GetDefaultSessionChecked(); }

}  // namespace ze
