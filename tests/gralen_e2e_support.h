// What Gralen's end-to-end tests share: the stand-in server in a process of its own on the test's
// loopback address, one drive C: that the server and Gralen both see (the MS-DOS books under
// C:\CONTABIL and C:\LFISCAL, the Windows edition's folders under C:\BREVANT), the server's aliases,
// MS-DOS dBASE tables written byte by byte, the Windows edition's target tables made through the
// client's create-table call, and Gralen's windows made headless.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dbf/test_tables.h"
#include "dos_converter/file_choice_forms.h"
#include "dos_converter/gralen_program.h"
#include "dos_converter/main_form.h"
#include "examples/target_tables/table_creation.h"
#include "platform/forms/application.h"
#include "platform/kernel/codepage.h"
#include "platform/testing/test_support.h"
#include "tests/program_e2e_fixture.h"
#include "tests/server_process.h"
#include "tests/test_server.h"
#include "zeclient/components/component_lookups.h"
#include "zeclient/components/database.h"
#include "zeclient/components/table.h"
#include "zeclient/engine/base_database.h"

namespace gralen_e2e {

namespace fs = std::filesystem;

inline constexpr char kUser[] = "GRALEN";
inline constexpr char kPassword[] = "c0nv3rte";
inline constexpr char kServerName[] = "GRALENSRV";

// A row of a table as texts, by field name; a missing name stands for an empty field.
using TRow = std::map<std::string, std::string>;

// An MS-DOS table: its fields and its rows (UTF-8 texts, stored in code page 850).
struct TDosTable {
  std::vector<dbf::testing::FieldSpec> fields;
  std::vector<std::vector<std::string>> rows;
};

// One account of the MS-DOS chart: CODORD, GR, NOME5, DEPRE; the other fields follow from them.
struct TAccount {
  const char* codord;
  const char* grade;
  const char* name5;
  const char* depre = "";
};

inline TDosTable Chart(const std::vector<TAccount>& accounts) {
  TDosTable table{{{"CODORD", 'C', 10}, {"NOME1", 'C', 10}, {"NOME2", 'C', 33},
                   {"NOME3", 'C', 33},  {"NOME4", 'C', 33}, {"NOME5", 'C', 33},
                   {"GR", 'C', 1},      {"CODSEQ", 'C', 6}, {"GRP", 'C', 2},
                   {"GRPORD", 'C', 4},  {"DEVCR", 'C', 1},  {"CORRE", 'C', 1},
                   {"DEPRE", 'N', 12, 2}, {"VICCUS", 'C', 1}},
                  {}};
  int sequence = 0;
  for (const TAccount& a : accounts) {
    ++sequence;
    table.rows.push_back({a.codord, "N1", "N2", "N3", "N4", a.name5, a.grade,
                          "S" + std::to_string(sequence), "G" + std::string(a.grade), "GO",
                          "D", "C", a.depre, "V"});
  }
  return table;
}

// A transport Gralen's tests reach the server over: TCP/IP, or the same-machine transport (the
// server speaks both).
struct Transport {
  const char* name;
  int protocol;  // Gralen's protocol number
  const char* address;
};

inline void PrintTo(const Transport& transport, std::ostream* out) { *out << transport.name; }
inline std::string TransportName(const testing::TestParamInfo<Transport>& info) {
  return info.param.name;
}

class GralenE2E : public e2e::ProgramE2E {
 protected:
  GralenE2E() : ProgramE2E(kUser, kPassword) {}

  void SetUp() override {
    ProgramE2E::SetUp();
    testServer_.SetTransports("TCP/IP,Single User");
  }

  // ----- The server and the configuration
  // The server listens on `address` over TCP/IP (and on this machine over the single-user
  // transport); the client's configuration names it, and Gralen's CONFIG.INI (unless the test
  // wrote its own) chooses TCP/IP and that server.
  void StartServer(const std::string& address) {
    address_ = address;
    testServer_.SetAddress(address);
    testServer_.WritePlatform("[Drives]\nC=" + drive_.str() + "\n[Runtime]\nDirectory=" +
                              runtime_.str() + "\n");
    WriteAliases();
    if (!clientPlatformWritten_) WriteClientPlatform("");
    e2e::WriteClientRegistry(clientConfig_.path(), "TCP/IP", ServerText());
    if (!fs::exists(ConfigIni())) {
      WriteConfigIni("[SERVER]\nSERVERNAME=" + ServerText() + "\nPROTOCOLO=1\n");
    }
    server_ = testServer_.Start(serverSwitches_);
    StartComponents();
    // What a search finds on this network, answered at once unless a test searches for real.
    hooks_.servers = {ServerText()};
  }
  std::string ServerText() const { return std::string(kServerName) + "@" + address_; }

  // The client's drive map: C: fixed, plus whatever `moreDrives` adds ("D=/x,cdrom\n").
  void WriteClientPlatform(const std::string& moreDrives) {
    std::ofstream(clientConfig_.path() / "platform.ini")
        << "[Drives]\nC=" << drive_.str() << ",fixed\n"
        << moreDrives << "[Runtime]\nDirectory=" << runtime_.str() << "\n"
        << e2e::ClientTcpIpSection(address_);
    clientPlatformWritten_ = true;
  }

