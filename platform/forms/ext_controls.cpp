// Panels, radio groups and images.
#include "platform/forms/ext_controls.h"

#include <algorithm>

#include "platform/kernel/stream.h"

namespace forms {
namespace {

// The caption band at the top of a group and the margins around its items.
constexpr int kCaptionHeight = 16;
constexpr int kSideMargin = 8;
constexpr int kBottomMargin = 5;

// A PNG file starts with its signature, then the IHDR chunk: length (4), "IHDR", width (4, big
// endian), height (4, big endian), ...
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// The 8-byte signature plus the 4-byte length put the chunk type at 12, the width at 16 and the
// height at 20. A header check needs all 24 bytes.
constexpr size_t kIhdrTypeOffset = 12;
constexpr size_t kIhdrWidthOffset = 16;
constexpr size_t kIhdrHeightOffset = 20;
constexpr size_t kPngHeaderSize = 24;

// The caller must make sure offset + 3 is inside the vector. LoadFromPng calls this only after
// checking that there are at least 24 bytes.
uint32_t BigEndian32(const std::vector<uint8_t>& bytes, size_t offset) {
  return (uint32_t{bytes[offset]} << 24) | (uint32_t{bytes[offset + 1]} << 16) |
         (uint32_t{bytes[offset + 2]} << 8) | uint32_t{bytes[offset + 3]};
}

}  // namespace

// ----- TPanel

void TPanel::SetBevelOuter(TPanelBevel value) { SetProperty(bevelOuter_, value); }

// ----- TRadioGroup

TRadioGroup::TRadioGroup(classes::TComponent* owner) : TWinControl(owner) {
  SetTabStop(true);
  // Any change to the items runs ItemsChanged, so an index past the end of the list does not
  // survive.
  items_.OnChange = [this] { ItemsChanged(); };
}

void TRadioGroup::SetItemIndex(int value) {
  // Count() is never negative, so the upper bound is at least -1. With no items, any value becomes
  // -1.
  value = std::clamp(value, -1, items_.Count() - 1);
  if (value == itemIndex_) return;
  itemIndex_ = value;
  Changed();
  // OnClick fires only after a real change, whether the program or the user made it.
  Click();
}

void TRadioGroup::SetColumns(int value) {
  // Raising the value to at least 1 keeps the divisions in RowsPerColumn and ItemRect away from
  // zero.
  value = std::clamp(value, 1, 16);
  if (value == columns_) return;
  columns_ = value;
  Changed();
}

int TRadioGroup::RowsPerColumn() const {
  // This is a rounded-up division. For example, 3 items in 2 columns give 2 rows. With no items
  // the answer is 1, so ItemColumn and ItemRow never divide by zero.
  return std::max(1, (items_.Count() + columns_ - 1) / columns_);
}

int TRadioGroup::ItemColumn(int index) const { return index / RowsPerColumn(); }

int TRadioGroup::ItemRow(int index) const { return index % RowsPerColumn(); }

TRect TRadioGroup::ItemRect(int index) const {
  const int rows = RowsPerColumn();
  const int columnWidth = std::max(0, Width() - 2 - kSideMargin) / columns_;
  const int usable = std::max(0, Height() - kCaptionHeight - kBottomMargin);
  const int rowHeight = usable / rows;
  // The pixels left over after dividing are split above and below. For example, 49 usable pixels
  // over 2 rows give rows of 24, with 1 left over, and an offset of 0.
  const int top = kCaptionHeight + (usable % rows) / 2 + ItemRow(index) * rowHeight;
  const int left = kSideMargin + ItemColumn(index) * columnWidth;
  return TRect{left, top, left + columnWidth, top + rowHeight};
}

bool TRadioGroup::UserSelect(int index) {
  // Unlike SetItemIndex, an index out of range is refused here rather than clamped.
  if (index < 0 || index >= items_.Count()) return false;
  return RunUserInput([this, index] { SetItemIndex(index); });
}

void TRadioGroup::ItemsChanged() {
  // The field is set directly, so losing the chosen item fires no OnClick. An index still inside
  // the list is kept as it is.
  if (itemIndex_ >= items_.Count()) itemIndex_ = -1;
  Changed();
}

// ----- TPicture

void TPicture::LoadFromPng(std::vector<uint8_t> bytes) {
  const bool header =
      bytes.size() >= kPngHeaderSize &&
      std::equal(std::begin(kPngSignature), std::end(kPngSignature), bytes.begin()) &&
      std::equal(bytes.begin() + kIhdrTypeOffset, bytes.begin() + kIhdrTypeOffset + 4, "IHDR");
  const uint32_t width = header ? BigEndian32(bytes, kIhdrWidthOffset) : 0;
  const uint32_t height = header ? BigEndian32(bytes, kIhdrHeightOffset) : 0;
  // A failed header check leaves both sizes at 0, so it is refused here too. Sizes above
  // 0x7FFFFFFF would not fit in the int fields.
  if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
    throw EInvalidGraphic("The picture is not a PNG image");
  }
  // Nothing is changed until the bytes pass the check, so a refused picture leaves the old one in
  // place.
  png_ = std::move(bytes);
  width_ = static_cast<int>(width);
  height_ = static_cast<int>(height);
  // OnChange runs after the new size is stored, so the image reads the new width and height.
  if (OnChange) OnChange();
}

void TPicture::LoadFromFile(const std::string& fileName) {
  rtl::TFileStream file(fileName, rtl::fmOpenRead | rtl::fmShareDenyNone);
  std::vector<uint8_t> bytes(static_cast<size_t>(file.Size()));
  // The whole file is read into memory, and the header is checked only afterwards by LoadFromPng.
  file.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  LoadFromPng(std::move(bytes));
}

void TPicture::Clear() {
  png_.clear();
  width_ = 0;
  height_ = 0;
  if (OnChange) OnChange();
}

// ----- TImage

TImage::TImage(classes::TComponent* owner) : TControl(owner) {
  picture_.OnChange = [this] { PictureChanged(); };
}

void TImage::SetAutoSize(bool value) {
  if (value == autoSize_) return;
  autoSize_ = value;
  // Turning AutoSize on resizes the image at once to fit the current picture.
  PictureChanged();
}

void TImage::SetStretch(bool value) { SetProperty(stretch_, value); }

void TImage::PictureChanged() {
  // An empty picture, for example after Clear, leaves the image's size as it is instead of
  // shrinking it to 0.
  if (autoSize_ && !picture_.Empty()) {
    SetBounds(Left(), Top(), picture_.Width(), picture_.Height());
  }
  Changed();
}

}  // namespace forms
