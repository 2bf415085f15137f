#include "combine/engine_application.h"

#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "spreadsheet/model.h"
#include "spreadsheet/sheet_ops.h"
#include "spreadsheet/workbook_io.h"

namespace tw::combine {
namespace {

// Engine failures already carry the user's message; they only change type here.
template <typename F>
auto guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const sheet::Error& e) {
    throw Error(e.what());
  } catch (const std::bad_alloc&) {
    throw Error("There is not enough memory to complete this operation.");
  }
}

class EngineApplication;
class EngineWorkbook;

class EngineWorksheet final : public Worksheet {
 public:
  EngineWorksheet(EngineWorkbook& book, sheet::Sheet& sheet) : book_(book), sheet_(sheet) {}
  int SpecialCellsRow(int type) override;
  void UsedRangeCopy() override;
  std::unique_ptr<Range> GetRange(const std::string& address) override;
  void Copy(Worksheet& before) override;

  EngineWorkbook& book() { return book_; }
  sheet::Sheet& sheet();

 private:
  EngineWorkbook& book_;
  sheet::Sheet& sheet_;
};

class EngineRange final : public Range {
 public:
  EngineRange(EngineWorksheet& sheet, uint32_t row, uint32_t col) : sheet_(sheet), row_(row), col_(col) {}
  void PasteSpecial() override { paste(sheet::PasteKind::All); }
  void PasteSpecial(int16_t kind) override {
    if (kind != kPasteValues) throw Error("This kind of paste is not supported.");
    paste(sheet::PasteKind::Values);
  }

 private:
  void paste(sheet::PasteKind kind);
  EngineWorksheet& sheet_;
  uint32_t row_, col_;
};

class EngineWorkbook final : public Workbook {
 public:
  EngineWorkbook(EngineApplication& app, std::unique_ptr<sheet::Workbook> wb)
      : app_(app), wb_(std::move(wb)) {}

  Worksheet& Worksheets(int index) override { return Sheets(index); }
  int SheetsCount() override { return int(model().sheets.size()); }
  Worksheet& Sheets(int index) override {
    sheet::Workbook& wb = model();
    if (index < 1 || size_t(index) > wb.sheets.size()) {
      throw Error("There is no sheet " + std::to_string(index) + " in this workbook.");
    }
    return wrapperFor(*wb.sheets[size_t(index) - 1]);
  }
  // The model goes at once, so that a closed input holds no memory; the wrappers stay valid and
  // refuse further calls.
  void Close() override { wb_.reset(); }
  void Close(bool) override { wb_.reset(); }
  void SaveAs(const std::string& fileName, int fileFormat) override { save(fileName, fileFormat); }
  void SaveAs(const std::string& fileName, int fileFormat, const std::string&, const std::string&, bool,
              bool) override {
    save(fileName, fileFormat);
  }

  EngineApplication& app() { return app_; }
  sheet::Workbook& model() {
    if (!wb_) throw Error("The workbook has been closed.");
    return *wb_;
  }
  EngineWorksheet& wrapperFor(sheet::Sheet& s) {
    auto& slot = wrappers_[&s];
    if (!slot) slot = std::make_unique<EngineWorksheet>(*this, s);
    return *slot;
  }

 private:
  void save(const std::string& fileName, int fileFormat) {
    if (fileFormat != kFileFormatCsv && fileFormat != kFileFormatXls && fileFormat != kFileFormatXlsx) {
      throw Error("The file format " + std::to_string(fileFormat) + " is not supported.");
    }
    sheet::Workbook& wb = model();
    // The first sheet is the active one: the destination sheet when blocks are stacked.
    guarded([&] { sheet::saveWorkbook(wb, fileName, fileFormat, 0); });
  }

  EngineApplication& app_;
  std::unique_ptr<sheet::Workbook> wb_;
  std::unordered_map<const sheet::Sheet*, std::unique_ptr<EngineWorksheet>> wrappers_;
};

class EngineApplication final : public Application {
 public:
  Workbook& WorkbooksAdd() override {
    return keep(guarded([] { return sheet::newWorkbook(); }));
  }
  Workbook& WorkbooksOpen(const std::string& fileName) override {
    return keep(guarded([&] { return sheet::openWorkbook(fileName); }));
  }
  // Nothing here ever prompts; saving always replaces the file.
  void SetDisplayAlerts(bool) override {}
  void Quit() override { clipboard = {}; }

  sheet::Clip clipboard;

 private:
  EngineWorkbook& keep(std::unique_ptr<sheet::Workbook> wb) {
    books_.push_back(std::make_unique<EngineWorkbook>(*this, std::move(wb)));
    return *books_.back();
  }
  std::vector<std::unique_ptr<EngineWorkbook>> books_;
};

sheet::Sheet& EngineWorksheet::sheet() {
  book_.model();  // throws once the workbook is closed
  return sheet_;
}

int EngineWorksheet::SpecialCellsRow(int type) {
  if (type != kCellTypeLastCell) throw Error("This kind of special cell is not supported.");
  return int(sheet::lastCellRow(sheet()));
}

void EngineWorksheet::UsedRangeCopy() {
  sheet::Sheet& s = sheet();
  sheet::Workbook& wb = book_.model();
  EngineApplication& app = book_.app();
  app.clipboard = {};  // let the previous block go before the next is taken
  app.clipboard = guarded([&] { return sheet::copyUsedRange(wb, s); });
}

std::unique_ptr<Range> EngineWorksheet::GetRange(const std::string& address) {
  sheet();
  auto cell = sheet::parseA1(address);
  if (!cell || cell->first >= sheet::kMaxRows || cell->second >= sheet::kMaxCols) {
    throw Error("\"" + address + "\" is not a cell on the sheet.");
  }
  return std::make_unique<EngineRange>(*this, cell->first, cell->second);
}

void EngineWorksheet::Copy(Worksheet& before) {
  auto* target = dynamic_cast<EngineWorksheet*>(&before);
  if (!target || &target->book() == &book_) {
    throw Error("A sheet can only be copied before a sheet of another workbook.");
  }
  sheet::Workbook& src = book_.model();
  sheet::Sheet& srcSheet = sheet();
  sheet::Workbook& dst = target->book().model();
  size_t index = 0;
  while (index < dst.sheets.size() && dst.sheets[index].get() != &target->sheet()) ++index;
  guarded([&] { sheet::copySheetBefore(src, srcSheet, dst, index); });
}

void EngineRange::paste(sheet::PasteKind kind) {
  sheet::Sheet& dest = sheet_.sheet();
  sheet::Workbook& wb = sheet_.book().model();
  const sheet::Clip& clip = sheet_.book().app().clipboard;
  if (clip.empty()) return;  // an empty sheet's used area holds nothing to paste
  guarded([&] { sheet::paste(clip, wb, dest, row_, col_, kind); });
}

}  // namespace

std::unique_ptr<Application> startEngineApplication() {
  return std::make_unique<EngineApplication>();
}

}  // namespace tw::combine
