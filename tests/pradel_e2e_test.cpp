// Pradel against the stand-in server in another process, over TCP/IP: a product tree of Paradox
// tables - real ones from the shared fixtures and some written here - with templates made through
// the client's create-table call, converted by pressing Iniciar in the window driven headless.
// Every converted table is read back and compared field by field with its Paradox source, memos
// and the other BLOBs byte for byte. Also Pradel in a process of its own under a file-size limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "bde_converter/convert_form.h"
#include "examples/target_tables/target_tables.h"
#include "platform/bde/bde_test_support.h"
#include "platform/bde/engine.h"
#include "platform/dataset/fields.h"
#include "platform/forms/application.h"
#include "platform/messages/messages.h"
#include "tests/components_e2e_fixture.h"
#include "tests/paradox_writer/paradox_writer.h"
#include "tests/pradel_e2e_support.h"
#include "tests/programs_e2e_support.h"
#include "zeclient/base/data_dictionary.h"
#include "zeclient/components/database.h"
#include "zeclient/components/table.h"
#include "zeclient/engine/client_database.h"
#include "zeclient/engine/client_session.h"
#include "zeclient/engine/client_table.h"

namespace {

namespace fs = std::filesystem;
using pxwriter::FieldType;
using pxwriter::TParadoxWriter;
using pradel::TfrmConvert;

// Two BLOBs, byte for byte; a difference is shown by where it starts, not by the whole BLOB.
void ExpectSameBytes(const std::string& from, const std::string& to, const std::string& where) {
  if (from == to) return;
  const auto differ = std::mismatch(from.begin(), from.end(), to.begin(), to.end());
  ADD_FAILURE() << where << ": " << from.size() << " bytes became " << to.size()
                << ", differing from byte " << (differ.first - from.begin());
}

void ExpectSameValue(db::TField& from, db::TField& to, const std::string& where) {
  ASSERT_EQ(from.IsNull(), to.IsNull()) << where;
  if (from.IsBlob()) {
    EXPECT_EQ(to.DataType(), from.DataType()) << where;
    ExpectSameBytes(from.AsString(), to.AsString(), where);
    return;
  }
  if (from.IsNull()) return;
  switch (from.DataType()) {
    case db::ftString:
    case db::ftBytes: EXPECT_EQ(from.AsString(), to.AsString()) << where; break;
    case db::ftSmallint:
    case db::ftInteger: EXPECT_EQ(from.AsLargeInt(), to.AsLargeInt()) << where; break;
    case db::ftFloat:
    case db::ftCurrency:
    case db::ftBCD: EXPECT_DOUBLE_EQ(from.AsFloat(), to.AsFloat()) << where; break;
    case db::ftDate:
    case db::ftTime:
    case db::ftDateTime: EXPECT_EQ(from.AsDateTime(), to.AsDateTime()) << where; break;
    case db::ftBoolean: EXPECT_EQ(from.AsBoolean(), to.AsBoolean()) << where; break;
    default: ADD_FAILURE() << where << ": a field of a kind this test does not compare";
  }
}

// The bytes of every file below a directory, by path.
std::map<fs::path, std::string> FilesBelow(const fs::path& dir) {
  std::map<fs::path, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

class PradelE2E : public e2e::ProgramsE2E {
 protected:
  void SetUp() override {
    ProgramsE2E::SetUp();
    bde::Session().RemoveAllPasswords();
    SeedAliases(pradel_e2e::StagingAlias(driveC_.path()));
  }
  void TearDown() override {
    form_ = nullptr;
    bde::Session().RemoveAllPasswords();
    ProgramsE2E::TearDown();
  }

  // The engine's settings: the product's alias and the table password.
  void EngineSettings(const std::string& productPath) {
    pradel_e2e::WriteEngineSettings(clientConfig_.path(), productPath);
  }
  static fs::path Place(const char* folder, const char* name, const fs::path& to) {
    return pradel_e2e::PlaceFixture(folder, name, to);
  }
  void MakeTemplate(const std::string& name, ze::TzeDataDictionary& dictionary,
                    const fs::path& root) {
    pradel_e2e::MakeTemplate(driveC_.path(), name, dictionary, root);
  }
  void MirrorTemplate(const std::string& name, const fs::path& source, const fs::path& root,
                      const std::set<std::string>& without = {},
                      const std::vector<std::string>& extraTexts = {}) {
    pradel_e2e::MirrorTemplate(driveC_.path(), name, source, root, without, extraTexts);
  }

  void ProductTemplate(const std::string& name, const fs::path& root) {
    MakeTemplate(name, *target_tables::BuildTargetDictionary(name), root);
  }

  // The company registry and a chart of accounts, written here, with values the target tables
  // take and a field (EM_RAMO, SALDO) they do not have.
  static void WriteCompanies(const fs::path& file) {
    TParadoxWriter w({{"EM_CODIGO", FieldType::Alpha, 3},
                      {"EM_NOME", FieldType::Alpha, 60},
                      {"EM_CGC", FieldType::Alpha, 20},
                      {"EM_RAMO", FieldType::Alpha, 20},
                      {"EM_DATEX", FieldType::Alpha, 8}});
    w.AddRecord({std::string("001"), std::string("Padaria S\xe3o Jo\xe3o Ltda"),
                 std::string("12.345.678/0001-90"), std::string("Com\xe9rcio"),
                 std::string("011998")});
    w.AddRecord({std::string("002"), std::string("A\xe7ougue Irm\xe3os"), {},
                 std::string("Servi\xe7os"), {}});
    fs::create_directories(file.parent_path());
    w.Save(file);
  }
  static void WriteChart(const fs::path& file) {
    TParadoxWriter w({{"CODORDA", FieldType::Alpha, 20},
                      {"PL_NOME1", FieldType::Alpha, 40},
                      {"CODORD", FieldType::Alpha, 25},
                      {"PL_GRAU", FieldType::Alpha, 2},
                      {"DEPRE", FieldType::Number},
                      {"PARDEPRE", FieldType::Short},
                      {"SALDO", FieldType::Number}});
    w.AddRecord({std::string("1"), std::string("Ativo"), std::string("1"), std::string("1"), 0.0,
                 int64_t{0}, 1500.25});
    w.AddRecord({std::string("1.1"), std::string("Circulante"), std::string("1.1"),
                 std::string("2"), {}, int64_t{1}, -3.5});
    w.AddRecord({std::string("1.1.1"), std::string("Dispon\xedvel"), std::string("1.1.1"),
                 std::string("3"), 12.5, int64_t{3}, {}});
    fs::create_directories(file.parent_path());
    w.Save(file);
  }

  // Notes of every BLOB kind, in code page 850: blank, kept whole in the record, sub-allocated
  // in the memo file and long ones over several of its units. Binary values hold every byte.
  static std::string EveryByte(size_t length) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 7 % 256);
    return bytes;
  }
  static std::string LongNote() {
    std::string text;
    for (int line = 1; text.size() < 15000; ++line) {
      text += "Lan\x87" "amento " + std::to_string(line) + ": saldo anterior n\xc6o conferido\r\n";
    }
    return text;
  }
  static void WriteNotes(const fs::path& file) {
    TParadoxWriter w({{"NUM", FieldType::Long},
                      {"NOTA", FieldType::Memo, 20},
                      {"FORMATO", FieldType::FormattedMemo, 0},
                      {"DADOS", FieldType::Binary, 8},
                      {"FIGURA", FieldType::Graphic, 16}},
                     pxwriter::Options{850});
    w.AddRecord({int64_t{1}, std::string()});
    w.AddRecord({int64_t{2}, std::string("Observa\x87\xc6o"), std::string("\x01", 1),
                 std::string("\x00\xFF\x00\x7F", 4)});
    w.AddRecord({int64_t{3}, LongNote().substr(0, 600),
                 std::string("\x00\x02" "Arial\x00\x0C\x00Texto em \x85nfase", 25),
                 EveryByte(300), std::string("BM") + EveryByte(98)});
    w.AddRecord({int64_t{4}, LongNote(), EveryByte(5000), EveryByte(70000),
                 std::string("BM") + EveryByte(9000)});
    fs::create_directories(file.parent_path());
    w.Save(file);
  }
  // Three long notes, the second of which points into the memo file where no BLOB starts.
  static void WriteDamagedNotes(const fs::path& file) {
    TParadoxWriter w({{"NUM", FieldType::Long}, {"NOTA", FieldType::Memo, 10}});
    for (int64_t n = 1; n <= 3; ++n) {
      w.AddRecord({n, std::string(3000, static_cast<char>('a' + n))});
    }
    fs::create_directories(file.parent_path());
    w.Save(file);
    // Records of 4 + 20 bytes from 0x806; the memo's BLOB pointer after its 10-byte leader.
    bde::testing::Poke(file, 0x806 + 24 + 4 + 10, {0x00, 0x70, 0x00, 0x00});
  }

