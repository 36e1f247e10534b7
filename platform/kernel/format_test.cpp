/*
 * Checks Format, which fills a printf-like pattern from a braced list of mixed arguments. Each
 * case compares the result with the expected text: integers and hex, padding, width and precision
 * taken from the list, argument indexes, and floats in fixed, scientific, general, number and
 * money styles. It also checks the EConvertError, with its message, raised for a missing or
 * mistyped argument.
 */
#include "platform/kernel/format.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/kernel/exception.h"

namespace {

using rtl::Format;

// Hex is uppercase with no prefix, and %u of -1 gives 4294967295, so a negative int is read as 32
// bits. %.4x and %.3d pad with zeros up to the precision, and for -7 the zeros go after the sign.
TEST(Format, IntegersHexAndText) {
  struct Case {
    std::string expected, actual;
  } cases[] = {
      {"NetBIOS communications: Unexpected error $18 [Abnormal termination of session]",
       Format("NetBIOS communications: Unexpected error $%x [%s]",
              {24, "Abnormal termination of session"})},
      {"Winsock communications: Unexpected Winsock error 10061/$274D [x]",
       Format("Winsock communications: Unexpected Winsock error %d/$%x [%s]", {10061, 10061, "x"})},
      {"$0", Format("$%x", {0})},
      {"FFFFFFFF", Format("%x", {-1})},
      {"00FF", Format("%.4x", {255})},
      {"-42", Format("%d", {-42})},
      {"-007", Format("%.3d", {-7})},
      {"4294967295", Format("%u", {-1})},
      {"-9223372036854775808", Format("%d", {std::numeric_limits<long long>::min()})},
      {"[   ab]", Format("[%5s]", {"ab"})},
      {"[ab   ]", Format("[%-5s]", {"ab"})},
      {"[abc]", Format("[%.3s]", {"abcdef"})},
      {"[   12]", Format("[%*d]", {5, 12})},
      {"[12   ]", Format("[%-*d]", {5, 12})},
      {"[  abc]", Format("[%*.*s]", {5, 3, "abcdef"})},
      {"b a b", Format("%1:s %0:s %s", {"a", "b"})},
      {"100% A", Format("100%% %c", {'A'})},
      {"", Format("", {})},
      {"String not found: 7", Format("String not found: %d", {7u})},
      {"[size used: 5000]", Format("[size used: %d]", {5000L})},
      {"text", Format("%s", {std::string("text")})},
      {"0000000A", Format("%p", {reinterpret_cast<const void*>(10)})},
  };
  // In the index case, %1:s takes "b", %0:s takes "a", and the plain %s takes the argument after
  // the last one used, index 1, so it gives "b" again.
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

// A plain %f shows two decimals, and -0.001 rounds to 0.00 with no minus sign. %e gives fifteen
// decimals and a three-digit exponent, and %m puts a negative amount in parentheses.
TEST(Format, Floats) {
  struct Case {
    std::string expected, actual;
  } cases[] = {
      {"3.14", Format("%f", {3.14159})},
      {"0.13", Format("%.2f", {0.125})},  // rounds half away from zero
      {"-0.13", Format("%.2f", {-0.125})},
      {"2.67", Format("%.2f", {2.675})},  // 2.67499999... in binary
      {"0.00", Format("%.2f", {-0.001})},
      {"1000", Format("%.0f", {999.5})},
      {"1,234,567.89", Format("%n", {1234567.891})},
      {"1.23450000000000E+003", Format("%e", {1234.5})},
      {"-1.2E-005", Format("%.2e", {-0.0000123})},
      {"0.1", Format("%g", {0.1})},
      {"1E20", Format("%g", {1e20})},
      {"$1,234.50", Format("%m", {1234.5})},
      {"($2.00)", Format("%m", {-2.0})},
      {"   1.5", Format("%6.1f", {1.5})},
      {"NAN", Format("%f", {std::numeric_limits<double>::quiet_NaN()})},
      {"-INF", Format("%f", {-std::numeric_limits<double>::infinity()})},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

// Each bad pattern throws instead of reading an argument that is not there: an index past the list
// (%5:d with one argument), a width too large, a trailing lone % and an unknown letter.
TEST(Format, MismatchedOrMissingArgumentsRaiseAndNeverReadPastTheList) {
  EXPECT_THROW(Format("%d", {}), rtl::EConvertError);
  EXPECT_THROW(Format("%s %s", {"one"}), rtl::EConvertError);
  EXPECT_THROW(Format("%d", {"text"}), rtl::EConvertError);
  EXPECT_THROW(Format("%s", {5}), rtl::EConvertError);
  EXPECT_THROW(Format("%f", {5}), rtl::EConvertError);
  EXPECT_THROW(Format("%x", {1.5}), rtl::EConvertError);
  EXPECT_THROW(Format("%p", {5}), rtl::EConvertError);
  EXPECT_THROW(Format("%d%", {1}), rtl::EConvertError);
  EXPECT_THROW(Format("%q", {1}), rtl::EConvertError);
  EXPECT_THROW(Format("%*d", {"x", 1}), rtl::EConvertError);
  EXPECT_THROW(Format("%5:d", {1}), rtl::EConvertError);
  EXPECT_THROW(Format("%999999999d", {1}), rtl::EConvertError);
  // The two messages differ: a type mismatch calls the pattern invalid or incompatible, while an
  // empty list reports the missing argument.
  try {
    Format("[%d]", {"x"});
    FAIL();
  } catch (const rtl::EConvertError& e) {
    EXPECT_EQ(e.Message(), "Format '[%d]' invalid or incompatible with argument");
  }
  try {
    Format("[%d]", {});
    FAIL();
  } catch (const rtl::EConvertError& e) {
    EXPECT_EQ(e.Message(), "No argument for format '[%d]'");
  }
}

}  // namespace
