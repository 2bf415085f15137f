// Hyperlinks of cells, and what a paste does to them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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

// The sheets copied into a workbook from one source workbook, one after another: links between them
// go to the copies, whatever names the copies got. A copy from another source, or of a sheet already
// in the run (the same file once more), starts a new run.
struct SheetCopyRun {
  struct Copy {
    const void* source;  // the source sheet, for its identity only: it may be gone
    std::string sourceName, copyName;
  };
  const void* from = nullptr;  // the source workbook, for its identity only
  std::vector<Copy> copies;
};

// Makes the locations of `links` that go to a sheet of the run go to its copy.
void followCopiedSheets(std::vector<Hyperlink>& links, const SheetCopyRun& run);
struct Sheet;
struct Workbook;
// Adds `copy`, now in `dst`, as the copy of `src` of `from` to the run of `dst`, and makes the links
// of the run's copies follow the names of the copies.
void addToCopyRun(Workbook& dst, const Workbook& from, const Sheet& src, Sheet& copy);
// Makes the locations that go to sheet `from` go to sheet `to`.
void renameLocationSheet(std::vector<Hyperlink>& links, std::string_view from, std::string_view to);

}  // namespace tw::sheet
