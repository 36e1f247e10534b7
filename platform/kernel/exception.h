// The run-time library's exception root: every exception the library and the programs raise carries
// its message text (Windows-1252 bytes) and derives from rtl::Exception.
#pragma once

#include <exception>
#include <string>

namespace rtl {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  ~Exception() override = default;

  const std::string& Message() const { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// A text that cannot be converted (bad number, bad format argument).
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// A file operation that failed; ErrorCode is the operating system's error number.
class EInOutError : public Exception {
 public:
  EInOutError(std::string message, int errorCode)
      : Exception(std::move(message)), errorCode_(errorCode) {}
  int ErrorCode() const { return errorCode_; }

 private:
  int errorCode_;
};

// Raised on purpose to end an operation without an error message.
class EAbort : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace rtl
