/*
 * Builds every name the converter derives by joining strings from a product code, a root, a
 * company and a year. The alias and directory helpers nest, so YearAlias extends CompanyAlias,
 * which extends GeraisAlias, and the directories follow the same chain. The root is expected to
 * end in "\" already, because GeraisDirectory appends "GERAIS" with no separator of its own.
 * Template names come from the root and drop a trailing company code, while destination names are
 * placed beside the Paradox file they come from.
 */
#include "bde_converter/pradel_names.h"

#include "bde_converter/lib_keys.h"
#include "platform/kernel/text.h"

namespace pradel {
namespace {

// The length of a company code, such as "001" in EMP001.
constexpr size_t kCompanyDigits = 3;

// True only for exactly three ASCII digits that are not all zero: "001" and "123" pass, while
// "000", "1A1" and "ABC" fail.
bool IsCompanySuffix(std::string_view text) {
  if (text.size() != kCompanyDigits) return false;
  // The loop stays cheap by remembering whether any digit was non-zero instead of comparing the
  // whole text with "000".
  bool nonZero = false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    nonZero = nonZero || c != '0';
  }
  return nonZero;
}

}  // namespace

std::string PadNumber(int64_t number, int width) {
  std::string text = std::to_string(number);
  // The cast keeps the comparison signed, so a width of 0 (or one at or below the text's length)
  // simply adds no zeros; for example, 1234 at width 3 stays "1234".
  if (static_cast<int>(text.size()) < width) {
    text.insert(0, static_cast<size_t>(width) - text.size(), '0');
  }
  return text;
}

std::string SplitFileName(std::string_view fileName) {
  // rfind removes only the last extension, so "A.B.DB" gives "A.B".
  const size_t dot = fileName.rfind('.');
  return std::string(dot == std::string_view::npos ? fileName : fileName.substr(0, dot));
}

std::string GeraisAlias(std::string_view code) { return std::string(code) + "_GERAIS"; }

std::string CompanyAlias(std::string_view code, std::string_view company) {
  return GeraisAlias(code) + "_EMP" + std::string(company);
}

std::string YearAlias(std::string_view code, std::string_view company, int year) {
  // The year is padded to four digits, giving ANO1999.
  return CompanyAlias(code, company) + "_ANO" + PadNumber(year, 4);
}

std::string GeraisDirectory(std::string_view root) { return std::string(root) + "GERAIS"; }

std::string CompanyDirectory(std::string_view root, std::string_view company) {
  return GeraisDirectory(root) + "\\EMP" + std::string(company);
}

std::string YearDirectory(std::string_view root, std::string_view company, int year) {
  return CompanyDirectory(root, company) + "\\ANO" + PadNumber(year, 4);
}

std::string TemplateFileName(std::string_view root, std::string_view base) {
  // The length check comes before substr, so a base shorter than three characters (such as "AB")
  // is kept whole and size() - 3 never wraps around.
  if (base.size() >= kCompanyDigits &&
      IsCompanySuffix(base.substr(base.size() - kCompanyDigits))) {
    // With a company code present, "CGPL001" becomes "CGPL", and every company's table then shares
    // the root's CGPL.zed.
    base.remove_suffix(kCompanyDigits);
  }
  return std::string(root) + std::string(base) + ".zed";
}

std::string DestinationFileName(std::string_view paradoxFile, std::string_view base) {
  // IncludeBackslash adds a separator only if the extracted directory lacks one, so
  // "...\EMP001\CGPL001.DB" with base CGPL001 gives "...\EMP001\CGPL001.zed".
  return IncludeBackslash(rtl::ExtractFilePath(paradoxFile)) + std::string(base) + ".zed";
}

}  // namespace pradel
