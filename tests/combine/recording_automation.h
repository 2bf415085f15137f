// A stand-in spreadsheet application that records every call as a line of text, with just enough
// state (sheet names, used rows, the last row of the destination) to answer like the real one.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "combine/automation.h"

namespace tw::combine::testing {

struct FakeSheet {
  std::string name;
  int usedRows = 0;  // rows of the used area; 0 for an empty sheet
};

// The test's side of the fake: it sets what can be opened and reads back what was called. The
// application, books, sheets and ranges keep references to this object and write into the same
// `calls`, so it must outlive them.
struct FakeScript {
  std::map<std::string, std::vector<FakeSheet>> files;  // what Workbooks.Open finds
  int blankSheets = 1;                                  // sheets of a new workbook
  std::vector<std::string> calls;
  std::vector<std::string> savedSheets;  // the target's sheet names when it was saved
  // Called with each call's line before it is answered; may throw to make that call fail, or block.
  std::function<void(const std::string&)> onCall;

  StartApplication starter();
  // The line is stored before onCall runs, so a call that onCall makes fail still appears in
  // `calls`.
  void record(const std::string& line) {
    calls.push_back(line);
    if (onCall) onCall(line);
  }
};

class FakeWorkbook;

// Its methods are defined further down because they need the complete FakeWorkbook and FakeRange.
// Most record their line before touching any state, so an exception from onCall leaves the sheet
// as it was.
class FakeWorksheet final : public Worksheet {
 public:
  FakeWorksheet(FakeScript& script, FakeWorkbook& book, FakeSheet sheet)
      : script_(script), book_(book), sheet_(std::move(sheet)) {}
  int SpecialCellsRow(int type) override;
  void UsedRangeCopy() override;
  std::unique_ptr<Range> GetRange(const std::string& address) override;
  void Copy(Worksheet& before) override;
  std::string label() const;
  const FakeSheet& data() const { return sheet_; }
  FakeSheet& data() { return sheet_; }
  FakeWorkbook& book() { return book_; }

 private:
  FakeScript& script_;
  FakeWorkbook& book_;
  FakeSheet sheet_;
};

class FakeWorkbook final : public Workbook {
 public:
  // `clipRows` points to the single clipboard count held by the application. Because the books
  // share it, a copy in a source book is seen by a paste in the target.
  FakeWorkbook(FakeScript& script, std::string name, const std::vector<FakeSheet>& sheets, int* clipRows)
      : script_(script), name_(std::move(name)), clipRows_(clipRows) {
    for (const FakeSheet& s : sheets) sheets_.push_back(std::make_unique<FakeWorksheet>(script, *this, s));
  }
  Worksheet& Worksheets(int index) override {
    script_.record(name_ + ".Worksheets(" + std::to_string(index) + ")");
    // Indexes are 1-based. Index 0 wraps to a huge size_t, so at() throws std::out_of_range for it
    // as it does for one past the last sheet.
    return *sheets_.at(size_t(index - 1));
  }
  int SheetsCount() override {
    script_.record(name_ + ".Sheets.Count");
    return int(sheets_.size());
  }
  Worksheet& Sheets(int index) override {
    script_.record(name_ + ".Sheets(" + std::to_string(index) + ")");
    return *sheets_.at(size_t(index - 1));
  }
  // Closing is recorded but frees nothing: the application keeps the book, so references to it and
  // its sheets stay valid.
  void Close() override { script_.record(name_ + ".Close()"); }
  void Close(bool save) override { script_.record(name_ + ".Close(" + (save ? "true" : "false") + ")"); }
  void SaveAs(const std::string& file, int format) override {
    // The names are taken before the call is recorded, so savedSheets is filled even when onCall
    // makes the save fail.
    script_.savedSheets = sheetNames();
    script_.record(name_ + ".SaveAs(" + file + ", " + std::to_string(format) + ")");
  }
  void SaveAs(const std::string& file, int format, const std::string& a, const std::string& b, bool c,
              bool d) override {
    script_.savedSheets = sheetNames();
    script_.record(name_ + ".SaveAs(" + file + ", " + std::to_string(format) + ", \"" + a + "\", \"" + b +
                   "\", " + (c ? "true" : "false") + ", " + (d ? "true" : "false") + ")");
  }

  const std::string& name() const { return name_; }
  int* clipRows() { return clipRows_; }
  std::vector<std::string> sheetNames() const {
    std::vector<std::string> names;
    for (const auto& s : sheets_) names.push_back(s->data().name);
    return names;
  }
  // `before` must belong to this book, as the search compares addresses and has no other end. The
  // sheets are held by pointer, so inserting shifts the pointers while existing references to
  // sheets stay valid.
  void insertBefore(const FakeWorksheet& before, FakeSheet copy) {
    size_t i = 0;
    while (sheets_[i].get() != &before) ++i;
    sheets_.insert(sheets_.begin() + long(i),
                   std::make_unique<FakeWorksheet>(script_, *this, std::move(copy)));
  }

