// Errors of the dBASE reader. Both end the operation that raised them.
#pragma once

#include <string>

#include "platform/kernel/exception.h"

namespace dbf {

// A table, memo or index file that cannot be used as it is, or a request the files cannot serve.
class EBinaryDataSetError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

// A value whose text does not fit its field; the record image is left as it was.
class EFieldToLongError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

}  // namespace dbf
