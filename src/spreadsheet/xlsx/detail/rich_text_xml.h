// The runs of a string item (<si>, <is>, a note's <text>): read from <r><rPr>...</rPr><t>, and
// written back the same way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/model/rich_text.h"
#include "spreadsheet/xlsx/detail/xml_stream.h"
#include "spreadsheet/xlsx/detail/xml_writer.h"

namespace tw::sheet {

// What a run's colour needs to become ARGB: the file's indexed palette and theme colours.
struct RunColors {
  std::vector<uint32_t> palette, theme;
};

// Collects the runs of one item, fed its elements by the reader of the item; the text of each run
// comes through run(), as the item's reader finds it in a <t>.
class RunsReader {
 public:
  explicit RunsReader(const RunColors* colors = nullptr) : colors_(colors) {}
  void start(std::string_view name, XmlAttrs attrs);
  void end(std::string_view name);
  // Text of a <t>. Outside a run (a damaged item) it joins the last one, or one of its own, so that
  // the runs always hold the item's whole text.
  void chars(std::string_view s) {
    if (!inRun_ && runs_.empty()) pending_.append(s);
    if (!runs_.empty()) runs_.back().text.append(s);
  }
  bool any() const { return !runs_.empty(); }
  // The runs with their "_xHHHH_" escapes decoded.
  RichText take();
  void clear() {
    runs_.clear();
    pending_.clear();
    inRun_ = inProps_ = false;
  }

 private:
  void property(std::string_view name, XmlAttrs attrs);
  const RunColors* colors_;
  RichText runs_;
  std::string pending_;  // text before the first run
  bool inRun_ = false, inProps_ = false;
};

// The content of a string item: a <t>, or a run for each part of a rich text.
void writeStringItem(XmlWriter& out, std::string_view plain, const RichText* runs);

}  // namespace tw::sheet
