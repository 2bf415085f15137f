#include "combine/combine_files.h"

#include <algorithm>

#include "combine/output_format.h"
#include "combine/output_is_input.h"
#include "combine/table_stack.h"

namespace tw::combine {
namespace {

void report(const ProgressCallback& progress, CombineStage stage, size_t file, size_t files) {
  if (progress) progress(CombineProgress{stage, file, files});
}

void stackSheets(Application& app, Worksheet& destination, const CombineJob& job,
                 const ProgressCallback& progress) {
  for (size_t i = 0; i < job.names.size(); ++i) {
    report(progress, CombineStage::Reading, i + 1, job.names.size());
    Workbook& source = app.WorkbooksOpen(job.names[i]);
    const int count = source.SheetsCount();
    for (int j = 1; j <= count; ++j) {
      Worksheet& sheet = source.Sheets(j);
      // Read before the copy: the block goes just below what is there now.
      const int lastRow = destination.SpecialCellsRow(kCellTypeLastCell);
      sheet.UsedRangeCopy();
      std::unique_ptr<Range> cell = destination.GetRange("A" + std::to_string(lastRow + 1));
      if (job.plainText && job.plainText()) {
        cell->PasteSpecial(kPasteValues);
      } else {
        cell->PasteSpecial();
      }
    }
    source.Close(false);
  }
}

void copySheets(Application& app, Workbook& target, const CombineJob& job, const ProgressCallback& progress) {
  for (size_t i = 0; i < job.names.size(); ++i) {
    report(progress, CombineStage::Reading, i + 1, job.names.size());
    Workbook& source = app.WorkbooksOpen(job.names[i]);
    const int count = source.SheetsCount();
    for (int j = 1; j <= count; ++j) {
      Worksheet& sheet = source.Sheets(j);
      Worksheet& last = target.Sheets(target.SheetsCount());
      sheet.Copy(last);
    }
    source.Close();
  }
}

// One warning per file and loss, naming every sheet it concerns.
std::vector<CombineWarning> gather(const std::vector<Alert>& alerts) {
  std::vector<CombineWarning> out;
  for (const Alert& a : alerts) {
    auto same = std::find_if(out.begin(), out.end(), [&](const CombineWarning& w) {
      return w.file == a.file && w.what == a.what && w.why == a.why;
    });
    if (same == out.end()) same = out.insert(out.end(), CombineWarning{a.file, {}, a.what, a.why});
    if (!a.sheet.empty() && std::find(same->sheets.begin(), same->sheets.end(), a.sheet) == same->sheets.end()) {
      same->sheets.push_back(a.sheet);
    }
  }
  return out;
}

}  // namespace

std::string describe(const CombineWarning& w) {
  std::string text = w.file + ": ";
  for (size_t i = 0; i < w.sheets.size(); ++i) {
    text += i ? ", \"" : w.sheets.size() == 1 ? "sheet \"" : "sheets \"";
    text += w.sheets[i] + "\"";
  }
  if (!w.sheets.empty()) text += ": ";
  text += w.what;
  if (!w.why.empty()) text += ": " + w.why;
  return text;
}

CombineReport combineFiles(const StartApplication& start, const CombineJob& job, const ProgressCallback& progress) {
  refuseOutputAmongInputs(job);  // before the application starts: it may begin reading at once
  std::unique_ptr<Application> app = start();
  Workbook& target = app->WorkbooksAdd();
  Worksheet& destination = target.Worksheets(1);
  app->SetDisplayAlerts(false);

  if (job.mode == MergeMode::SingleSheet && (job.firstHeaderOnly || job.sourceColumn || job.matchHeaders)) {
    stackAsTable(*app, destination, job, progress);
  } else if (job.mode == MergeMode::SingleSheet) {
    stackSheets(*app, destination, job, progress);
  } else {
    copySheets(*app, target, job, progress);
  }

  report(progress, CombineStage::Saving, job.names.size(), job.names.size());
  const int format = outputFormatFor(job.outputName);
  if (format == kFileFormatXlsx) {
    target.SaveAs(job.outputName, format);
  } else {
    target.SaveAs(job.outputName, format, "", "", false, false);
  }
  target.Close();
  CombineReport report{gather(app->TakeAlerts())};
  app->Quit();
  return report;
}

}  // namespace tw::combine
