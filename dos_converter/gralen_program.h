// Gralen's program block: the application's title and windows, made in their order, then the
// message loop until the main window closes. The program's main adds only the face (Qt) and the
// start of the dataset components; tests make the windows headless.
#pragma once

namespace gralen {

class TFrmMain;
class TFrmContabil;
class TFrmFiscal;
class TFrmZPDQ;

struct TGralenWindows {
  TFrmMain* main = nullptr;
  TFrmContabil* contabil = nullptr;
  TFrmFiscal* fiscal = nullptr;
  TFrmZPDQ* zpdq = nullptr;
};

// Sets the title "Conversor Brevantis" and creates TFrmMain (which shows itself, then loads the
// settings and fills the lists as it is made), TFrmContabil, TFrmFiscal and TFrmZPDQ, all owned
// by the application.
TGralenWindows CreateGralenWindows();

// CreateGralenWindows, then the loop; returns the program's exit code.
int RunGralen();

}  // namespace gralen
