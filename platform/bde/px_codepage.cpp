/*
 * Builds byte maps between table code pages and the ANSI code page. Pages 1252, 850 and 437 go
 * through the platform converter, and the others come from the included kDosPages tables. Each
 * byte is converted through a character, so a byte with no single ANSI equivalent becomes '?'. All
 * maps are built together on the first CodePageMapOf call and then kept. A code page that has no
 * map gives nullptr.
 */
#include "platform/bde/px_codepage.h"

#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/kernel/codepage.h"

namespace bde::px {
namespace {

#include "platform/bde/px_codepage_tables.inc"

std::unique_ptr<CodePageMap> BuildMap(int codePage, const char16_t* toUnicode) {
  auto map = std::make_unique<CodePageMap>();
  map->codePage = codePage;
  // For 1252, the in-place conversions return without touching the bytes.
  map->identity = codePage == 1252;
  // ANSI bytes that no source byte reaches convert back to '?'.
  std::memset(map->fromAnsi, '?', sizeof map->fromAnsi);
  for (int b = 0; b < 256; ++b) {
    char16_t unicode;
    if (toUnicode != nullptr) {
      unicode = toUnicode[b];
    } else {
      const char byte = static_cast<char>(b);
      win::MultiByteToWideChar(static_cast<win::UINT>(codePage), 0, &byte, 1, &unicode, 1);
    }
    const std::string ansi = win::WideToAnsi(std::u16string_view(&unicode, 1));
    // A character that gives no single ANSI byte becomes '?'.
    const uint8_t a = ansi.size() == 1 ? static_cast<uint8_t>(ansi[0]) : '?';
    map->toAnsi[b] = a;
    // Only a character both sides have converts back.
    if (a != '?' || unicode == u'?') map->fromAnsi[a] = static_cast<uint8_t>(b);
  }
  return map;
}

std::vector<std::unique_ptr<CodePageMap>> BuildMaps() {
  std::vector<std::unique_ptr<CodePageMap>> maps;
  for (int page : {1252, 850, 437}) maps.push_back(BuildMap(page, nullptr));
  for (const DosPage& page : kDosPages) maps.push_back(BuildMap(page.codePage, page.toUnicode));
  return maps;
}

}  // namespace

std::string CodePageMap::ToAnsi(const uint8_t* bytes, size_t length) const {
  std::string text(reinterpret_cast<const char*>(bytes), length);
  ToAnsiInPlace(text.data(), length);
  return text;
}

void CodePageMap::ToAnsiInPlace(char* text, size_t length) const {
  if (identity) return;
  for (size_t i = 0; i < length; ++i)
    text[i] = static_cast<char>(toAnsi[static_cast<uint8_t>(text[i])]);
}

void CodePageMap::FromAnsiInPlace(char* text, size_t length) const {
  if (identity) return;
  for (size_t i = 0; i < length; ++i)
    text[i] = static_cast<char>(fromAnsi[static_cast<uint8_t>(text[i])]);
}

const CodePageMap* CodePageMapOf(int codePage) {
  // Built once, on first use, and kept for the life of the process.
  static const auto* maps = new std::vector<std::unique_ptr<CodePageMap>>(BuildMaps());
  // The first map with the number wins, so a kDosPages entry that repeats one of the three
  // built-in pages is never returned.
  for (const auto& map : *maps)
    if (map->codePage == codePage) return map.get();
  return nullptr;
}

}  // namespace bde::px
