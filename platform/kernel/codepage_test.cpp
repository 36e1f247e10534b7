#include "platform/kernel/codepage.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/test_support.h"

namespace {

using namespace win;

TEST(CodePage, OemAndAnsiRoundTripPortugueseText) {
  testing_support::ScopedConfigDir config;  // no platform.ini: OEM is 850
  EXPECT_EQ(GetOEMCP(), 850u);
  // "AÇÃO" in code page 850 and in Windows-1252.
  EXPECT_EQ(OemToAnsi("\x41\x80\xC7\x4F"), "\x41\xC7\xC3\x4F");
  EXPECT_EQ(AnsiToOem("\x41\xC7\xC3\x4F"), "\x41\x80\xC7\x4F");
  // "PADRÃO", "Concuído", "Não" survive the trip both ways.
  for (std::string utf8 : {"PADRÃO", "Concuído", "Não", "çãõáéíóúâêôà"}) {
    std::string ansi = Utf8ToAnsi(utf8);
    EXPECT_EQ(AnsiToUtf8(OemToAnsi(AnsiToOem(ansi))), utf8);
  }
  EXPECT_EQ(Utf8ToAnsi("PADRÃO"), "PADR\xC3O");
  // In place, as the buffer forms allow.
  char buf[] = "\x80\x87";
  OemToAnsiBuff(buf, buf, 2);
  EXPECT_EQ(std::string(buf), "\xC7\xE7");
  // The euro sign has no place in 850.
  EXPECT_EQ(AnsiToOem("\x80"), "?");
}

TEST(CodePage, OemCodePage437FromTheSettings) {
  testing_support::ScopedConfigDir config;
  std::ofstream(config.path() / "platform.ini") << "[Text]\nOemCodePage=437\n";
  EXPECT_EQ(GetOEMCP(), 437u);
  EXPECT_EQ(OemToAnsi("\x80\xE1"), "\xC7\xDF");  // Ç and ß in 437
  EXPECT_EQ(OemToAnsi("\xC7"), "?");             // a box-drawing character in 437: no ANSI letter
}

TEST(CodePage, AnsiToUnicodeIncludingTheFiveHoles) {
  std::u16string wide = AnsiToWide("\x80\x81\x8D\x8F\x90\x9D\x9F\xFF");
  EXPECT_EQ(wide, (std::u16string{0x20AC, 0x81, 0x8D, 0x8F, 0x90, 0x9D, 0x178, 0xFF}));
  EXPECT_EQ(WideToAnsi(wide), "\x80\x81\x8D\x8F\x90\x9D\x9F\xFF");
  EXPECT_EQ(WideToAnsi(u"\u4E2D\u0080"), "??");  // no Windows-1252 character for either
  EXPECT_EQ(WideToAnsi(u"\U0001F600"), "?");     // a surrogate pair is one character
  EXPECT_EQ(Utf8ToAnsi("a\xFF"
                       "b\xC3"),
            "a?b?");
}

TEST(CodePage, WindowsShapedSizingAndFitting) {
  const std::u16string text = u"Não";
  // Size query, exact fit, too small.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text.data(), 3, nullptr, 0), 3);
  char out[8] = {};
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text.data(), 3, out, 3), 3);
  EXPECT_EQ(std::string(out, 3), "N\xE3o");
  char small[2] = {'x', 'x'};
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text.data(), 3, small, 2), 0);
  // -1: the terminator is counted and converted.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"ab", -1, nullptr, 0), 3);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text.data(), 3, nullptr, 0), 4);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text.data(), 0, nullptr, 0), 0);
  EXPECT_EQ(WideCharToMultiByte(4242, 0, text.data(), 3, nullptr, 0), 0);

  char16_t wide[8] = {};
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "N\xE3o", 3, nullptr, 0), 3);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "N\xE3o", 3, wide, 8), 3);
  EXPECT_EQ(std::u16string(wide, 3), text);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xF0\x9F\x98\x80", 4, wide, 8), 2);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xE2\x82", 2, wide, 8), 2);  // cut short: two U+FFFD
  EXPECT_EQ(wide[0], 0xFFFD);
  EXPECT_EQ(MultiByteToWideChar(850, 0, "\x80", 1, wide, 8), 1);
  EXPECT_EQ(wide[0], u'Ç');
}

}  // namespace
