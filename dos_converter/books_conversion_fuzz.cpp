// Gralen's conversion of the books over MS-DOS tables from outside: one job of the accounting or
// the fiscal system (the company record, the cost centres, the chart of accounts with its
// re-coding through TabAux, the balances, the fixed assets; the fiscal company, its parameters,
// the customers, the suppliers) runs as a run of the window runs it, with the input as the job's
// MS-DOS table, into the Windows edition's tables on a stand-in server in this process (TCP/IP on
// 127.0.0.240, so run it in a network namespace of its own). Whatever the table holds, the job
// converts it or ends with an error the window would show, nothing crashes, and the MS-DOS table
// stays byte for byte as it was.
//
// Input: byte 0 picks the job (0 to 4 accounting, 5 to 8 fiscal); the rest is the table's .DBF.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dbf/dbf_messages.h"
#include "dos_converter/job_tables.h"
#include "dos_converter/names.h"
#include "dos_converter/table_conversion.h"
#include "examples/target_tables/table_creation.h"
#include "platform/forms/gauges.h"
#include "platform/forms/headless_forms.h"
#include "platform/forms/headless_message_boxes.h"
#include "platform/forms/std_controls.h"
#include "platform/kernel/fuzz_scratch_testing.h"
#include "server/password_hash.h"
#include "server/server.h"
#include "zeclient/base/elf_hash.h"
#include "zeclient/components/comms_engine.h"
#include "zeclient/components/component_lookups.h"
#include "zeclient/components/database.h"
#include "zeclient/components/session.h"
#include "zeclient/components/table.h"
#include "zeclient/engine/base_database.h"
#include "zeclient/engine/client_session.h"