  // Reads the converted table through the client and compares it with its Paradox source:
  // the same records in the same order; each field of the source that the target has carries
  // the same value, but an auto-increment one, which the target left as Append gave it (null);
  // each target field the source lacks is null. Returns the records compared.
  int ExpectConverted(const fs::path& source, const std::string& alias,
                      const std::string& tableName) {
    const std::string where = alias + "\\" + tableName;
    bde::Session().AddPassword(pradel_e2e::kTablePassword);
    auto from = bde::testing::TableOf(source.parent_path(), source.filename().string());
    from->Open();
    ze::TzeTable to;
    to.SetSessionName("[automatic]");
    to.SetDatabaseName(alias);
    to.SetTableName(tableName);
    to.Open();
    EXPECT_EQ(to.RecordCount(), from->RecordCount()) << where;
    int records = 0;
    from->First();
    for (to.First(); !to.Eof() && !from->Eof(); to.Next(), from->Next()) {
      ++records;
      const std::string at = where + " record " + std::to_string(records);
      for (const auto& target : to.Fields()) {
        db::TField* field = from->FindField(target->FieldName());
        if (field == nullptr) {
          EXPECT_TRUE(target->IsNull()) << at << " " << target->FieldName();
        } else if (field->DataType() == db::ftAutoInc) {
          EXPECT_TRUE(target->IsNull()) << at << " " << target->FieldName();
        } else {
          ExpectSameValue(*field, *target, at + " " + field->FieldName());
        }
      }
    }
    EXPECT_TRUE(to.Eof() && from->Eof()) << where;
    return records;
  }

  // The accounting product at C:\BREVANT\CONTABIL, where the engine's alias finds it: its GERAIS
  // directory, made.
  fs::path AccountingGerais() {
    EngineSettings("C:\\BREVANT\\CONTABIL");
    const fs::path gerais = driveC_.path() / "BREVANT" / "CONTABIL" / "GERAIS";
    fs::create_directories(gerais);
    return gerais;
  }

