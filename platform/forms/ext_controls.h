// Panels, radio groups and images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/forms/controls.h"
#include "platform/forms/strings.h"
#include "platform/kernel/exception.h"

namespace forms {

enum TPanelBevel : uint8_t { bvNone, bvLowered, bvRaised };

// A container with an optional caption in its middle and a bevel around it.
class TPanel : public TWinControl {
 public:
  explicit TPanel(classes::TComponent* owner) : TWinControl(owner) {}

  TPanelBevel BevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(TPanelBevel value);

 private:
  TPanelBevel bevelOuter_ = bvRaised;
};

struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;

  bool operator==(const TRect&) const = default;
};

// A group of radio buttons made from a list of items, laid out in columns: the items fill the
// first column from the top, then the next. Choosing an item, by the user or the program, fires
// OnClick.
class TRadioGroup : public TWinControl {
 public:
  explicit TRadioGroup(classes::TComponent* owner);

  TStrings& Items() { return items_; }
  const TStrings& Items() const { return items_; }
  // -1 when none is chosen; values outside the items are brought to the nearest end.
  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int value);
  // 1 to 16.
  int Columns() const { return columns_; }
  void SetColumns(int value);
  // Where item `index` sits, in the group's own coordinates.
  TRect ItemRect(int index) const;
  // Which column and row item `index` is in.
  int ItemColumn(int index) const;
  int ItemRow(int index) const;

  // The user clicks item `index`.
  bool UserSelect(int index);

 private:
  int RowsPerColumn() const;
  void ItemsChanged();

  TStrings items_;
  int itemIndex_ = -1;
  int columns_ = 1;
};

// A picture that cannot be read.
class EInvalidGraphic : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

// A picture of the program's own, kept as the bytes of a PNG image; the face decodes it. Empty
// until loaded.
class TPicture {
 public:
  bool Empty() const { return png_.empty(); }
  int Width() const { return width_; }
  int Height() const { return height_; }
  const std::vector<uint8_t>& PngBytes() const { return png_; }

  // EInvalidGraphic when the bytes do not start as a PNG image does.
  void LoadFromPng(std::vector<uint8_t> bytes);
  // EFOpenError when the file cannot be opened; EInvalidGraphic as above.
  void LoadFromFile(const std::string& fileName);
  void Clear();

  std::function<void()> OnChange;  // set by the image that shows it

 private:
  std::vector<uint8_t> png_;
  int width_ = 0;
  int height_ = 0;
};

class TImage : public TControl {
 public:
  explicit TImage(classes::TComponent* owner);

  TPicture& Picture() { return picture_; }
  const TPicture& Picture() const { return picture_; }
  // The image takes the size of its picture.
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool value);
  // The picture is drawn to fill the image.
  bool Stretch() const { return stretch_; }
  void SetStretch(bool value);

 private:
  void PictureChanged();

  TPicture picture_;
  bool autoSize_ = false;
  bool stretch_ = false;
};

}  // namespace forms
