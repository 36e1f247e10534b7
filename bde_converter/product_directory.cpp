#include "bde_converter/product_directory.h"

#include "platform/kernel/files.h"
#include "platform/kernel/text.h"

namespace pradel {

std::string FullProductDirectory(const std::string& directory) {
  // Blanks name no directory (the current one least of all).
  if (rtl::Trim(directory).empty()) return {};
  return win::ExpandFileName(directory);
}

}  // namespace pradel
