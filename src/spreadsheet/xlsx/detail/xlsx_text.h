// Texts of an XLSX package: the "_xHHHH_" escapes and the shared-string table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/model/model.h"
#include "spreadsheet/xlsx/detail/rich_text_xml.h"
#include "spreadsheet/xlsx/detail/xml_stream.h"

namespace tw::sheet {

// Decodes the "_xHHHH_" escapes that stand for characters XML cannot carry ("_x000D_" a carriage
// return, "_x005F_" an underscore); UTF-16 surrogate pairs become one character.
std::string decodeXlsxEscapes(std::string_view text);

// Collects the text of a string item (<si>, <is>): its <t> and the <t> of its runs, never the
// phonetic guide (<rPh>) that East Asian files add; and the runs with their fonts, when it has any.
struct StringItemText {
  std::string text;
  RunsReader runs;
  int depth = 0;  // 0: outside the item
  bool inT = false;
  int phonetic = 0;  // nesting inside <rPh>

  explicit StringItemText(const RunColors* colors = nullptr) : runs(colors) {}
  void start(std::string_view name, XmlAttrs attrs) {
    if (name == "rPh")
      ++phonetic;
    else if (name == "t" && !phonetic)
      inT = true;
    else if (!phonetic)
      runs.start(name, attrs);
  }
  void end(std::string_view name) {
    if (name == "rPh")
      --phonetic;
    else if (name == "t")
      inT = false;
    else if (!phonetic)
      runs.end(name);
  }
  void chars(std::string_view s) {
    if (!inT) return;
    text.append(s);
    runs.chars(s);
  }
  void clear() {
    text.clear();
    runs.clear();
    inT = false;
    phonetic = 0;
  }
};

// Reads the shared-string part into `wb.strings`; `ids` receives the pool index of each item.
class SharedStringsReader : public XmlHandler {
 public:
  SharedStringsReader(Workbook& wb, std::vector<uint32_t>& ids, const RunColors* colors = nullptr)
      : wb_(wb), ids_(ids), item_(colors) {}
  void start(std::string_view name, XmlAttrs attrs) override;
  void end(std::string_view name) override;
  void text(std::string_view s) override { item_.chars(s); }

 private:
  Workbook& wb_;
  std::vector<uint32_t>& ids_;
  StringItemText item_;
  bool inItem_ = false;
};

}  // namespace tw::sheet
