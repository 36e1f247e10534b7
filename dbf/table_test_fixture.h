// The fixture of the dataset tests: a directory of the test's own, the reader's notices
// collected, and tables opened through TDbaseTable.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dbf/dbase_table.h"
#include "dbf/dbf_messages.h"
#include "dbf/test_tables.h"
#include "platform/dataset/field.h"
#include "platform/testing/test_support.h"

namespace dbf::testing {

class DbaseTableTest : public ::testing::Test {
 protected:
  DbaseTableTest() {
    // The handler captures this. The destructor puts the previous handler back before messages_ is
    // destroyed, so no notice can reach a dead vector.
    previous_ = SetMessageHandler([this](const std::string& text) { messages_.push_back(text); });
  }
  ~DbaseTableTest() override { SetMessageHandler(previous_); }

  // A copy of a fixture (and its memo file) in the test's own directory.
  std::string CopyFixture(const std::string& stem, const std::string& as = "") {
    // An empty `as` keeps the fixture's own name.
    const std::string target = as.empty() ? stem : as;
    namespace fs = std::filesystem;
    const fs::path from = testing_support::FixturesDir() / "dbase";
    fs::copy_file(from / (stem + ".dbf"), dir_ / (target + ".dbf"));
    // A memo file is copied only when the fixture has one.
    if (fs::exists(from / (stem + ".dbt")))
      fs::copy_file(from / (stem + ".dbt"), dir_ / (target + ".dbt"));
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      // Gives every copied file owner read and write permission, so tests that write can open the
      // copies even when the fixtures themselves are read-only.
      fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write);
    }
    return (dir_ / (target + ".dbf")).string();
  }
  std::string WriteTable(const std::string& name, const TableSpec& spec) {
    WriteBytes(dir_ / name, BuildTable(spec));
    return (dir_ / name).string();
  }
  std::unique_ptr<TDbaseTable> Open(const std::string& path, bool readOnly = false) {
    auto table = std::make_unique<TDbaseTable>("Table");
    table->SetTableName(path);
    // Read-only has to be set before Open, which opens the files in the mode chosen at that point.
    table->SetReadOnly(readOnly);
    table->Open();
    return table;
  }
  std::vector<std::string> Column(TDbaseTable& table, const std::string& field) {
    std::vector<std::string> values;
    // The walk leaves the cursor at Eof.
    for (table.First(); !table.Eof(); table.Next()) {
      values.push_back(table.FieldByName(field)->AsString());
    }
    return values;
  }

  testing_support::TempDir dir_;
  std::vector<std::string> messages_;
  MessageHandler previous_;
};

}  // namespace dbf::testing
