// Formulas and defined names in our .xls output: read back by our reader as the same text, by
// python3-xlrd as formula records with their results, and computed by LibreOffice to the same values.
// What BIFF8 cannot hold is written as its value, with a warning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spreadsheet/model/model.h"
#include "spreadsheet/xls/xls_reader.h"
#include "spreadsheet/xls/xls_writer.h"
#include "xls_test_support.h"

namespace tw::sheet {
namespace {

// A formula in column D of "Data" and the result it computes: n number, s text, b boolean, e error.
struct Case {
  const char* formula;
  char type;
  const char* value;
};

const std::vector<Case> kCases = {
    {"SUM(A1:A5)", 'n', "15"},
    {"A1+$B$2*A$3-$A4", 'n', "6"},  // relative, absolute and mixed
    {"IF(A1>2,\"big\",\"small\")", 's', "small"},
    {"'Other Sheet'!A1*2", 'n', "42"},
    {"SUM(Data:Third!A1)", 'n', "122"},  // 3-D
    {"Rate*10", 'n', "210"},             // a name of the workbook
    {"SUM(Local)", 'n', "9"},            // a name of the sheet
    {"1/0", 'e', "#DIV/0!"},
    {"ROUND(PI(),3)", 'n', "3.142"},
    {"A1>A2", 'b', "FALSE"},
    {"SUM({1,2;3,4})", 'n', "10"},
    {"-2^2+10%", 'n', "4.1"},
    {"SUM(A:A)", 'n', "15"},
    {"VLOOKUP(3,A1:B5,2,FALSE)", 'n', "4.5"},
    {"LEN(\"héllo ✓\")", 'n', "7"},
    {"COUNTIF(A1:A5,\">2\")", 'n', "3"},
    {"IF(A1,,2)", 'n', "0"},  // a missing argument
    {"CONCATENATE(\"n=\",A2)", 's', "n=2"},
    {"AND(TRUE,NOT(FALSE))", 'b', "TRUE"},
    {"ISNA(NA())", 'b', "TRUE"},
    {"'Other Sheet'!B1&\"y\"", 's', "xy"},
    {"SUM((A1,A3))", 'n', "4"},  // a union
    {"AVERAGE(A1:A5,B1)", 'n', "2.75"},
    {"ROWS($1:$3)", 'n', "3"},  // whole rows
    {"INDEX(A1:B5,2,2)", 'n', "3"},
    {"SUM(OFFSET(A1,1,0,2,1))", 'n', "5"},
    {"TEXT(1234.5,\"0.0\")", 's', "1234.5"},
    {"70000+0.5", 'n', "70000.5"},
    {"NA()", 'e', "#N/A"},
};

// What BIFF8 cannot say: each goes down as its cached value, 4.5.
const std::vector<const char*> kNotInBiff8 = {
    "_xlfn.XLOOKUP(3,A1:A5,B1:B5)",  // newer than the format
    "Table1[Amount]",                // a table reference
    "[1]Prices!A1",                  // another workbook
    "SUM(A1:A70000)",                // beyond the grid
};

void setCached(Workbook& wb, Sheet& s, uint32_t row, uint32_t col, char type, const std::string& v) {
  switch (type) {
    case 'n': setNumber(wb, s, row, col, std::stod(v)); break;
    case 's': setString(wb, s, row, col, v); break;
    case 'b': setBoolean(wb, s, row, col, v == "TRUE"); break;
    default: setError(wb, s, row, col, *errorFromText(v)); break;
  }
}

void setFormula(Workbook& wb, Sheet& s, uint32_t row, uint32_t col, const std::string& text, char type,
                const std::string& v, uint8_t flags = 0) {
  setCached(wb, s, row, col, type, v);
  Cell c = *s.find(row, col);
  c.formula = s.addFormula(text);
  c.flags = flags;
  s.put(row, col, c);
}

std::unique_ptr<Workbook> formulaBook() {
  auto wb = std::make_unique<Workbook>();
  Sheet& d = wb->addSheet("Data");
  Sheet& o = wb->addSheet("Other Sheet");
  Sheet& t = wb->addSheet("Third");
  for (uint32_t r = 0; r < 5; ++r) {
    setNumber(*wb, d, r, 0, r + 1);
    setNumber(*wb, d, r, 1, (r + 1) * 1.5);
  }
  setNumber(*wb, o, 0, 0, 21);
  setString(*wb, o, 0, 1, "x");
  setNumber(*wb, t, 0, 0, 100);
  for (uint32_t i = 0; i < kCases.size(); ++i) setFormula(*wb, d, i, 3, kCases[i].formula, kCases[i].type, kCases[i].value);
  // A result saved stale: LibreOffice computing 10 shows that it computes, not copies, the others.
  setFormula(*wb, d, uint32_t(kCases.size()), 3, "A5*2", 'n', "0");
  // Array formulas: one cell, and three cells under one formula.
  setFormula(*wb, d, 0, 4, "SUM(A1:A3*B1:B3)", 'n', "21", kCellArrayFormula);
  d.arrayRanges[uint64_t(0) << 16 | 4] = Range{0, 4, 0, 4};
  setFormula(*wb, d, 1, 4, "A1:A3*10", 'n', "10", kCellArrayFormula);
  setNumber(*wb, d, 2, 4, 20);
  setNumber(*wb, d, 3, 4, 30);
  d.arrayRanges[uint64_t(1) << 16 | 4] = Range{1, 4, 3, 4};
  for (uint32_t i = 0; i < kNotInBiff8.size(); ++i) setFormula(*wb, d, i, 5, kNotInBiff8[i], 'n', "4.5");
  // A text result longer than one record holds.
  std::string longText;
  for (int i = 0; i < 5000; ++i) longText += "ab";
  setFormula(*wb, d, 0, 6, "REPT(\"ab\",5000)", 's', longText);
  wb->names.push_back({"Rate", "'Other Sheet'!$A$1", nullptr, false, ""});
  wb->names.push_back({"Local", "Data!$B$1:$B$3", &d, false, ""});
  wb->names.push_back({"_xlnm.Print_Area", "Data!$A$1:$E$20", &d, false, ""});
  wb->names.push_back({"Newer", "_xlfn.XLOOKUP(1,Data!A1:A5,Data!B1:B5)", nullptr, false, ""});
  return wb;
}

TEST(XlsFormulaWriter, OurReaderReadsTheSameFormulasNamesAndResults) {
  TempDir tmp;
  auto wb = formulaBook();
  auto path = tmp / "f.xls";
  std::vector<std::string> warnings = writeXls(*wb, path.string());
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("the name \"Newer\" was not saved"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[1].find("sheet \"Data\": 4 formulas saved as values"), std::string::npos) << warnings[1];
  EXPECT_NE(warnings[1].find("XLOOKUP is newer than the .xls format"), std::string::npos) << warnings[1];

  auto back = readXls(path.string());
  const Sheet& d = *back->sheets[0];
  for (uint32_t i = 0; i < kCases.size(); ++i) {
    auto c = d.find(i, 3);
    ASSERT_TRUE(c && c->formula) << kCases[i].formula;
    EXPECT_EQ(*d.formulaOf(*c), kCases[i].formula);
  }
  auto big = d.find(0, 6);
  ASSERT_TRUE(big && big->type == CellType::String && big->formula);
  EXPECT_EQ(back->strings.get(big->text).size(), 10000u);
  for (uint32_t i = 0; i < kNotInBiff8.size(); ++i) {
    auto c = d.find(i, 5);
    ASSERT_TRUE(c) << kNotInBiff8[i];
    EXPECT_EQ(c->formula, 0u) << kNotInBiff8[i];
    EXPECT_EQ(c->number, 4.5);
  }
  auto one = d.find(0, 4), three = d.find(1, 4);
  ASSERT_TRUE(one && one->formula && three && three->formula);
  EXPECT_TRUE(one->flags & kCellArrayFormula);
  EXPECT_EQ(*d.formulaOf(*three), "A1:A3*10");
  EXPECT_EQ(d.arrayRanges.at(uint64_t(1) << 16 | 4), (Range{1, 4, 3, 4}));
  EXPECT_EQ(d.find(3, 4)->number, 30);

  ASSERT_EQ(back->names.size(), 3u);
  EXPECT_EQ(back->names[0].name, "Rate");
  EXPECT_EQ(back->names[0].formula, "'Other Sheet'!$A$1");
  EXPECT_EQ(back->names[0].scope, nullptr);
  EXPECT_EQ(back->names[1].formula, "Data!$B$1:$B$3");
  EXPECT_EQ(back->names[1].scope, &d);
  EXPECT_EQ(back->names[2].name, "_xlnm.Print_Area");
  EXPECT_EQ(back->names[2].formula, "Data!$A$1:$E$20");
}

TEST(XlsFormulaWriter, XlrdSeesFormulaRecordsWithTheirResults) {
  if (!havePython("xlrd")) GTEST_SKIP() << "/usr/bin/python3 with xlrd not available";
  TempDir tmp;
  auto path = tmp / "f.xls";
  writeXls(*formulaBook(), path.string());
  std::string out = runPython(tmp, R"PY(
import io, sys, xlrd
rec = io.StringIO()
xlrd.count_records(sys.argv[1], rec)
counts = {l.split()[-1]: int(l.split()[0]) for l in rec.getvalue().splitlines() if l.strip() and l.split()[0].isdigit()}
print('R', counts.get('FORMULA'), counts.get('ARRAY'), counts.get('STRING'), counts.get('NAME_B2,5+'), counts.get('EXTERNSHEET'))
b = xlrd.open_workbook(sys.argv[1])
s = b.sheet_by_name('Data')
for r in range(s.nrows):
    c = s.cell(r, 3)
    v = xlrd.error_text_from_code[c.value] if c.ctype == xlrd.XL_CELL_ERROR else c.value
    print('V', r, c.ctype, repr(v))
print('G', len(s.cell_value(0, 6)))
for n in b.name_obj_list:
    print('N', n.name, n.scope, n.area2d()[1:] if n.name != 'Rate' else n.cell().value)
)PY",
                                path);
  // 30 cells of column D, 4 array cells, the long text; the 4 kept as values are not formulas.
  expectLines(out, {"R 35 2 5 3 1", "G 10000", "N Rate -1 21.0", "N Local 0 (0, 3, 1, 2)"});
  for (uint32_t i = 0; i < kCases.size(); ++i) {
    const Case& k = kCases[i];
    std::string v = k.type == 's' ? "'" + std::string(k.value) + "'" : k.value;
    if (k.type == 'n') v = std::to_string(std::stod(v));
    int ctype = k.type == 'n' ? 2 : k.type == 's' ? 1 : k.type == 'b' ? 4 : 5;
    if (k.type == 'b') v = k.value == std::string("TRUE") ? "1" : "0";
    if (k.type == 'e') v = "'" + std::string(k.value) + "'";
    std::string line = "V " + std::to_string(i) + " " + std::to_string(ctype) + " ";
    if (k.type == 'n') {
      EXPECT_NE(out.find(line), std::string::npos) << k.formula;
      size_t at = out.find(line) + line.size();
      EXPECT_DOUBLE_EQ(std::stod(out.substr(at)), std::stod(k.value)) << k.formula;
    } else {
      EXPECT_NE(out.find(line + v + "\n"), std::string::npos) << k.formula << "\n" << out;
    }
  }
}

TEST(XlsFormulaWriter, LibreOfficeComputesTheSameValuesFromOurFormulas) {
  if (!havePython("openpyxl")) GTEST_SKIP() << "openpyxl not available";
  TempDir tmp;
  writeXls(*formulaBook(), (tmp / "f.xls").string());
  auto xlsx = convertWithLibreOffice(tmp, "f.xls");
  if (xlsx.empty()) GTEST_SKIP() << "LibreOffice not available or did not convert";
  std::string out = runPython(tmp, R"PY(
import sys, openpyxl
f = openpyxl.load_workbook(sys.argv[1])['Data']
v = openpyxl.load_workbook(sys.argv[1], data_only=True)['Data']
for r in range(1, f.max_row + 1):
    t = f.cell(r, 4).value
    print('F', r - 1, isinstance(t, str) and t.startswith('='), repr(v.cell(r, 4).value))
for ref in ['E1', 'E2', 'E3', 'E4', 'F1']:
    a = f.formula_attributes.get(ref, {})
    print('A', ref, repr(f[ref].value), a.get('t'), a.get('ref'), v[ref].value)
)PY",
                                xlsx);
  for (uint32_t i = 0; i < kCases.size(); ++i) {
    const Case& k = kCases[i];
    std::string line = "F " + std::to_string(i) + " True ";
    size_t at = out.find(line);
    ASSERT_NE(at, std::string::npos) << k.formula << "\n" << out;
    std::string got = out.substr(at + line.size(), out.find('\n', at) - at - line.size());
    if (k.type == 'n') {
      EXPECT_NEAR(std::stod(got), std::stod(k.value), 1e-9) << k.formula;
    } else if (k.type == 'b') {  // LibreOffice saves a comparison's result as a number
      EXPECT_EQ(got == "True" || got == "1", k.value == std::string("TRUE")) << k.formula << ": " << got;
    } else {
      EXPECT_EQ(got, "'" + std::string(k.value) + "'") << k.formula;
    }
  }
  expectLines(out, {"F 29 True 10", "A E1 '=SUM(A1:A3*B1:B3)' array E1:E1 21",
                    "A E2 '=A1:A3*10' array E2:E4 10", "A E4 30 None None 30", "A F1 4.5 None None 4.5"});
}