namespace {

namespace fs = std::filesystem;

constexpr char kAddress[] = "127.0.0.240";
constexpr char kUser[] = "GRALEN";
constexpr char kPassword[] = "c0nv3rte";
constexpr char kAccountingGerais[] = "C:\\BREVANT\\CONTABIL\\GERAIS";
constexpr char kFiscalGerais[] = "C:\\BREVANT\\LFISCAL\\GERAIS";
constexpr char kYear[] = "1999";
constexpr char kCompany[] = "001";
constexpr char kAccountingDosCode[] = "1";
constexpr char kFiscalDosCode[] = "001";

struct Work {
  fs::path root;
  zesrv::Server* server = nullptr;
  forms::TScopedHeadlessForms* face = nullptr;
  ze::TzeZedbUnit* components = nullptr;
  ze::TzeCommsEngine* engine = nullptr;
  ze::TzeSession* session = nullptr;
  forms::TScopedHeadlessMessageBoxes* boxes = nullptr;
  forms::TLabel* label = nullptr;
  forms::TGauge* gauge = nullptr;
};

// A table component of the fuzzer's session on an alias.
std::unique_ptr<ze::TzeTable> Table(const std::string& alias, const std::string& name) {
  auto table = std::make_unique<ze::TzeTable>();
  table->SetSessionName("FuzzSession");
  table->SetDatabaseName(alias);
  table->SetTableName(name);
  return table;
}

// The Windows edition's tables of one alias, as its installation leaves them.
void CreateTargets(const std::string& alias, const std::string& company,
                   const std::vector<std::string>& tables) {
  ze::TzeDatabase database;
  database.SetSessionName("FuzzSession");
  database.SetDatabaseName("FUZZSETUP" + alias);
  database.SetAliasName(alias);
  database.Open();
  for (const std::string& name : tables) {
    if (target_tables::CreateTargetTable(database.GetDatabaseHandle(),
                                         *target_tables::FindTargetTable(name), company,
                                         true) != 0)
      std::abort();
  }
}

// A record with the fields given (texts), appended.
void Insert(const std::string& alias, const std::string& table,
            const std::vector<std::pair<std::string, std::string>>& fields) {
  auto component = Table(alias, table);
  component->Open();
  component->Append();
  for (const auto& [field, value] : fields) component->FieldByName(field)->SetAsString(value);
  component->Post();
}

// Never destroyed: the server's thread and the components run until the process ends.
Work& TheWork() {
  static Work* work = [] {
    auto* w = new Work;
    w->root = win::testing::FuzzScratchDirectory("books-conversion-fuzz");
    const fs::path drive = w->root / "c";
    for (const char* folder :
         {"CONTABIL/MENSAL/EMP1", "LFISCAL/MENSAL/EMP001", "BREVANT/CONTABIL/GERAIS/EMP001/ANO1999",
          "BREVANT/LFISCAL/GERAIS/EMP001"})
      fs::create_directories(drive / folder);
    ::setenv("ZE_CONFIG_DIR", w->root.c_str(), 1);
    std::ofstream(w->root / "platform.ini")
        << "[Drives]\nC=" << drive.string() << ",fixed\n[Runtime]\nDirectory="
        << (w->root / "run").string() << "\n";
    fs::create_directories(w->root / "data");
    std::ofstream(w->root / "data" / "aliases.ini")
        << "[Aliases]\nZWN_GERAIS=" << kAccountingGerais << "\nZWN_GERAIS_EMP001_ANO1999="
        << kAccountingGerais << "\\EMP001\\ANO1999\nZRB_GERAIS=" << kFiscalGerais
        << "\nZRB_GERAIS_EMP001=" << kFiscalGerais << "\\EMP001\n";
    dbf::SetMessageHandler([](const std::string&) {});

    zesrv::ServerOptions options;
    options.name = "FUZZSRV";
    options.address = kAddress;
    options.transports = {zesrv::ServerTransport::kTcpIp};
    options.users.Add(kUser, ze::ElfHash(std::string(kPassword)));
    w->server = new zesrv::Server(options);
    w->server->Start();

    w->face = new forms::TScopedHeadlessForms;
    w->boxes = new forms::TScopedHeadlessMessageBoxes;
    w->components = new ze::TzeZedbUnit;
    ze::SetLoginPreset(kUser, kPassword);
    w->engine = new ze::TzeCommsEngine(nullptr);
    w->engine->SetCommsEngineName("FuzzEngine");
    w->engine->SetProtocol(ze::TzeProtocolType::ptTCPIP);
    w->engine->SetServerName(w->server->ServerText());
    w->session = new ze::TzeSession(nullptr);
    w->session->SetSessionName("FuzzSession");
    w->session->SetCommsEngineName("FuzzEngine");
    w->session->Open();
    w->label = new forms::TLabel(nullptr);
    w->gauge = new forms::TGauge(nullptr);

    const std::string year = "ZWN_GERAIS_EMP001_ANO1999";
    CreateTargets("ZWN_GERAIS", "", {"CGEMP"});
    Insert("ZWN_GERAIS", "CGEMP", {{"EM_CODIGO", kCompany}, {"EM_NOME", "VELHO NOME"}});
    CreateTargets(year, kCompany, {"CGCC", "CGPL", "CGVL", "CGIM"});
    CreateTargets("ZRB_GERAIS", "", {"LFEMP", "LFPEM"});
    Insert("ZRB_GERAIS", "LFEMP", {{"EM_CODIGO", kCompany}, {"EM_NOME", "VELHA"}});
    Insert("ZRB_GERAIS", "LFPEM", {{"EM_COD", kCompany}, {"EM_CGA_INSC", "VELHA"}});
    CreateTargets("ZRB_GERAIS_EMP001", kCompany, {"LFCLI", "LFFOR"});
    return w;
  }();
  return *work;
}

// The host file of the job's MS-DOS table (drive C: is <root>/c).
fs::path SourceFile(const Work& work, const gralen::TJobRow& row, bool accounting) {
  const std::string dosCode = accounting ? kAccountingDosCode : kFiscalDosCode;
  std::string path =
      gralen::DosSourceDirectory(gralen::DosBasePath("C:\\", accounting ? "CONTABIL" : "LFISCAL"),
                                 row[gralen::jcScope], dosCode) +
      "\\" + gralen::DosSourceTableName(row[gralen::jcSource], row[gralen::jcScope], dosCode);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return work.root / "c" / path.substr(3);
}

std::vector<uint8_t> ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Work& work = TheWork();
  if (size == 0) return 0;
  const int pick = data[0] % (gralen::kAccountingJobCount + gralen::kFiscalJobCount);
  const bool accounting = pick < gralen::kAccountingJobCount;
  const int job = accounting ? pick : pick - gralen::kAccountingJobCount;

  gralen::TJobTables tables;
  gralen::TAccountingTicks accountingTicks{};
  gralen::TFiscalTicks fiscalTicks{};
  if (accounting) {
    accountingTicks[static_cast<size_t>(job)] = true;
    gralen::FillAccountingJobs(tables, accountingTicks, "S");
  } else {
    fiscalTicks[static_cast<size_t>(job)] = true;
    gralen::FillFiscalJobs(tables, fiscalTicks);
  }
  const fs::path source = SourceFile(work, tables.jobTable[static_cast<size_t>(job)], accounting);
  const std::vector<uint8_t> books(data + 1, data + size);
  {
    std::ofstream out(source, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(books.data()), static_cast<std::streamsize>(books.size()));
  }

  gralen::TRunChoices choices;
  choices.drive = "C:\\";
  choices.destinationCode = kCompany;
  choices.year = kYear;
  choices.dosCode = accounting ? kAccountingDosCode : kFiscalDosCode;
  choices.e3Flag = "S";
  const gralen::TProgressControls progress{*work.label, *work.gauge};
  try {
    if (accounting) {
      gralen::ConvertAccountingSystem(choices, accountingTicks, *work.session, progress);
    } else {
      gralen::ConvertFiscalSystem(choices, fiscalTicks, *work.session, progress);
    }
  } catch (const std::exception&) {
    // The error that ends a run reaches the window, which shows it.
  }
  if (ReadBytes(source) != books) {
    std::fprintf(stderr, "the MS-DOS table %s changed\n", source.c_str());
    std::abort();
  }
  fs::remove(source);
  work.boxes->Clear();
  return 0;
}
