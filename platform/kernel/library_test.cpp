/*
 * Tests the library table through its public calls only. It registers a two-entry library whose
 * functions return 7 and 8, then checks name matching, load counts, handle lifetime and the
 * missing switches.
 */
#include "platform/kernel/library.h"

#include <gtest/gtest.h>

#include "platform/testing/test_support.h"

namespace win {
namespace {

int Seven() { return 7; }
int Eight() { return 8; }

bool RegisterTestLibrary() {
  return RegisterLibrary("TESTLIB.DLL", {{"Seven", reinterpret_cast<FARPROC>(&Seven)},
                                         {"Eight", reinterpret_cast<FARPROC>(&Eight)}});
}

TEST(LibraryTest, LoadsByNameWithoutCaseOrExtensionAndBindsEntryPoints) {
  ASSERT_TRUE(RegisterTestLibrary());
  // All three spellings normalise to "TESTLIB". Each pass frees its own load, so the final count
  // is zero.
  for (const char* name : {"TESTLIB.DLL", "testlib", "TestLib.dll"}) {
    SCOPED_TRACE(name);
    HMODULE module = LoadLibrary(name);
    ASSERT_NE(module, 0u);
    auto seven = reinterpret_cast<int (*)()>(GetProcAddress(module, "Seven"));
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(seven(), 7);
    // Entry point names are exact, as exported.
    EXPECT_EQ(GetProcAddress(module, "seven"), nullptr);
    EXPECT_EQ(GetLastLibraryError(), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(FreeLibrary(module), TRUE);
  }
  EXPECT_EQ(LibraryLoadCount("TESTLIB"), 0);
}

TEST(LibraryTest, LoadsAreCountedAndAFreedHandleBindsNothing) {
  // Registering again replaces the entry table with an identical one, so each test can register
  // for itself.
  ASSERT_TRUE(RegisterTestLibrary());
  HMODULE first = LoadLibrary("TESTLIB");
  HMODULE second = LoadLibrary("TESTLIB");
  // A second load returns the same handle and only raises the count.
  EXPECT_EQ(first, second);
  EXPECT_EQ(LibraryLoadCount("TESTLIB"), 2);
  EXPECT_EQ(FreeLibrary(first), TRUE);
  EXPECT_NE(GetProcAddress(second, "Eight"), nullptr);
  EXPECT_EQ(FreeLibrary(second), TRUE);
  // Once the count reaches zero, the old handle no longer maps to any name.
  EXPECT_EQ(GetProcAddress(first, "Eight"), nullptr);
  EXPECT_EQ(GetLastLibraryError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(FreeLibrary(first), FALSE);
}

TEST(LibraryTest, UnknownLibraryIsNotFound) {
  EXPECT_EQ(LoadLibrary("NOSUCH.DLL"), 0u);
  EXPECT_EQ(GetLastLibraryError(), ERROR_MOD_NOT_FOUND);
}

TEST(LibraryTest, MissingSwitchesHideALibraryOrOneEntryPoint) {
  ASSERT_TRUE(RegisterTestLibrary());
  {
    // The switch normalises its name, so lowercase with the extension still hides "TESTLIB".
    ScopedMissingLibrary missing("testlib.dll");
    EXPECT_EQ(LoadLibrary("TESTLIB"), 0u);
    EXPECT_EQ(GetLastLibraryError(), ERROR_MOD_NOT_FOUND);
  }
  HMODULE module = LoadLibrary("TESTLIB");
  ASSERT_NE(module, 0u);
  {
    ScopedMissingEntryPoint missing("TESTLIB", "Eight");
    EXPECT_EQ(GetProcAddress(module, "Eight"), nullptr);
    EXPECT_NE(GetProcAddress(module, "Seven"), nullptr);
  }
  EXPECT_NE(GetProcAddress(module, "Eight"), nullptr);
  FreeLibrary(module);
}

TEST(LibraryTest, EnvironmentListMakesLibrariesMissing) {
  ASSERT_TRUE(RegisterTestLibrary());
  {
    // Spaces around items are trimmed, so the second item matches.
    testing_support::ScopedEnv env("ZE_MISSING_LIBRARIES", "OTHER.DLL; testlib.dll");
    EXPECT_EQ(LoadLibrary("TESTLIB"), 0u);
  }
  {
    // An item must match the whole normalised name; "TESTLIBX" does not hide "TESTLIB".
    testing_support::ScopedEnv env("ZE_MISSING_LIBRARIES", "TESTLIBX,OTHER");
    HMODULE module = LoadLibrary("TESTLIB");
    EXPECT_NE(module, 0u);
    FreeLibrary(module);
  }
}

}  // namespace
}  // namespace win