// Data validation keeps its formulas: a list of texts, a range on another sheet, two bounds.
TEST(XlsFormulaWriter, LibreOfficeReadsTheValidationsWithTheirFormulas) {
  if (!havePython("openpyxl")) GTEST_SKIP() << "openpyxl not available";
  TempDir tmp;
  Workbook wb;
  Sheet& s = wb.addSheet("Form");
  Sheet& lists = wb.addSheet("Lists");
  setString(wb, lists, 0, 0, "tea");
  auto rule = [](Range r, std::vector<std::pair<std::string, std::string>> attrs, const char* f1, const char* f2) {
    DataValidation dv;
    dv.ranges = {r};
    dv.element.name = "dataValidation";
    dv.element.attrs = std::move(attrs);
    dv.formula1 = f1;
    if (f2) dv.formula2 = f2;
    return dv;
  };
  s.rules.validations.push_back(rule({0, 0, 9, 0}, {{"type", "list"}, {"allowBlank", "1"}}, "\"coffee,café\"", nullptr));
  s.rules.validations.push_back(rule({0, 1, 0, 1}, {{"type", "list"}}, "Lists!$A$1:$A$5", nullptr));
  s.rules.validations.push_back(rule({0, 2, 4, 3}, {{"type", "whole"}, {"operator", "between"}, {"showErrorMessage", "1"},
                                                    {"error", "1 to 10"}}, "1", "10"));
  s.rules.validations.push_back(rule({0, 4, 0, 4}, {{"type", "custom"}}, "_xlfn.XLOOKUP(1,A1:A2,B1:B2)", nullptr));
  std::vector<std::string> warnings = writeXls(wb, (tmp / "v.xls").string());
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("sheet \"Form\": 1 data validation rule(s) not saved"), std::string::npos) << warnings[0];
  auto xlsx = convertWithLibreOffice(tmp, "v.xls");
  if (xlsx.empty()) GTEST_SKIP() << "LibreOffice not available or did not convert";
  std::string out = runPython(tmp, R"PY(
import sys, openpyxl
for dv in openpyxl.load_workbook(sys.argv[1])['Form'].data_validations.dataValidation:
    print('D', dv.sqref, dv.type, dv.formula1, dv.formula2 if dv.type == 'whole' else '-', dv.error)
)PY",
                                xlsx);
  expectLines(out, {"D A1:A10 list \"coffee,café\" - None", "D B1 list Lists!$A$1:$A$5 - None",
                    "D C1:D5 whole 1 10 1 to 10"});
}

