// Formulas and names that refer to other sheets, through both kinds of combine, judged by what
// LibreOffice computes for the output once it has to compute every formula itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "combine/combine_files.h"
#include "combine/engine_application.h"
#include "spreadsheet/test_files.h"

namespace tw::combine {
namespace {

// refs.xlsx: Main uses Data and Other Sheet (copied after it), a workbook name, a name of its own
// sheet, a 3-D reference and a print area; Data and Other Sheet refer back.
const char* const kMakeInput = R"py(
import sys, os, openpyxl
from openpyxl.workbook.defined_name import DefinedName
wb = openpyxl.Workbook()
main = wb.active
main.title = "Main"
data = wb.create_sheet("Data")
other = wb.create_sheet("Other Sheet")
for i in range(1, 6):
    data.cell(i, 1, i * 10)
    other.cell(i, 1, i)
main["A1"], main["A2"] = 1, 2
main["B1"] = "=Data!A1+1"
main["B2"] = "=SUM(Data!$A$1:$A$5)"
main["B3"] = "='Other Sheet'!A2*2"
main["B4"] = "=Rate*2"
main["B5"] = "=SUM(Main:Data!$A$1)"
main["B6"] = "=LocalN+A2"
main["B7"] = "=Main!A2*10"
data["B1"] = "=Main!$A$1*3"
other["B1"] = "=Data!A5-1"
wb.defined_names.append(DefinedName("Rate", attr_text="Data!$A$3"))
wb.defined_names.append(DefinedName("LocalN", attr_text="Main!$A$1", localSheetId=0))
main.print_area = "A1:B7"
wb.save(os.path.join(sys.argv[1], "plain.xlsx"))
)py";

// Every formula cell of the output: its text, and the value LibreOffice computes for it when no
// cached value tells it one.
const char* const kComputed = R"py(
import sys, os, shutil, subprocess, zipfile, re, openpyxl
out = sys.argv[1]
work = os.path.dirname(out)
bare = os.path.join(work, "bare", os.path.basename(out))
os.makedirs(os.path.dirname(bare), exist_ok=True)
with zipfile.ZipFile(out) as zi, zipfile.ZipFile(bare, "w") as zo:
    for item in zi.infolist():
        data = zi.read(item.filename)
        if item.filename.startswith("xl/worksheets/"):
            data = re.sub(rb"(</f>)<v>[^<]*</v>", rb"\1", data)
        zo.writestr(item, data)
calc = os.path.join(work, "calc")
subprocess.run(["soffice", "--headless", "--calc", "--convert-to", "xlsx", "--outdir", calc, bare],
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=dict(os.environ, HOME=work), check=True)
texts = openpyxl.load_workbook(out)
values = openpyxl.load_workbook(os.path.join(calc, os.path.basename(out)), data_only=True)
for ws in texts.worksheets:
    for row in ws.iter_rows():
        for c in row:
            if isinstance(c.value, str) and c.value.startswith("="):
                print("%s!%s\t%s -> %r" % (ws.title, c.coordinate, c.value, values[ws.title][c.coordinate].value))
from lxml import etree
ns = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}
book = etree.fromstring(zipfile.ZipFile(out).read("xl/workbook.xml"))
sheets = [e.get("name") for e in book.findall("m:sheets/m:sheet", ns)]
for d in book.findall("m:definedNames/m:definedName", ns):
    local = d.get("localSheetId")
    print("name %s%s\t%s" % ("" if local is None else sheets[int(local)] + "!", d.get("name"), d.text))
)py";

bool haveLibreOffice() { return std::system("command -v soffice >/dev/null 2>&1") == 0; }

// The shared tools folder, or empty when the tests run without it.
std::string sharedTools() {
  const char* dir = std::getenv("TW_SHARED_DIR");
  if (!dir || !std::filesystem::exists(std::string(dir) + "/tools/xlsx_validate.py")) return "";
  return std::string(dir) + "/tools";
}

