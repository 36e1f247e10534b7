// What the demo prints about the server's tables: one table's record count with a few of its
// values, and the list of every alias with its tables at the end. Values are read back through the
// client, as any program of the product would read them, and printed in UTF-8.
#pragma once

#include <ostream>
#include <string>

namespace demo {

// "  <alias>\<table>  <n> records", then up to a few records with the fields that tell what the
// conversion made of them, as FIELD=value (empty values left out).
void ReportTable(std::ostream& out, const std::string& alias, const std::string& table);

// The records of a table of the server.
int CountRecords(const std::string& alias, const std::string& table);

// Every alias of the server with its directory, and each table file in that directory with its
// record count (the empty ones together on one line).
void ReportWhatLanded(std::ostream& out);

}  // namespace demo