  fs::path ConfigIni() const { return clientConfig_.path() / "gralen" / "CONFIG.INI"; }
  void WriteConfigIni(const std::string& text) {
    fs::create_directories(ConfigIni().parent_path());
    std::ofstream(ConfigIni(), std::ios::trunc) << text;
  }
  std::string ReadConfigIni() const {
    std::ifstream in(ConfigIni());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // ----- Aliases and folders (Windows paths on drive C:)
  // Registers the alias for the folder and makes the folder.
  void AddAlias(const std::string& alias, const std::string& windowsPath) {
    aliases_.emplace_back(alias, windowsPath);
    fs::create_directories(Host(windowsPath));
    if (server_) WriteAliases();
  }
  // The host path of a Windows path on drive C:.
  fs::path Host(const std::string& windowsPath) const {
    fs::path path = drive_.path();
    std::string rest = windowsPath.substr(3);
    size_t start = 0;
    while (start <= rest.size()) {
      const size_t end = rest.find('\\', start);
      const std::string part = rest.substr(start, end == std::string::npos ? end : end - start);
      if (!part.empty()) path /= part;
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return path;
  }

  // ----- MS-DOS tables
  void WriteDosTable(const std::string& windowsPath, const TDosTable& table) {
    dbf::testing::TableSpec spec;
    spec.fields = table.fields;
    for (const auto& row : table.rows) {
      std::vector<std::string> oem;
      for (const std::string& value : row) oem.push_back(win::AnsiToOem(win::Utf8ToAnsi(value)));
      spec.records.push_back(dbf::testing::Record(table.fields, oem));
    }
    fs::create_directories(Host(windowsPath).parent_path());
    dbf::testing::WriteBytes(Host(windowsPath), dbf::testing::BuildTable(spec));
  }

  // ----- Windows tables, through the client's own session "[automatic]"
  void CreateTargets(const std::string& alias, const std::string& company,
                     const std::vector<std::string>& tables) {
    ze::TzeDatabase database;
    database.SetSessionName(ze::kAutomaticName);
    database.SetDatabaseName("GRALENSETUP");
    database.SetAliasName(alias);
    database.Open();
    for (const std::string& name : tables) {
      ASSERT_EQ(target_tables::CreateTargetTable(database.GetDatabaseHandle(),
                                                 *target_tables::FindTargetTable(name), company,
                                                 true),
                0)
          << name << company;
    }
  }
  std::unique_ptr<ze::TzeTable> Table(const std::string& alias, const std::string& table) {
    auto component = std::make_unique<ze::TzeTable>();
    component->SetSessionName(ze::kAutomaticName);
    component->SetDatabaseName(alias);
    component->SetTableName(table);
    return component;
  }
  // Appends rows; values are UTF-8 texts.
  void Insert(const std::string& alias, const std::string& table, const std::vector<TRow>& rows) {
    auto component = Table(alias, table);
    component->Open();
    for (const TRow& row : rows) {
      component->Append();
      for (const auto& [field, value] : row)
        component->FieldByName(field)->SetAsString(win::Utf8ToAnsi(value));
      component->Post();
    }
  }
  // Every row in the table's order, every field as UTF-8 text; empty fields left out.
  std::vector<TRow> Rows(const std::string& alias, const std::string& table) {
    auto component = Table(alias, table);
    component->Open();
    std::vector<TRow> rows;
    for (component->First(); !component->Eof(); component->Next()) {
      TRow row;
      for (int i = 0; i < component->FieldCount(); ++i) {
        db::TField* field = component->Fields()[i];
        if (!field->IsNull()) row[field->FieldName()] = win::AnsiToUtf8(field->AsString());
      }
      rows.push_back(row);
    }
    return rows;
  }

  // ----- Gralen
  // The windows made as the program makes them, and the main one shown as its loop would.
  gralen::TGralenWindows StartGralen() {
    windows_ = gralen::CreateGralenWindows();
    windows_.main->Show();
    return windows_;
  }
  gralen::TFrmMain& Main() { return *windows_.main; }
  std::vector<std::string> Items(const forms::TComboBox& combo) const {
    return combo.Items().Items();
  }
  // Lets the program idle as its loop does between a user's actions (what arrives from the
  // network is handled) until `done` holds; false when it did not within the limit.
  static bool IdleUntil(const std::function<bool()>& done, int limitMs = 30000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      forms::Application().ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // The boxes shown so far, texts in UTF-8.
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const forms::TMsgBox& box : boxes_.Boxes()) texts.push_back(win::AnsiToUtf8(box.text));
    return texts;
  }

  e2e::TestServer testServer_{kServerName, kUser, kPassword};
  // The switches the server is started with (none: its defaults).
  std::vector<std::string> serverSwitches_;
  testing_support::TempDir drive_;
  testing_support::TempDir runtime_;  // where the single-user transport meets the server
  std::string address_;
  std::unique_ptr<e2e::ServerProcess> server_;
  gralen::TGralenWindows windows_;

 private:
  void WriteAliases() {
    std::string lines;
    for (const auto& [alias, path] : aliases_) lines += alias + "=" + path + "\n";
    testServer_.WriteAliases(lines);
  }

  std::vector<std::pair<std::string, std::string>> aliases_;
  bool clientPlatformWritten_ = false;
};

}  // namespace gralen_e2e
