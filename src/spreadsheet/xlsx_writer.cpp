#include "spreadsheet/xlsx_writer.h"

#include <xlsxwriter.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace tw::sheet {

namespace {

// Cells above this count make the zip need its 64-bit extensions.
constexpr size_t kZip64Cells = 20'000'000;
constexpr size_t kMaxTextLength = 32767;

lxw_color_t color(uint32_t argb) {
  uint32_t rgb = argb & 0xFFFFFF;
  return rgb == 0 ? lxw_color_t(LXW_COLOR_BLACK) : rgb;  // 0 means "not set" to the library
}

// A row height as the points it stood for: the model keeps it as a float, and 14.4 should not come out
// as 14.3999996.
double rowHeight(float stored) { return std::round(double(stored) * 1000) / 1000; }

// Column width as the file stores it (with the cell padding) -> the width libxlsxwriter expects.
double libraryWidth(double stored) {
  double pixels = std::round(stored * 7);
  return pixels >= 12 ? (pixels - 5) / 7 : pixels / 12;
}

class Writer {
 public:
  Writer(const Workbook& wb, const std::string& path) : wb_(wb), path_(path) {}

  ~Writer() {
    if (book_) lxw_workbook_free(book_);
  }

  void run() {
    size_t cells = 0;
    for (const auto& s : wb_.sheets) cells += s->cellCount();
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = cells > kZip64Cells ? LXW_TRUE : LXW_FALSE;
    book_ = workbook_new_opt(path_.c_str(), &options);
    if (!book_) fail("cannot create the file");
    formats_.assign(wb_.styles.size(), nullptr);
    made_.assign(wb_.styles.size(), false);

    // The library needs the first sheet shown to be a visible one.
    size_t firstVisible = 0;
    while (firstVisible < wb_.sheets.size() && wb_.sheets[firstVisible]->state != SheetState::Visible) ++firstVisible;
    if (wb_.sheets.empty()) {
      workbook_add_worksheet(book_, nullptr);
    }
    for (size_t i = 0; i < wb_.sheets.size(); ++i) {
      const Sheet& s = *wb_.sheets[i];
      lxw_worksheet* ws = workbook_add_worksheet(book_, s.name.c_str());
      if (!ws) fail("the sheet name \"" + s.name + "\" cannot be used");
      bool hide = s.state != SheetState::Visible && i != firstVisible &&
                  !(firstVisible == wb_.sheets.size() && i == 0);
      if (i == firstVisible) {
        worksheet_activate(ws);
        worksheet_set_first_sheet(ws);
      }
      writeSheet(s, ws);
      if (hide) {
        worksheet_hide(ws);
        if (s.state == SheetState::VeryHidden) ws->hidden = 2;
      }
    }
    lxw_error err = workbook_close(book_);
    book_ = nullptr;
    if (err != LXW_NO_ERROR) fail(lxw_strerror(err));
  }

 private:
  [[noreturn]] void fail(const std::string& why) { throw Error("Cannot save \"" + path_ + "\": " + why); }

  void check(lxw_error err, const Sheet& s, uint32_t row, uint32_t col) {
    if (err == LXW_NO_ERROR) return;
    fail("cell " + cellToA1(row, col) + " of sheet \"" + s.name + "\": " + lxw_strerror(err));
  }

