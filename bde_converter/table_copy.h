// The copy of one Paradox table's records into the ZovadEzare table made for it.
//
// Fields meet by name (letter case ignored). A source field of the auto-increment type is never
// copied: the target numbers its records itself. A source field the target does not have, and a
// target field the source does not have, are left out; the latter keeps what Append gives it.
// Values go across as variants, so types convert by the dataset model's rules and a null stays
// null. A memo, formatted memo, binary or graphic value is the BLOB's bytes (memo text already in
// Windows-1252), written whole into the target's BLOB field.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/dataset/dataset.h"

namespace pradel {

// Called before each record is copied (progress and a repaint).
using TRecordStep = std::function<void()>;

// Copies every record from the source's current one to its end: Append, the values, Post, Next.
//
// A value that does not come across leaves its target field as Append made it (blank), one line
// naming it is added to `blankedValues`, and the copy goes on:
// - a source value that cannot be read: the engine's message (table, field and record);
// - a value the target field cannot hold (out of its range, not of its kind, or with no stored
//   form, such as a date past the last day the server keeps):
//   "Tabela [<sourceName>], registro <n>, campo [<field>]: o valor [<value as read>] não pôde
//   ser gravado: <why>" (Windows-1252).
// Any other error (a record Post refuses, a lost connection while a value is written) ends the
// copy with the message "Não foi possível converter tabela [<sourceName>] !\r<the error>".
void CopyRecords(db::TDataSet& source, const std::string& sourceName, db::TDataSet& target,
                 const TRecordStep& beforeRecord, std::vector<std::string>& blankedValues);

// "Não foi possível converter tabela [<sourceName>] !\r<why>" (Windows-1252): what ends a table's
// conversion, before its records or while they go across.
std::string ConvertFailedMessage(const std::string& sourceName, const std::string& why);

}  // namespace pradel
