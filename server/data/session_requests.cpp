// Session-level requests: server sessions, aliases, and opening and closing databases.
//
//   id     request body (offset: field)            reply                      results
//   0x200  begin session: empty                    u32 server session id      0
//   0x201  end session: 0 session id (4)           none                       0; 0x3C08 an id this
//                                                                             connection was not
//                                                                             given (0 is "none": 0)
//   0x102  alias list: empty                       stream of 252-byte rows:   0
//                                                  0 alias (1+31),
//                                                  32 path (1+219)
//   0x104  add alias: 0 alias (1+31),              none                       0; 0x3C20 the name is
//          32 path (1+219); 252 bytes                                         taken (nothing changes);
//                                                                             0x273C no alias name;
//                                                                             0x3C22 no database path
//   0x105  open database: 0 path (1+219),          u32 database id            0; 0x271E empty path;
//          220 read-write flag, 221 shared flag;                              0x3C09 the path names no
//          222 bytes                                                          directory (or is refused,
//                                                                             database_path.h); 0x2806
//                                                                             the directory is held
//                                                                             exclusively elsewhere
//   0x101  close database: 0 database id (4)       none                       0; 0x3C09 unknown id
//
// Choices: a server session only names itself; the databases and cursors belong to the
// connection (the open-database request names no session), so ending a session closes nothing,
// and ending the connection closes everything. Aliases live in the server's alias file
// (alias_store.h), databases are directories behind the drive map (database_path.h). A database
// opened read-only gives read-only cursors and refuses table changes; one opened exclusively keeps
// other connections out of its directory, and is refused while another connection is in it.
#include <vector>

#include "server/data/request_context.h"
#include "server/storage/database_path.h"
#include "zeclient/base/short_str.h"

namespace zesrv::data {
namespace {

constexpr size_t kAliasNameWidth = 32;
constexpr size_t kAliasPathWidth = 220;
constexpr size_t kAliasRowSize = kAliasNameWidth + kAliasPathWidth;
constexpr size_t kOpenDatabaseSize = 222;

DataReply BeginSession(RequestContext& context, const Body&) {
  const uint32_t id = context.service.NewId();
  context.connection.sessions.insert(id);
  return U32Reply(id);
}

DataReply EndSession(RequestContext& context, const Body& body) {
  const uint32_t id = body.U32(0);
  if (id == 0) return Ok();
  if (context.connection.sessions.erase(id) == 0) return Fail(codes::kNoSession);
  return Ok();
}

DataReply AliasList(RequestContext& context, const Body&) {
  const std::vector<storage::Alias> aliases = context.service.Aliases().List();
  std::vector<uint8_t> rows(aliases.size() * kAliasRowSize);
  for (size_t i = 0; i < aliases.size(); ++i) {
    const std::span<uint8_t> row(rows.data() + i * kAliasRowSize, kAliasRowSize);
    ze::PutShortStr(row, 0, kAliasNameWidth, aliases[i].name);
    ze::PutShortStr(row, kAliasNameWidth, kAliasPathWidth, aliases[i].path);
  }
  return Stream(std::move(rows));
}

DataReply AddAlias(RequestContext& context, const Body& body) {
  const std::string name = body.Str(0, kAliasNameWidth);
  const std::string path = body.Str(kAliasNameWidth, kAliasPathWidth);
  context.service.Aliases().Add(name, path);
  context.Say("alias " + name + " added for " + path);
  return Ok();
}

DataReply OpenDatabase(RequestContext& context, const Body& body) {
  body.Need(kOpenDatabaseSize);
  auto database = std::make_unique<Database>();
  database->path = body.Str(0, kAliasPathWidth);
  database->readWrite = body.Flag(220);
  database->shared = body.Flag(221);
  if (database->path.empty()) return Fail(codes::kUnknownDatabase);
  const std::optional<std::string> directory = storage::ResolveDatabaseDirectory(database->path);
  if (!directory) return Fail(codes::kNoDatabase);
  database->directory = *directory;
  if (!context.service.UseDirectory(database->directory, &context.connection, !database->shared))
    return Fail(codes::kDirectoryLocked);
  database->id = context.service.NewId();
  return U32Reply(context.connection.AddDatabase(std::move(database)).id);
}

DataReply CloseDatabase(RequestContext& context, const Body& body) {
  const uint32_t id = body.U32(0);
  if (!context.connection.FindDatabase(id)) return Fail(codes::kNoDatabase);
  context.connection.CloseDatabase(id, context.log);
  return Ok();
}

constexpr Route kRoutes[] = {
    {0x200, BeginSession}, {0x201, EndSession},   {0x102, AliasList},
    {0x104, AddAlias},     {0x105, OpenDatabase}, {0x101, CloseDatabase},
};

}  // namespace

std::span<const Route> SessionRoutes() { return kRoutes; }

}  // namespace zesrv::data
