// create_target_tables: makes Gralen's target tables in the folder of a ZovadEzare alias, on the
// server the client configuration names (registry.ini of the configuration directory).
//
//   create_target_tables --alias ZWN_GERAIS_EMP001_ANO1999 --company 001 CGCC CGPL CGVL CGIM
//   create_target_tables --alias ZWN_GERAIS CGEMP
//
//   --alias NAME       the alias whose folder receives the tables (required)
//   --company CCC      the company code the file names carry (general tables have none)
//   --overwrite        replace tables that exist (else the server refuses them)
//   --user NAME        log in as NAME; the password is the first line of standard input
//                      (never given on the command line, where others could read it)
//
// Exits 0 when every table was made, 1 when one was refused (the server's code is printed),
// 2 for a command line it does not understand.
#include <signal.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "examples/target_tables/table_creation.h"
#include "platform/forms/headless_forms.h"
#include "platform/kernel/codepage.h"
#include "zeclient/base/result_codes.h"
#include "zeclient/components/component_lookups.h"
#include "zeclient/components/database.h"
#include "zeclient/engine/base_database.h"
#include "zeclient/engine/client_session.h"

namespace {

struct Options {
  std::string alias;
  std::string company;
  std::string user;
  bool overwrite = false;
  std::vector<std::string> tables;
};

int Usage(const std::string& problem) {
  std::cerr << "create_target_tables: " << problem << "\n"
            << "usage: create_target_tables --alias NAME [--company CCC] [--overwrite]"
               " [--user NAME] TABLE...\n"
            << "tables:";
  for (const auto& table : target_tables::TargetTables()) std::cerr << " " << table.name;
  std::cerr << "\n";
  return 2;
}

bool Parse(int argc, char** argv, Options& options, std::string& problem) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) {
        problem = arg + " needs a value";
        return false;
      }
      into = argv[++i];
      return true;
    };
    if (arg == "--alias") {
      if (!value(options.alias)) return false;
    } else if (arg == "--company") {
      if (!value(options.company)) return false;
    } else if (arg == "--user") {
      if (!value(options.user)) return false;
    } else if (arg == "--overwrite") {
      options.overwrite = true;
    } else if (!arg.empty() && arg[0] == '-') {
      problem = "unknown option " + arg;
      return false;
    } else {
      options.tables.push_back(arg);
    }
  }
  if (options.alias.empty()) problem = "--alias is required";
  if (options.tables.empty()) problem = "no table named";
  for (const std::string& table : options.tables) {
    if (target_tables::FindTargetTable(table) == nullptr) problem = "no target table " + table;
  }
  return problem.empty();
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  Options options;
  std::string problem;
  if (!Parse(argc, argv, options, problem)) return Usage(problem);
  if (!options.user.empty()) {
    std::string password;
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    ze::SetLoginPreset(win::Utf8ToAnsi(options.user), win::Utf8ToAnsi(password));
  }
  // No one to ask: a refused login ends the run instead of waiting for a dialog.
  forms::THeadlessForms face;
  forms::SetFormsFace(&face);
  int failures = 0;
  try {
    ze::TzeZedbUnit components;
    auto database = std::make_unique<ze::TzeDatabase>();
    database->SetDatabaseName("CREATETARGETS");
    database->SetAliasName(win::Utf8ToAnsi(options.alias));
    database->Open();
    for (const std::string& name : options.tables) {
      const target_tables::TTargetTable& table = *target_tables::FindTargetTable(name);
      const ze::TzeResult result = target_tables::CreateTargetTable(
          database->GetDatabaseHandle(), table, options.company, options.overwrite);
      const std::string file = target_tables::TargetFileName(table.name, options.company);
      if (result == 0) {
        std::cout << file << ".ZED made in " << options.alias << "\n";
      } else {
        std::cerr << file << ": refused by the server, code 0x" << std::hex << result << std::dec
                  << "\n";
        ++failures;
      }
    }
  } catch (const std::exception& error) {
    std::cerr << "create_target_tables: " << win::AnsiToUtf8(error.what()) << "\n";
    return 1;
  }
  return failures == 0 ? 0 : 1;
}
