// Gralen's own settings, kept in CONFIG.INI. On Linux the file lives in a folder of its own inside
// the configuration directory (settings.h of the kernel), <config>/gralen/CONFIG.INI, so that each
// user (and each test) has one:
//
//   [SERVER]  SERVERNAME  the ZovadEzare server          "LocalServer"
//             PROTOCOLO   0 single user, 1 TCP/IP,       0
//                         2 IPX/SPX, 3 NetBIOS
//   [CONFIG]  SISTEMA     "ZRB", "ZPDQ" or "ZWN"         "ZWN"
//             DRIVE       kept as it is read             "C:\"
//             PATH        the product's MS-DOS folder    "CONTABIL"
//
// A missing file or key gives its default; the file is made by the first save.
#pragma once

#include <cstdint>
#include <string>

namespace gralen {

struct TGralenSettings {
  std::string serverName = "LocalServer";
  uint8_t protocol = 0;  // as read: a value above 3 names no transport
  std::string systemCode = "ZWN";
  std::string drive = "C:\\";
  std::string productDirectory = "CONTABIL";
};

// The folder that stands for the program's own folder: <config>/gralen/, with its separator.
std::string GralenSettingsDirectory();
// Its CONFIG.INI.
std::string GralenSettingsFile();

TGralenSettings ReadGralenSettings();
// Writes every key or none: raises, with the file as it was, when the file cannot be written (a
// read-only file, a folder that cannot be made, a full disk) or a value cannot be held in it.
void WriteGralenSettings(const TGralenSettings& settings);

}  // namespace gralen