  lxw_format* format(uint32_t index) {
    if (index >= formats_.size()) return nullptr;
    if (made_[index]) return formats_[index];
    made_[index] = true;
    const Style& st = wb_.styles[index];
    if (st == Style{}) return nullptr;
    lxw_format* f = workbook_add_format(book_);
    if (st.numberFormat != "General") format_set_num_format(f, st.numberFormat.c_str());
    const Font& font = st.font;
    if (font.name != "Calibri") format_set_font_name(f, font.name.c_str());
    if (font.size != 11 && font.size > 0) format_set_font_size(f, font.size);
    if (font.bold) format_set_bold(f);
    if (font.italic) format_set_italic(f);
    if (font.strike) format_set_font_strikeout(f);
    if (font.underline) format_set_underline(f, font.underline);
    if (font.script) format_set_font_script(f, font.script);
    if (font.color) format_set_font_color(f, color(font.color));
    const Fill& fill = st.fill;
    if (fill.pattern) {
      format_set_pattern(f, fill.pattern);
      // For a solid fill the library takes the visible colour as the foreground only when no
      // background is given; it would swap the two otherwise.
      if (fill.fgColor) format_set_fg_color(f, color(fill.fgColor));
      if (fill.bgColor && fill.pattern != 1) format_set_bg_color(f, color(fill.bgColor));
    }
    const Border& b = st.border;
    if (b.left.style) format_set_left(f, b.left.style);
    if (b.right.style) format_set_right(f, b.right.style);
    if (b.top.style) format_set_top(f, b.top.style);
    if (b.bottom.style) format_set_bottom(f, b.bottom.style);
    if (b.left.color) format_set_left_color(f, color(b.left.color));
    if (b.right.color) format_set_right_color(f, color(b.right.color));
    if (b.top.color) format_set_top_color(f, color(b.top.color));
    if (b.bottom.color) format_set_bottom_color(f, color(b.bottom.color));
    if (b.diagonal.style && (b.diagonalUp || b.diagonalDown)) {
      format_set_diag_type(f, uint8_t((b.diagonalUp ? 1 : 0) | (b.diagonalDown ? 2 : 0)));
      format_set_diag_border(f, b.diagonal.style);
      if (b.diagonal.color) format_set_diag_color(f, color(b.diagonal.color));
    }
    const Alignment& a = st.alignment;
    if (a.horizontal) format_set_align(f, a.horizontal);
    static constexpr uint8_t kVertical[] = {LXW_ALIGN_VERTICAL_TOP, LXW_ALIGN_VERTICAL_CENTER, 0,
                                            LXW_ALIGN_VERTICAL_JUSTIFY, LXW_ALIGN_VERTICAL_DISTRIBUTED};
    if (a.vertical < 5 && kVertical[a.vertical]) format_set_align(f, kVertical[a.vertical]);
    if (a.wrap) format_set_text_wrap(f);
    if (a.shrink) format_set_shrink(f);
    if (a.indent) format_set_indent(f, a.indent);
    if (a.rotation == 255) {
      format_set_rotation(f, 270);
    } else if (a.rotation > 0 && a.rotation <= 90) {
      format_set_rotation(f, a.rotation);
    } else if (a.rotation > 90 && a.rotation <= 180) {
      format_set_rotation(f, int16_t(90 - a.rotation));
    }
    if (!st.locked) format_set_unlocked(f);
    if (st.hidden) format_set_hidden(f);
    formats_[index] = f;
    return f;
  }

  void writeSheet(const Sheet& s, lxw_worksheet* ws) {
    if (s.defaultRowHeight > 0) worksheet_set_default_row(ws, s.defaultRowHeight, LXW_FALSE);
    for (const auto& [col, info] : s.columns) {
      lxw_row_col_options opt{};
      opt.hidden = info.hidden;
      double width = info.width > 0 ? libraryWidth(info.width) : LXW_DEF_COL_WIDTH;
      lxw_error err = worksheet_set_column_opt(ws, lxw_col_t(col), lxw_col_t(col), width,
                                               info.style ? format(info.style) : nullptr, &opt);
      if (err != LXW_NO_ERROR) fail("column " + columnLetters(col) + " of sheet \"" + s.name + "\": " + lxw_strerror(err));
    }
    // Merged ranges are kept by the library until the end; writing them through its call would
    // write blank cells out of row order, which the streaming mode drops.
    for (const Range& m : s.merges) {
      auto* mr = static_cast<lxw_merged_range*>(std::calloc(1, sizeof(lxw_merged_range)));
      if (!mr) fail("out of memory");
      mr->first_row = m.firstRow;
      mr->last_row = m.lastRow;
      mr->first_col = lxw_col_t(m.firstCol);
      mr->last_col = lxw_col_t(m.lastCol);
      STAILQ_INSERT_TAIL(ws->merged_ranges, mr, list_pointers);
      ++ws->merged_range_count;
    }
    std::string formula;
    for (uint32_t r = 0; r < s.rows.size(); ++r) {
      const Row& row = s.rows[r];
      if (row.height > 0 || row.hidden || row.style) {
        lxw_row_col_options opt{};
        opt.hidden = row.hidden;
        double height = row.height > 0 ? rowHeight(row.height)
                                       : (s.defaultRowHeight > 0 ? s.defaultRowHeight : LXW_DEF_ROW_HEIGHT);
        lxw_error err = worksheet_set_row_opt(ws, r, height, row.style ? format(row.style) : nullptr, &opt);
        if (err != LXW_NO_ERROR) fail("row " + std::to_string(r + 1) + " of sheet \"" + s.name + "\": " + lxw_strerror(err));
      }
      for (const Cell& c : row.cells()) writeCell(s, ws, r, c, formula);
    }
  }

