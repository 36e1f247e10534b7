// A folder of Gralen's own under the system's temporary folder, readable by this user only, made
// for one piece of work and removed with everything in it when the object goes. Its name is in
// lower case, since the dBASE layer lists the files it opens under lower-cased names.
#pragma once

#include <string>

namespace gralen {

class TPrivateTempDir {
 public:
  // Raises rtl::Exception when no folder can be made.
  TPrivateTempDir();
  ~TPrivateTempDir();
  TPrivateTempDir(const TPrivateTempDir&) = delete;
  TPrivateTempDir& operator=(const TPrivateTempDir&) = delete;

  // A host path with its trailing "/".
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace gralen