 private:
  FakeScript& script_;
  std::string name_;
  int* clipRows_;
  std::vector<std::unique_ptr<FakeWorksheet>> sheets_;
};

// Stands for a paste position and keeps just the 1-based row. Both forms of paste have the same
// effect on the row count and differ in the recorded line.
class FakeRange final : public Range {
 public:
  FakeRange(FakeScript& script, FakeWorksheet& sheet, int row) : script_(script), sheet_(sheet), row_(row) {}
  void PasteSpecial() override { paste("PasteSpecial()"); }
  void PasteSpecial(int16_t kind) override { paste("PasteSpecial(" + std::to_string(kind) + ")"); }

 private:
  void paste(const std::string& line) {
    script_.record(line);
    int rows = *sheet_.book().clipRows();
    // Five rows pasted at row 4 end in row 4 + 5 - 1 = 8. An empty clipboard leaves the count
    // alone, since the formula would otherwise give row 3.
    if (rows > 0) sheet_.data().usedRows = row_ + rows - 1;  // the destination's last row
  }
  FakeScript& script_;
  FakeWorksheet& sheet_;
  int row_;
};

inline std::string FakeWorksheet::label() const {
  return book_.name() + "!" + sheet_.name;
}
inline int FakeWorksheet::SpecialCellsRow(int type) {
  script_.record(label() + ".SpecialCells(" + std::to_string(type) + ").Row");
  // An empty sheet answers 1, the same as a sheet with one used row, so a caller cannot tell the
  // two apart from this number.
  return sheet_.usedRows > 0 ? sheet_.usedRows : 1;
}
// Only the number of rows goes to the shared clipboard, replacing the previous count; an empty
// sheet sets it to 0 and a following paste then changes nothing.
inline void FakeWorksheet::UsedRangeCopy() {
  script_.record(label() + ".UsedRange.Copy");
  *book_.clipRows() = sheet_.usedRows;
}
inline std::unique_ptr<Range> FakeWorksheet::GetRange(const std::string& address) {
  script_.record(label() + ".Range(" + address + ")");
  // Dropping the first character leaves the row: "A12" gives 12. This works for columns of one
  // letter; with "AB3" std::stoi would throw.
  return std::make_unique<FakeRange>(script_, *this, std::stoi(address.substr(1)));
}
inline void FakeWorksheet::Copy(Worksheet& before) {
  // The cast to a reference throws std::bad_cast if the sheet comes from another implementation.
  auto& target = dynamic_cast<FakeWorksheet&>(before);
  script_.record(label() + ".Copy(" + target.label() + ")");
  // The copy goes into the book that owns `before`, which may differ from this sheet's book. It
  // keeps the name and row count, and later changes to either sheet do not affect the other.
  target.book().insertBefore(target, sheet_);
}

// Owns the books and the clipboard count they point to, so references handed out by the two open
// methods last as long as this object.
class FakeApplication final : public Application {
 public:
  explicit FakeApplication(FakeScript& script) : script_(script) { script_.record("CreateObject"); }
  Workbook& WorkbooksAdd() override {
    script_.record("Workbooks.Add");
    std::vector<FakeSheet> blank;
    for (int i = 1; i <= script_.blankSheets; ++i) blank.push_back({"Sheet" + std::to_string(i), 0});
    books_.push_back(std::make_unique<FakeWorkbook>(script_, "Book1", blank, &clipRows_));
    target = books_.back().get();
    return *target;
  }
  Workbook& WorkbooksOpen(const std::string& file) override {
    script_.record("Workbooks.Open(" + file + ")");
    auto it = script_.files.find(file);
    // The attempt is already recorded at this point, so a failed opening still shows in the log.
    if (it == script_.files.end()) throw Error("Cannot open " + file);
    // The book gets its own copies of the scripted sheets, so opening the same file again starts
    // from the same state.
    books_.push_back(std::make_unique<FakeWorkbook>(script_, file, it->second, &clipRows_));
    return *books_.back();
  }
  void SetDisplayAlerts(bool display) override {
    script_.record(std::string("DisplayAlerts(") + (display ? "true" : "false") + ")");
  }
  void Quit() override { script_.record("Quit"); }

  // The book most recently added, null before the first WorkbooksAdd(). It is a view into books_,
  // not an owner, and opened files do not change it.
  FakeWorkbook* target = nullptr;

 private:
  FakeScript& script_;
  int clipRows_ = 0;
  std::vector<std::unique_ptr<FakeWorkbook>> books_;
};

// The returned function holds a pointer to this script, which must therefore stay in place while
// the function is in use. Each call makes a new application that appends to the same `calls`.
inline StartApplication FakeScript::starter() {
  return [this]() -> std::unique_ptr<Application> { return std::make_unique<FakeApplication>(*this); };
}

}  // namespace tw::combine::testing