  TfrmConvert& Window() {
    forms::Application().CreateForm(form_);
    form_->Show();
    return *form_;
  }
  // Chooses the accounting product and TCP/IP, and presses Iniciar.
  void RunAccounting(TfrmConvert& form) {
    ASSERT_TRUE(form.rbContabil->UserClick());
    ASSERT_TRUE(form.comboProtocol->UserSelect(1));
    ASSERT_TRUE(form.btnStart->UserClick());
  }
  static void SetCompanies(TfrmConvert& form, const char* first, const char* last) {
    ASSERT_TRUE(form.startEmp->UserClearText());
    ASSERT_TRUE(form.startEmp->UserType(first));
    ASSERT_TRUE(form.endEmp->UserClearText());
    ASSERT_TRUE(form.endEmp->UserType(last));
  }

  TfrmConvert* form_ = nullptr;  // the application's
};

TEST_F(PradelE2E, AProductTreeIsConvertedAndASecondRunAddsNoAlias) {
  auto server = Start("127.77.71.1");
  const fs::path root = driveC_.path() / "BREVANT" / "CONTABIL";
  const fs::path gerais = root / "GERAIS";
  const fs::path emp1 = gerais / "EMP001";
  const fs::path year1999 = emp1 / "ANO1999";
  EngineSettings("C:\\BREVANT\\CONTABIL");

  // The tables and where they go.
  struct Converted {
    fs::path source;
    std::string alias;
    std::string table;
  };
  WriteCompanies(gerais / "CGEMP.DB");
  WriteChart(emp1 / "CGPL001.DB");
  const std::vector<Converted> converted = {
      {Place("db", "AREACODES.DB", gerais / "AREACODES.DB"), "ZWN_GERAIS", "AREACODES"},
      {gerais / "CGEMP.DB", "ZWN_GERAIS", "CGEMP"},
      {emp1 / "CGPL001.DB", "ZWN_GERAIS_EMP001", "CGPL001"},
      {Place("db", "ORDERS.DB", emp1 / "ORDERS001.DB"), "ZWN_GERAIS_EMP001", "ORDERS001"},
      {Place("fields", "bcd.db", year1999 / "BCD001.DB"), "ZWN_GERAIS_EMP001_ANO1999", "BCD001"},
      {Place("fields", "date7.db", year1999 / "DATE7001.DB"), "ZWN_GERAIS_EMP001_ANO1999",
       "DATE7001"},
      {Place("encrypt", "encrypted.db", year1999 / "ENCRYPTED001.DB"),
       "ZWN_GERAIS_EMP001_ANO1999", "ENCRYPTED001"},
      {Place("fields", "logical.db", year1999 / "LOGICAL001.DB"), "ZWN_GERAIS_EMP001_ANO1999",
       "LOGICAL001"},
      {Place("fields", "long.db", year1999 / "LONG001.DB"), "ZWN_GERAIS_EMP001_ANO1999",
       "LONG001"},
      {Place("fields", "timestamp.db", year1999 / "TIMESTAMP001.DB"),
       "ZWN_GERAIS_EMP001_ANO1999", "TIMESTAMP001"},
      {Place("db", "DECIMAL.DB", gerais / "EMP002" / "ANO2000" / "DECIMAL002.DB"),
       "ZWN_GERAIS_EMP002_ANO2000", "DECIMAL002"},
  };
  // No template: skipped. A year outside 1998-2000: never looked at.
  Place("fields", "time.db", gerais / "SEMMODELO.DB");
  Place("fields", "long.db", emp1 / "ANO2001" / "LONG001.DB");
  fs::create_directories(gerais / "EMP003");
  fs::create_directories(gerais / "EMP004" / "ANO1997");
  fs::create_directories(gerais / "OUTRO");

  ProductTemplate("CGEMP", root);
  ProductTemplate("CGPL", root);
  MirrorTemplate("AREACODES", gerais / "AREACODES.DB", root);
  MirrorTemplate("ORDERS", emp1 / "ORDERS001.DB", root, {"Month"}, {"OBS"});
  for (const char* name : {"BCD", "DATE7", "ENCRYPTED", "LOGICAL", "LONG", "TIMESTAMP"}) {
    MirrorTemplate(name, year1999 / (std::string(name) + "001.DB"), root);
  }
  MirrorTemplate("DECIMAL", gerais / "EMP002" / "ANO2000" / "DECIMAL002.DB", root);
  const auto sourcesBefore = FilesBelow(gerais);

  TfrmConvert& form = Window();
  RunAccounting(form);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
  const std::map<std::string, std::string> expectedAliases = {
      {"MODELOS", "C:\\MODELOS"},
      {"ZWN", "C:\\BREVANT\\CONTABIL"},
      {"ZWN_GERAIS", "C:\\BREVANT\\CONTABIL\\GERAIS"},
      {"ZWN_GERAIS_EMP001", "C:\\BREVANT\\CONTABIL\\GERAIS\\EMP001"},
      {"ZWN_GERAIS_EMP001_ANO1999", "C:\\BREVANT\\CONTABIL\\GERAIS\\EMP001\\ANO1999"},
      {"ZWN_GERAIS_EMP002", "C:\\BREVANT\\CONTABIL\\GERAIS\\EMP002"},
      {"ZWN_GERAIS_EMP002_ANO2000", "C:\\BREVANT\\CONTABIL\\GERAIS\\EMP002\\ANO2000"},
      {"ZWN_GERAIS_EMP003", "C:\\BREVANT\\CONTABIL\\GERAIS\\EMP003"},
      {"ZWN_GERAIS_EMP004", "C:\\BREVANT\\CONTABIL\\GERAIS\\EMP004"},
  };
  EXPECT_EQ(ServerAliases(), expectedAliases);
  std::map<std::string, int> firstCounts;
  for (const Converted& c : converted) {
    firstCounts[c.table] = ExpectConverted(c.source, c.alias, c.table);
  }
  EXPECT_EQ(firstCounts["AREACODES"], 370);
  EXPECT_EQ(firstCounts["ORDERS001"], 224);
  EXPECT_EQ(firstCounts["CGPL001"], 3);
  EXPECT_EQ(firstCounts["ENCRYPTED001"], 4);
  EXPECT_FALSE(fs::exists(gerais / "SEMMODELO.zed"));
  EXPECT_FALSE(fs::exists(emp1 / "ANO2001" / "LONG001.zed"));
  auto filesAfter = FilesBelow(gerais);
  EXPECT_EQ(filesAfter.size(), sourcesBefore.size() + converted.size());
  for (const auto& [file, bytes] : sourcesBefore) {
    EXPECT_EQ(filesAfter[file], bytes) << file << " changed";
  }
  EXPECT_FALSE(form.ProgressBar->Visible());
  EXPECT_TRUE(form.btnStart->Enabled());
  EXPECT_TRUE(form.gbDirectory->Enabled());
  EXPECT_TRUE(form.comboProtocol->Enabled());

  // Again: the aliases are there (adding one would be refused), every table is emptied and
  // filled afresh.
  ASSERT_TRUE(form.btnStart->UserClick());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
  EXPECT_EQ(ServerAliases(), expectedAliases);
  for (const Converted& c : converted) {
    EXPECT_EQ(ExpectConverted(c.source, c.alias, c.table), firstCounts[c.table]) << c.table;
  }
}

