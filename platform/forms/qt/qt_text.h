// Text at the edge between the forms (Windows-1252 bytes) and Qt (Unicode).
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace forms::qt {

QString ToQString(std::string_view ansi);
std::string FromQString(const QString& text);
// Line breaks of the programs' texts (CR, or CR LF) become Qt's.
QString ToQStringLines(std::string_view ansi);
// A caption whose "&" marks the key of a control that Qt does not underline (a label): "&&" shows
// one "&", a single "&" is dropped.
QString WithoutMnemonic(std::string_view ansi);

}  // namespace forms::qt
