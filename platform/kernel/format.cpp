/*
 * Implements Format as a single left-to-right pass over the format string. Run copies literal text
 * and "%%" and hands every other "%" to Placeholder. Placeholder reads an optional argument index,
 * the "-" flag, a width and a precision, and then Convert turns the next argument into text
 * according to the type letter; the result is padded with blanks to the width. A single argument
 * cursor, next_, is shared by "*" values, index prefixes and conversions, so arguments are used in
 * order unless an index moves the cursor. Any missing, mistyped or oversized part throws
 * EConvertError.
 */
#include "platform/kernel/format.h"

#include <cstdint>
#include <cstdlib>

#include "platform/kernel/exception.h"
#include "platform/kernel/float_text.h"

namespace rtl {
namespace {

// Widths and precisions beyond this are taken as a broken format rather than honoured with a
// gigabyte of blanks.
constexpr int64_t kMaxWidth = 1 << 20;

// Keeps a view of the format and a pointer into the initializer list, so it must not outlive the
// Format call that builds it.
class Formatter {
 public:
  Formatter(std::string_view format, std::initializer_list<FormatArg> args)
      : format_(format), args_(args.begin()), count_(args.size()) {}

  std::string Run() {
    size_t i = 0;
    while (i < format_.size()) {
      char c = format_[i++];
      if (c != '%') {
        out_ += c;
        continue;
      }
      if (i < format_.size() && format_[i] == '%') {
        out_ += '%';
        ++i;
        continue;
      }
      i = Placeholder(i);
    }
    return std::move(out_);
  }

 private:
  [[noreturn]] void Invalid() const {
    throw EConvertError("Format '" + std::string(format_) +
                        "' invalid or incompatible with argument");
  }

  // Checking next_ against count_ makes a placeholder past the last argument, including one
  // reached after an index jump, throw instead of reading beyond the list.
  const FormatArg& NextArg() {
    if (next_ >= count_) {
      throw EConvertError("No argument for format '" + std::string(format_) + "'");
    }
    return args_[next_++];
  }

  int64_t IntegerArg() {
    const FormatArg& arg = NextArg();
    // Only integer arguments qualify; a double passed to %d throws instead of being truncated.
    if (auto* v = std::get_if<int64_t>(&arg.value())) return *v;
    Invalid();
  }

  // A run of digits or "*" (taken from the arguments); -1 when neither is there.
  int64_t Number(size_t& i) {
    if (i < format_.size() && format_[i] == '*') {
      ++i;
      int64_t v = IntegerArg();
      // A negative "*" value counts as 0, while one above kMaxWidth throws.
      if (v > kMaxWidth) Invalid();
      return v < 0 ? 0 : v;
    }
    if (i >= format_.size() || format_[i] < '0' || format_[i] > '9') return -1;
    int64_t v = 0;
    while (i < format_.size() && format_[i] >= '0' && format_[i] <= '9') {
      v = v * 10 + (format_[i++] - '0');
      // The limit is checked after each digit, so a long run of digits throws before int64 can
      // overflow.
      if (v > kMaxWidth) Invalid();
    }
    return v;
  }

  // Parses "[index:][-][width][.precision]type" after a "%" and writes the result.
  size_t Placeholder(size_t i) {
    size_t save = i;
    int64_t n = Number(i);
    if (n >= 0 && i < format_.size() && format_[i] == ':') {
      // The index moves the shared cursor, and later placeholders carry on from it: "%1:s %s" uses
      // arguments 1 and then 2.
      next_ = static_cast<size_t>(n);
      ++i;
    } else {
      // Not an index: start again so the number is read as the width. A "*" consumed an argument
      // that now has to be read again as the width.
      if (i > save && format_[save] == '*') --next_;
      i = save;
    }
    bool left = false;
    if (i < format_.size() && format_[i] == '-') {
      left = true;
      ++i;
    }
    int64_t width = Number(i);
    int64_t precision = -1;
    if (i < format_.size() && format_[i] == '.') {
      ++i;
      precision = Number(i);
      // A "." with no number after it means precision 0.
      if (precision < 0) precision = 0;
    }
    if (i >= format_.size()) Invalid();
    char type = format_[i++];
    // Type letters are case-insensitive: "%D" works like "%d".
    if (type >= 'A' && type <= 'Z') type = static_cast<char>(type - 'A' + 'a');
    std::string text = Convert(type, precision);
    // The width only pads; text longer than the width is never cut.
    if (width > static_cast<int64_t>(text.size())) {
      std::string pad(static_cast<size_t>(width) - text.size(), ' ');
      text = left ? text + pad : pad + text;
    }
    out_ += text;
    return i;
  }

