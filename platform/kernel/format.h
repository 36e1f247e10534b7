// The run-time library's Format: %d %u %x %s %f %g %e %n %m %p %c with width, precision and the
// "-" flag, "*" for a width or precision taken from the arguments, and "%%". %x prints upper case
// without leading zeros unless a precision asks for them ("$%x" of 24 is "$18").
// A placeholder whose argument is missing or of the wrong kind raises rtl::EConvertError; it never
// reads past the argument list.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace rtl {

class FormatArg {
 public:
  FormatArg(int v) : value_(static_cast<int64_t>(v)) {}
  FormatArg(unsigned v) : value_(static_cast<int64_t>(v)) {}
  FormatArg(long v) : value_(static_cast<int64_t>(v)) {}
  FormatArg(unsigned long v) : value_(static_cast<int64_t>(v)) {}
  FormatArg(long long v) : value_(static_cast<int64_t>(v)) {}
  FormatArg(unsigned long long v) : value_(static_cast<int64_t>(v)) {}
  FormatArg(double v) : value_(v) {}
  FormatArg(const char* v) : value_(std::string(v ? v : "")) {}
  FormatArg(std::string v) : value_(std::move(v)) {}
  FormatArg(std::string_view v) : value_(std::string(v)) {}
  FormatArg(const void* v) : value_(v) {}

  const std::variant<int64_t, double, std::string, const void*>& value() const { return value_; }

 private:
  std::variant<int64_t, double, std::string, const void*> value_;
};

std::string Format(std::string_view format, std::initializer_list<FormatArg> args);

}  // namespace rtl
