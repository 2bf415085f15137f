// Hyperlinks of cells, and what a paste does to them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>


namespace tw::sheet {

struct Range;

struct Hyperlink {
  // The cells it covers, 0-based and inclusive (a Range, kept apart so that model.h can hold links).
  uint32_t firstRow = 0, firstCol = 0, lastRow = 0, lastCol = 0;
  std::string target;    // outside the workbook: web address, file, UNC path, mailto; empty for none
  std::string location;  // inside a workbook ("Sheet2!A1", a name), or a place in the target
  std::string display, tooltip;
  bool operator==(const Hyperlink&) const = default;
};

// Replaces the hyperlinks of `to` that meet `area` by those of `from` that meet `source`, cut to it and
// moved by (dRow, dCol). A location stays as it is: a paste keeps no link to the source's sheets.
void pasteHyperlinks(const std::vector<Hyperlink>& from, const Range& source, const Range& area, int64_t dRow,
                     int64_t dCol, std::vector<Hyperlink>& to);

struct Sheet;
// Makes the links between the sheets of a run of copies from one file (source sheet name -> its copy,
// the newest last) go to the copies, whatever names they got: those of the newest copy, and those of
// the earlier ones that go to the newest's sheet.
void followCopiedSheets(const std::vector<std::pair<std::string, Sheet*>>& copies);
// Makes the locations that go to sheet `from` go to sheet `to`.
void renameLocationSheet(std::vector<Hyperlink>& links, std::string_view from, std::string_view to);

}  // namespace tw::sheet
