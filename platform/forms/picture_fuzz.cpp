// A picture from outside, loaded as an image control loads it (from its bytes and from a file) and
// shown in a control that takes the picture's size, as Pradel's window shows its logo. Whatever the
// bytes, the picture is taken or refused with EInvalidGraphic, and the control it sizes can still
// be asked where it lies.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/forms/ext_controls.h"
#include "platform/kernel/fuzz_scratch_testing.h"

namespace {

void Show(forms::TImage& image) {
  // Where the control lies, as a click on the window asks it.
  for (const int x : {0, 8, 100, 0x7FFFFFFF}) {
    for (const int y : {0, 182, 0x7FFFFFFF}) (void)image.ContainsPoint(x, y);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string file =
      (win::testing::FuzzScratchDirectory("picture-fuzz") / "logo.png").string();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  forms::TImage image(nullptr);
  image.SetBounds(8, 182, 0, 0);
  image.SetAutoSize(true);
  try {
    image.Picture().LoadFromPng(std::vector<uint8_t>(data, data + size));
    if (image.Picture().Width() <= 0 || image.Picture().Height() <= 0) std::abort();
    Show(image);
  } catch (const forms::EInvalidGraphic&) {
    if (!image.Picture().Empty()) std::abort();
  }
  forms::TImage fromFile(nullptr);
  fromFile.SetAutoSize(true);
  try {
    fromFile.Picture().LoadFromFile(file);
    Show(fromFile);
  } catch (const forms::EInvalidGraphic&) {
  }
  return 0;
}