// A product whose own path holds "EMP" and "ANO": the tables go to the aliases of the
// directories they were found in. A close and a product click during the run wait for it.
TEST_F(PradelE2E, TheRunOwnsItsInputAndAClosingWindowWaitsForIt) {
  auto server = Start("127.77.71.2");
  const fs::path root = driveC_.path() / "EMP005" / "ANO1998" / "CONTABIL";
  EngineSettings("C:\\EMP005\\ANO1998\\CONTABIL");
  WriteCompanies(root / "GERAIS" / "CGEMP.DB");
  WriteChart(root / "GERAIS" / "EMP001" / "CGPL001.DB");
  ProductTemplate("CGEMP", root);
  ProductTemplate("CGPL", root);

  TfrmConvert& form = Window();
  bool acted = false;
  hooks_.onRequest = [&](uint32_t msgId) {
    if (acted || msgId != 0x805) return;  // the first record inserted
    acted = true;
    EXPECT_TRUE(form.Running());
    EXPECT_TRUE(form.UserClose());
    EXPECT_TRUE(form.Visible());
    EXPECT_FALSE(forms::Application().Terminated());
    EXPECT_TRUE(form.rbFiscal->UserClick());
    EXPECT_EQ(form.ProductCode(), "ZRB");
    EXPECT_FALSE(form.btnStart->Enabled());
    EXPECT_FALSE(form.btnStart->UserClick());
  };
  RunAccounting(form);
  hooks_.onRequest = nullptr;
  EXPECT_TRUE(acted);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
  EXPECT_TRUE(forms::Application().Terminated());
  EXPECT_FALSE(form.Running());
  EXPECT_EQ(ServerAliases(), (std::map<std::string, std::string>{
                                 {"MODELOS", "C:\\MODELOS"},
                                 {"ZWN", "C:\\EMP005\\ANO1998\\CONTABIL"},
                                 {"ZWN_GERAIS", "C:\\EMP005\\ANO1998\\CONTABIL\\GERAIS"},
                                 {"ZWN_GERAIS_EMP001",
                                  "C:\\EMP005\\ANO1998\\CONTABIL\\GERAIS\\EMP001"},
                             }));
  EXPECT_EQ(ExpectConverted(root / "GERAIS" / "CGEMP.DB", "ZWN_GERAIS", "CGEMP"), 2);
  EXPECT_EQ(ExpectConverted(root / "GERAIS" / "EMP001" / "CGPL001.DB", "ZWN_GERAIS_EMP001",
                            "CGPL001"),
            3);
}

