// Windows-1252 to and from Unicode at the widgets.
#include "platform/forms/qt/qt_text.h"

#include "platform/kernel/codepage.h"

namespace forms::qt {

// The codepage conversion yields UTF-16 units, which QString takes unchanged.
QString ToQString(std::string_view ansi) {
  const std::u16string wide = win::AnsiToWide(ansi);
  return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

std::string FromQString(const QString& text) {
  return win::WideToAnsi(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), text.size()));
}

// A CR directly before LF is dropped and any other CR becomes LF, so "a\r\nb\rc" becomes
// "a\nb\nc"; a lone LF passes as it is.
QString ToQStringLines(std::string_view ansi) {
  std::string lines;
  lines.reserve(ansi.size());
  for (size_t i = 0; i < ansi.size(); ++i) {
    if (ansi[i] != '\r') {
      lines += ansi[i];
    } else if (i + 1 >= ansi.size() || ansi[i + 1] != '\n') {
      lines += '\n';
    }
  }
  return ToQString(lines);
}

QString WithoutMnemonic(std::string_view ansi) {
  std::string shown;
  shown.reserve(ansi.size());
  for (size_t i = 0; i < ansi.size(); ++i) {
    // The "&" is skipped and the next byte kept, so "&&Save &As" shows "&Save As"; a trailing "&"
    // has no next byte and is kept.
    if (ansi[i] == '&' && i + 1 < ansi.size()) ++i;
    shown += ansi[i];
  }
  return ToQString(shown);
}

}  // namespace forms::qt