  static std::string Digits(uint64_t v, unsigned base) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string s;
    do {
      // Digits are built from the least significant end, and the do-while makes 0 produce "0".
      s.insert(s.begin(), kDigits[v % base]);
      v /= base;
    } while (v != 0);
    return s;
  }

  static std::string ZeroPad(std::string digits, int64_t precision) {
    if (precision > static_cast<int64_t>(digits.size())) {
      digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
    }
    return digits;
  }

  // A negative value of the 32-bit range is taken as the 32-bit pattern, as an Integer argument
  // would be; anything wider as 64 bits.
  static uint64_t AsUnsigned(int64_t v) {
    // Example: -1 prints as 4294967295 with %u and as FFFFFFFF with %x, while -3000000000 is below
    // the 32-bit range and uses all 64 bits.
    if (v < 0 && v >= INT32_MIN) return static_cast<uint32_t>(v);
    return static_cast<uint64_t>(v);
  }

  double FloatArg() {
    const FormatArg& arg = NextArg();
    if (auto* v = std::get_if<double>(&arg.value())) return *v;
    Invalid();
  }

  std::string Convert(char type, int64_t precision) {
    int prec = static_cast<int>(precision);
    switch (type) {
      case 'd': {
        int64_t v = IntegerArg();
        // The negation is done in unsigned arithmetic, so INT64_MIN yields its magnitude without
        // overflow.
        uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        std::string s = ZeroPad(Digits(magnitude, 10), precision);
        return v < 0 ? "-" + s : s;
      }
      case 'u':
        return ZeroPad(Digits(AsUnsigned(IntegerArg()), 10), precision);
      case 'x':
        return ZeroPad(Digits(AsUnsigned(IntegerArg()), 16), precision);
      case 's': {
        const FormatArg& arg = NextArg();
        auto* v = std::get_if<std::string>(&arg.value());
        if (!v) Invalid();
        // A precision cuts strings short: "%.3s" of "abcdef" gives "abc".
        if (precision >= 0 && precision < static_cast<int64_t>(v->size())) {
          return v->substr(0, static_cast<size_t>(precision));
        }
        return *v;
      }
      case 'c': {
        int64_t v = IntegerArg();
        // Only the low 8 bits of the integer become the character.
        return std::string(1, static_cast<char>(static_cast<uint8_t>(v)));
      }
      case 'p': {
        const FormatArg& arg = NextArg();
        auto* v = std::get_if<const void*>(&arg.value());
        if (!v) Invalid();
        // Pointers always show at least 8 upper-case hex digits.
        return ZeroPad(Digits(reinterpret_cast<uintptr_t>(*v), 16), 8);
      }
      case 'f':
        return float_text::FixedText(FloatArg(), precision < 0 ? 2 : prec, false);
      case 'n':
        return float_text::FixedText(FloatArg(), precision < 0 ? 2 : prec, true);
      case 'e':
        // An unset or out-of-range precision becomes 15, and the exponent always has at least
        // three digits.
        return float_text::ExponentText(FloatArg(), precision < 0 || precision > 18 ? 15 : prec, 3);
      case 'g':
        return float_text::GeneralText(FloatArg(), precision < 0 ? 15 : prec);
      case 'm': {
        double v = FloatArg();
        std::string amount = float_text::FixedText(v, precision < 0 ? 2 : prec, true);
        // Negative amounts are shown in parentheses without a minus sign: -1234.5 gives
        // "($1,234.50)".
        if (!amount.empty() && amount[0] == '-') return "($" + amount.substr(1) + ")";
        if (amount[0] >= '0' && amount[0] <= '9') return "$" + amount;
        return amount;  // NAN, INF
      }
      default:
        Invalid();
    }
  }

  std::string_view format_;
  const FormatArg* args_;
  size_t count_;
  // The index of the next argument to use; "*" values, index prefixes and conversions all read and
  // move it.
  size_t next_ = 0;
  std::string out_;
};

}  // namespace

std::string Format(std::string_view format, std::initializer_list<FormatArg> args) {
  return Formatter(format, args).Run();
}

}  // namespace rtl
