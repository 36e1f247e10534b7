/*
 * Tests the resource table through its Win32-style calls only. Each test registers under a name of
 * its own, because the table is process-wide and entries are never removed. The tests show
 * case-blind lookup by name and type, one handle kept across a replacement, stale handles failing
 * after unregistration, and injected load and lock failures.
 */
#include "platform/kernel/resources.h"

#include <gtest/gtest.h>

namespace {

using namespace win;

// Only their addresses and sizes matter: LockResource must return the very pointer registered, so
// results are compared by address.
const unsigned char kBlob[] = {'S', 'T', 'R', '0', 0, 0, 0, 0};
const unsigned char kOther[] = {'S', 'T', 'R', '0', 1, 0, 0, 0, 9};

TEST(Resources, FoundByNameWithoutRegardToCase) {
  RegisterResource("TEST_FIND_STRINGS", RT_RCDATA, kBlob, sizeof kBlob);
  HMODULE module = FindResourceHInstance(GetModuleHandle());
  EXPECT_EQ(module, GetModuleHandle());
  EXPECT_EQ(FindResourceHInstance(0), GetModuleHandle());
  HRSRC found = FindResource(module, "test_find_strings", RT_RCDATA);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(FindResource(0, "TEST_FIND_STRINGS", RT_RCDATA), found);
  EXPECT_EQ(FindResource(module, "TEST_FIND_STRINGS", 6), nullptr);  // other type
  EXPECT_EQ(FindResource(module, "NO_SUCH_TABLE", RT_RCDATA), nullptr);
  EXPECT_EQ(SizeofResource(module, found), sizeof kBlob);
  HGLOBAL loaded = LoadResource(module, found);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(LockResource(loaded), kBlob);
  FreeResource(loaded);
  EXPECT_EQ(LoadResource(module, nullptr), nullptr);
  EXPECT_EQ(LockResource(nullptr), nullptr);
}

TEST(Resources, ReplacedAndUnregisteredHandlesStaySafe) {
  RegisterResource("TEST_REPLACE", RT_RCDATA, kBlob, sizeof kBlob);
  HRSRC held = FindResource(0, "TEST_REPLACE", RT_RCDATA);
  // Different case, same key, so the held handle now reports kOther's pointer and its size of 9.
  RegisterResource("Test_Replace", RT_RCDATA, kOther, sizeof kOther);
  EXPECT_EQ(FindResource(0, "TEST_REPLACE", RT_RCDATA), held);
  EXPECT_EQ(LockResource(LoadResource(0, held)), kOther);
  EXPECT_EQ(SizeofResource(0, held), sizeof kOther);
  UnregisterResource("TEST_REPLACE", RT_RCDATA);
  EXPECT_EQ(FindResource(0, "TEST_REPLACE", RT_RCDATA), nullptr);
  EXPECT_EQ(LoadResource(0, held), nullptr);  // an old handle fails instead of dangling
  EXPECT_EQ(SizeofResource(0, held), 0u);
}

TEST(Resources, InjectedLoadAndLockFailures) {
  RegisterResource("TEST_FAILING", RT_RCDATA, kBlob, sizeof kBlob);
  HRSRC found = FindResource(0, "TEST_FAILING", RT_RCDATA);
  // The failure switch is looked up by folded name too, so lower case reaches TEST_FAILING.
  SetResourceFailure("test_failing", true, false);
  EXPECT_EQ(LoadResource(0, found), nullptr);
  SetResourceFailure("TEST_FAILING", false, true);
  HGLOBAL loaded = LoadResource(0, found);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(LockResource(loaded), nullptr);
  // The switches are checked on every call, so an already loaded handle locks again once they are
  // cleared.
  SetResourceFailure("TEST_FAILING", false, false);
  EXPECT_EQ(LockResource(loaded), kBlob);
}

}  // namespace
