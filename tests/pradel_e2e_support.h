// What Pradel's end-to-end tests share: the engine's settings, fixture tables placed into a
// product tree, and templates - made through the client's create-table call in a staging alias of
// drive C:, then copied into the product root - with the fields of a Paradox table.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/bde/bde_test_support.h"
#include "platform/bde/engine.h"
#include "platform/dataset/fields.h"
#include "zeclient/base/data_dictionary.h"
#include "zeclient/components/database.h"
#include "zeclient/engine/client_database.h"

namespace pradel_e2e {

namespace fs = std::filesystem;

// The password the fixtures' encrypted table was made with: the test's settings give it.
inline constexpr char kTablePassword[] = "123";
// Where the tests make their templates before copying them into a product root.
inline constexpr char kStagingAlias[] = "MODELOS";

inline constexpr int32_t kZeInteger = 8;
inline constexpr int32_t kZeText = 48;
inline constexpr int32_t kZeBinaryBlob = 18;
inline constexpr int32_t kZeMemo = 19;
inline constexpr int32_t kZeFormattedMemo = 20;
inline constexpr int32_t kZeGraphic = 22;

// The dictionary type a template gives a Paradox field. An auto-increment field becomes a plain
// integer, so that one the converter left alone reads as null.
inline int32_t TemplateType(db::TFieldType type) {
  switch (type) {
    case db::ftString: return kZeText;
    case db::ftSmallint: return 7;
    case db::ftInteger:
    case db::ftAutoInc: return kZeInteger;
    case db::ftFloat: return 11;
    case db::ftCurrency:
    case db::ftBCD: return 14;
    case db::ftDate: return 15;
    case db::ftTime: return 16;
    case db::ftDateTime: return 17;
    case db::ftBoolean: return 0;
    case db::ftBytes: return 45;
    case db::ftBlob: return kZeBinaryBlob;
    case db::ftMemo: return kZeMemo;
    case db::ftFmtMemo: return kZeFormattedMemo;
    case db::ftGraphic: return kZeGraphic;
    default: throw std::runtime_error("no template type for a field of this kind");
  }
}

// Makes the staging folder on drive C: and gives the server's alias line for it.
inline std::string StagingAlias(const fs::path& driveC) {
  fs::create_directories(driveC / kStagingAlias);
  return std::string(kStagingAlias) + "=C:\\" + kStagingAlias + "\n";
}

// The engine's settings: the product's alias and the table password.
inline void WriteEngineSettings(const fs::path& clientConfig, const std::string& productPath) {
  std::ofstream(clientConfig / "bde.ini")
      << "[Aliases]\nZWN=" << productPath << "\n[Session]\nPassword2=" << kTablePassword << "\n";
}

// A fixture table copied into the tree under another name, read-only as it came.
inline fs::path PlaceFixture(const char* folder, const char* name, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(bde::testing::ParadoxFixtures() / folder / name, to);
  return to;
}

// Creates the template on the server and copies its file into the product root.
inline void MakeTemplate(const fs::path& driveC, const std::string& name,
                         ze::TzeDataDictionary& dictionary, const fs::path& root) {
  auto database = std::make_unique<ze::TzeDatabase>();
  database->SetDatabaseName("STAGING");
  database->SetAliasName(kStagingAlias);
  ASSERT_EQ(ze::ClientDatabaseCreateTable(database->GetDatabaseHandle(), true, name, dictionary),
            0);
  database.reset();
  fs::copy_file(driveC / kStagingAlias / (name + ".ZED"), root / (name + ".ZED"));
}

// A template with the fields of a Paradox table, less some and with others added.
inline void MirrorTemplate(const fs::path& driveC, const std::string& name, const fs::path& source,
                           const fs::path& root, const std::set<std::string>& without = {},
                           const std::vector<std::string>& extraTexts = {}) {
  bde::Session().AddPassword(kTablePassword);
  auto table = bde::testing::TableOf(source.parent_path(), source.filename().string());
  table->Open();
  ze::TzeDataDictionary dictionary;
  for (const auto& field : table->Fields()) {
    if (without.count(field->FieldName()) != 0) continue;
    const bool sized = field->DataType() == db::ftString || field->DataType() == db::ftBytes;
    dictionary.AddField(field->FieldName(), "", TemplateType(field->DataType()),
                        sized ? field->Size() : 0, 0, false);
  }
  for (const std::string& extra : extraTexts) dictionary.AddField(extra, "", kZeText, 10, 0, false);
  bde::Session().RemoveAllPasswords();
  MakeTemplate(driveC, name, dictionary, root);
}

}  // namespace pradel_e2e
