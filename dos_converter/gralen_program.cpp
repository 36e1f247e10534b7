/*
 * Starts the converter: initialises the application and creates the main window and three
 * file-choice windows. It hands the accounting and fiscal windows to the main window, then runs
 * the event loop and returns its exit code.
 */
#include "dos_converter/gralen_program.h"

#include "dos_converter/file_choice_forms.h"
#include "dos_converter/main_form.h"
#include "platform/forms/application.h"

namespace gralen {

TGralenWindows CreateGralenWindows() {
  forms::TApplication& application = forms::Application();
  application.Initialize();
  application.SetTitle("Conversor Brevantis");
  TGralenWindows windows;
  application.CreateForm(windows.main);
  application.CreateForm(windows.contabil);
  application.CreateForm(windows.fiscal);
  application.CreateForm(windows.zpdq);
  windows.main->SetFileChoiceForms(windows.contabil, windows.fiscal);
  return windows;
}

int RunGralen() {
  CreateGralenWindows();
  forms::Application().Run();
  return forms::Application().ExitCode();
}

}  // namespace gralen