TEST_F(PradelE2E, ABackwardRangeScansNoCompanyOneFileIsConvertedADamagedValueIsNamed) {
  auto server = Start("127.77.71.3");
  const fs::path root = driveC_.path() / "BREVANT" / "CONTABIL";
  EngineSettings("C:\\BREVANT\\CONTABIL");
  fs::create_directories(root / "GERAIS");
  WriteChart(root / "GERAIS" / "EMP004" / "CGPL004.DB");
  fs::create_directories(root / "GERAIS" / "EMP003" / "ANO1999");
  fs::create_directories(root / "GERAIS" / "EMP005");
  ProductTemplate("CGPL", root);
  MirrorTemplate("AREACODES", bde::testing::ParadoxFixtures() / "db" / "AREACODES.DB", root);

  TfrmConvert& form = Window();
  SetCompanies(form, "005", "003");
  RunAccounting(form);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
  EXPECT_EQ(form.ProgressBar->Max(), 0);
  EXPECT_EQ(ServerAliases(), (std::map<std::string, std::string>{
                                 {"MODELOS", "C:\\MODELOS"},
                                 {"ZWN", "C:\\BREVANT\\CONTABIL"},
                                 {"ZWN_GERAIS", "C:\\BREVANT\\CONTABIL\\GERAIS"},
                             }));
  EXPECT_FALSE(fs::exists(root / "GERAIS" / "EMP004" / "CGPL004.zed"));

  // One file in the list: it is converted.
  Place("db", "AREACODES.DB", root / "GERAIS" / "AREACODES.DB");
  ASSERT_TRUE(form.btnStart->UserClick());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
  // The bar ends full, not stepped past its end.
  EXPECT_EQ(form.ProgressBar->Max(), 1);
  EXPECT_EQ(form.ProgressBar->Position(), 1);
  EXPECT_EQ(ExpectConverted(root / "GERAIS" / "AREACODES.DB", "ZWN_GERAIS", "AREACODES"), 370);
  EXPECT_FALSE(fs::exists(root / "GERAIS" / "EMP004" / "CGPL004.zed"));

  // A damaged value: left blank, named in one box at the end, and the run goes on.
  const fs::path dates = root / "GERAIS" / "DATAS.DB";
  Place("fields", "date4.db", dates);
  fs::permissions(dates, fs::perms::owner_write, fs::perm_options::add);
  bde::testing::Poke(dates, 0x806, {0xFF, 0xFF, 0xFF, 0xFF});  // record 1's DATE
  MirrorTemplate("DATAS", dates, root);
  ASSERT_TRUE(form.btnStart->UserClick());
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  const forms::TMsgBox box = boxes_.Boxes()[0];
  EXPECT_EQ(box.kind, forms::TMsgBoxKind::mbkWarning);
  EXPECT_EQ(box.text.rfind("Alguns valores n\xe3o puderam ser lidos ou gravados e ficaram em "
                           "branco na tabela ZovadEzare:\r",
                           0),
            0u)
      << box.text;
  EXPECT_NE(box.text.find("field 'DATE' of record 1"), std::string::npos) << box.text;
  ze::TzeTable converted;
  converted.SetSessionName("[automatic]");
  converted.SetDatabaseName("ZWN_GERAIS");
  converted.SetTableName("DATAS");
  converted.Open();
  std::vector<std::string> values;
  for (converted.First(); !converted.Eof(); converted.Next()) {
    values.push_back(converted.FieldByName("DATE")->AsString());
  }
  EXPECT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0], "");
  EXPECT_NE(values[1], "");
  EXPECT_EQ(ExpectConverted(root / "GERAIS" / "AREACODES.DB", "ZWN_GERAIS", "AREACODES"), 370);
}

// A Paradox date the server's dates cannot hold (9999-12-31, the usual "no end") is left blank,
// named with its table, record, field and value in the box at the end, and the run goes on to the
// tables after it.
TEST_F(PradelE2E, AValueTheTargetCannotHoldIsLeftBlankNamedAndTheRunGoesOn) {
  auto server = Start("127.77.71.5");
  const fs::path gerais = AccountingGerais();
  const fs::path root = gerais.parent_path();
  TParadoxWriter w({{"NUM", FieldType::Long},
                    {"VENCE", FieldType::Date},
                    {"NOME", FieldType::Alpha, 20}});
  w.AddRecord({int64_t{1}, pxwriter::Date{2018, 2, 1}, std::string("Aluguel")});
  w.AddRecord({int64_t{2}, pxwriter::Date{9999, 12, 31}, std::string("Contrato")});
  w.AddRecord({int64_t{3}, {}, std::string("Seguro")});
  w.AddRecord({int64_t{4}, pxwriter::Date{2020, 1, 1}, std::string("Luz")});
  w.Save(gerais / "PRAZOS.DB");
  // Found after GERAIS: a company's chart.
  WriteChart(gerais / "EMP001" / "CGPL001.DB");
  MirrorTemplate("PRAZOS", gerais / "PRAZOS.DB", root);
  ProductTemplate("CGPL", root);

  TfrmConvert& form = Window();
  RunAccounting(form);
  ASSERT_EQ(boxes_.Boxes().size(), 1u) << ::testing::PrintToString(BoxTexts());
  EXPECT_EQ(boxes_.Boxes()[0].kind, forms::TMsgBoxKind::mbkWarning);
  EXPECT_EQ(boxes_.Boxes()[0].text,
            "Alguns valores n\xe3o puderam ser lidos ou gravados e ficaram em branco na tabela "
            "ZovadEzare:\r"
            "Tabela [PRAZOS.DB], registro 2, campo [VENCE]: o valor [31/12/9999] n\xe3o p\xf4"
            "de ser gravado: ZovadEzare: Translate Error. Value out of bounds. [$2723/10019]");

  ze::TzeTable prazos;
  prazos.SetSessionName("[automatic]");
  prazos.SetDatabaseName("ZWN_GERAIS");
  prazos.SetTableName("PRAZOS");
  prazos.Open();
  std::vector<std::tuple<int, std::string, std::string>> rows;
  for (prazos.First(); !prazos.Eof(); prazos.Next()) {
    rows.emplace_back(prazos.FieldByName("NUM")->AsInteger(),
                      prazos.FieldByName("VENCE")->AsString(),
                      prazos.FieldByName("NOME")->AsString());
  }
  EXPECT_EQ(rows, (std::vector<std::tuple<int, std::string, std::string>>{
                      {1, "01/02/2018", "Aluguel"},
                      {2, "", "Contrato"},
                      {3, "", "Seguro"},
                      {4, "01/01/2020", "Luz"}}));
  prazos.Close();
  EXPECT_EQ(ExpectConverted(gerais / "EMP001" / "CGPL001.DB", "ZWN_GERAIS_EMP001", "CGPL001"), 3);
}

// The server away when the run starts, or gone at its first alias, while a table is emptied, at
// the table's first BLOB (the note of record 2) or between two records, heard of at the program's
// pass of messages before anything calls the server again: one box says so in words (naming the
// table it was filling; a connection that went is lost, not a server out of reach), the window is
// ready again, and the table after it is not touched.
struct KilledAt {
  const char* name;
  uint32_t msgId;  // killed as this request is about to go; 0: stopped before the run
  const char* address;
  const char* box;
  // Killed at the program's first pass of messages after the request instead, where the engine
  // hears of it as it would of a server killed while the program was busy between requests.
  bool afterTheRequest = false;
};

