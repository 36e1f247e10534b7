// Files behind a drive map. The programs use Windows paths ("C:\BREVANT\CONTABIL\CGEM.DBF"): drive
// letters map to host directories ([Drives] of platform.ini: "C=/srv/dados,fixed"; types fixed,
// remote, removable, cdrom), and each component is matched without regard to case against what is
// on disk, so "cgem.dbf" finds "CGEM.DBF". "\" and "/" both separate; doubled separators are one.
// Host paths (starting with "/") are taken as they are, still matched without regard to case.
// Relative paths start at the current directory. With no [Drives] section, C: is
// <config>/drive_c, a fixed drive.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/types.h"

namespace win {

constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;

// Windows error numbers the file routines report. ERROR_ACCESS_DENIED (5) and
// ERROR_INVALID_PARAMETER (87) are reported too; their names live with the messaging layer.
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_WRITE_PROTECT = 19;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;

// Bit n set for each mapped drive letter 'A' + n.
DWORD GetLogicalDrives();
// "C:\" or "C:" -> the drive's type; DRIVE_NO_ROOT_DIR for an unmapped letter.
UINT GetDriveType(const std::string& root);

// The host path of a Windows or host path: the existing leading components matched on disk without
// regard to case, the rest kept as given. Empty when the drive is not mapped, for a network
// share, and for a path that goes on from a current directory that cannot be read.
std::string ResolvePath(const std::string& path);

bool FileExists(const std::string& path);  // a file, not a directory
bool DirectoryExists(const std::string& path);
bool CreateDir(const std::string& path);         // one level; true when it exists afterwards
bool ForceDirectories(const std::string& path);  // every missing level
// Copies a file; with failIfExists an existing target is kept and false returned. On failure
// LastOsError() holds a Windows error number.
bool CopyFile(const std::string& from, const std::string& to, bool failIfExists);
bool DeleteFile(const std::string& path);
bool RenameFile(const std::string& from, const std::string& to);
int64_t FileSize(const std::string& path);  // -1 when missing
DWORD LastOsError();                        // Windows error number of the last failure

std::string GetCurrentDir();  // a Windows path when inside a mapped drive
bool SetCurrentDir(const std::string& path);
// The full Windows path that `path` names through the drive map ("C:\BREVANT\CONTABIL"): a
// relative path ("..", "CONTABIL", "\BREVANT", "C:CONTABIL") taken from the current directory as
// Windows takes it, a host path ("/srv/dados/BREVANT") by the mapped drive that holds it; "." and
// ".." folded, never above the drive's root. The drive letter in capitals, the folders spelt as
// given (those of the current directory or of a host path as they are on disk), no trailing "\"
// but for a drive's root. Empty when no drive stands for it: a network share ("\\host" or
// "\/host"), an unmapped letter, a place on no mapped drive, an empty path; when a folder taken
// from the host has no Windows spelling that names it alone (a character Windows-1252 lacks, a
// trailing dot or blank); and when it goes on from a current directory that cannot be read.
// Whether it exists is not asked.
std::string ExpandFileName(const std::string& path);

// The directory of the running program with its trailing separator. It is a host path, so the
// separator is "/"; the path routines take it as they take "\".
std::string ProgramDirectory();

// Wildcard listing with Windows rules: "*" and "?"; "*.db" matches on the extension; "*." matches
// names without a dot; "*" and "*.*" match everything. Directories are listed too (not "." or
// "..") when the attribute mask asks for them.
constexpr int faReadOnly = 0x01;
constexpr int faHidden = 0x02;
constexpr int faSysFile = 0x04;
constexpr int faDirectory = 0x10;
constexpr int faArchive = 0x20;
constexpr int faAnyFile = 0x3F;

struct SearchRec {
  std::string Name;  // the name as it is on disk
  int Attr = 0;
  int64_t Size = 0;
  // internal state of the listing: the matches not yet handed out (shared by copies of the record)
  std::shared_ptr<std::vector<SearchRec>> pending;
  size_t next = 0;
};

// Returns 0 and fills rec with the first match, or a Windows error number (2: no match).
int FindFirst(const std::string& pattern, int attr, SearchRec& rec);
int FindNext(SearchRec& rec);
void FindClose(SearchRec& rec);

// Whole-directory listing in one call.
std::vector<SearchRec> ListFiles(const std::string& pattern, int attr);

}  // namespace win
