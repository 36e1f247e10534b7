// The one configuration directory. Everything a Windows machine keeps in its registry, its drive
// letters or the engine's configuration is read from here:
//
//   $ZE_CONFIG_DIR, else ${XDG_CONFIG_HOME:-$HOME/.config}/zovadezare
//     registry.ini   the HKEY_LOCAL_MACHINE store (see registry.h)
//     platform.ini   drive map, text code pages, runtime directory, transport emulation settings
//
// Nothing is cached: every call looks at the environment and the files again, so a test can point
// the process at a directory of its own.
#pragma once

#include <string>

namespace win {

// The configuration directory (created on first use).
std::string ConfigDirectory();

// Path of a file in the configuration directory.
std::string ConfigFile(const std::string& name);

// A value of platform.ini ([section] key=value, Windows profile rules), or the default when the
// file, section or key is missing or the value is empty.
std::string PlatformSetting(const std::string& section, const std::string& key,
                            const std::string& defaultValue);
int PlatformSettingInt(const std::string& section, const std::string& key, int defaultValue);

// Where the emulated transports meet other processes of this machine: [Runtime] Directory of
// platform.ini, default <config>/run. Created on first use.
std::string RuntimeDirectory();

}  // namespace win
