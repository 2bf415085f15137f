#include "cli/dump_workbook.h"

#include <algorithm>
#include <string>

#include "cli/json_writer.h"
#include "spreadsheet/numfmt/number_format.h"

namespace tw::cli {
namespace {

using sheet::CellType;

const char* formatName(sheet::FileFormat f) {
  switch (f) {
    case sheet::FileFormat::Csv:
      return "csv";
    case sheet::FileFormat::Xlsx:
      return "xlsx";
    case sheet::FileFormat::Xls:
      return "xls";
    case sheet::FileFormat::None:
      break;
  }
  return "none";
}

const char* stateName(sheet::SheetState s) {
  switch (s) {
    case sheet::SheetState::Visible:
      return "visible";
    case sheet::SheetState::Hidden:
      return "hidden";
    case sheet::SheetState::VeryHidden:
      return "veryHidden";
  }
  return "visible";
}

const std::string& numberFormatOf(const sheet::Workbook& wb, const sheet::Cell& c) {
  return wb.styles[c.style < wb.styles.size() ? c.style : 0].numberFormat;
}

std::string shownText(const sheet::Workbook& wb, const sheet::Cell& c) {
  const std::string& code = numberFormatOf(wb, c);
  switch (c.type) {
    case CellType::Number:
      return sheet::formatNumber(c.number, code, wb.date1904);
    case CellType::String:
      return sheet::formatText(wb.strings.get(c.text), code);
    case CellType::Boolean:
      return c.boolean ? "TRUE" : "FALSE";
    case CellType::Error:
      return std::string(sheet::errorText(c.error));
    case CellType::Empty:
      break;
  }
  return {};
}

// Over the cells that hold a value: a styled but empty cell does not widen it.
std::optional<sheet::Range> valueRange(const sheet::Sheet& s) {
  std::optional<sheet::Range> r;
  for (uint32_t row = 0; row < s.rows.size(); ++row) {
    for (const sheet::Cell& c : s.rows[row].cells()) {
      if (c.type == CellType::Empty) continue;
      if (!r) {
        r = sheet::Range{row, c.col, row, c.col};
      } else {
        r->firstCol = std::min<uint32_t>(r->firstCol, c.col);
        r->lastCol = std::max<uint32_t>(r->lastCol, c.col);
        r->lastRow = row;
      }
    }
  }
  return r;
}

void writeCell(JsonWriter& j, const sheet::Workbook& wb, uint32_t row, const sheet::Cell& c) {
  j.raw("[");
  j.integer(row + 1);
  j.raw(",");
  j.integer(c.col + 1);
  switch (c.type) {
    case CellType::Number:
      j.raw(",\"n\",");
      j.number(c.number);
      break;
    case CellType::String:
      j.raw(",\"s\",");
      j.string(wb.strings.get(c.text));
      break;
    case CellType::Boolean:
      j.raw(",\"b\",");
      j.boolean(c.boolean);
      break;
    case CellType::Error:
      j.raw(",\"e\",");
      j.string(sheet::errorText(c.error));
      break;
    case CellType::Empty:
      break;
  }
  j.raw(",");
  j.string(numberFormatOf(wb, c));
  j.raw(",");
  j.string(shownText(wb, c));
  j.raw("]");
}

void writeSheet(JsonWriter& j, const sheet::Workbook& wb, const sheet::Sheet& s) {
  j.raw("{\"name\":");
  j.string(s.name);
  j.raw(",\"state\":");
  j.string(stateName(s.state));
  j.raw(s.drawings.chartSheet() ? ",\"kind\":\"chartsheet\",\"used_range\":" : ",\"kind\":\"worksheet\",\"used_range\":");
  if (auto r = valueRange(s)) {
    j.raw("{\"first_row\":");
    j.integer(r->firstRow + 1);
    j.raw(",\"last_row\":");
    j.integer(r->lastRow + 1);
    j.raw(",\"first_col\":");
    j.integer(r->firstCol + 1);
    j.raw(",\"last_col\":");
    j.integer(r->lastCol + 1);
    j.raw("}");
  } else {
    j.raw("null");
  }

  j.raw(",\n\"cells\":[");
  bool first = true;
  for (uint32_t row = 0; row < s.rows.size(); ++row) {
    for (const sheet::Cell& c : s.rows[row].cells()) {
      if (c.type == CellType::Empty) continue;
      j.raw(first ? "\n" : ",\n");
      first = false;
      writeCell(j, wb, row, c);
    }
  }

  j.raw("],\n\"merged\":[");
  for (size_t i = 0; i < s.merges.size(); ++i) {
    if (i) j.raw(",");
    j.string(sheet::rangeToA1(s.merges[i]));
  }

  j.raw("],\n\"formulas\":{");
  first = true;
  for (uint32_t row = 0; row < s.rows.size(); ++row) {
    for (const sheet::Cell& c : s.rows[row].cells()) {
      const std::string* text = s.formulaOf(c);
      if (!text) continue;
      j.raw(first ? "\n" : ",\n");
      first = false;
      j.string(sheet::cellToA1(row, c.col));
      j.raw(":");
      const std::string formula = "=" + *text;
      auto array = s.arrayRanges.find((uint64_t(row) << 16) | c.col);
      if ((c.flags & sheet::kCellArrayFormula) && array != s.arrayRanges.end()) {
        j.raw("{\"array\":");
        j.string(sheet::rangeToA1(array->second));
        j.raw(",\"text\":");
        j.string(formula);
        j.raw("}");
      } else {
        j.string(formula);
      }
    }
  }
  j.raw("}}");
}

}  // namespace

bool dumpWorkbook(const sheet::Workbook& wb, std::FILE* out) {
  JsonWriter j(out);
  j.raw("{\"format\":");
  j.string(formatName(wb.format));
  j.raw(",\"date1904\":");
  j.boolean(wb.date1904);
  j.raw(",\"sheets\":[");
  for (size_t i = 0; i < wb.sheets.size(); ++i) {
    j.raw(i ? ",\n" : "\n");
    writeSheet(j, wb, *wb.sheets[i]);
  }
  j.raw("\n]}\n");
  return j.flush();
}

}  // namespace tw::cli
