// Reading and writing whole profile files (platform.ini, registry.ini, a program's INI files).
// A read parses the file again only when it may have changed on disk (its size, times or inode
// moved, or it was written too recently for its times to tell), so settings looked up for every
// record cost one stat. A write replaces the file atomically: the new
// text goes to a temporary file beside it that is then renamed over it, so a crash or a full disk
// leaves either the old file or the new one, never half of one.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/kernel/ini_document.h"

namespace win {

// The parsed file; an empty document when it does not exist or cannot be read.
std::shared_ptr<const IniDocument> LoadProfile(const std::string& hostPath);

// The current text of a file about to be edited: an empty document when the file does not exist,
// false (errno set) when it exists but cannot be read, so an edit never replaces a file it could
// not see.
bool LoadProfileForEdit(const std::string& hostPath, IniDocument& document);

// Writes the document; false with errno set when it could not be stored.
bool SaveProfile(const std::string& hostPath, const IniDocument& document);

// Held around a load-edit-save sequence so two threads of the process never lose each other's
// edits.
std::recursive_mutex& ProfileWriteMutex();

}  // namespace win
