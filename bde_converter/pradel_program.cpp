/*
 * Starts the database engine, looks up alias paths and runs the program. Engine calls report
 * failure as exceptions through bde::Check, which StartBde turns into false after an error box and
 * GetBdeAliasPath turns into an empty string. RunPradel creates the components and the window only
 * after the engine has started, so a failed start returns kEngineStartupFailedExitCode with no
 * window shown.
 */
#include "bde_converter/pradel_program.h"

#include <exception>

#include "bde_converter/convert_form.h"
#include "platform/bde/engine.h"
#include "platform/forms/application.h"
#include "platform/forms/message_boxes.h"
#include "platform/kernel/codepage.h"
#include "zeclient/components/component_lookups.h"

namespace pradel {
namespace {

constexpr const char* kEngineStartupFailed =
    "Falha na inicialização do BDE ( Borland Database Engine ) !";
constexpr const char* kErrorCaption = "Error";

}  // namespace

bool StartBde() {
  try {
    // Any std::exception from Check counts as a failed start.
    bde::Check(bde::DbiInit());
    return true;
  } catch (const std::exception&) {
    // The text is written as UTF-8 and converted to the ANSI code page before the box shows it,
    // which is the byte form the window tests compare against.
    forms::MessageBox(win::Utf8ToAnsi(kEngineStartupFailed), kErrorCaption,
                      forms::TMsgBoxKind::mbkError, forms::TMsgBoxButtons::mbbOk);
    return false;
  }
}

std::string GetBdeAliasPath(const std::string& alias) {
  try {
    bde::DBDesc desc{};
    bde::Check(bde::DbiGetDatabaseDesc(alias.c_str(), &desc));
    // The fixed description buffer is copied into a std::string up to its terminator.
    return desc.szPhyName;
  } catch (const std::exception&) {
    // An alias the engine does not know yields "", which leaves the directory for the user to
    // type.
    return "";
  }
}

int RunPradel() {
  // A program that cannot read its sources must not tell the system it went well.
  if (!StartBde()) return kEngineStartupFailedExitCode;
  // The components unit lives for the whole message loop.
  ze::TzeZedbUnit components;
  forms::TApplication& application = forms::Application();
  application.Initialize();
  TfrmConvert* form = nullptr;
  application.CreateForm(form);
  application.Run();
  return application.ExitCode();
}

}  // namespace pradel
