// Vasko: registers on a ZovadEzare server the aliases of a product's directory tree.
#include "alias_builder/vasko_program.h"
#include "platform/forms/qt/qt_face.h"

int main(int argc, char** argv) {
  forms::qt::TQtFace face(argc, argv);
  return vasko::RunVasko();
}
