/*
 * Builds error texts by filling %s placeholders and raises them as EDatabaseError, with the
 * dataset's name in front when it has one.
 */
#include "platform/dataset/db_errors.h"

#include "platform/dataset/dataset.h"

namespace db {

std::string FormatText(std::string_view text, std::initializer_list<std::string_view> args) {
  std::string result;
  result.reserve(text.size() + 32);
  auto next = args.begin();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size()) {
      if (text[i + 1] == 's') {
        // A %s with no argument left is dropped and surplus arguments are ignored; "Field '%s' not
        // found" with {"Price"} gives "Field 'Price' not found".
        if (next != args.end()) result.append(*next++);
        ++i;
        continue;
      }
      if (text[i + 1] == '%') {
        result.push_back('%');
        ++i;
        continue;
      }
    }
    result.push_back(text[i]);
  }
  return result;
}

void DatabaseError(const std::string& message, const TDataSet* component) {
  if (component != nullptr && !component->Name().empty())
    throw EDatabaseError(component->Name() + ": " + message);
  throw EDatabaseError(message);
}

void DatabaseErrorFmt(std::string_view text, std::initializer_list<std::string_view> args,
                      const TDataSet* component) {
  DatabaseError(FormatText(text, args), component);
}

}  // namespace db