void PrintTo(const KilledAt& at, std::ostream* out) { *out << at.name; }

class PradelFailureE2E : public PradelE2E, public testing::WithParamInterface<KilledAt> {};

TEST_P(PradelFailureE2E, AServerLostEndsTheRunWithOneBoxInWords) {
  auto server = Start(GetParam().address);
  const fs::path gerais = AccountingGerais();
  const fs::path root = gerais.parent_path();
  WriteNotes(gerais / "NOTAS.DB");
  WriteChart(gerais / "EMP001" / "CGPL001.DB");
  MirrorTemplate("NOTAS", gerais / "NOTAS.DB", root);
  ProductTemplate("CGPL", root);

  TfrmConvert& form = Window();
  if (GetParam().msgId == 0) server.reset();
  // A message posted to this window waits for the program's own pass: a request's wait takes only
  // its transport's.
  constexpr win::UINT kKillServer = win::WM_USER + 1;
  bool heard = false;
  const win::HWND killer =
      win::AllocateHWnd([&](win::HWND hwnd, win::UINT message, win::WPARAM w, win::LPARAM l) {
        if (message != kKillServer) return win::DefWindowProc(hwnd, message, w, l);
        server->KillNow();
        ze::TzeClientSession* session = ze::DefaultSession().ClientSessionIfOpen();
        heard = session != nullptr && e2e::NoticeTheLoss(*session->CommsEngine());
        return win::LRESULT{0};
      });
  bool posted = false;
  hooks_.onRequest = [&](uint32_t msgId) {
    if (msgId != GetParam().msgId) return;
    if (!GetParam().afterTheRequest) {
      server->KillNow();
    } else if (!posted) {
      posted = win::PostMessage(killer, kKillServer, 0, 0) != 0;
    }
  };
  RunAccounting(form);
  hooks_.onRequest = nullptr;
  win::DeallocateHWnd(killer);
  EXPECT_EQ(heard, GetParam().afterTheRequest);
  ASSERT_EQ(boxes_.Boxes().size(), 1u) << ::testing::PrintToString(BoxTexts());
  EXPECT_EQ(boxes_.Boxes()[0].kind, forms::TMsgBoxKind::mbkError);
  EXPECT_EQ(boxes_.Boxes()[0].text, GetParam().box);
  EXPECT_FALSE(form.Running());
  EXPECT_TRUE(form.btnStart->Enabled());
  EXPECT_FALSE(fs::exists(gerais / "EMP001" / "CGPL001.zed"));
}

INSTANTIATE_TEST_SUITE_P(
    ServerKilled, PradelFailureE2E,
    testing::Values(
        KilledAt{"AwayAtTheStart", 0, "127.77.71.12",
                 "ZovadEzare: Cannot locate or connect to network server. [$2C0E/11278]."},
        KilledAt{"AtTheFirstAlias", 0x104, "127.77.71.13",
                 "ZovadEzare: The connection to the network server was lost. [$2C0C/11276]."},
        KilledAt{"WhileEmptying", 0x518, "127.77.71.6",
                 "N\xe3o foi poss\xedvel converter tabela [NOTAS.DB] !\r"
                 "ZovadEzare: The connection to the network server was lost. [$2C0C/11276]."},
        KilledAt{"AtTheFirstBlob", 0x600, "127.77.71.7",
                 "N\xe3o foi poss\xedvel converter tabela [NOTAS.DB] !\r"
                 "ZovadEzare: The connection to the network server was lost. [$2C0C/11276]."},
        KilledAt{"BetweenTwoRecords", ze::kMsgInsertRecord, "127.77.63.4",
                 "N\xe3o foi poss\xedvel converter tabela [NOTAS.DB] !\r"
                 "ZovadEzare: The connection to the network server was lost. [$2C0C/11276].",
                 true}),
    [](const testing::TestParamInfo<KilledAt>& info) { return std::string(info.param.name); });

