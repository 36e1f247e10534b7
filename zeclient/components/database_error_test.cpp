/*
 * Checks the three message forms of EzeDatabaseError, how RaiseIfError and the other raisers
 * decide to throw, and that the string table opens again after DatasetStringsShutDown. The
 * expected texts are those of ZE_DATASET_ERROR_STRINGS, filled in through DatasetTextFmt.
 */
#include "zeclient/components/database_error.h"

#include <gtest/gtest.h>

#include "zeclient/base/result_codes.h"

namespace ze {
namespace {

// A component class named TzeTable, whose class name the message for an unnamed instance is
// expected to show.
class TzeTable : public classes::TComponent {};

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(DatabaseErrorTest, TheThreeMessageForms) {
  // 0x2C0E is 11278 in decimal; the message shows it both ways, and ErrorCode keeps the code.
  const auto coded = EzeDatabaseError::CreateCode(0x2C0E);
  EXPECT_EQ(coded.Message(), "ZovadEzare: " + BdeErrorString(0x2C0E) + " [$2C0E/11278]");
  EXPECT_FALSE(BdeErrorString(0x2C0E).empty());
  EXPECT_EQ(coded.ErrorCode(), 0x2C0E);
  // 10036 is 0x2734, so the hexadecimal part shows no leading zero.
  EXPECT_TRUE(EndsWith(EzeDatabaseError::CreateCode(10036).Message(), " [$2734/10036]"));
  // Only the low 16 bits are shown, unsigned.
  EXPECT_TRUE(EndsWith(EzeDatabaseError::CreateCode(-1).Message(), " [$FFFF/65535]"));
  // 0x12202 is shown as its low 16 bits, 0x2202 = 8706.
  EXPECT_TRUE(EndsWith(EzeDatabaseError::CreateCode(0x12202).Message(), " [$2202/8706]"));

  const auto text = EzeDatabaseError::CreateMsg("Table not found");
  EXPECT_EQ(text.Message(), "ZovadEzare: Table not found [no error code]");
  EXPECT_EQ(text.ErrorCode(), 0);

  TzeTable unnamed;
  EXPECT_EQ(EzeDatabaseError::CreateForComponent(&unnamed, "Table not in editing mode").Message(),
            "ZovadEzare: <unnamed TzeTable instance>: Table not in editing mode [no error code]");
  TzeTable named;
  named.SetName("Clientes");
  EXPECT_EQ(EzeDatabaseError::CreateForComponent(&named, "x").Message(),
            "ZovadEzare: Clientes: x [no error code]");
  EXPECT_EQ(EzeDatabaseError::CreateForComponent(nullptr, "x").Message(),
            "ZovadEzare: <nil pointer>: x [no error code]");
}

TEST(DatabaseErrorTest, RaiseIfErrorLooksAtTheLow16BitsOnly) {
  EXPECT_EQ(RaiseIfError(0), 0);
  // The low 16 bits of 0x10000 are zero, so nothing is raised and the code comes back unchanged.
  EXPECT_EQ(RaiseIfError(0x10000), 0x10000);
  try {
    RaiseIfError(0x12202);
    FAIL() << "no exception";
  } catch (const db::EDatabaseError& e) {  // one of the class library's database errors
    // Caught as the library's base class, then checked to be EzeDatabaseError keeping the full
    // code, not only its low 16 bits.
    const auto* error = dynamic_cast<const EzeDatabaseError*>(&e);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->ErrorCode(), 0x12202);
  }
  // Unlike RaiseIfError, RaiseResultError raises even for code 0.
  EXPECT_THROW(RaiseResultError(0), EzeDatabaseError);
  EXPECT_THROW(RaiseTextError("t"), EzeDatabaseError);
  EXPECT_THROW(RaiseComponentError(nullptr, "t"), EzeDatabaseError);
}

TEST(DatabaseErrorTest, TheTableReopensAfterShutDown) {
  EXPECT_EQ(DatasetText(kDsMustBeClosed),
            "This DB object must be closed before performing this operation");
  // After the shutdown, the next text read opens the table again.
  DatasetStringsShutDown();
  EXPECT_EQ(DatasetTextFmt(kDsNoOwner, {"TzeSession", "S1"}),
            "The TzeSession object [S1] has no owner in the database heirarchy or it cannot be "
            "found");
  // Arguments that do not fit give the text as it stands.
  EXPECT_EQ(DatasetTextFmt(kDsNoOwner, {}),
            "The %s object [%s] has no owner in the database heirarchy or it cannot be found");
}

}  // namespace
}  // namespace ze
