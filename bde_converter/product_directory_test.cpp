// The product directory a user gives, made the full path that the server resolves alike: from the
// current directory on a drive, from elsewhere, and refused where no drive stands for it.
#include "bde_converter/product_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/test_support.h"

namespace pradel {
namespace {

namespace fs = std::filesystem;

class ProductDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(config_.path() / "platform.ini")
        << "[Drives]\nC=" << (host_.path() / "c").string() << "\nD="
        << (host_.path() / "d").string() << "\n";
    fs::create_directories(host_.path() / "c" / "BREVANT" / "CONTABIL" / "GERAIS");
    fs::create_directories(host_.path() / "d" / "BREVANT" / "FOLHA");
    fs::create_directories(host_.path() / "fora");
    saved_ = fs::current_path();
  }
  void TearDown() override { fs::current_path(saved_); }

  struct Case {
    const char* typed;
    std::string full;
  };
  void Expect(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(FullProductDirectory(c.typed), c.full) << c.typed;
  }

  testing_support::ScopedConfigDir config_;
  testing_support::TempDir host_;
  fs::path saved_;
};

TEST_F(ProductDirectoryTest, FromACurrentDirectoryOnADrive) {
  fs::current_path(host_.path() / "c" / "BREVANT" / "CONTABIL" / "GERAIS");
  Expect({
      {".", "C:\\BREVANT\\CONTABIL\\GERAIS"},
      {"..", "C:\\BREVANT\\CONTABIL"},
      {"..\\", "C:\\BREVANT\\CONTABIL"},
      {"../..", "C:\\BREVANT"},
      {"..\\..\\..\\..\\..", "C:\\"},  // never above the drive's root
      {"EMP001", "C:\\BREVANT\\CONTABIL\\GERAIS\\EMP001"},
      {".\\EMP001\\.\\ANO1999\\..", "C:\\BREVANT\\CONTABIL\\GERAIS\\EMP001"},
      {"\\BREVANT\\ZPDQ", "C:\\BREVANT\\ZPDQ"},
      {"C:EMP001", "C:\\BREVANT\\CONTABIL\\GERAIS\\EMP001"},
      {"c:..", "C:\\BREVANT\\CONTABIL"},
      {"D:BREVANT", "D:\\BREVANT"},  // another drive goes on from its root
      // A full path keeps its folders as typed; only "." and ".." and a last "\" go.
      {"C:\\BREVANT\\CONTABIL", "C:\\BREVANT\\CONTABIL"},
      {"c:\\brevant\\.\\contabil\\gerais\\..\\", "C:\\brevant\\contabil"},
      {"C:/BREVANT//CONTABIL", "C:\\BREVANT\\CONTABIL"},
      {"D:\\", "D:\\"},
      // Nothing stands for these on this machine.
      {"X:\\BREVANT", ""},
      {"X:", ""},
      {"\\\\SERVIDOR\\BREVANT", ""},
      {"", ""},
      {"   ", ""},
  });
}

TEST_F(ProductDirectoryTest, FromACurrentDirectoryOnNoDrive) {
  fs::current_path(host_.path() / "fora");
  Expect({
      {".", ""},
      {"..", ""},
      {"CONTABIL", ""},
      {"\\BREVANT", ""},
      {"C:\\BREVANT\\CONTABIL", "C:\\BREVANT\\CONTABIL"},
      {"C:BREVANT", "C:\\BREVANT"},
  });
}

TEST_F(ProductDirectoryTest, AHostPathIsNamedByTheDriveThatHoldsIt) {
  const std::string d = (host_.path() / "d").string();
  Expect({
      {(d + "/BREVANT/FOLHA").c_str(), "D:\\BREVANT\\FOLHA"},
      {(d + "/BREVANT/./FOLHA/../FOLHA/").c_str(), "D:\\BREVANT\\FOLHA"},
      {d.c_str(), "D:\\"},
      {(host_.path() / "fora").c_str(), ""},
      {"/", ""},
  });
}

}  // namespace
}  // namespace pradel