// Conditional formats of a value and of a formula, relative references counted from the range's
// top-left cell, with the font and fill of their format; a rule BIFF8 lacks is said to be left out.
TEST(XlsFormulaWriter, LibreOfficeReadsTheConditionalFormats) {
  if (!havePython("openpyxl")) GTEST_SKIP() << "openpyxl not available";
  TempDir tmp;
  Workbook wb;
  Sheet& s = wb.addSheet("Rules");
  for (uint32_t r = 0; r < 5; ++r) setNumber(wb, s, r, 2, r);
  XmlElement bold{"dxf", {}, {}, {XmlElement{"font", {}, {}, {XmlElement{"b", {}, {}, {}}, XmlElement{"color", {{"rgb", "FF9C0006"}}, {}, {}}}}}};
  XmlElement fill{"dxf", {}, {}, {XmlElement{"fill", {}, {}, {XmlElement{"patternFill", {}, {}, {XmlElement{"bgColor", {{"rgb", "FFFFC7CE"}}, {}, {}}}}}}}};
  wb.dxfs = {bold, fill};
  auto rule = [](const char* type, const char* op, std::vector<std::string> formulas, uint32_t dxf, int64_t priority) {
    CfRule r;
    r.element.name = "cfRule";
    r.element.attrs = {{"type", type}};
    if (op) r.element.attrs.emplace_back("operator", op);
    r.formulas = std::move(formulas);
    r.dxf = dxf;
    r.priority = priority;
    return r;
  };
  s.rules.conditionalFormats.push_back({{{1, 2, 4, 2}}, false, {rule("cellIs", "between", {"1", "3"}, 0, 1),
                                                              rule("expression", nullptr, {"C1<C2"}, 1, 2),
                                                              rule("colorScale", nullptr, {}, 0, 3)}});
  std::vector<std::string> warnings = writeXls(wb, (tmp / "c.xls").string());
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("1 conditional format rule(s) not saved"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("colorScale"), std::string::npos) << warnings[0];
  auto xlsx = convertWithLibreOffice(tmp, "c.xls");
  if (xlsx.empty()) GTEST_SKIP() << "LibreOffice not available or did not convert";
  std::string out = runPython(tmp, R"PY(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])['Rules']
for cf in ws.conditional_formatting:
    for r in cf.rules:
        d = r.dxf
        print('R', cf.sqref, r.type, r.operator, r.formula, d.font.b if d and d.font else None,
              d.font.color.rgb if d and d.font and d.font.color else None,
              d.fill.bgColor.rgb if d and d.fill and d.fill.bgColor is not None else None)
)PY",
                                xlsx);
  expectLines(out, {"R C2:C5 cellIs between ['1', '3'] True FF9C0006 None",
                    "R C2:C5 expression None ['C1<C2'] False None FFFFC7CE"});
}

TEST(XlsFormulaWriter, SheetNamesKeepWholeCharactersWithin31) {
  TempDir tmp;
  Workbook wb;
  // 31 characters that take more than 31 bytes in UTF-8.
  std::string name = "Übersicht der Ergebnisse 2024 ä";
  Sheet& s = wb.addSheet(name);
  setNumber(wb, s, 0, 0, 1);
  auto path = tmp / "n.xls";
  writeXls(wb, path.string());
  EXPECT_EQ(readXls(path.string())->sheets[0]->name, name);
}

}  // namespace
}  // namespace tw::sheet
