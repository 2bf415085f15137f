#include "combine/combine_files.h"

#include "combine/output_format.h"
#include "combine/output_is_input.h"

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

}  // namespace

void combineFiles(const StartApplication& start, const CombineJob& job, const ProgressCallback& progress) {
  refuseOutputAmongInputs(job);  // before the application starts: it may begin reading at once
  std::unique_ptr<Application> app = start();
  Workbook& target = app->WorkbooksAdd();
  Worksheet& destination = target.Worksheets(1);
  app->SetDisplayAlerts(false);

  if (job.mode == MergeMode::SingleSheet) {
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
  app->Quit();
}

}  // namespace tw::combine
