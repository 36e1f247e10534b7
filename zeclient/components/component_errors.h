// Ids of ZE_DATASET_ERROR_STRINGS that the comms engine, session, database and table components
// raise (the table's texts are in database_error.h's table; the base's own ids are there too).
#pragma once

#include <cstdint>

namespace ze {

// Raised by GetDefaultCommsEngineChecked; 54540 is raised by GetDefaultSessionChecked when the
// default engine has no sessions.
inline constexpr int32_t kDsNoDefaultCommsEngine = 54539;
inline constexpr int32_t kDsDefaultEngineNoSessions = 54540;
// The name is filled in by DatasetTextFmt, and the tests show it in brackets in the text.
inline constexpr int32_t kDsCommsEngineExists = 54542;  // [name]
// Raised through RaiseNotOpen, for example by GetServerNames on a closed engine.
inline constexpr int32_t kDsCommsEngineMustBeOpen = 54543;
// Raised through RaiseNotClosed when the protocol, server name or user name is set while the
// engine is open.
inline constexpr int32_t kDsCommsEngineMustBeClosed = 54544;
inline constexpr int32_t kDsSessionMustBeOpen = 54545;
inline constexpr int32_t kDsSessionMustBeClosed = 54546;
inline constexpr int32_t kDsCannotStartEngine = 54547;
inline constexpr int32_t kDsSessionExists = 54550;  // [name]
inline constexpr int32_t kDsDatabaseMustBeClosed = 54551;
inline constexpr int32_t kDsDatabaseMustBeOpen = 54552;
inline constexpr int32_t kDsDatabaseNoSession = 54554;     // [name]
inline constexpr int32_t kDsDatabaseNameIsAlias = 54555;   // [name]
inline constexpr int32_t kDsDatabaseNameExists = 54556;    // [name]
inline constexpr int32_t kDsTableMustBeClosed = 54557;
inline constexpr int32_t kDsTableMustBeOpen = 54558;
inline constexpr int32_t kDsTableUnnamed = 54561;
inline constexpr int32_t kDsNoCursorHandle = 54562;
inline constexpr int32_t kDsTableNotEditing = 54563;
inline constexpr int32_t kDsNotIndexField = 54564;
inline constexpr int32_t kDsNoActiveBuffer = 54565;
inline constexpr int32_t kDsDataSetNotEditing = 54566;
inline constexpr int32_t kDsFieldReadOnly = 54567;
inline constexpr int32_t kDsNoTableName = 54569;
inline constexpr int32_t kDsTableNoDatabase = 54570;
inline constexpr int32_t kDsUnbalancedRelease = 54571;
inline constexpr int32_t kDsReadOnlyWhenReadOnly = 54572;
inline constexpr int32_t kDsIndexFieldOutOfRange = 54573;
inline constexpr int32_t kDsIndexFieldNotFound = 54574;
inline constexpr int32_t kDsIndexNameUnknown = 54575;       // [name]
inline constexpr int32_t kDsCircularDataLink = 54576;       // [data source]
// Raised when a BLOB stream is asked for while the table is filtering; the BLOB stream test shows
// the text with the field name in front of it.
inline constexpr int32_t kDsBlobWhileFiltering = 54577;
inline constexpr int32_t kDsBlobFieldReadOnly = 54578;
inline constexpr int32_t kDsBlobTableNotEditing = 54579;

}  // namespace ze
