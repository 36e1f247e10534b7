/*
 * MappedDrives loads platform.ini from the configuration directory afresh on each call and turns
 * each one-letter key of [Drives] into a MappedDrive. FindDrive upper-cases its letter and
 * searches that list, so it rereads the file too. TypeNamed and CleanRoot split each value into a
 * type and a host root.
 */
#include "platform/kernel/drive_map.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/kernel/files.h"
#include "platform/kernel/ini_document.h"
#include "platform/kernel/profile_store.h"
#include "platform/kernel/settings.h"

namespace win {
namespace {

// DRIVE_UNKNOWN means the text after the last comma is not a type name, so the caller keeps the
// comma in the directory: "G=/odd,name" maps G: to "/odd,name" as a fixed drive.
UINT TypeNamed(const std::string& name) {
  if (SameAsciiText(name, "fixed")) return DRIVE_FIXED;
  if (SameAsciiText(name, "remote")) return DRIVE_REMOTE;
  if (SameAsciiText(name, "removable")) return DRIVE_REMOVABLE;
  if (SameAsciiText(name, "cdrom")) return DRIVE_CDROM;
  return DRIVE_UNKNOWN;
}

// An empty value stays empty, so the caller skips that key. A relative root is taken from the
// configuration directory and trailing slashes are trimmed, with "/" kept: "cd/" becomes
// "<config>/cd".
std::string CleanRoot(std::string root, const std::string& config) {
  if (root.empty()) return root;
  if (root[0] != '/') root = config + "/" + root;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

}  // namespace

std::vector<MappedDrive> MappedDrives() {
  std::string config = ConfigDirectory();
  auto document = LoadProfile(config + "/platform.ini");
  std::vector<MappedDrive> drives;
  if (!document->HasSection("Drives")) {
    MappedDrive c{'C', config + "/drive_c", DRIVE_FIXED};
    std::error_code ec;
    // A failure to create the folder is ignored; C: is still returned.
    std::filesystem::create_directories(c.root, ec);
    drives.push_back(c);
    return drives;
  }
  for (const std::string& key : document->KeyNames("Drives")) {
    // Keys that are not one letter, such as "CD" or "1", are skipped.
    if (key.size() != 1 || !std::isalpha(static_cast<unsigned char>(key[0]))) continue;
    std::string value = TrimBlanks(document->RawValue("Drives", key).value_or(""));
    MappedDrive drive;
    drive.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    drive.type = DRIVE_FIXED;
    size_t comma = value.rfind(',');
    if (comma != std::string::npos) {
      UINT type = TypeNamed(TrimBlanks(value.substr(comma + 1)));
      if (type != DRIVE_UNKNOWN) {
        drive.type = type;
        value = TrimBlanks(value.substr(0, comma));
      }
    }
    drive.root = CleanRoot(value, config);
    if (drive.root.empty()) continue;
    bool duplicate = false;
    // The first entry for a letter wins: with "c=..." and then "C=...", only the first is kept.
    for (const MappedDrive& d : drives) duplicate = duplicate || d.letter == drive.letter;
    if (!duplicate) drives.push_back(drive);
  }
  return drives;
}

std::optional<MappedDrive> FindDrive(char letter) {
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  for (const MappedDrive& d : MappedDrives()) {
    if (d.letter == letter) return d;
  }
  return std::nullopt;
}

}  // namespace win
