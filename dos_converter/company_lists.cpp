#include "dos_converter/company_lists.h"

#include <memory>

#include "dbf/dbase_table.h"
#include "dos_converter/message_routines.h"
#include "dos_converter/names.h"
#include "dos_converter/private_temp_dir.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/files.h"
#include "zeclient/components/comms_engine.h"
#include "zeclient/components/session.h"
#include "zeclient/components/table.h"

namespace gralen {
namespace {

constexpr char kDosFailureText[] =
    "Falha ao inicializar Empresas do DOS!   \r"
    "Verifique as propriedades do sistema e tente executar esta tarefa novamente!";
constexpr char kInvalidCodeText[] = "Código de Empresa Inválido: ";

// The registry's order, built in a folder of our own: beside the registry it would replace a
// user's file of that name, or fail on a folder that is only read.
constexpr char kOrderIndex[] = "ORDEM";

bool IsControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

std::string At(const std::vector<std::string>& list, int index) {
  return index >= 0 && index < static_cast<int>(list.size()) ? list[static_cast<size_t>(index)]
                                                             : std::string();
}

// Reads the registry in CODEM order into items and kept. The index file goes with the folder,
// also when reading fails.
void ReadRegistry(std::string_view code, std::string_view basePath, forms::TStrings& items,
                  TDosCompanyLists& kept) {
  TPrivateTempDir orderFolder;
  auto registry = std::make_unique<dbf::TDbaseTable>();
  registry->SetReadOnly(true);
  registry->SetTableName(DosRegistryFile(basePath, code));
  registry->SetRunTimePath(orderFolder.Path());
  registry->Open();
  // A registry without its code field has no company to offer: that is a failure to read it,
  // not an empty registry.
  registry->FieldByName("CODEM");
  struct DeleteOrder {
    dbf::TDbaseTable& table;
    ~DeleteOrder() { table.DeleteIndexFile(kOrderIndex); }
  } deleteOrder{*registry};
  registry->CreateIndexFile(kOrderIndex, "CODEM");
  registry->SelectIndex(kOrderIndex);
  const bool withFlags = code == kAccountingCode;
  for (registry->First(); !registry->Eof(); registry->Next()) {
    const std::string codem = registry->FieldByName("CODEM")->AsString();
    if (!IsUsableCompanyCode(codem)) {
      ShowWarning(win::Utf8ToAnsi(kInvalidCodeText) + ShownCompanyCode(codem) + " !");
      continue;
    }
    if (!win::DirectoryExists(DosCompanyDirectory(basePath, codem))) continue;
    // Everything of the record is read before anything is added, so that a field the registry
    // lacks leaves the lists as long as one another.
    const std::string name = registry->FieldByName("NOMEE")->AsString();
    const std::string flag = withFlags ? registry->FieldByName("E3")->AsString() : std::string();
    items.Add(CompanyItem(codem, name));
    kept.codes.push_back(codem);
    kept.names.push_back(name);
    if (withFlags) kept.flags.push_back(flag);
  }
}

}  // namespace

void TDosCompanyLists::Clear() {
  codes.clear();
  names.clear();
  flags.clear();
}

std::string TDosCompanyLists::CodeAt(int index) const { return At(codes, index); }
std::string TDosCompanyLists::FlagAt(int index) const { return At(flags, index); }

bool IsUsableCompanyCode(std::string_view code) {
  for (char c : code) {
    if (c == '\\' || c == '/' || c == ':' || IsControl(c)) return false;
  }
  return code.find("..") == std::string_view::npos;
}

std::string ShownCompanyCode(std::string_view code) {
  std::string shown(code);
  for (char& c : shown) {
    if (IsControl(c)) c = '?';
  }
  return shown;
}

int ListDosCompanies(std::string_view code, std::string_view basePath, forms::TStrings& items,
                     TDosCompanyLists& kept) {
  items.Clear();
  // Cleared whatever happens next, so that they never stand beside items they do not belong to.
  kept.Clear();
  try {
    if (win::DirectoryExists(DosMensalDirectory(basePath))) ReadRegistry(code, basePath, items, kept);
  } catch (const std::exception&) {
    ShowWarning(win::Utf8ToAnsi(kDosFailureText));
  }
  return items.Count();
}

std::string ListWindowsCompanies(std::string_view code, ze::TzeCommsEngine& engine,
                                 ze::TzeSession& session, forms::TStrings& items) {
  engine.Open();
  const std::string gerais = GeraisAlias(code);
  const std::string geraisPath = GeraisPath(session.GetAliasPath(gerais));
  items.Clear();
  if (!session.IsAlias(gerais)) return geraisPath;
  const TProduct* product = FindProduct(code);
  auto companies = std::make_unique<ze::TzeTable>();
  companies->SetSessionName(session.SessionName());
  companies->SetDatabaseName(gerais);
  companies->SetTableName(product != nullptr && !product->companyTable.empty()
                              ? std::string(product->companyTable) + ".ZED"
                              : std::string());
  companies->Open();
  for (companies->First(); !companies->Eof(); companies->Next()) {
    const std::string company = companies->FieldByName("EM_CODIGO")->AsString();
    if (!win::DirectoryExists(WindowsCompanyDirectory(geraisPath, company))) continue;
    items.Add(CompanyItem(company, companies->FieldByName("EM_NOME")->AsString()));
  }
  companies->Close();
  return geraisPath;
}

std::vector<std::string> ListYears(std::string_view geraisPath, std::string_view destination) {
  std::vector<std::string> years;
  for (int year = kFirstYear; year <= kLastYear; ++year) {
    if (win::DirectoryExists(YearDirectory(geraisPath, destination, YearText(year))))
      years.push_back(YearText(year));
  }
  return years;
}

}  // namespace gralen
