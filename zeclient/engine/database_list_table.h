// TzeDatabaseListTable: the list of the server's aliases as a cursor, forward only. Each row is a
// 357-byte database description: the alias name, the path (cut to 31 characters in the text
// field, whole in the path field) and the type "DorodUzu".
//
// The rows come from the alias-list request (0x102) through the session's comms engine, or from
// the process-wide alias-list cache while it is switched on. The server's rows are 252 bytes:
//     0 32  alias name, short string (1 + 31)
//    32 220 path, short string (1 + 219)
#pragma once

#include <cstdint>
#include <memory>

#include "platform/kernel/stream.h"
#include "zeclient/engine/base_table.h"

namespace ze {

class TzeClientCommsEngine;

inline constexpr uint32_t kMsgAliasList = 0x102;
inline constexpr size_t kAliasRowSize = 252;

// The alias list into `rows` from its start: from the cache when it is on and filled, else from
// the server (which refills the cache when it is on, and empties it when it is off). No comms
// engine: 0x2C07.
TzeResult FetchAliasList(TzeClientCommsEngine* commsEngine, rtl::TStream& rows);

// The process-wide cache of one alias list, off when the program starts. While on, the first list
// fetched is kept and served to every later fetch; turning it off drops it at the next fetch.
bool AliasListCacheOn();
void SetAliasListCacheOn(bool on);

class TzeDatabaseListTable : public TttBaseTable {
 public:
  // owner: the session; cursors: its list-cursor collection.
  TzeDatabaseListTable(TttBapiListItem* session, TzeClientCommsEngine* commsEngine,
                       TttCollection* cursors);
  ~TzeDatabaseListTable() override;

  TzeResult OpenCursor() override;
  TzeResult CloseCursor() override;
  // The next alias into record (357 bytes; zero-filled first) or, without a record, past it;
  // 0x2202 at the end or on a short row.
  TzeResult GetNextRecord(uint32_t lock, uint8_t* record, uint8_t* recordProps) override;

 private:
  TzeClientCommsEngine* commsEngine_;
  std::unique_ptr<rtl::TMemoryStream> rows_;
};

}  // namespace ze
