#include "spreadsheet/xlsb/detail/xlsb_sheet.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "spreadsheet/xlsb/detail/biff12_records.h"

namespace tw::sheet::biff12 {

namespace {

Range rfx(Fields& f) {
  Range r;
  r.firstRow = f.u32();
  r.lastRow = f.u32();
  r.firstCol = f.u32();
  r.lastCol = f.u32();
  return r;
}

bool inGrid(const Range& r) {
  return r.firstRow <= r.lastRow && r.firstCol <= r.lastCol && r.lastRow < kMaxRows && r.lastCol < kMaxCols;
}

// A parsed formula as records store it: its tokens, then the data they point into.
FormulaTokens parsedFormula(Fields& f) {
  FormulaTokens t;
  t.tokens = f.bytes(f.u32());
  t.extra = f.bytes(f.u32());
  return t;
}

std::optional<LeftOut> leftOutRecord(uint32_t type) {
  switch (type) {
    case rec::kHLink: return LeftOut::Hyperlinks;
    case rec::kBeginAFilter: return LeftOut::Autofilter;
    case rec::kBeginCondFormatting: return LeftOut::ConditionalFormats;
    case rec::kBeginDVals: return LeftOut::DataValidation;
    case rec::kPane: return LeftOut::Panes;
    case rec::kSheetProtection:
    case rec::kSheetProtectionIso: return LeftOut::Protection;
    case rec::kListPart: return LeftOut::Tables;
    case rec::kBeginOleObjects:
    case rec::kBeginActiveXControls: return LeftOut::Controls;
    case rec::kBkHim: return LeftOut::Background;
    default: return std::nullopt;
  }
}

class SheetPart {
 public:
  SheetPart(Workbook& wb, Sheet& sheet, const SheetInputs& in) : wb_(wb), sheet_(sheet), in_(in) {}

  void record(const Record& r) {
    Fields f(r.data);
    if (r.type <= rec::kFmlaError || r.type == rec::kCellRString) return cell(r.type, f);
    // The record after a formula's first cell says what a formula pointing at a shared one reads.
    if (r.type == rec::kShrFmla || r.type == rec::kArrFmla) return shared(r.type, f);
    flushPending();
    switch (r.type) {
      case rec::kColInfo: return column(f);
      case rec::kMergeCell: {
        const Range m = rfx(f);
        if (!f.isShort() && inGrid(m)) sheet_.merges.push_back(m);
        return;
      }
      case rec::kWsFmtInfo: {
        const uint32_t width = f.u32();
        f.skip(2);
        const uint16_t height = f.u16();
        if (width != 0xFFFFFFFF && width) sheet_.defaultColumnWidth = width / 256.0;
        if (height) sheet_.defaultRowHeight = height / 20.0;
        return;
      }
      default:
        if (auto kind = leftOutRecord(r.type)) sheet_.leftOut.add(*kind);
        return;
    }
  }

  void finish() { flushPending(); }

 private:
  struct Pending {
    uint32_t row, col;
    Cell cell;
  };
  struct Shared {
    Range range;
    FormulaTokens tokens;
    bool array;
  };

  uint32_t style(uint32_t xf) const { return xf < in_.xfStyles.size() ? in_.xfStyles[xf] : 0; }

  void row(Fields& f) {
    const uint32_t r = f.u32();
    const uint32_t xf = f.u32();
    const uint16_t height = f.u16();
    f.skip(1);
    const uint8_t flags = f.u8();
    if (f.isShort() || r >= kMaxRows) return;
    row_ = r;
    if (sheet_.rows.size() <= r) sheet_.rows.resize(size_t(r) + 1);
    Row& row = sheet_.rows[r];
    if (flags & 0x07) sheet_.leftOut.add(LeftOut::Outline);
    row.hidden = flags & 0x10;
    if (flags & 0x20) row.height = float(std::min(height / 20.0, 409.5));
    if (flags & 0x40) row.style = style(xf);
  }

  void column(Fields& f) {
    const uint32_t first = f.u32(), last = std::min(f.u32(), kMaxCols - 1);
    const uint32_t width = f.u32(), xf = f.u32();
    const uint16_t flags = f.u16();
    if (f.isShort() || first > last) return;
    ColumnInfo info;
    info.width = width / 256.0;
    info.hidden = flags & 1;
    info.style = style(xf);
    if (flags & 0x0700) sheet_.leftOut.add(LeftOut::Outline);
    if (info.width == 0 && !info.hidden && info.style == 0) return;
    for (uint32_t c = first; c <= last; ++c) sheet_.columns[c] = info;
  }

