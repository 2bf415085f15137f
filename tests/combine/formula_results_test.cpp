// Workbooks that reporting scripts write hold no trustworthy results for their formulas: combined,
// they give what the formulas compute, in pasted values, CSV output and the results an XLSX stores.
#include <gtest/gtest.h>

#include "combine/combine_files.h"
#include "combine/engine_application.h"
#include "combine/file_fixtures.h"

namespace tw::combine {
namespace {

using tw::testing::haveOpenpyxl;
using tw::testing::kPython;
using tw::testing::readFile;
using tw::testing::runCommand;
using tw::testing::runPython;
using tw::testing::TempDir;
using Lines = std::vector<std::string>;

bool haveXlsxwriter() {
  int status = -1;
  runCommand(std::string(kPython) + " -c 'import xlsxwriter, openpyxl' 2>/dev/null", &status);
  return status == 0;
}

// The same formulas, by either library: xlsxwriter stores 0 as every result and asks for a
// recalculation on load; openpyxl stores no result at all.
const char* kScript = R"PY(
import sys, datetime
kind, out = sys.argv[1], sys.argv[2]
formulas = [
    ('B1', '=A1*A2'), ('B2', '=SUM(A1:A3)'), ('B3', '=A3*2'), ('B4', '=TEXT(A4,"yyyy-mm-dd")'),
    ('B5', '=IF(B1>5,"big","small")'), ('B6', '=VLOOKUP(3,A1:B2,2,FALSE)'), ('B7', '=Lookup!A1+Rate'),
    ('B8', '=B1+B2+B3'), ('B9', '=ROUND(A1/A2,4)'), ('B10', '=OFFSET(A1,0,0)'), ('B11', '=A1>A2'),
    ('B12', '=1/0'), ('B13', '=EOMONTH(A4,0)'),
]
if kind == 'xlsxwriter':
    import xlsxwriter
    wb = xlsxwriter.Workbook(out)
    ws = wb.add_worksheet('Data')
    lk = wb.add_worksheet('Lookup')
    ws.write_number('A1', 2); ws.write_number('A2', 3); ws.write_string('A3', '4')
    ws.write_datetime('A4', datetime.datetime(2024, 3, 15), wb.add_format({'num_format': 'yyyy-mm-dd'}))
    for ref, f in formulas:
        ws.write_formula(ref, f)
    lk.write_number('A1', 100)
    wb.define_name('Rate', '=Lookup!$A$1')
    wb.close()
else:
    import openpyxl
    from openpyxl.workbook.defined_name import DefinedName
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = 'Data'
    lk = wb.create_sheet('Lookup')
    ws['A1'] = 2; ws['A2'] = 3; ws['A3'] = '4'
    ws['A4'] = datetime.datetime(2024, 3, 15); ws['A4'].number_format = 'yyyy-mm-dd'
    for ref, f in formulas:
        ws[ref] = f
    lk['A1'] = 100
    name = DefinedName('Rate', attr_text='Lookup!$A$1')
    if hasattr(wb.defined_names, 'append'):
        wb.defined_names.append(name)
    else:
        wb.defined_names.add(name)
    wb.save(out)
)PY";

// The stored results of the Data sheet's column B, as openpyxl reads them without computing anything.
const char* kResults = R"PY(
import sys, openpyxl
wb = openpyxl.load_workbook(open(sys.argv[1], 'rb'), data_only=True)
for ws in wb.worksheets:
    for row in ws.iter_rows():
        for c in row:
            if c.value is None:
                continue
            v = c.value
            if isinstance(v, float) and v.is_integer():
                v = int(v)
            print(c.coordinate, v)
)PY";

Lines lines(const std::string& text) {
  Lines out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

void combine(const std::vector<std::string>& inputs, const std::string& output, bool plainText) {
  combineFiles(startEngineApplication,
               {inputs, MergeMode::SingleSheet, [plainText] { return plainText; }, output});
}

class ScriptWorkbooks : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!haveXlsxwriter()) GTEST_SKIP() << "needs /usr/bin/python3 with xlsxwriter and openpyxl (scripts/deps.sh)";
    input = dir.file(std::string(GetParam()) + ".xlsx");
    int status = -1;
    const std::string err = runPython(dir, kScript, {GetParam(), input}, &status);
    ASSERT_EQ(status, 0) << err;
  }
  TempDir dir;
  std::string input;
};

// Each value as the application computes it (EOMONTH's serial shows as a number under General);
// OFFSET is not computed, so its cell stays empty, and the error of 1/0 is an error, not a stale 0.
const Lines kCsv = {
    ",",
    "2,6",
    "3,5",
    "4,8",
    "2024-03-15,2024-03-15",
    ",big",
    ",5",
    ",200",
    ",19",
    ",0.6667",
    ",",
    ",FALSE",
    ",#DIV/0!",
    ",45382",
    "100,",
};

TEST_P(ScriptWorkbooks, PlainTextIntoCsvShowsWhatTheFormulasCompute) {
  const std::string out = dir.file("out.csv");
  combine({input}, out, true);
  EXPECT_EQ(lines(readFile(out)), kCsv);
}

TEST_P(ScriptWorkbooks, PlainTextIntoXlsxStoresTheComputedValues) {
  const std::string out = dir.file("out.xlsx");
  combine({input}, out, true);
  EXPECT_EQ(lines(runPython(dir, kResults, {out})),
            (Lines{"A2 2", "B2 6", "A3 3", "B3 5", "A4 4", "B4 8", "A5 2024-03-15 00:00:00", "B5 2024-03-15",
                   "B6 big", "B7 5", "B8 200", "B9 19", "B10 0.6667", "B12 False", "B13 #DIV/0!",
                   "B14 45382", "A15 100"}));
}

// With formulas kept, the output's stored results are the computed ones, for readers that do not
// compute.
TEST_P(ScriptWorkbooks, AFullPasteIntoXlsxStoresTheComputedResultsBesideTheFormulas) {
  const std::string out = dir.file("full.xlsx");
  combine({input}, out, false);
  const Lines got = lines(runPython(dir, kResults, {out}));
  for (const char* want : {"B2 6", "B3 5", "B4 8", "B6 big", "B8 200", "B9 19", "B10 0.6667", "B12 False", "B13 #DIV/0!"})
    EXPECT_NE(std::find(got.begin(), got.end(), want), got.end()) << want;
  for (const std::string& line : got) EXPECT_NE(line.substr(0, 4), "B11 ") << "OFFSET got a value: " << line;
}

// XLS output holds the values the formulas computed, as xlrd reads them.
TEST_P(ScriptWorkbooks, IntoXlsTheComputedValuesAreStored) {
  const std::string out = dir.file("out.xls");
  combine({input}, out, false);
  int status = -1;
  const std::string got = runPython(dir, R"PY(
import sys, xlrd
sh = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
print(' '.join(repr(sh.cell_value(r, 1)) for r in range(1, 14)))
)PY", {out}, &status);
  if (status != 0) GTEST_SKIP() << "needs /usr/bin/python3 with xlrd: " << got;
  EXPECT_EQ(got, "6.0 5.0 8.0 '2024-03-15' 'big' 5.0 200.0 19.0 0.6667 '' 0 7 45382.0\n");
}

INSTANTIATE_TEST_SUITE_P(Writers, ScriptWorkbooks, ::testing::Values("xlsxwriter", "openpyxl"));

}  // namespace
}  // namespace tw::combine
