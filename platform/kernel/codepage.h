// Code pages. Text inside the library is ANSI = Windows-1252 bytes. The OEM code page of MS-DOS
// data is 850 unless platform.ini says otherwise ([Text] OemCodePage=437).
#pragma once

#include <string>
#include <string_view>

#include "platform/kernel/types.h"

namespace win {

constexpr UINT CP_ACP = 0;     // ANSI: Windows-1252
constexpr UINT CP_OEMCP = 1;   // the OEM code page of the settings
constexpr UINT CP_UTF8 = 65001;

// The OEM code page in force: 850 or 437.
UINT GetOEMCP();

// Windows-shaped conversions. With a destination size of 0 they return the size the result needs;
// otherwise they convert at most dstSize units and return the number written, 0 when it does not
// fit. Characters without a mapping become '?' in single-byte results.
int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* src, int srcLen, char* dst,
                        int dstSize);
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int srcLen, char16_t* dst,
                        int dstSize);

// ANSI (Windows-1252) <-> OEM, byte for byte in place or into dst (CharToOemBuff, OemToCharBuff).
void AnsiToOemBuff(const char* src, char* dst, DWORD length);
void OemToAnsiBuff(const char* src, char* dst, DWORD length);
std::string AnsiToOem(std::string_view ansi);
std::string OemToAnsi(std::string_view oem);

// The edges: UTF-8 (source literals, terminal, logs) and UTF-16 (the GUI) to and from ANSI.
std::string Utf8ToAnsi(std::string_view utf8);
std::string AnsiToUtf8(std::string_view ansi);
std::u16string AnsiToWide(std::string_view ansi);
std::string WideToAnsi(std::u16string_view wide);

}  // namespace win
