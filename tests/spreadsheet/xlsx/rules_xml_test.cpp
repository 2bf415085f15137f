// Conditional formats, validation and their extension list read from a package written by hand, the
// way other writers spell them (other namespace prefixes, attributes of later Excel versions, an
// extension the engine does not know), and written back as the schema wants them.
#include <gtest/gtest.h>

#include <filesystem>

#include <cstdlib>

#include "spreadsheet/test_files.h"
#include "spreadsheet/workbook_io.h"
#include "spreadsheet/xlsx/xlsx_reader.h"
#include "spreadsheet/xlsx_fixture.h"

namespace tw::sheet {
namespace {

using tw::test::package;
using tw::test::TempDir;

const char* const kStyles =
    "<dxfs count=\"1\"><dxf><font><b/><color theme=\"4\"/></font>"
    "<fill><patternFill><bgColor indexed=\"10\"/></patternFill></fill></dxf></dxfs>";

const char* const kSheet =
    "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>"
    "<conditionalFormatting sqref=\"A1:A3 C1\">"
    "<cfRule type=\"expression\" dxfId=\"0\" priority=\"2\" xmlns:xr=\"http://schemas.microsoft.com/office/"
    "spreadsheetml/2014/revision\" xr:uid=\"{1}\"><formula>A1&gt;1</formula></cfRule>"
    "<cfRule type=\"dataBar\" priority=\"1\"><dataBar><cfvo type=\"min\"/><cfvo type=\"max\"/>"
    "<color theme=\"5\"/></dataBar><extLst><ext uri=\"{B025F937-C7B1-47D3-B67F-A62EFF666E3E}\" "
    "xmlns:p=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\"><p:id>{ID}</p:id></ext>"
    "</extLst></cfRule></conditionalFormatting>"
    "<dataValidations count=\"1\" disablePrompts=\"1\"><dataValidation type=\"list\" sqref=\"B1:B4\">"
    "<formula1>\"a,b\"</formula1></dataValidation></dataValidations>"
    "<extLst><ext uri=\"{78c0d931-6437-407d-a8ee-f0aad7539e65}\" "
    "xmlns:p=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\">"
    "<p:conditionalFormattings><p:conditionalFormatting xmlns:n=\"http://schemas.microsoft.com/office/excel/"
    "2006/main\"><p:cfRule type=\"dataBar\" id=\"{ID}\"><p:dataBar minLength=\"0\" maxLength=\"100\">"
    "<p:cfvo type=\"autoMin\"/><p:cfvo type=\"autoMax\"/><p:negativeFillColor rgb=\"FFFF00FF\"/></p:dataBar>"
    "</p:cfRule><n:sqref>A1:A3</n:sqref></p:conditionalFormatting></p:conditionalFormattings></ext>"
    "<ext uri=\"{7E03D99C-DC04-49d9-9315-930204A7B6E9}\"><unknown/></ext></extLst>";

TEST(RulesXml, ReadAsAnyWriterSpellsThemAndWrittenBackValidAndAlike) {
  TempDir dir;
  const std::string in = dir.file("in.xlsx");
  tw::test::writeZip(in, package({{"S", kSheet}}, "", kStyles));
  auto wb = readXlsx(in);
  const Sheet& s = *wb->sheets[0];

  ASSERT_EQ(s.rules.conditionalFormats.size(), 1u);
  const ConditionalFormat& cf = s.rules.conditionalFormats[0];
  EXPECT_EQ(cf.ranges, (std::vector<Range>{*parseRangeA1("A1:A3"), *parseRangeA1("C1")}));
  ASSERT_EQ(cf.rules.size(), 2u);
  EXPECT_EQ(cf.rules[0].formulas, (std::vector<std::string>{"A1>1"}));
  EXPECT_EQ(cf.rules[0].dxf, 0u);
  EXPECT_EQ(cf.rules[0].priority, 2);
  EXPECT_EQ(cf.rules[0].element.attrs, (std::vector<std::pair<std::string, std::string>>{{"type", "expression"}}));
  // The colours of a differential format read as RGB: the output has neither the theme nor the palette.
  ASSERT_EQ(wb->dxfs.size(), 1u);
  EXPECT_EQ(wb->dxfs[0].children[0].children[1].attrs,
            (std::vector<std::pair<std::string, std::string>>{{"rgb", "FF4F81BD"}}));
  EXPECT_EQ(wb->dxfs[0].children[1].children[0].children[0].attrs,
            (std::vector<std::pair<std::string, std::string>>{{"rgb", "FFFF0000"}}));
  EXPECT_EQ(cf.rules[1].element.children[0].children[2].attrs,
            (std::vector<std::pair<std::string, std::string>>{{"rgb", "FFC0504D"}}));
  ASSERT_EQ(s.rules.validations.size(), 1u);
  EXPECT_EQ(s.rules.validations[0].formula1, "\"a,b\"");
  ASSERT_EQ(s.rules.extensions.size(), 1u);  // the unknown one is left out, and said
  EXPECT_EQ(s.rules.extensions[0].children[0].name, "x14:conditionalFormattings");
  ASSERT_EQ(wb->warnings.size(), 1u);
  EXPECT_NE(wb->warnings[0].find("sheet \"S\""), std::string::npos);

  const std::string out = dir.file("out.xlsx");
  saveWorkbook(*wb, out, 51);
  auto back = readXlsx(out);
  const Sheet& b = *back->sheets[0];
  EXPECT_EQ(b.rules.conditionalFormats, s.rules.conditionalFormats);
  EXPECT_EQ(b.rules.validations, s.rules.validations);
  EXPECT_EQ(b.rules.validationList, s.rules.validationList);
  EXPECT_EQ(b.rules.extensions, s.rules.extensions);
  EXPECT_EQ(back->dxfs, wb->dxfs);

  const char* shared = std::getenv("TW_SHARED_DIR");
  if (!shared || !std::filesystem::exists(std::string(shared) + "/tools/xlsx_validate.py"))
    GTEST_SKIP() << "the schema check (TW_SHARED_DIR/tools/xlsx_validate.py) is not available: not run";
  const std::string check = std::string("/usr/bin/python3 ") + shared + "/tools/xlsx_validate.py '" + out +
                            "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(check.c_str()), 0) << "the output does not pass the schema check";
}

// Differential formats from one file and cell formats from another both bring custom number formats
// numbered from 164: in the output no id stands for two codes.
TEST(RulesXml, ADifferentialNumberFormatNeverSharesAnIdWithAnotherCode) {
  TempDir dir;
  auto wb = newWorkbook();
  Style dated;
  dated.numberFormat = "yyyy";
  setNumber(*wb, *wb->sheets[0], 0, 0, 1, wb->addStyle(dated));
  XmlElement numFmt{"numFmt", {{"numFmtId", "164"}, {"formatCode", "0.000"}}, {}, {}};
  wb->dxfs.push_back(XmlElement{"dxf", {}, {}, {numFmt}});
  numFmt.attrs[1].second = "yyyy";  // the cell format's code: it shares that one's id
  wb->dxfs.push_back(XmlElement{"dxf", {}, {}, {numFmt}});
  const std::string out = dir.file("out.xlsx");
  saveWorkbook(*wb, out, 51);
  auto back = readXlsx(out);
  ASSERT_EQ(back->dxfs.size(), 2u);
  const XmlElement& own = back->dxfs[0].children[0];
  EXPECT_EQ(*own.attr("formatCode"), "0.000");
  EXPECT_NE(*own.attr("numFmtId"), "164");
  EXPECT_EQ(*back->dxfs[1].children[0].attr("numFmtId"), "164");
  EXPECT_EQ(back->styles[back->sheets[0]->find(0, 0)->style].numberFormat, "yyyy");
}

// The trees of rules are walked recursively: a file nesting deeper than any writer does is refused.
TEST(RulesXml, AnExtensionNestedTooDeepIsAClearError) {
  TempDir dir;
  std::string nest;
  for (int i = 0; i < 100; ++i) nest = "<p:x>" + nest + "</p:x>";
  const std::string sheet =
      "<sheetData/><extLst><ext uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\" "
      "xmlns:p=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\">" + nest + "</ext></extLst>";
  const std::string in = dir.file("deep.xlsx");
  tw::test::writeZip(in, package({{"S", sheet}}));
  try {
    readXlsx(in);
    FAIL() << "read without error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("deeper than 64 levels"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace tw::sheet