// Memo, formatted memo, binary and graphic fields come across byte for byte: blank, kept in the
// record, sub-allocated and long ones, from tables written here and from the fixtures (a keyed
// table, an encrypted one); a memo whose pointer is damaged stays blank and is named at the end.
TEST_F(PradelE2E, MemoAndBlobFieldsComeAcrossByteForByte) {
  auto server = Start("127.77.71.4");
  const fs::path root = driveC_.path() / "BREVANT" / "CONTABIL";
  const fs::path gerais = root / "GERAIS";
  EngineSettings("C:\\BREVANT\\CONTABIL");
  fs::create_directories(gerais);
  WriteNotes(gerais / "NOTAS.DB");
  WriteDamagedNotes(gerais / "DANOS.DB");
  bde::testing::CopyFixture("db", "CUSTOMER", gerais);
  bde::testing::CopyFixture("db", "HERCULES", gerais);
  bde::testing::CopyFixture("fields", "memo", gerais);
  bde::testing::CopyFixture("encrypt", "encryptedmemo", gerais);
  const std::vector<std::pair<fs::path, std::string>> converted = {
      {gerais / "NOTAS.DB", "NOTAS"},
      {gerais / "CUSTOMER.DB", "CUSTOMER"},
      {gerais / "HERCULES.DB", "HERCULES"},
      {gerais / "memo.db", "MEMO"},
      {gerais / "encryptedmemo.db", "ENCRYPTEDMEMO"},
  };
  for (const auto& [source, table] : converted) MirrorTemplate(table, source, root);
  MirrorTemplate("DANOS", gerais / "DANOS.DB", root);
  const auto sourcesBefore = FilesBelow(gerais);

  TfrmConvert& form = Window();
  RunAccounting(form);
  ASSERT_EQ(boxes_.Boxes().size(), 1u) << ::testing::PrintToString(BoxTexts());
  const std::string box = boxes_.Boxes()[0].text;
  EXPECT_EQ(box.rfind("Alguns valores n\xe3o puderam ser lidos ou gravados e ficaram em branco "
                      "na tabela ZovadEzare:\r",
                      0),
            0u)
      << box;
  EXPECT_NE(box.find("DANOS.DB holds a memo that cannot be read in field 'NOTA' of record 2"),
            std::string::npos)
      << box;
  EXPECT_EQ(std::count(box.begin(), box.end(), '\r'), 1) << box;

  std::map<std::string, int> counts;
  for (const auto& [source, table] : converted) {
    counts[table] = ExpectConverted(source, "ZWN_GERAIS", table);
  }
  EXPECT_EQ(counts, (std::map<std::string, int>{{"NOTAS", 4},
                                                {"CUSTOMER", 20},
                                                {"HERCULES", 20},
                                                {"MEMO", 2},
                                                {"ENCRYPTEDMEMO", 2}}));

  // The notes themselves, as the server keeps them: text in Windows-1252, the rest as written.
  ze::TzeTable notes;
  notes.SetSessionName("[automatic]");
  notes.SetDatabaseName("ZWN_GERAIS");
  notes.SetTableName("NOTAS");
  notes.Open();
  std::vector<std::vector<std::string>> stored;
  for (notes.First(); !notes.Eof(); notes.Next()) {
    stored.push_back({});
    for (const char* field : {"NOTA", "FORMATO", "DADOS", "FIGURA"}) {
      stored.back().push_back(notes.FieldByName(field)->AsString());
    }
  }
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(stored[0], (std::vector<std::string>{"", "", "", ""}));
  EXPECT_EQ(stored[1], (std::vector<std::string>{"Observa\xe7\xe3o", std::string("\x01", 1),
                                                 std::string("\x00\xFF\x00\x7F", 4), ""}));
  std::string longNote = LongNote();
  for (char& c : longNote) {
    if (c == '\x87') c = '\xe7';
    if (c == '\xc6') c = '\xe3';
  }
  ExpectSameBytes(longNote, stored[3][0], "NOTAS record 4 NOTA");
  ExpectSameBytes(EveryByte(70000), stored[3][2], "NOTAS record 4 DADOS");
  ExpectSameBytes(std::string("BM") + EveryByte(9000), stored[3][3], "NOTAS record 4 FIGURA");
  notes.Close();

  // The damaged note is blank; the rest of its record and the other records came across.
  const auto expectDamagedNoteBlank = [] {
    ze::TzeTable damaged;
    damaged.SetSessionName("[automatic]");
    damaged.SetDatabaseName("ZWN_GERAIS");
    damaged.SetTableName("DANOS");
    damaged.Open();
    std::vector<std::tuple<int, bool, std::string>> rows;
    for (damaged.First(); !damaged.Eof(); damaged.Next()) {
      rows.emplace_back(damaged.FieldByName("NUM")->AsInteger(),
                        damaged.FieldByName("NOTA")->IsNull(),
                        damaged.FieldByName("NOTA")->AsString());
    }
    EXPECT_EQ(rows, (std::vector<std::tuple<int, bool, std::string>>{
                        {1, false, std::string(3000, 'b')},
                        {2, true, ""},
                        {3, false, std::string(3000, 'd')}}));
  };
  expectDamagedNoteBlank();

  auto filesAfter = FilesBelow(gerais);
  for (const auto& [file, bytes] : sourcesBefore) {
    EXPECT_TRUE(filesAfter[file] == bytes) << file << " changed";
  }

  // Again: the tables, BLOBs and all, are emptied and filled afresh.
  ASSERT_TRUE(form.btnStart->UserClick());
  ASSERT_EQ(boxes_.Boxes().size(), 2u) << ::testing::PrintToString(BoxTexts());
  EXPECT_EQ(boxes_.Boxes()[1].text, box);
  for (const auto& [source, table] : converted) {
    EXPECT_EQ(ExpectConverted(source, "ZWN_GERAIS", table), counts[table]) << table;
  }
  expectDamagedNoteBlank();
}

// The product directory as typed. One named relative to the program's current directory (".",
// "..", "CONTABIL") is registered by the full path that it names on its drive, since the server
// resolves the path on its own. One that is blank, not there, or on no drive (the current
// directory outside every drive) is refused: one box, the server not asked anything (no alias
// registered for a folder it cannot find, which a later run would keep), nothing copied, and the
// window ready for the right directory. A blank directory does not stand for the current one, even
// where that one holds a product.
struct TypedDirectory {
  const char* name;
  const char* typed;
  const char* current;  // the current directory below drive C:; null: a folder on no drive
  bool refused;
  const char* address;
};

void PrintTo(const TypedDirectory& typed, std::ostream* out) { *out << typed.name; }

class PradelDirectoryE2E : public PradelE2E, public testing::WithParamInterface<TypedDirectory> {
 protected:
  void TearDown() override {
    if (!cwd_.empty()) fs::current_path(cwd_);
    PradelE2E::TearDown();
  }
  fs::path cwd_;
  testing_support::TempDir noDrive_;
};

