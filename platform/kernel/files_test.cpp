#include "platform/kernel/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <iterator>

#include "platform/kernel/wildcard.h"
#include "platform/testing/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr win::DWORD kAccessDenied = 5;
using namespace win;

void Touch(const fs::path& p, const std::string& content = "") {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

std::string ReadHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The process's current directory, put back when the test ends.
class CwdGuard {
 public:
  CwdGuard() : saved_(fs::current_path()) {}
  ~CwdGuard() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

class Files : public ::testing::Test {
 protected:
  testing_support::ScopedConfigDir config;
  fs::path c = config.path() / "drive_c";
  CwdGuard cwd;
};

TEST_F(Files, DefaultDriveAndTheDriveMap) {
  EXPECT_EQ(GetLogicalDrives(), 1u << 2);
  EXPECT_EQ(GetDriveType("C:\\"), DRIVE_FIXED);
  EXPECT_EQ(GetDriveType("c:"), DRIVE_FIXED);
  EXPECT_EQ(GetDriveType("D:\\"), DRIVE_NO_ROOT_DIR);
  EXPECT_TRUE(DirectoryExists("C:\\"));

  testing_support::TempDir other;
  std::ofstream(config.path() / "platform.ini")
      << "[Drives]\nd=" << other.str() << ", remote\nE=cd,CDROM\nA=floppy,removable\n"
      << "G=/odd,name\nH=\nC=" << other.str() << "/c/\n";
  EXPECT_EQ(GetLogicalDrives(), (1u << 3) | (1u << 4) | (1u << 0) | (1u << 6) | (1u << 2));
  EXPECT_EQ(GetDriveType("D:\\"), DRIVE_REMOTE);
  EXPECT_EQ(GetDriveType("E:\\"), DRIVE_CDROM);
  EXPECT_EQ(GetDriveType("A:\\"), DRIVE_REMOVABLE);
  EXPECT_EQ(GetDriveType("G:\\"), DRIVE_FIXED);  // not a type: part of the directory name
  EXPECT_EQ(GetDriveType("H:\\"), DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(GetDriveType("/"), DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(ResolvePath("E:\\X"), config.str() + "/cd/X");
  EXPECT_EQ(ResolvePath("G:\\X"), "/odd,name/X");
  EXPECT_EQ(ResolvePath("C:\\X"), other.str() + "/c/X");
}

TEST_F(Files, ComponentsMatchWithoutRegardToCase) {
  Touch(c / "Brevant" / "Contabil" / "CGEM.DBF", "x");
  const std::string host = c.string() + "/Brevant/Contabil/CGEM.DBF";
  for (const char* path :
       {"C:\\BREVANT\\CONTABIL\\CGEM.DBF", "c:\\brevant\\contabil\\cgem.dbf",
        "C:/Brevant//Contabil\\\\cgem.DBF", "C:\\BREVANT\\.\\X\\..\\CONTABIL\\CGEM.DBF",
        "C:\\..\\..\\BREVANT\\CONTABIL\\CGEM.DBF", "C:\\BREVANT.\\CONTABIL\\CGEM.DBF"}) {
    EXPECT_EQ(ResolvePath(path), host) << path;
  }
  // What does not exist yet is kept as given.
  EXPECT_EQ(ResolvePath("C:\\brevant\\NEW\\File.Txt"), c.string() + "/Brevant/NEW/File.Txt");
  // ".." never leaves the drive.
  EXPECT_EQ(ResolvePath("C:\\..\\..\\etc\\passwd"), c.string() + "/etc/passwd");
  EXPECT_EQ(ResolvePath("Q:\\X"), "");
  EXPECT_EQ(ResolvePath("\\\\server\\share\\x"), "");
  EXPECT_EQ(ResolvePath(""), "");
  EXPECT_EQ(ResolvePath(host), host);
  EXPECT_EQ(ResolvePath(c.string() + "/BREVANT/contabil"), c.string() + "/Brevant/Contabil");
  EXPECT_TRUE(FileExists("c:\\brevant\\contabil\\cgem.dbf"));
  EXPECT_FALSE(FileExists("C:\\BREVANT\\CONTABIL"));
  EXPECT_TRUE(DirectoryExists("C:\\BREVANT\\CONTABIL\\"));
  EXPECT_FALSE(DirectoryExists("C:\\BREVANT\\CONTABIL\\CGEM.DBF"));
  EXPECT_EQ(FileSize("C:\\BREVANT\\CONTABIL\\CGEM.DBF"), 1);
  EXPECT_EQ(FileSize("C:\\BREVANT\\CONTABIL"), -1);
}

TEST_F(Files, AccentedNamesAreUtf8OnDiskAndWindows1252InTheLibrary) {
  Touch(c / "PADRÃO" / "x.txt");
  // "padrão" in Windows-1252.
  EXPECT_EQ(ResolvePath("C:\\padr\xE3o\\X.TXT"), c.string() + "/PADRÃO/x.txt");
  EXPECT_EQ(ResolvePath("C:\\N\xE3o"), c.string() + "/Não");
  // A name on disk that is not UTF-8 is taken as Windows-1252.
  Touch(c / "OLD\xC7");
  EXPECT_EQ(ResolvePath("C:\\old\xE7"), c.string() + "/OLD\xC7");
  std::vector<SearchRec> found = ListFiles("C:\\*", faAnyFile);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].Name, "OLD\xC7");
  EXPECT_EQ(found[1].Name, "PADR\xC3O");
}

TEST_F(Files, CurrentDirectoryInsideAndOutsideTheDrives) {
  fs::create_directories(c / "Brevant" / "Sub");
  ASSERT_TRUE(SetCurrentDir("C:\\BREVANT"));
  EXPECT_EQ(GetCurrentDir(), "C:\\Brevant");
  EXPECT_EQ(GetDriveType(""), DRIVE_FIXED);
  EXPECT_EQ(ResolvePath("sub\\X"), c.string() + "/Brevant/Sub/X");
  EXPECT_EQ(ResolvePath("..\\..\\..\\X"), c.string() + "/X");
  EXPECT_EQ(ResolvePath("\\X"), c.string() + "/X");
  EXPECT_EQ(ResolvePath("C:SUB"), c.string() + "/Brevant/Sub");
  ASSERT_TRUE(SetCurrentDir("C:\\"));
  EXPECT_EQ(GetCurrentDir(), "C:\\");
  EXPECT_FALSE(SetCurrentDir("C:\\NOPE"));
  EXPECT_EQ(LastOsError(), ERROR_PATH_NOT_FOUND);
  testing_support::TempDir outside;
  ASSERT_TRUE(SetCurrentDir(outside.str()));
  EXPECT_EQ(GetCurrentDir(), fs::canonical(outside.path()).string());
  EXPECT_EQ(ResolvePath("C:X"), c.string() + "/X");  // another drive's root
}

// Stands in `dir` one folder at a time, so a path longer than the system's limit is reached too.
void StandIn(const fs::path& dir) {
  ASSERT_EQ(::chdir("/"), 0);
  for (const fs::path& folder : dir.relative_path()) ASSERT_EQ(::chdir(folder.c_str()), 0) << dir;
}

// A folder whose path is longer than the system's path limit, made one level at a time.
fs::path MakeTooDeepFolder(const fs::path& base) {
  fs::path deep = base;
  StandIn(base);
  for (char level = 'a'; deep.native().size() <= PATH_MAX; ++level) {
    const std::string name(200, level);
    fs::create_directory(name);
    fs::current_path(name);
    deep /= name;
  }
  return deep;
}

// Where the process stands when it asks, and what becomes of that folder then.
enum class Standing { kThere, kDeleted };

// Every row a path and the full Windows path it names from where the process stands; empty where
// its Windows spelling would name another folder than the one meant, or where the place it goes
// on from cannot be known. A drive mapped at "/" holds every host place, so nothing is refused
// for lying on no drive.
TEST_F(Files, ExpandFileNameNamesTheFolderMeantOrNone) {
  std::ofstream(config.path() / "platform.ini") << "[Drives]\nC=" << c.string() << "\nZ=/\n";
  // Each folder beside the sibling that a wrong spelling of it would reach.
  for (const char* folder : {"日本", "中国", "NOTES.", "NOTES", "AÇÃO", "OLD\xC7", "DUP\xC7",
                             "DUPÇ", "a\\b", "a/b", "BREVANT/CONTABIL", "server/share"}) {
    fs::create_directories(c / folder);
  }
  const fs::path tooDeep = MakeTooDeepFolder(c);
  const std::string host = c.string();

  struct Row {
    fs::path at;
    Standing standing;
    std::string path;
    std::string full;
  };
  const Row rows[] = {
      // A name Windows-1252 cannot spell ("??"), from the current directory or a host path.
      {c / "日本", Standing::kThere, ".", ""},
      {c / "日本", Standing::kThere, "..\\BREVANT", "C:\\BREVANT"},
      {c, Standing::kThere, host + "/日本", ""},
      // A host name Windows would drop the dot of.
      {c / "NOTES.", Standing::kThere, ".", ""},
      {c, Standing::kThere, host + "/NOTES.", ""},
      {c, Standing::kThere, host + "/NOTES", "C:\\NOTES"},
      // A "\" inside a host name.
      {c / "a\\b", Standing::kThere, ".", ""},
      // A name Windows-1252 spells names itself, in UTF-8 on disk or in its own Windows-1252
      // bytes; the bytes not when their UTF-8 twin is there, which the spelling reaches first.
      {c / "AÇÃO", Standing::kThere, ".", "C:\\A\xC7\xC3O"},
      {c / "OLD\xC7", Standing::kThere, ".", "C:\\OLD\xC7"},
      {c / "DUP\xC7", Standing::kThere, ".", ""},
      // A host path is Windows-1252 text like any other path.
      {c, Standing::kThere, host + "/A\xC7\xC3O", "C:\\A\xC7\xC3O"},
      // A current directory that cannot be read names nothing that goes on from it.
      {c / "GONE", Standing::kDeleted, ".", ""},
      {c / "GONE", Standing::kDeleted, "C:", ""},
      {c / "GONE", Standing::kDeleted, "C:BREVANT", ""},
      {c / "GONE", Standing::kDeleted, "\\BREVANT", ""},
      {c / "GONE", Standing::kDeleted, "C:\\BREVANT", "C:\\BREVANT"},
      {tooDeep, Standing::kThere, ".", ""},
      {tooDeep, Standing::kThere, "C:\\BREVANT\\CONTABIL", "C:\\BREVANT\\CONTABIL"},
      // Another machine's share, whichever separator follows the first "\".
      {c, Standing::kThere, "\\/server/share", ""},
      {c, Standing::kThere, "\\\\server\\share", ""},
      {c, Standing::kThere, "\\server\\share", "C:\\server\\share"},
  };
  for (const Row& row : rows) {
    if (row.standing == Standing::kDeleted) fs::create_directories(row.at);
    StandIn(row.at);
    if (row.standing == Standing::kDeleted) fs::remove(row.at);
    EXPECT_EQ(ExpandFileName(row.path), row.full)
        << row.path << " from " << row.at.string().substr(0, 100);
  }

  // The drive map's own walk takes nothing from a current directory it cannot read, nor a share.
  fs::create_directories(c / "GONE");
  StandIn(c / "GONE");
  fs::remove(c / "GONE");
  EXPECT_EQ(ResolvePath("BREVANT"), "");
  EXPECT_EQ(ResolvePath("C:BREVANT"), "");
  StandIn(c);
  EXPECT_EQ(ResolvePath("\\/server/share"), "");
}

TEST_F(Files, CopyDeleteRenameWithWindowsErrors) {
  Touch(c / "A.DBF", "new data");
  Touch(c / "B.DBF", "old");
  fs::last_write_time(c / "A.DBF", fs::file_time_type::clock::now() - std::chrono::hours(48));
  EXPECT_FALSE(CopyFile("C:\\a.dbf", "C:\\b.dbf", true));
  EXPECT_EQ(LastOsError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(ReadHostFile(c / "B.DBF"), "old");
  ASSERT_TRUE(CopyFile("C:\\a.dbf", "C:\\b.dbf", false));
  EXPECT_EQ(ReadHostFile(c / "B.DBF"), "new data");
  EXPECT_EQ(fs::last_write_time(c / "B.DBF"), fs::last_write_time(c / "A.DBF"));
  ASSERT_TRUE(CopyFile("C:\\A.DBF", "C:\\C.DBF", true));
  EXPECT_EQ(ReadHostFile(c / "C.DBF"), "new data");
  EXPECT_FALSE(CopyFile("C:\\MISSING.DBF", "C:\\D.DBF", false));
  EXPECT_EQ(LastOsError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(CopyFile("C:\\A.DBF", "C:\\NODIR\\D.DBF", false));
  EXPECT_EQ(LastOsError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(CopyFile("C:\\", "C:\\D.DBF", false));
  EXPECT_EQ(LastOsError(), kAccessDenied);
  EXPECT_FALSE(CopyFile("C:\\A.DBF", "C:\\a.dbf", false));  // onto itself
  EXPECT_EQ(ReadHostFile(c / "A.DBF"), "new data");
  // No temporary files are left behind.
  EXPECT_EQ(ListFiles("C:\\*.*", faAnyFile).size(), 3u);

  EXPECT_FALSE(RenameFile("C:\\A.DBF", "C:\\b.dbf"));
  EXPECT_EQ(LastOsError(), ERROR_ALREADY_EXISTS);
  ASSERT_TRUE(RenameFile("C:\\A.DBF", "C:\\a.dbf"));  // a change of case only
  EXPECT_TRUE(fs::exists(c / "a.dbf"));
  EXPECT_FALSE(fs::exists(c / "A.DBF"));
  ASSERT_TRUE(RenameFile("C:\\a.dbf", "C:\\Moved.dbf"));
  EXPECT_FALSE(RenameFile("C:\\a.dbf", "C:\\X.dbf"));
  EXPECT_EQ(LastOsError(), ERROR_FILE_NOT_FOUND);

  ASSERT_TRUE(DeleteFile("c:\\moved.DBF"));
  EXPECT_FALSE(FileExists("C:\\MOVED.DBF"));
  EXPECT_FALSE(DeleteFile("C:\\MOVED.DBF"));
  EXPECT_EQ(LastOsError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(DeleteFile("C:\\NODIR\\X"));
  EXPECT_EQ(LastOsError(), ERROR_PATH_NOT_FOUND);
  fs::create_directories(c / "Dir");
  EXPECT_FALSE(DeleteFile("C:\\DIR"));
  EXPECT_EQ(LastOsError(), kAccessDenied);
}

TEST_F(Files, MakingDirectories) {
  EXPECT_FALSE(CreateDir("C:\\A\\B"));
  EXPECT_EQ(LastOsError(), ERROR_PATH_NOT_FOUND);
  EXPECT_TRUE(CreateDir("C:\\A"));
  EXPECT_TRUE(CreateDir("c:\\a"));  // already there
  EXPECT_TRUE(ForceDirectories("C:\\a\\B\\C\\D"));
  EXPECT_TRUE(fs::is_directory(c / "A" / "B" / "C" / "D"));
  Touch(c / "F");
  EXPECT_FALSE(CreateDir("C:\\F"));
  EXPECT_FALSE(ForceDirectories("C:\\F\\G"));
  EXPECT_FALSE(ForceDirectories("Q:\\X"));
}

TEST_F(Files, WildcardListing) {
  for (const char* name : {"A.DB", "B.DBF", "c.db", "NOEXT", ".hidden", "X.Y.DB", "AB.TXT"}) {
    Touch(c / "Dir" / name, "12345");
  }
  fs::create_directories(c / "Dir" / "Sub");
  auto names = [](const std::string& pattern, int attr) {
    std::vector<std::string> out;
    for (const SearchRec& r : ListFiles(pattern, attr)) out.push_back(r.Name);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(names("C:\\DIR\\*.db", faAnyFile), (V{"A.DB", "c.db", "X.Y.DB"}));
  EXPECT_EQ(names("C:\\DIR\\*.", faAnyFile), (V{"NOEXT", "Sub"}));
  EXPECT_EQ(names("C:\\DIR\\*.", 0), (V{"NOEXT"}));
  EXPECT_EQ(names("C:\\DIR\\*", 0), (V{"A.DB", "AB.TXT", "B.DBF", "c.db", "NOEXT", "X.Y.DB"}));
  EXPECT_EQ(names("C:\\DIR\\*.*", faAnyFile).size(), 8u);
  EXPECT_EQ(names("C:\\DIR\\?.DB", faAnyFile), (V{"A.DB", "c.db"}));
  EXPECT_EQ(names("C:\\DIR\\A?.*", faAnyFile), (V{"A.DB", "AB.TXT"}));
  EXPECT_EQ(names("C:\\DIR\\b.dbf", 0), (V{"B.DBF"}));

  SearchRec rec;
  ASSERT_EQ(FindFirst("C:\\dir\\*.DB", faAnyFile, rec), 0);
  EXPECT_EQ(rec.Name, "A.DB");
  EXPECT_EQ(rec.Size, 5);
  EXPECT_EQ(rec.Attr & faDirectory, 0);
  SearchRec copy = rec;  // a copy goes on from the same place
  ASSERT_EQ(FindNext(rec), 0);
  EXPECT_EQ(rec.Name, "c.db");
  ASSERT_EQ(FindNext(copy), 0);
  EXPECT_EQ(copy.Name, "c.db");
  ASSERT_EQ(FindNext(rec), 0);
  EXPECT_EQ(FindNext(rec), static_cast<int>(ERROR_NO_MORE_FILES));
  FindClose(rec);
  EXPECT_EQ(FindNext(rec), static_cast<int>(ERROR_NO_MORE_FILES));
  ASSERT_EQ(FindFirst("C:\\DIR\\SUB", faDirectory, rec), 0);
  EXPECT_EQ(rec.Attr & faDirectory, faDirectory);
  EXPECT_EQ(FindFirst("C:\\DIR\\*.XYZ", faAnyFile, rec), static_cast<int>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(FindFirst("C:\\NODIR\\*.*", faAnyFile, rec), static_cast<int>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(FindFirst("Q:\\*.*", faAnyFile, rec), static_cast<int>(ERROR_PATH_NOT_FOUND));
}

TEST(Wildcard, WindowsMaskRules) {
  struct {
    const char* mask;
    const char* name;
    bool match;
  } cases[] = {
      {"*.db", "X.DB", true},    {"*.db", "X.DBF", false}, {"*.db", "DB", false},
      {"*.", "NOEXT", true},     {"*.", "A.B", false},     {"*", "A.B", true},
      {"*.*", "NOEXT", true},    {"?", "A", true},         {"?", "AB", false},
      {"??.TXT", "A.TXT", true}, {"A?", "A", true},        {"A*B", "AXXB", true},
      {"A*B", "AXXBC", false},   {"\xE7*", "\xC7X", true}, {"", "A", false},
      {"*", "", true},           {"x*y*z", "xAyBz", true}, {"ABC.", "ABC", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesWildcard(c.mask, c.name), c.match) << c.mask << " / " << c.name;
  }
}

TEST(ProgramDirectory, HoldsTheRunningProgram) {
  std::string dir = ProgramDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  EXPECT_TRUE(fs::exists(dir + "platform_kernel_tests"));
}

}  // namespace
