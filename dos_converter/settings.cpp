/*
 * Reads and writes Gralen's CONFIG.INI in <config>/gralen/ through the kernel's IniFile. Reading
 * takes each key from its section, with a default-built TGralenSettings as the fallback for every
 * key. Writing first makes the folder and then hands all five keys to one WriteStrings call.
 */
#include "dos_converter/settings.h"

#include <filesystem>

#include "platform/kernel/exception.h"
#include "platform/kernel/ini.h"
#include "platform/kernel/settings.h"
#include "platform/kernel/text.h"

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
  // A missing key or file gives the struct's own default, so no SERVERNAME gives LocalServer.
  settings.serverName = ini.ReadString(kServerSection, "SERVERNAME", defaults.serverName);
  // PROTOCOLO is narrowed to uint8_t and kept even when it names no transport, so 7 stays 7.
  settings.protocol =
      static_cast<uint8_t>(ini.ReadInteger(kServerSection, "PROTOCOLO", defaults.protocol));
  settings.systemCode = ini.ReadString(kConfigSection, "SISTEMA", defaults.systemCode);
  settings.drive = ini.ReadString(kConfigSection, "DRIVE", defaults.drive);
  settings.productDirectory = ini.ReadString(kConfigSection, "PATH", defaults.productDirectory);
  return settings;
}

void WriteGralenSettings(const TGralenSettings& settings) {
  std::error_code error;
  // A folder that cannot be made raises here, before the settings file is touched.
  std::filesystem::create_directories(GralenSettingsDirectory(), error);
  if (error) throw rtl::Exception("Cannot make " + GralenSettingsDirectory() + ": " + error.message());
  // All five keys in one replacement of the file: a save that fails keeps the file as it was,
  // never half of the new settings.
  win::IniFile(GralenSettingsFile())
      .WriteStrings({{kServerSection, "SERVERNAME", settings.serverName},
                     {kServerSection, "PROTOCOLO", rtl::IntToStr(settings.protocol)},
                     {kConfigSection, "SISTEMA", settings.systemCode},
                     {kConfigSection, "DRIVE", settings.drive},
                     {kConfigSection, "PATH", settings.productDirectory}});
}

}  // namespace gralen
