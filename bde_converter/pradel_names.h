// The names the converter derives from the product root and code: the aliases it registers, the
// directories they stand for, and the template and destination table files of a Paradox table.
//
// For product code <code>, root <root> (with its trailing "\"), company <ccc> and year <yyyy>:
//   <code>                          the full path of the product directory the user gave
//   <code>_GERAIS                   <root>GERAIS
//   <code>_GERAIS_EMP<ccc>          <root>GERAIS\EMP<ccc>
//   <code>_GERAIS_EMP<ccc>_ANO<yyyy> <root>GERAIS\EMP<ccc>\ANO<yyyy>
// A Paradox table <base>.DB of any of these directories is filled into <base>.zed beside it, made
// from the template <root><base>.zed, or <root><name>.zed when <base> is <name><ccc>.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pradel {

// The only years whose directories are converted.
inline constexpr std::array<int, 3> kYears = {1998, 1999, 2000};

// The decimal text of `number`, left-padded with "0" to at least `width` characters.
std::string PadNumber(int64_t number, int width);
// The name less everything from its last "." (the name itself when it has none).
std::string SplitFileName(std::string_view fileName);

std::string GeraisAlias(std::string_view code);
std::string CompanyAlias(std::string_view code, std::string_view company);
std::string YearAlias(std::string_view code, std::string_view company, int year);

std::string GeraisDirectory(std::string_view root);
std::string CompanyDirectory(std::string_view root, std::string_view company);
std::string YearDirectory(std::string_view root, std::string_view company, int year);

// The template of a table: <root><base>.zed, less the company code when <base> ends in three
// digits that are not all zero (CGPL001 -> CGPL.zed; CGPL000 and CGPLABC keep their names).
std::string TemplateFileName(std::string_view root, std::string_view base);
// The table a Paradox file is filled into: <its directory>\<base>.zed.
std::string DestinationFileName(std::string_view paradoxFile, std::string_view base);

}  // namespace pradel
