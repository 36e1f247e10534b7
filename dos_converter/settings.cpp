#include "dos_converter/settings.h"

#include <filesystem>

#include "platform/kernel/exception.h"
#include "platform/kernel/ini.h"
#include "platform/kernel/settings.h"

namespace gralen {
namespace {

constexpr char kServerSection[] = "SERVER";
constexpr char kConfigSection[] = "CONFIG";

}  // namespace

std::string GralenSettingsDirectory() { return win::ConfigDirectory() + "/gralen/"; }

std::string GralenSettingsFile() { return GralenSettingsDirectory() + "CONFIG.INI"; }

TGralenSettings ReadGralenSettings() {
  const TGralenSettings defaults;
  const win::IniFile ini(GralenSettingsFile());
  TGralenSettings settings;
  settings.serverName = ini.ReadString(kServerSection, "SERVERNAME", defaults.serverName);
  settings.protocol =
      static_cast<uint8_t>(ini.ReadInteger(kServerSection, "PROTOCOLO", defaults.protocol));
  settings.systemCode = ini.ReadString(kConfigSection, "SISTEMA", defaults.systemCode);
  settings.drive = ini.ReadString(kConfigSection, "DRIVE", defaults.drive);
  settings.productDirectory = ini.ReadString(kConfigSection, "PATH", defaults.productDirectory);
  return settings;
}

void WriteGralenSettings(const TGralenSettings& settings) {
  std::error_code error;
  std::filesystem::create_directories(GralenSettingsDirectory(), error);
  if (error) throw rtl::Exception("Cannot make " + GralenSettingsDirectory() + ": " + error.message());
  win::IniFile ini(GralenSettingsFile());
  ini.WriteString(kServerSection, "SERVERNAME", settings.serverName);
  ini.WriteInteger(kServerSection, "PROTOCOLO", settings.protocol);
  ini.WriteString(kConfigSection, "SISTEMA", settings.systemCode);
  ini.WriteString(kConfigSection, "DRIVE", settings.drive);
  ini.WriteString(kConfigSection, "PATH", settings.productDirectory);
}

}  // namespace gralen
