// A picture from outside, loaded as an image control loads it (from its bytes and from a file) and
// shown in a control that takes the picture's size, as Pradel's window shows its logo. Whatever the
// bytes, the picture is taken or refused with EInvalidGraphic, and the control it sizes can still
// be asked where it lies.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/forms/ext_controls.h"

namespace {

struct Scratch {
  std::string file;
  std::string dir;
  Scratch() {
    char shared[] = "/dev/shm/ze-picture-fuzz-XXXXXX";
    char temporary[] = "/tmp/ze-picture-fuzz-XXXXXX";
    const char* made = ::mkdtemp(shared);
    if (made == nullptr) made = ::mkdtemp(temporary);
    if (made == nullptr) std::abort();
    dir = made;
    file = dir + "/logo.png";
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

void Show(forms::TImage& image) {
  // Where the control lies, as a click on the window asks it.
  for (const int x : {0, 8, 100, 0x7FFFFFFF}) {
    for (const int y : {0, 182, 0x7FFFFFFF}) (void)image.ContainsPoint(x, y);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  {
    std::ofstream out(scratch.file, std::ios::binary | std::ios::trunc);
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
    fromFile.Picture().LoadFromFile(scratch.file);
    Show(fromFile);
  } catch (const forms::EInvalidGraphic&) {
  }
  return 0;
}