TEST_P(PradelDirectoryE2E, ADirectoryIsRegisteredByItsFullPathOrRefusedWithOneBox) {
  const TypedDirectory& typed = GetParam();
  auto server = Start(typed.address);
  const fs::path gerais = AccountingGerais();
  const fs::path root = gerais.parent_path();
  WriteCompanies(gerais / "CGEMP.DB");
  WriteChart(gerais / "EMP001" / "CGPL001.DB");
  ProductTemplate("CGEMP", root);
  ProductTemplate("CGPL", root);
  // The folder on no drive holds a product too: only the drive map makes it unknown.
  fs::create_directories(noDrive_.path() / "GERAIS" / "EMP001");
  const auto filesBefore = FilesBelow(driveC_.path());
  const auto aliasesBefore = ServerAliases();
  cwd_ = fs::current_path();
  fs::current_path(typed.current != nullptr ? driveC_.path() / typed.current : noDrive_.path());

  TfrmConvert& form = Window();
  ASSERT_TRUE(form.rbContabil->UserClick());
  ASSERT_TRUE(form.comboProtocol->UserSelect(1));
  ASSERT_TRUE(form.editDirFull->UserClearText());
  ASSERT_TRUE(form.editDirFull->UserType(typed.typed));
  int requests = 0;
  hooks_.onRequest = [&](uint32_t) { ++requests; };
  ASSERT_TRUE(form.btnStart->UserClick());
  hooks_.onRequest = nullptr;
  if (typed.refused) {
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Error: Diret\xf3rio n\xe3o existe!"});
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(ServerAliases(), aliasesBefore);
    EXPECT_EQ(aliasesBefore, (std::map<std::string, std::string>{{"MODELOS", "C:\\MODELOS"}}));
    EXPECT_TRUE(FilesBelow(driveC_.path()) == filesBefore);
    EXPECT_FALSE(form.Running());
    EXPECT_TRUE(form.btnStart->Enabled());
    EXPECT_TRUE(form.gbDirectory->Enabled());
    EXPECT_TRUE(form.comboProtocol->Enabled());
    EXPECT_FALSE(form.ProgressBar->Visible());
    EXPECT_FALSE(form.LabelDisplayConvert->Visible());

    // The right directory typed, the same window converts.
    boxes_.Clear();
    ASSERT_TRUE(form.editDirFull->UserClearText());
    ASSERT_TRUE(form.editDirFull->UserType("C:\\BREVANT\\CONTABIL"));
    ASSERT_TRUE(form.btnStart->UserClick());
  }
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
  EXPECT_EQ(ServerAliases(), (std::map<std::string, std::string>{
                                 {"MODELOS", "C:\\MODELOS"},
                                 {"ZWN", "C:\\BREVANT\\CONTABIL"},
                                 {"ZWN_GERAIS", "C:\\BREVANT\\CONTABIL\\GERAIS"},
                                 {"ZWN_GERAIS_EMP001", "C:\\BREVANT\\CONTABIL\\GERAIS\\EMP001"},
                             }));
  EXPECT_EQ(ExpectConverted(gerais / "CGEMP.DB", "ZWN_GERAIS", "CGEMP"), 2);
  EXPECT_EQ(ExpectConverted(gerais / "EMP001" / "CGPL001.DB", "ZWN_GERAIS_EMP001", "CGPL001"), 3);
}

INSTANTIATE_TEST_SUITE_P(
    Typed, PradelDirectoryE2E,
    testing::Values(
        TypedDirectory{"Missing", "C:\\BREVANT\\NAOEXISTE", "BREVANT/CONTABIL", true,
                       "127.77.71.8"},
        TypedDirectory{"Blank", "", "BREVANT/CONTABIL", true, "127.77.71.9"},
        TypedDirectory{"Blanks", "   ", "BREVANT/CONTABIL", true, "127.77.71.10"},
        TypedDirectory{"OnNoDrive", ".", nullptr, true, "127.77.71.14"},
        TypedDirectory{"Dot", ".", "BREVANT/CONTABIL", false, "127.77.71.15"},
        TypedDirectory{"DotDot", "..", "BREVANT/CONTABIL/GERAIS", false, "127.77.71.16"},
        TypedDirectory{"Relative", "CONTABIL", "BREVANT", false, "127.77.71.17"},
        TypedDirectory{"UpAndDown", "..\\CONTABIL\\.\\", "BREVANT/CONTABIL/GERAIS/..", false,
                       "127.77.71.18"}),
    [](const testing::TestParamInfo<TypedDirectory>& info) {
      return std::string(info.param.name);
    });

// Pradel whole in a process of its own under `ulimit -f 0`, as on a full disk: the limit's signal
// does not end it. The template cannot be copied over the table to fill; the run ends with the one
// box that says so, and nothing is left beside the tables.
TEST_F(PradelE2E, UnderAFileSizeLimitATemplateNotCopiedIsOneBoxAndNothingIsLeft) {
  auto server = Start("127.77.71.11");
  const fs::path gerais = AccountingGerais();
  WriteCompanies(gerais / "CGEMP.DB");
  ProductTemplate("CGEMP", gerais.parent_path());
  const auto filesBefore = FilesBelow(driveC_.path());

  const DrivenRun run = RunUnderFileSizeLimit(0, {"pradel", "ZWN", "1"});
  EXPECT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.boxes.size(), 1u) << ::testing::PrintToString(run.boxes);
  EXPECT_EQ(run.boxes[0].rfind("box error: pradel: Não foi possível inicializar tabela ZovadEzare "
                               "[CGEMP] !\\rO modelo C:\\BREVANT\\CONTABIL\\CGEMP.zed não pôde "
                               "ser copiado para C:\\BREVANT\\CONTABIL\\GERAIS\\CGEMP.zed (erro ",
                               0),
            0u)
      << run.boxes[0];
  EXPECT_TRUE(FilesBelow(driveC_.path()) == filesBefore);
}

}  // namespace
