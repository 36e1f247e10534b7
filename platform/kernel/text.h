// The run-time library's small text and path routines, on Windows-1252 bytes. Case rules are the
// ANSI ones: a-z/A-Z, and for the Ansi* forms also the accented letters of Windows-1252.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {

std::string UpperCase(std::string_view s);       // a-z only
std::string LowerCase(std::string_view s);       // A-Z only
std::string AnsiUpperCase(std::string_view s);   // also the accented letters
std::string AnsiLowerCase(std::string_view s);
int CompareText(std::string_view a, std::string_view b);       // a-z folded, sign of a - b
bool SameText(std::string_view a, std::string_view b);
int AnsiCompareText(std::string_view a, std::string_view b);

std::string Trim(std::string_view s);            // blanks and control characters
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

std::string IntToStr(int64_t v);
int StrToInt(std::string_view s);                // EConvertError when not a number
int StrToIntDef(std::string_view s, int defaultValue);
std::string FloatToStr(double v);
std::string FormatFloat(std::string_view format, double v);   // "0.00", "#,##0.00" forms

// Paths: "\" separates (as does "/"); ExtractFilePath keeps the trailing separator.
std::string ExtractFilePath(std::string_view path);
std::string ExtractFileName(std::string_view path);
std::string ExtractFileExt(std::string_view path);     // with its dot
std::string ChangeFileExt(std::string_view path, std::string_view ext);
std::string IncludeTrailingBackslash(std::string_view path);
std::string ExcludeTrailingBackslash(std::string_view path);

}  // namespace rtl
