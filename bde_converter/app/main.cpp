// Pradel: copies the Paradox tables of a product's Windows edition into ZovadEzare tables and
// registers the aliases they are found under.
#include "bde_converter/pradel_program.h"
#include "platform/forms/qt/qt_face.h"

int main(int argc, char** argv) {
  forms::qt::TQtFace face(argc, argv);
  return pradel::RunPradel();
}
