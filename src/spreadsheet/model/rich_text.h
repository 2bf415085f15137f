// Texts whose parts have fonts of their own (rich text). A workbook keeps them beside its string pool,
// by pool index, so that a plain text costs nothing more than it did.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tw::sheet {

struct Workbook;

// A run's font. What a run does not give (empty name, size 0, colour 0) it takes from its cell; the
// flags it gives stand as they are.
struct RunFont {
  std::string name;
  double size = 0;
  uint32_t color = 0;      // ARGB
  uint8_t family = 0;      // the font family number of the file, 0: none
  bool bold = false, italic = false, strike = false;
  uint8_t underline = 0;   // as Font::underline
  uint8_t script = 0;      // as Font::script
  bool operator==(const RunFont&) const = default;
};

struct TextRun {
  std::string text;
  std::optional<RunFont> font;  // none: the run looks like its cell
  bool operator==(const TextRun&) const = default;
};

using RichText = std::vector<TextRun>;

std::string plainText(const RichText& runs);

// The rich texts of a workbook, by the pool index of their plain text. A rich text has a pool entry of
// its own, never shared with a plain cell's.
struct RichTexts {
  std::unordered_map<uint32_t, RichText> byText;
  // The pool index plain cells use for a text that a rich text holds too (the pool finds the rich one).
  std::unordered_map<uint32_t, uint32_t> plainTwin;
  bool empty() const { return byText.empty(); }
  const RichText* find(uint32_t text) const {
    if (byText.empty()) return nullptr;
    auto it = byText.find(text);
    return it == byText.end() ? nullptr : &it->second;
  }
};

// Adds a plain text to the workbook's pool, as StringPool::add, never giving a rich text's entry.
uint32_t addPlainText(Workbook& wb, std::string_view text);
// Adds `runs` as a text of its own; runs that all look like their cell make a plain text.
uint32_t addRichText(Workbook& wb, RichText runs);

}  // namespace tw::sheet
