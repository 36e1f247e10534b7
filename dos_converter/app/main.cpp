// gralen: moves a company's MS-DOS accounting or fiscal books into ZovadEzare tables. Its settings
// are in <configuration directory>/gralen/CONFIG.INI (see the README).
#include "dos_converter/gralen_program.h"
#include "platform/forms/qt/qt_face.h"
#include "zeclient/components/component_lookups.h"

int main(int argc, char** argv) {
  forms::qt::TQtFace face(argc, argv);
  ze::TzeZedbUnit components;
  return gralen::RunGralen();
}
