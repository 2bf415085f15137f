// The engine application's alerts: what its sheet copies, pastes and saves leave out of the result,
// from what the readers recorded (sheet::LeftOut, Workbook::warnings) and what the output format
// cannot hold.
#pragma once

#include <string>
#include <vector>

#include "combine/automation.h"
#include "spreadsheet/model/model.h"

namespace tw::combine {

// Where a copied block came from, kept beside the clipboard until it is pasted.
struct ClipOrigin {
  std::string file, sheet;
  sheet::LeftOutSet sheetKinds, bookKinds;
};

class LeftOutLog {
 public:
  // A workbook just read from `file`: what its reader skipped.
  void opened(const std::string& file, const sheet::Workbook& book);
  // A sheet copy carries nothing the model lacks.
  void sheetCopied(const std::string& file, const sheet::Workbook& book, const sheet::Sheet& s);
  // A paste of everything: only what a paste carries is missed.
  void pasted(const ClipOrigin& origin);
  // Saving `book` as `fileName` in `fileFormat`: macros that came along and what the format drops.
  void saving(const sheet::Workbook& book, const std::string& fileName, int fileFormat);
  std::vector<Alert> take();

 private:
  void kinds(const std::string& file, const std::string& sheet, sheet::LeftOutSet set, bool pasteOnly);
  std::vector<Alert> alerts_;
  std::vector<std::string> macroSources_;  // files whose VBA project went with their sheets
};

}  // namespace tw::combine
