// The cursor makers of the client databases.
#include "zeclient/engine/client_cursors.h"

#include "zeclient/engine/client_database.h"
#include "zeclient/engine/client_table.h"
#include "zeclient/engine/list_cursors.h"

namespace ze {

// Fills the process-wide maker table that TZEClientDatabase reads on every open. Each maker
// allocates its cursor with new and returns it unopened, and the database's OpenMadeCursor takes
// ownership: it keeps the cursor when it opens and deletes it otherwise. A second call replaces
// the makers already set.
void InstallClientCursors() {
  TzeDatabaseCursorMakers& makers = DatabaseCursorMakers();
  makers.table = [](TZEClientDatabase& database, const TzeOpenTableArgs& args) -> TttBaseTable* {
    // The table cursor is handed its owner, the database's comms engine and the database's cursors
    // collection, together with every field of the open arguments.
    return new TZEClientTable(&database, database.CommsEngine(), args.translateMode, args.shareMode,
                              args.openMode, args.indexId, args.indexName, args.tableName,
                              &database.Cursors());
  };
  makers.tableList = [](TZEClientDatabase& database, bool extended, bool system,
                        std::string_view wildcard) -> TttBaseTable* {
    // The list makers take the database by reference and only the listing parameters; the wildcard
    // arrives as a view of a string owned by the caller for the duration of the call.
    return new TzeTableListTable(database, extended, system, wildcard);
  };
  makers.fieldList = [](TZEClientDatabase& database, std::string_view tableName,
                        bool physicalTypes) -> TttBaseTable* {
    return new TzeFieldListTable(database, tableName, physicalTypes);
  };
  makers.indexList = [](TZEClientDatabase& database, std::string_view tableName) -> TttBaseTable* {
    return new TzeIndexListTable(database, tableName);
  };
  makers.vchkList = [](TZEClientDatabase& database, std::string_view tableName) -> TttBaseTable* {
    return new TzeVChkListTable(database, tableName);
  };
}

}  // namespace ze
