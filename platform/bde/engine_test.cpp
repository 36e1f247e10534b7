// The engine stand-in's settings: start-up, alias paths and the session's passwords.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "platform/bde/bde_test_support.h"

namespace bde {
namespace {

class EngineTest : public ::testing::Test {
 protected:
  // The started flag is process-wide, so each test begins with the engine stopped, whatever
  // earlier tests did.
  void SetUp() override { DbiExit(); }
  void TearDown() override {
    DbiExit();
    Session().RemoveAllPasswords();
  }
  // The temporary stream truncates the file, so each call replaces all of it; a later write must
  // repeat any section that is still needed.
  void WriteSettings(const std::string& text) { std::ofstream(config_.path() / "bde.ini") << text; }

  testing_support::ScopedConfigDir config_;
};

TEST_F(EngineTest, StartsByDefaultAndFailsWhenTheSettingsSaySo) {
  EXPECT_EQ(EngineSettingsFile(), (config_.path() / "bde.ini").string());
  // No bde.ini has been written yet, so StartupFails defaults to false.
  EXPECT_EQ(DbiInit(), DBIERR_NONE);
  EXPECT_TRUE(EngineStarted());

  WriteSettings("[Engine]\nStartupFails=1\n");
  EXPECT_EQ(DbiInit(), kDbiErrStartupFailed);
  EXPECT_FALSE(EngineStarted());
  try {
    Check(DbiInit());
    FAIL() << "start-up did not fail";
  } catch (const EDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), kDbiErrStartupFailed);
    EXPECT_EQ(e.Message(), "The database engine could not be started");
  }
  // A table cannot be opened while the engine cannot start.
  auto table = testing::TableOf(testing::ParadoxFixtures() / "fields", "long.db");
  try {
    table->Open();
    FAIL() << "the table opened";
  } catch (const EDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), kDbiErrStartupFailed);
  }
  // Once the settings allow it, Open starts the engine itself.
  WriteSettings("[Engine]\nStartupFails=0\n");
  table->Open();
  EXPECT_TRUE(EngineStarted());
}

TEST_F(EngineTest, AliasPathsComeFromTheSettings) {
  // The LONG path is 261 characters, one more than szPhyName can hold together with its NUL.
  WriteSettings("[Aliases]\nZPDQ=C:\\BREVANT\\ZPDQ\nZRB=/srv/dados/fiscal\nLONG=" +
                std::string(261, 'x') + "\n");
  DBDesc desc;
  // The look-up is given a lower-case name, and szName keeps the caller's spelling.
  ASSERT_EQ(DbiGetDatabaseDesc("zpdq", &desc), DBIERR_NONE);
  EXPECT_STREQ(desc.szName, "zpdq");
  EXPECT_STREQ(desc.szPhyName, "C:\\BREVANT\\ZPDQ");
  EXPECT_STREQ(desc.szDbType, "STANDARD");
  EXPECT_STREQ(desc.szText, "");
  ASSERT_EQ(DbiGetDatabaseDesc("ZRB", &desc), DBIERR_NONE);
  EXPECT_STREQ(desc.szPhyName, "/srv/dados/fiscal");
  // 32 + 32 + 261 + 32 = 357: every member is a char array, so there is no padding.
  EXPECT_EQ(sizeof(DBDesc), 357u);

  EXPECT_EQ(DbiGetDatabaseDesc("ZWN", &desc), kDbiErrUnknownDatabase);
  EXPECT_THROW(Check(DbiGetDatabaseDesc("ZWN", &desc)), EDBEngineError);
  EXPECT_EQ(DbiGetDatabaseDesc("LONG", &desc), kDbiErrInvalidParameter);
  EXPECT_EQ(DbiGetDatabaseDesc(nullptr, &desc), kDbiErrInvalidParameter);
  EXPECT_EQ(DbiGetDatabaseDesc("ZPDQ", nullptr), kDbiErrInvalidParameter);

  // A look-up starts the engine when it is not running, and fails when it cannot.
  WriteSettings("[Engine]\nStartupFails=1\n[Aliases]\nZPDQ=C:\\BREVANT\\ZPDQ\n");
  // The engine is stopped first, so the look-up must start it and reports the start-up failure.
  DbiExit();
  EXPECT_EQ(DbiGetDatabaseDesc("ZPDQ", &desc), kDbiErrStartupFailed);
}

TEST_F(EngineTest, SessionPasswordsAreSettingsWithTheProgramsValuesAsDefaults) {
  // No settings file exists yet, so both built-in values are returned.
  EXPECT_EQ(ConfiguredSessionPasswords(), (std::vector<std::string>{"HDWxxx315", "NGEx4x572"}));
  WriteSettings("[Session]\nPassword2=outra\n");
  EXPECT_EQ(ConfiguredSessionPasswords(), (std::vector<std::string>{"HDWxxx315", "outra"}));
}

TEST_F(EngineTest, SessionKeepsTheKeysOfItsPasswords) {
  TSession session;
  // This is a fresh TSession, not the process one; the key is the one the cipher test gives for
  // "123".
  EXPECT_FALSE(session.OpensKey(0x0A25E09A));
  session.AddPassword("abc");
  session.AddPassword("123");
  session.AddPassword("");  // opens nothing, and never an unencrypted key
  EXPECT_TRUE(session.OpensKey(0x0A25E09A));
  // The empty password added nothing, so key 0 is not opened.
  EXPECT_FALSE(session.OpensKey(0));
  session.RemovePassword("123");
  // Removing "123" drops its key, while the key of "abc" stays.
  EXPECT_FALSE(session.OpensKey(0x0A25E09A));
  session.AddPassword("123");
  session.RemoveAllPasswords();
  EXPECT_FALSE(session.OpensKey(0x0A25E09A));
}

}  // namespace
}  // namespace bde
