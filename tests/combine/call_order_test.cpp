// The combine operation drives the application in a fixed order; a recording double holds it to it.
#include <gtest/gtest.h>

#include <algorithm>

#include "combine/combine_files.h"
#include "combine/recording_automation.h"

namespace tw::combine {
namespace {

using testing::FakeScript;
using Calls = std::vector<std::string>;

TEST(CombineCallOrder, SingleSheetReadsLastRowBeforeEachCopyAndAsksPlainTextPerSheet) {
  FakeScript script;
  script.files["a.csv"] = {{"a", 3}};
  script.files["b.xlsx"] = {{"X", 2}, {"Y", 4}};
  // Ticked for the second sheet only: the option is read anew for every sheet.
  int asked = 0;
  CombineJob job{{"a.csv", "b.xlsx"}, MergeMode::SingleSheet, [&] { return ++asked == 2; }, "out.xlsx"};
  std::vector<std::string> progress;
  combineFiles(script.starter(), job, [&](const CombineProgress& p) {
    progress.push_back((p.stage == CombineStage::Reading ? "read " : "save ") + std::to_string(p.file) + "/" +
                       std::to_string(p.files));
  });

  EXPECT_EQ(script.calls, (Calls{
                              "CreateObject",
                              "Workbooks.Add",
                              "Book1.Worksheets(1)",
                              "DisplayAlerts(false)",
                              "Workbooks.Open(a.csv)",
                              "a.csv.Sheets.Count",
                              "a.csv.Sheets(1)",
                              "Book1!Sheet1.SpecialCells(11).Row",  // empty: 1
                              "a.csv!a.UsedRange.Copy",
                              "Book1!Sheet1.Range(A2)",
                              "PasteSpecial()",
                              "a.csv.Close(false)",
                              "Workbooks.Open(b.xlsx)",
                              "b.xlsx.Sheets.Count",
                              "b.xlsx.Sheets(1)",
                              "Book1!Sheet1.SpecialCells(11).Row",  // rows 2-4 taken: 4
                              "b.xlsx!X.UsedRange.Copy",
                              "Book1!Sheet1.Range(A5)",
                              "PasteSpecial(-4163)",
                              "b.xlsx.Sheets(2)",
                              "Book1!Sheet1.SpecialCells(11).Row",
                              "b.xlsx!Y.UsedRange.Copy",
                              "Book1!Sheet1.Range(A7)",
                              "PasteSpecial()",
                              "b.xlsx.Close(false)",
                              "Book1.SaveAs(out.xlsx, 51)",
                              "Book1.Close()",
                              "Quit",
                          }));
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(progress, (Calls{"read 1/2", "read 2/2", "save 2/2"}));
}

TEST(CombineCallOrder, MultipleSheetsCopiesBeforeTheLastSheetAndClosesBare) {
  FakeScript script;
  script.files["one.xlsx"] = {{"A", 5}, {"B", 0}};
  script.files["two.xls"] = {{"C", 1}};
  combineFiles(script.starter(), {{"one.xlsx", "two.xls"}, MergeMode::MultipleSheets, {}, "out.xlsx"});

  EXPECT_EQ(script.calls, (Calls{
                              "CreateObject",
                              "Workbooks.Add",
                              "Book1.Worksheets(1)",
                              "DisplayAlerts(false)",
                              "Workbooks.Open(one.xlsx)",
                              "one.xlsx.Sheets.Count",
                              "one.xlsx.Sheets(1)",
                              "Book1.Sheets.Count",
                              "Book1.Sheets(1)",
                              "one.xlsx!A.Copy(Book1!Sheet1)",
                              "one.xlsx.Sheets(2)",
                              "Book1.Sheets.Count",
                              "Book1.Sheets(2)",
                              "one.xlsx!B.Copy(Book1!Sheet1)",
                              "one.xlsx.Close()",
                              "Workbooks.Open(two.xls)",
                              "two.xls.Sheets.Count",
                              "two.xls.Sheets(1)",
                              "Book1.Sheets.Count",
                              "Book1.Sheets(3)",
                              "two.xls!C.Copy(Book1!Sheet1)",
                              "two.xls.Close()",
                              "Book1.SaveAs(out.xlsx, 51)",
                              "Book1.Close()",
                              "Quit",
                          }));
  EXPECT_EQ(script.savedSheets, (Calls{"A", "B", "C", "Sheet1"}));
}

TEST(CombineCallOrder, CopiesGoBeforeTheLastOfSeveralBlankSheets) {
  FakeScript script;
  script.blankSheets = 3;
  script.files["in.xlsx"] = {{"A", 1}, {"B", 1}};
  combineFiles(script.starter(), {{"in.xlsx"}, MergeMode::MultipleSheets, {}, "out.xlsx"});
  EXPECT_EQ(script.savedSheets, (Calls{"Sheet1", "Sheet2", "A", "B", "Sheet3"}));
}

TEST(CombineCallOrder, SaveArgumentsFollowTheLowerCasedExtension) {
  struct Case {
    std::string output;
    MergeMode mode;
    std::string saveCall;
  };
  const std::vector<Case> cases = {
      {"/tmp/out.xlsx", MergeMode::SingleSheet, "Book1.SaveAs(/tmp/out.xlsx, 51)"},
      {"/tmp/Result.CSV", MergeMode::SingleSheet,
       R"(Book1.SaveAs(/tmp/Result.CSV, 6, "", "", false, false))"},
      {"/tmp/old.Xls", MergeMode::SingleSheet, R"(Book1.SaveAs(/tmp/old.Xls, 1, "", "", false, false))"},
      {"/tmp/typed.csv", MergeMode::MultipleSheets,
       R"(Book1.SaveAs(/tmp/typed.csv, 6, "", "", false, false))"},
      {"/tmp/macro.xlsm", MergeMode::SingleSheet, "Book1.SaveAs(/tmp/macro.xlsm, 51)"},
      {"/tmp/notes.txt", MergeMode::SingleSheet, "Book1.SaveAs(/tmp/notes.txt, 51)"},
      {"/tmp/Result", MergeMode::SingleSheet, "Book1.SaveAs(/tmp/Result, 51)"},
      {"/tmp/dir.csv/Result", MergeMode::SingleSheet, "Book1.SaveAs(/tmp/dir.csv/Result, 51)"},
      {"/tmp/Result.csv.xlsx", MergeMode::SingleSheet, "Book1.SaveAs(/tmp/Result.csv.xlsx, 51)"},
  };
  for (const Case& c : cases) {
    FakeScript script;
    script.files["in.csv"] = {{"in", 2}};
    combineFiles(script.starter(), {{"in.csv"}, c.mode, {}, c.output});
    ASSERT_GE(script.calls.size(), 3u);
    EXPECT_EQ(script.calls[script.calls.size() - 3], c.saveCall) << c.output;
  }
}

TEST(CombineCallOrder, DuplicateNamesAreCombinedTwice) {
  FakeScript script;
  script.files["a.csv"] = {{"a", 3}};
  combineFiles(script.starter(), {{"a.csv", "a.csv"}, MergeMode::SingleSheet, {}, "out.xlsx"});
  EXPECT_EQ(std::count(script.calls.begin(), script.calls.end(), "Workbooks.Open(a.csv)"), 2);
  EXPECT_NE(std::find(script.calls.begin(), script.calls.end(), "Book1!Sheet1.Range(A5)"),
            script.calls.end());
}

TEST(CombineCallOrder, AFailureStopsAtOnceWithoutSavingClosingOrQuitting) {
  FakeScript script;
  for (const char* name : {"1.csv", "2.csv", "4.csv", "5.csv"}) script.files[name] = {{name, 2}};
  CombineJob job{{"1.csv", "2.csv", "3.csv", "4.csv", "5.csv"}, MergeMode::SingleSheet, {}, "out.xlsx"};
  try {
    combineFiles(script.starter(), job);
    FAIL() << "a missing input must fail";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Cannot open 3.csv");
  }
  EXPECT_EQ(script.calls.back(), "Workbooks.Open(3.csv)");
  for (const std::string& call : script.calls) {
    EXPECT_EQ(call.find("SaveAs"), std::string::npos);
    EXPECT_NE(call, "Quit");
    EXPECT_NE(call, "Book1.Close()");
  }
}

TEST(CombineCallOrder, AFailingPasteStopsTheRunThere) {
  FakeScript script;
  script.files["a.csv"] = {{"a", 3}};
  script.files["b.csv"] = {{"b", 3}};
  script.onCall = [](const std::string& call) {
    if (call == "PasteSpecial()") throw Error("The paste would pass the last row of the sheet.");
  };
  EXPECT_THROW(combineFiles(script.starter(), {{"a.csv", "b.csv"}, MergeMode::SingleSheet, {}, "o.csv"}),
               Error);
  EXPECT_EQ(script.calls.back(), "PasteSpecial()");
  EXPECT_EQ(std::count(script.calls.begin(), script.calls.end(), "Workbooks.Open(b.csv)"), 0);
}

}  // namespace
}  // namespace tw::combine