// The output stands up to the schemas, where the validator is at hand.
void expectValid(const std::string& out) {
  const std::string tools = sharedTools();
  if (tools.empty()) return;
  const std::string cmd = "/usr/bin/python3 '" + tools + "/xlsx_validate.py' '" + out + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << out << " is not valid";
}

class CrossSheetRefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::haveOpenpyxl()) GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not installed";
    if (!haveLibreOffice()) GTEST_SKIP() << "LibreOffice is not installed";
    test::runPython(kMakeInput, dir.path().string());
    // LibreOffice computes the input once, so that its cells hold the values a user saw.
    std::string cmd = "cd '" + dir.path().string() + "' && HOME='" + dir.path().string() +
                      "' soffice --headless --calc --convert-to xlsx --outdir in plain.xlsx >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::filesystem::copy_file(dir.file("in/plain.xlsx"), dir.file("in/refs.xlsx"));
    std::filesystem::copy_file(dir.file("in/plain.xlsx"), dir.file("in/again.xlsx"));
  }

  // Formula cell -> "text -> computed value", and "name Scope!Name" -> its text, after a combine of
  // `inputs`.
  std::map<std::string, std::string> combine(MergeMode mode, std::vector<std::string> inputs) {
    CombineJob job;
    for (auto& i : inputs) job.names.push_back(dir.file("in/" + i));
    job.mode = mode;
    job.plainText = [] { return false; };
    job.outputName = dir.file(mode == MergeMode::SingleSheet ? "single.xlsx" : "multi.xlsx");
    combineFiles(startEngineApplication, job);
    expectValid(job.outputName);
    std::map<std::string, std::string> cells;
    std::istringstream lines(test::runPython(kComputed, job.outputName));
    for (std::string line; std::getline(lines, line);) {
      const size_t tab = line.find('\t');
      if (tab != std::string::npos) cells[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return cells;
  }

  test::TempDir dir;
};

struct Expect {
  const char* cell;
  const char* formula;  // "text -> value" as the dump has it
};

void expectAll(const std::map<std::string, std::string>& got, std::initializer_list<Expect> cases) {
  for (const Expect& e : cases) {
    auto it = got.find(e.cell);
    if (it == got.end()) {
      ADD_FAILURE() << e.cell << " holds no formula";
      continue;
    }
    EXPECT_EQ(it->second, e.formula) << e.cell;
  }
}

TEST_F(CrossSheetRefsTest, SheetCopiesPointAtEachOthersCopiesUnderTheirNewNames) {
  auto got = combine(MergeMode::MultipleSheets, {"refs.xlsx", "again.xlsx"});
  expectAll(got, {
      {"Main!B1", "=Data!A1+1 -> 11"},
      {"Main!B2", "=SUM(Data!$A$1:$A$5) -> 150"},
      {"Main!B3", "='Other Sheet'!A2*2 -> 4"},
      {"Main!B4", "=Rate*2 -> 60"},
      {"Main!B5", "=SUM(Main:Data!$A$1:$A$1) -> 11"},
      {"Main!B6", "=LocalN+A2 -> 3"},
      {"Main!B7", "=Main!A2*10 -> 20"},
      {"Data!B1", "=Main!$A$1*3 -> 3"},
      {"Other Sheet!B1", "=Data!A5-1 -> 49"},
      // The second file's copies, renamed: every reference follows them.
      {"Main (2)!B1", "='Data (2)'!A1+1 -> 11"},
      {"Main (2)!B2", "=SUM('Data (2)'!$A$1:$A$5) -> 150"},
      {"Main (2)!B3", "='Other Sheet (2)'!A2*2 -> 4"},
      {"Main (2)!B4", "=Rate*2 -> 60"},
      // Quoted as the spreadsheet application quotes it, which LibreOffice does not read.
      {"Main (2)!B5", "=SUM('Main (2):Data (2)'!$A$1:$A$1) -> '#NAME?'"},
      {"Main (2)!B6", "=LocalN+A2 -> 3"},
      {"Main (2)!B7", "='Main (2)'!A2*10 -> 20"},
      {"Data (2)!B1", "='Main (2)'!$A$1*3 -> 3"},
      {"Other Sheet (2)!B1", "='Data (2)'!A5-1 -> 49"},
  });
  EXPECT_EQ(got["name Rate"], "Data!$A$3");
  EXPECT_EQ(got["name Main (2)!Rate"], "'Data (2)'!$A$3");  // the first file's Rate means another cell
  EXPECT_EQ(got["name Main!LocalN"], "Main!$A$1");
  EXPECT_EQ(got["name Main (2)!LocalN"], "'Main (2)'!$A$1");
  EXPECT_EQ(got["name Main!_xlnm.Print_Area"], "Main!$A$1:$B$7");
  EXPECT_EQ(got["name Main (2)!_xlnm.Print_Area"], "'Main (2)'!$A$1:$B$7");
}

TEST_F(CrossSheetRefsTest, APasteLinksOtherSheetsToTheFileAndMovesItsOwn) {
  auto got = combine(MergeMode::SingleSheet, {"refs.xlsx"});
  // Main's block from row 2, Data's from row 9, Other Sheet's from row 14.
  expectAll(got, {
      {"Sheet1!B2", "=[1]Data!A2+1 -> 21"},
      {"Sheet1!B3", "=SUM([1]Data!$A$1:$A$5) -> 150"},
      {"Sheet1!B4", "='[1]Other Sheet'!A3*2 -> 6"},
      {"Sheet1!B5", "=Rate*2 -> 60"},
      {"Sheet1!B7", "=LocalN+A3 -> 3"},
      {"Sheet1!B8", "=Sheet1!A3*10 -> 20"},
      {"Sheet1!B9", "=[1]Main!$A$1*3 -> 3"},
      {"Sheet1!B14", "=[1]Data!A18-1 -> -1"},  // moved with its block, past Data's values
  });
  EXPECT_EQ(got["name Rate"], "[1]Data!$A$3");
  EXPECT_EQ(got["name LocalN"], "[1]Main!$A$1");
}

// Print titles of sheets whose names need quotes, as Excel saved them: both combines keep them with
// their sheet (and the formulas beside them), as the feature check counts it.
TEST(CrossSheetRefsCorpus, PrintTitlesOfQuotedSheetNamesComeAlong) {
  const std::string tools = sharedTools();
  if (tools.empty() || !test::haveOpenpyxl()) GTEST_SKIP() << "no shared tools (TW_SHARED_DIR) or openpyxl";
  const std::string corpus = std::string(std::getenv("TW_SHARED_DIR")) + "/corpus/features/";
  test::TempDir dir;
  for (const char* name : {"quote_name01", "quote_name05", "quote_name06", "quote_name09", "quote_name11"}) {
    const std::string in = corpus + "xlsxwriter__" + name + ".xlsx";
    if (!std::filesystem::exists(in)) continue;
    for (MergeMode mode : {MergeMode::MultipleSheets, MergeMode::SingleSheet}) {
      const bool multi = mode == MergeMode::MultipleSheets;
      SCOPED_TRACE(std::string(name) + (multi ? " multi" : " single"));
      CombineJob job;
      job.names = {in};
      job.mode = mode;
      job.plainText = [] { return false; };
      job.outputName = dir.file(std::string(name) + (multi ? ".multi.xlsx" : ".single.xlsx"));
      combineFiles(startEngineApplication, job);
      expectValid(job.outputName);
      const std::string json = dir.file("check.json");
      const std::string cmd = "/usr/bin/python3 '" + tools + "/feature_check.py' --mode " +
                              (multi ? "multi" : "single") + " -q --json '" + json + "' '" + job.outputName +
                              "' '" + in + "' >/dev/null 2>&1";
      (void)std::system(cmd.c_str());
      const std::string report = test::runPython(R"py(
import sys, json
for f in json.load(open(sys.argv[1]))["features"]:
    if f["kind"] in ("print_titles", "defined_names", "formulas", "values") and f["status"] != "kept":
        print(f["sheet"], f["kind"], f["status"], f["detail"])
)py", json);
      EXPECT_EQ(report, "");
    }
  }
}

}  // namespace
}  // namespace tw::combine
