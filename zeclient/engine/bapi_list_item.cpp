// TttBapiListItem: last results, properties and the not-supported answer.
#include "zeclient/engine/bapi_list_item.h"

#include <string>

#include "platform/forms/message_boxes.h"
#include "platform/kernel/format.h"

namespace ze {
namespace {

// The box's caption is read into a 256-byte buffer.
constexpr size_t kCaptionMax = 255;

}  // namespace

// Every code replaces the handle's own result, but only a nonzero one reaches the thread's word,
// so a later success leaves the thread's last failure in place.
void TttBapiListItem::SetLastError(TzeResult code) {
  lastResult_ = code;
  if (code != kResultOk) SetThreadLastResult(code);
}

// Answers not-supported without a box and leaves length as the caller gave it.
TzeResult TttBapiListItem::GetProp(uint32_t, void*, uint16_t, uint16_t&) {
  return NotSupportedQuiet("TttBapiListItem.GetProp");
}

// Stores nothing, yet answering 0 clears any earlier failure code on the handle.
TzeResult TttBapiListItem::SetProp(uint32_t, uintptr_t) { return Answer(kResultOk); }

TzeResult TttBapiListItem::SetPropCheck(uint32_t, bool) { return Answer(kResultOk); }

TzeResult TttBapiListItem::NotSupported(std::string_view context) {
  if (!context.empty()) {
    std::string text = rtl::Format(ClientStrings().GetString(kClientNotSupported), {context});
    std::string caption = ClientStrings().GetString(kClientSystemMessageCaption);
    // Kept to 255 characters so the caption fits its 256-byte buffer with the terminator.
    if (caption.size() > kCaptionMax) caption.resize(kCaptionMax);
    forms::MessageBox(text, caption, forms::TMsgBoxKind::mbkInformation);
  }
  return Answer(kResultNotSupported);
}

TzeResult TttBapiListItem::NotSupportedQuiet(std::string_view) {
  return Answer(kResultNotSupported);
}

}  // namespace ze
