/*
 * Runs the alias builder: a TzeZedbUnit object stays alive while the application creates the
 * TForm1 window and runs its message loop, and the loop's exit code is returned.
 */
#include "alias_builder/vasko_program.h"

#include "alias_builder/alias_form.h"
#include "platform/forms/application.h"
#include "zeclient/components/component_lookups.h"

namespace vasko {

int RunVasko() {
  ze::TzeZedbUnit components;
  forms::TApplication& application = forms::Application();
  application.Initialize();
  TForm1* form = nullptr;
  application.CreateForm(form);
  application.Run();
  return application.ExitCode();
}

}  // namespace vasko
