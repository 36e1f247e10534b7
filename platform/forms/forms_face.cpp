// The face in force.
#include "platform/forms/forms_face.h"

#include <atomic>

#include "platform/forms/headless_forms.h"

namespace forms {
namespace {

std::atomic<TFormsFace*>& Installed() {
  static std::atomic<TFormsFace*> installed{nullptr};
  return installed;
}

// Never destroyed: a form may still be freed while the process ends.
TFormsFace& StandIn() {
  static auto* standIn = new THeadlessForms;
  return *standIn;
}

}  // namespace

TFormsFace& FormsFace() {
  TFormsFace* face = Installed().load();
  return face != nullptr ? *face : StandIn();
}

TFormsFace* SetFormsFace(TFormsFace* face) { return Installed().exchange(face); }

}  // namespace forms
