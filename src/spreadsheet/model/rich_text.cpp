#include "spreadsheet/model/rich_text.h"

#include <algorithm>

#include "spreadsheet/model/model.h"

namespace tw::sheet {

std::string plainText(const RichText& runs) {
  std::string out;
  for (const TextRun& r : runs) out += r.text;
  return out;
}

uint32_t addPlainText(Workbook& wb, std::string_view text) {
  const uint32_t index = wb.strings.add(text);
  if (wb.richText.empty() || !wb.richText.byText.count(index)) return index;
  auto [it, added] = wb.richText.plainTwin.try_emplace(index, 0);
  if (added) it->second = wb.strings.append(text);
  return it->second;
}

uint32_t addRichText(Workbook& wb, RichText runs) {
  const bool plain = std::all_of(runs.begin(), runs.end(), [](const TextRun& r) { return !r.font; });
  if (plain) return addPlainText(wb, plainText(runs));
  const uint32_t index = wb.strings.append(plainText(runs));
  wb.richText.byText.emplace(index, std::move(runs));
  return index;
}

}  // namespace tw::sheet
