// The dataset components' start and end, and the lookups that find comms engines, sessions and
// databases by name or by the default rules. Names are compared without regard to case.
//
// Start (ZedbStartup, once): the list of all comms engines, then the "[automatic]" comms engine
// (default, protocol from the configuration) and the "[automatic]" session on it (its default),
// which a program uses without placing any component of its own.
// End (ZedbShutdown): the list goes, closing every engine and freeing those (and their sessions)
// that no form owns; then the client engine stops when it was started.
#pragma once

#include <string>

namespace ze {

class TzeCommsEngine;
class TzeCommsEngineList;
class TzeDatabase;
class TzeDBListItem;
class TzeSession;

inline constexpr char kAutomaticName[] = "[automatic]";

void ZedbStartup();
void ZedbShutdown();
bool ZedbStarted();

// Starts the components for its lifetime (a program's main, a test).
class TzeZedbUnit {
 public:
  TzeZedbUnit() { ZedbStartup(); }
  ~TzeZedbUnit() { ZedbShutdown(); }
  TzeZedbUnit(const TzeZedbUnit&) = delete;
  TzeZedbUnit& operator=(const TzeZedbUnit&) = delete;
};

// The list of all comms engines; none before the start and after the end.
TzeCommsEngineList* CommsEngineList();

TzeCommsEngine* FindAutomaticCommsEngine();
// The first engine marked default; none when there is none (or no list).
TzeCommsEngine* FindDefaultCommsEngine();
// The default session of the default comms engine; none without a default engine.
TzeSession* FindDefaultSession();
TzeCommsEngine* FindCommsEngine(const std::string& name);
// The first session of that name, searching the engines in the order they were made.
TzeSession* FindSession(const std::string& name);
// The session's database of that name; none for an empty name. Not found and createForAlias set:
// when the name is one of the server's aliases (which opens the session to list them), a new
// database without owner component on that alias, in that session.
TzeDatabase* FindDatabase(TzeSession* session, const std::string& name, bool createForAlias);
// Whether the name is one of the session's server aliases (false for no session). An error while
// listing them is raised: a server that could not be asked has not said "no".
bool IsAliasName(TzeSession* session, const std::string& name);
bool HasChildNamed(TzeDBListItem* item, const std::string& name);
// FindDefaultCommsEngine, or 54539 "There is no default comms engine".
TzeCommsEngine& GetDefaultCommsEngineChecked();
// The default engine's default session: 54539 without a default engine, 54540 when it has no
// session. DefaultSession is the same; the programs call that one.
TzeSession& GetDefaultSessionChecked();
TzeSession& DefaultSession();

}  // namespace ze