  void cell(uint32_t type, Fields& f) {
    flushPending();
    if (type == rec::kRowHdr) return row(f);
    const uint32_t col = f.u32();
    const uint32_t xf = f.u32() & 0xFFFFFF;
    if (f.isShort() || col >= kMaxCols || row_ >= kMaxRows) return;
    Cell c;
    c.style = style(xf);
    switch (type) {
      case rec::kCellBlank:
        if (xf == 0 || c.style == 0) return;  // a blank of the default format counts for nothing
        c.type = CellType::Empty;
        break;
      case rec::kCellRk: c.type = CellType::Number, c.number = rkValue(f.u32()); break;
      case rec::kCellReal:
      case rec::kFmlaNum: c.type = CellType::Number, c.number = f.f64(); break;
      case rec::kCellError:
      case rec::kFmlaError: c.type = CellType::Error, c.error = errorCode(f.u8()); break;
      case rec::kCellBool:
      case rec::kFmlaBool: c.type = CellType::Boolean, c.boolean = f.u8() != 0; break;
      case rec::kCellSt:
      case rec::kFmlaString: c.type = CellType::String, c.text = wb_.strings.add(f.wideString()); break;
      case rec::kCellRString: c.type = CellType::String, c.text = wb_.strings.add(f.richString()); break;
      case rec::kCellIsst: {
        const uint32_t i = f.u32();
        c.type = CellType::String;
        c.text = i < in_.strings.size() ? in_.strings[i] : wb_.strings.add("");
        break;
      }
      default:
        return;
    }
    if (type >= rec::kFmlaString && type <= rec::kFmlaError) {
      f.skip(2);  // calculation flags
      const FormulaTokens tokens = parsedFormula(f);
      if (auto row = sharedFormulaRow(tokens.tokens)) {
        if (!sharedText(c, *row, col)) {
          pending_ = Pending{row_, col, c};
          pendingRow_ = *row;
          return;
        }
      } else if (auto text = formulaText(in_.formulas, tokens, row_, col)) {
        c.formula = sheet_.addFormula(std::move(*text));
      }
    }
    sheet_.put(row_, col, c);
  }

  static ErrorCode errorCode(uint8_t code) {
    switch (code) {
      case 0x00: case 0x07: case 0x0F: case 0x17: case 0x1D: case 0x24: case 0x2A: case 0x2B:
        return ErrorCode(code);
      default:
        return ErrorCode::Value;  // the newer errors (#SPILL!, #CALC! ...) have no code of their own
    }
  }

  // Gives `c` the text of the shared or array formula at (firstRow, col)'s range.
  bool sharedText(Cell& c, uint32_t firstRow, uint32_t col) {
    auto found = shared_.find(firstRow);
    if (found == shared_.end()) return false;
    for (const Shared& s : found->second) {
      if (col < s.range.firstCol || col > s.range.lastCol ||
          row_ < s.range.firstRow || row_ > s.range.lastRow)
        continue;
      if (s.array) {
        // Only the anchor holds the formula; the other cells of the range hold its results.
        if (row_ != s.range.firstRow || col != s.range.firstCol) return true;
        auto text = formulaText(in_.formulas, s.tokens, row_, col);
        if (!text) return true;
        c.formula = sheet_.addFormula(std::move(*text));
        c.flags |= kCellArrayFormula;
        sheet_.arrayRanges[uint64_t(row_) << 16 | col] = s.range;
        return true;
      }
      if (auto text = formulaText(in_.formulas, s.tokens, row_, col)) c.formula = sheet_.addFormula(std::move(*text));
      return true;
    }
    return false;
  }

  void shared(uint32_t type, Fields& f) {
    Shared s;
    s.range = rfx(f);
    s.array = type == rec::kArrFmla;
    if (s.array) f.skip(1);
    s.tokens = parsedFormula(f);
    if (f.isShort() || !inGrid(s.range)) return flushPending();
    shared_[s.range.firstRow].push_back(s);
    if (pending_) {
      const uint32_t keep = row_;
      row_ = pending_->row;
      (void)sharedText(pending_->cell, pendingRow_, pending_->col);
      row_ = keep;
    }
    flushPending();
  }

  void flushPending() {
    if (!pending_) return;
    sheet_.put(pending_->row, pending_->col, pending_->cell);
    pending_.reset();
  }

  Workbook& wb_;
  Sheet& sheet_;
  const SheetInputs& in_;
  uint32_t row_ = 0;
  std::unordered_map<uint32_t, std::vector<Shared>> shared_;  // by first row
  std::optional<Pending> pending_;
  uint32_t pendingRow_ = 0;
};

}  // namespace

void readSheet(std::string_view part, Workbook& wb, Sheet& sheet, const SheetInputs& in) {
  SheetPart reader(wb, sheet, in);
  RecordReader rr(part);
  Record r;
  while (rr.next(r)) reader.record(r);
  reader.finish();
  if (rr.truncated()) {
    wb.warnings.push_back("sheet \"" + sheet.name + "\" is cut short: the cells before the cut were read");
  }
}

}  // namespace tw::sheet::biff12