  void writeCell(const Sheet& s, lxw_worksheet* ws, uint32_t r, const Cell& c, std::string& formula) {
    lxw_format* f = c.style ? format(c.style) : (made_.empty() ? nullptr : format(0));
    lxw_col_t col = c.col;
    if (c.type == CellType::String && wb_.strings.get(c.text).size() > kMaxTextLength) {
      // The limit is in characters; count them only for the rare long text.
      std::string_view t = wb_.strings.get(c.text);
      size_t chars = 0;
      for (unsigned char ch : t) chars += (ch & 0xC0) != 0x80;
      if (chars > kMaxTextLength)
        fail("cell " + cellToA1(r, col) + " of sheet \"" + s.name + "\" holds more than 32,767 characters");
    }
    if (const std::string* text = s.formulaOf(c)) {
      formula.assign("=").append(*text);
      lxw_error err;
      auto anchor = s.arrayRanges.find(uint64_t(r) << 16 | c.col);
      if ((c.flags & kCellArrayFormula) && anchor != s.arrayRanges.end()) {
        const Range& a = anchor->second;
        double v = c.type == CellType::Number ? c.number : 0;
        err = worksheet_write_array_formula_num(ws, a.firstRow, lxw_col_t(a.firstCol), a.lastRow,
                                                lxw_col_t(a.lastCol), formula.c_str(), f, v);
      } else {
        switch (c.type) {
          case CellType::Number:
            err = worksheet_write_formula_num(ws, r, col, formula.c_str(), f, c.number);
            break;
          case CellType::String:
            err = worksheet_write_formula_str(ws, r, col, formula.c_str(), f, wb_.strings.get(c.text).data());
            break;
          case CellType::Boolean:
            err = worksheet_write_formula_str(ws, r, col, formula.c_str(), f, c.boolean ? "TRUE" : "FALSE");
            break;
          case CellType::Error:
            err = worksheet_write_formula_str(ws, r, col, formula.c_str(), f, std::string(errorText(c.error)).c_str());
            break;
          default:
            err = worksheet_write_formula_num(ws, r, col, formula.c_str(), f, 0);
            break;
        }
      }
      check(err, s, r, col);
      return;
    }
    switch (c.type) {
      case CellType::Number:
        check(worksheet_write_number(ws, r, col, c.number, f), s, r, col);
        break;
      case CellType::String: {
        check(worksheet_write_string(ws, r, col, wb_.strings.get(c.text).data(), f), s, r, col);
        break;
      }
      case CellType::Boolean:
        check(worksheet_write_boolean(ws, r, col, c.boolean, f), s, r, col);
        break;
      case CellType::Error: {
        // The library has no error cells: a formula that yields the error keeps its meaning.
        std::string e(errorText(c.error));
        check(worksheet_write_formula_str(ws, r, col, ("=" + e).c_str(), f, e.c_str()), s, r, col);
        break;
      }
      case CellType::Empty:
        if (f) check(worksheet_write_blank(ws, r, col, f), s, r, col);
        break;
    }
  }

  const Workbook& wb_;
  std::string path_;
  lxw_workbook* book_ = nullptr;
  std::vector<lxw_format*> formats_;
  std::vector<bool> made_;
};

}  // namespace

void writeXlsx(const Workbook& wb, const std::string& path) { Writer(wb, path).run(); }

}  // namespace tw::sheet
