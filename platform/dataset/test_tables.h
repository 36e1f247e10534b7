// Small in-memory tables shared by the dataset tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/memory_dataset.h"

namespace db::testing {

// ID integer (required), NAME string(10), AMOUNT float, ACTIVE boolean, BORN date, NOTES memo.
inline std::unique_ptr<TMemoryDataSet> PeopleTable(const std::string& name = "People") {
  auto table = std::make_unique<TMemoryDataSet>(name);
  table->FieldDefs().Add("ID", ftInteger, 0, true);
  table->FieldDefs().Add("NAME", ftString, 10);
  table->FieldDefs().Add("AMOUNT", ftFloat);
  table->FieldDefs().Add("ACTIVE", ftBoolean);
  table->FieldDefs().Add("BORN", ftDate);
  table->FieldDefs().Add("NOTES", ftMemo);
  return table;
}

inline void AddPerson(TDataSet& table, int id, const std::string& name, double amount,
                      bool active) {
  table.Append();
  table.FieldByName("ID")->SetAsInteger(id);
  table.FieldByName("NAME")->SetAsString(name);
  table.FieldByName("AMOUNT")->SetAsFloat(amount);
  table.FieldByName("ACTIVE")->SetAsBoolean(active);
  table.Post();
}

// The IDs of the visible records, from the first.
inline std::vector<int> Ids(TDataSet& table) {
  std::vector<int> ids;
  table.First();
  while (!table.Eof()) {
    ids.push_back(table.FieldByName("ID")->AsInteger());
    table.Next();
  }
  return ids;
}

}  // namespace db::testing
