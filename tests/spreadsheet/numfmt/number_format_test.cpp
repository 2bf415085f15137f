// Cells shown as a spreadsheet shows them. The codes are real ones, found in the workbooks of the
// shared corpus; the expected texts are what a spreadsheet shows (checked against LibreOffice where
// it and Excel agree, and Excel's behaviour where they differ).
#include "spreadsheet/numfmt/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace tw::sheet {
namespace {

// One row of a table: a cell's value, its format code and the exact text it must show, with
// leading and trailing spaces counting. Both strings point at literals, which outlive the tables
// built from them.
struct Case {
  double value;
  const char* code;
  const char* shown;
};

// Runs formatNumber over a table and compares each result with the row's text. EXPECT_EQ does not
// stop the loop, so one wrong row still lets the later ones report. date1904 covers the whole
// table, so rows of the two date systems need separate calls.
void expectAll(const std::vector<Case>& cases, bool date1904 = false) {
  for (const Case& c : cases)
    EXPECT_EQ(formatNumber(c.value, c.code, date1904), c.shown) << c.value << " as " << c.code;
}

// The sum 0.1 + 0.2 is 0.30000000000000004 in binary and shows as 0.3, since the stray digit lies
// past the fifteenth. A whole number of fifteen digits stays plain, while 1e15 with its sixteen
// turns to an exponent. On the small side 0.000000001 is still plain and 1.23456789e-10 is not. An
// empty code counts as General.
TEST(NumberFormat, GeneralShowsFifteenSignificantDigits) {
  expectAll({
      {0, "General", "0"},
      {-2.5, "General", "-2.5"},
      {1.0 / 3, "General", "0.333333333333333"},
      {0.1 + 0.2, "General", "0.3"},
      {123456789012345, "General", "123456789012345"},
      {1e15, "General", "1E+15"},
      {1234567890123456, "General", "1.23456789012346E+15"},
      {0.000000001, "General", "0.000000001"},
      {1.23456789e-10, "General", "1.23456789E-10"},
      {2.2e-308, "General", "2.2E-308"},
      {-1e100, "General", "-1E+100"},
      {12345678901.5, "GENERAL", "12345678901.5"},
      {7, "", "7"},
      {7, "[BLUE]GENERAL", "7"},
      {-7, "[BLUE]GENERAL", "-7"},
      {5, "@", "5"},  // a number under a text format shows as General
  });
  // Values that are no finite number have no digits to lay out, so they give the error text under
  // a number code and under General alike.
  EXPECT_EQ(formatNumber(NAN, "0.00"), "#NUM!");
  EXPECT_EQ(formatNumber(INFINITY, "General"), "#NUM!");
}

// Rounding the binary value of 1.005 would give 1.00; the expected 1.01 needs the decimal digits
// as a person would write them. The same holds after scaling, where 1.005 as a percentage is 101%.
// A negative that rounds to nothing keeps its sign, as -0.004 does.
TEST(NumberFormat, DigitsRoundHalfAwayFromZeroOnTheDecimalValue) {
  // A comma after the last digit place divides by a thousand: 1234567 becomes 1234.567 and shows
  // as 1,235, and two commas leave 1.2. Digits beyond the places go in front of the first one, so
  // ten digits under the nine-place code start with 1234. Past fifteen significant digits zeros
  // fill in, as in 123456789012346000.
  expectAll({
      {1.005, "0.00", "1.01"},  // 1.00499999999999989... in binary
      {2.675, "0.00", "2.68"},
      {-2.5, "0", "-3"},
      {0.5, "0", "1"},
      {99.995, "0.00", "100.00"},
      {-0.004, "0.00", "-0.00"},
      {1.005, "0%", "101%"},
      {0.1234, "0.00%", "12.34%"},
      {0.001234, "0.000", "0.001"},
      {1234567.891, "#,##0.00", "1,234,567.89"},
      {1234567.891, "#,##0.000000000", "1,234,567.891000000"},
      {123456789012345678.0, "0", "123456789012346000"},
      {1e20, "#,##0", "100,000,000,000,000,000,000"},
      {42, "00000", "00042"},
      {5, "0,000", "0,005"},
      {0, "#,###", ""},
      {0.5, "#.##", ".5"},
      {1, "#.##", "1."},
      {12.5, ".00", "12.50"},
      {1.5, "0.0#", "1.5"},
      {1.25, "0.0#", "1.25"},
      {1.2, "0.0?", "1.2 "},
      {1234567, "#,##0,", "1,235"},
      {1234567, "0.0,,", "1.2"},
      {123456789, "00000\\-0000", "12345-6789"},
      {123456789, "000\\-00\\-0000", "123-45-6789"},
      {1234567890, "000\\-00\\-0000", "1234-56-7890"},
  });
}

// A section picked for negatives has to write its own minus: -5 under "0.00;[Red]0.00" shows 5.00.
// Where a condition such as [>=100] picks the section, -5 falls to the second one and keeps its
// sign, but [<0] covers negatives alone and drops it. An empty section shows nothing, and colours
// leave no text. A [$...] part gives its currency sign, or nothing when it holds just a locale.
TEST(NumberFormat, SectionsConditionsColoursAndLocales) {
  expectAll({
      {-1234.5, "#,##0_);\\(#,##0\\)", "(1,235)"},
      {1234.5, "#,##0_);\\(#,##0\\)", "1,235 "},
      {-5, "0.00;[Red]0.00", "5.00"},
      {0, "0.00;[Red]0.00", "0.00"},
      {-5, "#,##0_ ;[Red]\\-#,##0\\ ", "-5 "},
      {0, "0;-0;\"zero\"", "zero"},
      {0, "0;-0;", ""},
      {5551234, "[<=9999999]###\\-####;\\(###\\)\\ ###\\-####", "555-1234"},
      {5555551234, "[<=9999999]###\\-####;\\(###\\)\\ ###\\-####", "(555) 555-1234"},
      {150, "[>=100][Red]0;0.0", "150"},
      {50, "[>=100][Red]0;0.0", "50.0"},
      {-5, "[>=100][Red]0;0.0", "-5.0"},
      {-5, "[<0]\"minus \"0;0", "minus 5"},
      {1234.5, "#,##0.00\\ [$€-407]", "1,234.50 €"},
      {-3, "[$£-809]#,##0.00;[Red][$£-809]#,##0.00", "£3.00"},
      {-3, "[$$-409]#,##0.00;[RED]\\-[$$-409]#,##0.00", "-$3.00"},
      {7, "[$-3000401]0", "7"},
      {7, "[GREEN]#,###", "7"},
      {-7, "\"$\"#,##0.00", "-$7.00"},
      // Accounting: "_x" leaves a space as wide as x; "*x" fills the column, shown once in text.
      {1234.5, "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)", " $ 1,234.50 "},
      {-1234.5, "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)", " $ (1,234.50)"},
      {0, "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)", " $ -   "},
      {-5, "_-* #,##0_-;\\-* #,##0_-;_-* \"-\"??_-;_-@_-", "- 5 "},
      {1234.5, "_ * #,##0.00_)[$﷼-429]_ ;_ * \\(#,##0.00\\)[$﷼-429]_ ;_ * \"-\"??_)[$﷼-429]_ ;_ @_ ",
       "  1,234.50 ﷼ "},
  });
}

// The denominator has at most as many digits as its places: 3.14159 gives 14/99 with two. When the
// fraction comes out as zero its places turn into blanks, so 2 is followed by four spaces and
// stays aligned with its neighbours. 0.99 is nearer to 1 than to 8/9, so it carries into the whole
// part.
TEST(NumberFormat, Fractions) {
  expectAll({
      {1.5, "# ?/?", "1 1/2"},
      {-1.5, "# ?/?", "-1 1/2"},
      {0.3333, "# ?/?", " 1/3"},
      {3.14159, "# ?\?/??", "3 14/99"},
      {0.5, "# ?\?/??", "  1/2 "},
      {2, "# ?/?", "2    "},
      {0, "# ?/?", "0    "},
      {0.99, "# ?/?", "1    "},
      {2.5, "?/?", "5/2"},
      {0.75, "#\\ ?/8", " 6/8"},  // a fixed denominator is not reduced
      {0.125, "#\\ ?/4", " 1/4"},
      {1.37,
       "#\\ ?"
       "?/100",
       "1 37/100"},
      {5.3, "#\\ ?\?/16", "5  5/16"},
      {0.1234, "#\\ ??\?/???", " 106/859"},
      {1e20, "# ?/?", "100000000000000000000    "},
      {1e20, "?/?", "100000000000000000000/1"},
      {0.5e20, "?/8", "400000000000000000000/8"},
  });
}

// Rounding can push the mantissa out of its range, and the exponent must then follow. 9.999 rounds
// to 10.00 and becomes 1.00E+01; 999960 is 999.96E+3, rounds to 1000.0 and becomes 1.0E+6, moving
// on by three. E+ writes the sign of a positive exponent, E- leaves it out.
TEST(NumberFormat, Scientific) {
  expectAll({
      {12345, "0.00E+00", "1.23E+04"},
      {-12345, "0.00E+00", "-1.23E+04"},
      {0.000123, "0.00E+00", "1.23E-04"},
      {0, "0.00E+00", "0.00E+00"},
      {9.999, "0.00E+00", "1.00E+01"},
      {1e100, "0.0E+0", "1.0E+100"},
      {12345, "0.0000E+00", "1.2345E+04"},
      {12345, "##0.0E+0", "12.3E+3"},  // engineering: the exponent is a multiple of three
      {123456, "##0.0E+0", "123.5E+3"},
      {0.0012345, "##0.0E+0", "1.2E-3"},
      {999960, "##0.0E+0", "1.0E+6"},
      {12345, "0.00E-00", "1.23E04"},
  });
}

// Serial 60 is a 29 February 1900 that never existed, and dates from 61 on are counted past it.
// Serial 0 shows as day 00 of January. The part after the point is the time of day, so 45000.75 is
// 18:00 on 15 March 2023.
TEST(NumberFormat, DatesInTheNineteenHundredSystem) {
  expectAll({
      {0, "yyyy-mm-dd", "1900-01-00"},
      {1, "yyyy-mm-dd", "1900-01-01"},
      {59, "yyyy-mm-dd", "1900-02-28"},
      {60, "yyyy-mm-dd", "1900-02-29"},  // the leap-year bug
      {61, "yyyy-mm-dd", "1900-03-01"},
      {61, "dddd", "Thursday"},
      {45000.75, "dd/mm/yyyy hh:mm:ss", "15/03/2023 18:00:00"},
      {45000.75, "mm-dd-yy", "3/15/2023"},  // built-in 14: the system's short date
      {45000.75, "m/d/yy h:mm", "3/15/2023 18:00"},
      {45000.75, "m/d/yy\\ h:mm;@", "3/15/23 18:00"},
      {45000, "d-mmm-yy", "15-Mar-23"},
      {45000, "d-mmm", "15-Mar"},
      {45000, "mmm-yy", "Mar-23"},
      {45000, "[$-409]mmmmm\\-yy;@", "M-23"},
      {45000, "[$-409]mmmm\\ d\\,\\ yyyy;@", "March 15, 2023"},
      {43831, "[$-F800]dddd\\,\\ mmmm\\ dd\\,\\ yyyy",
       "Wednesday, January 1, 2020"},  // the system's long date
      {43831, "DDDD\", \"MMMM\\ DD\", \"YYYY", "Wednesday, January 01, 2020"},
      {43831, "ddd", "Wed"},
      {45000, "YYMMM", "23Mar"},
      {45000, "YYMM", "2303"},  // m after a year is a month
      {45000, "mm", "03"},
      {45000, "yyyy\\-mm\\-dd;@", "2023-03-15"},
      {2958465, "yyyy-mm-dd", "9999-12-31"},
      // No calendar day: shown as the number rather than a row of #.
      {2958466, "yyyy-mm-dd", "2958466"},
      {-1, "yyyy-mm-dd", "-1"},
  });
}

// Serial 0 is 1 January 1904 here, 1462 days after the start of the other system. The day that is
// 43831 there is 42369 here, and both show 2020-01-01.
TEST(NumberFormat, DatesInTheNineteenOFourSystem) {
  expectAll({{0, "yyyy-mm-dd dddd", "1904-01-01 Friday"},
             {1, "yyyy-mm-dd", "1904-01-02"},
             {43831 - 1462, "yyyy-mm-dd", "2020-01-01"}},
            true);
}

// Excel's own CSV export of 12345.6789 under the built-in formats (sheetjs__number_format_russian.0.csv,
// with the Russian decimal comma and digit grouping put back into English).
TEST(NumberFormat, MatchesExcelsCsvExportOfTheBuiltinFormats) {
  // The fraction .6789 of a day is 58656.96 seconds. Seconds round to 37, but h:mm stays at 16:17
  // because the minutes are cut and not rounded. The elapsed hours are 12345 * 24 + 16 = 296296.
  const double v = 12345.6789;  // 18 October 1933, 16:17:36.96
  expectAll({{v, "General", "12345.6789"},
             {v, "0", "12346"},
             {v, "0.00", "12345.68"},
             {v, "#,##0", "12,346"},
             {v, "#,##0.00", "12,345.68"},
             {v, "0%", "1234568%"},
             {v, "0.00%", "1234567.89%"},
             {v, "0.00E+00", "1.23E+04"},
             {v, "# ?/?", "12345 2/3"},
             {v, "# ?\?/??", "12345 55/81"},
             {v, "h:mm AM/PM", "4:17 PM"},
             {v, "h:mm:ss AM/PM", "4:17:37 PM"},  // seconds round, they are not cut off
             {v, "h:mm", "16:17"},
             {v, "h:mm:ss", "16:17:37"},
             {v, "#,##0 ;(#,##0)", "12,346 "},
             {v, "#,##0.00;[Red](#,##0.00)", "12,345.68"},
             {v, "mm:ss", "17:37"},
             {v, "[h]:mm:ss", "296296:17:37"},
             {v, "mmss.0", "1737.0"},
             {v, "##0.0E+0", "12.3E+3"},
             {v, "@", "12345.6789"}});
}

// Texts that Excel itself computed: the cached results of TEXT(value, code) in two corpus workbooks
// (poi__DateFormatTests.xlsx, in the 1904 system, and readxl__dates-leap-year-1900-xlsx.xlsx).
TEST(NumberFormat, MatchesTheTextsExcelComputed) {
  // The fraction comes to 52526.9999998 seconds, a hair under 14:35:27, so cutting the seconds off
  // instead of rounding them would show 26.
  const double a = 17816.607951388887;  // 1952-10-11 14:35:27 in the 1904 system
  // The .009 seconds show how rounding follows the places in the code: none gives 6, two give 6.01
  // and three give 6.009.
  const double b = 36191.1702084375;    // 2003-02-01 04:05:06.009
  // The letter case of a/p follows the code, while am/pm comes out in capitals either way. Either
  // marker also switches the hours to the twelve-hour clock, even when it stands far from the h.
  expectAll({{a, "d-m-y", "11-10-52"},
             {a, "DD-MM-YY", "11-10-52"},
             {a, "ddd-mmm-yyy", "Sat-Oct-1952"},
             {a, "DDDD-MMMM-YYYY", "Saturday-October-1952"},
             {a, "h:m:s", "14:35:27"},
             {a, "hh:mm:ss a/p", "02:35:27 p"},
             {a, "h:m:s.000 A/P", "2:35:27.000 P"},
             {a, "HH:MM:SS.000 AM/PM", "02:35:27.000 PM"},
             {a, "d-m-y h:m:s", "11-10-52 14:35:27"},
             {a, "H:M:S.00 a/p", "2:35:27.00 p"},
             {a, "dddd-mmmm-yyyy H:M:S am/pm", "Saturday-October-1952 2:35:27 PM"},
             {a, "h:m", "14:35"},
             {a, "d \\d\\a\\y\\s h", "11 days 14"},
             {a, "d \"days\" h", "11 days 14"},
             {a, "d \\d\\a\\y\\s h a/p", "11 days 2 p"},
             {a, "d \"days\" h am/pm", "11 days 2 PM"},
             {b, "d-m-y", "1-2-03"},
             {b, "dd-mm-yy", "01-02-03"},
             {b, "ddd-mmm-yyy", "Sat-Feb-2003"},
             {b, "h:m:s", "4:5:6"},
             {b, "hh:mm:ss a/p", "04:05:06 a"},
             {b, "h:m:s.00 A/P", "4:5:6.01 A"},
             {b, "hh:mm:ss.000 am/pm", "04:05:06.009 AM"},
             {b, "d-m-y h:m:s", "1-2-03 4:5:6"},
             {b, "dddd-mmmm-yyyy H:M:S am/pm", "Saturday-February-2003 4:5:6 AM"},
             {b, "h:m:s.00", "4:5:6.01"},
             {44196, "dd-mm-yyyy", "01-01-2025"}},
            true);
  // These rows use the 1900 system, so they need a call without the flag. A third of a day is
  // 08:00, and the dates step across the invented 29 February as well as the day on which the 1904
  // system starts.
  const char* code = "yyyy-mm-dd hh:mm:ss";
  expectAll({{1 + 1.0 / 3, code, "1900-01-01 08:00:00"},
             {2 + 1.0 / 3, code, "1900-01-02 08:00:00"},
             {59 + 1.0 / 3, code, "1900-02-28 08:00:00"},
             {60 + 1.0 / 3, code, "1900-02-29 08:00:00"},
             {61 + 1.0 / 3, code, "1900-03-01 08:00:00"},
             {1461 + 1.0 / 3, code, "1903-12-31 08:00:00"},
             {1462 + 1.0 / 3, code, "1904-01-01 08:00:00"}});
}

// Bracketed units count the whole value instead of the time of day: 1.5 days are 36 hours, 2160
// minutes or 129600 seconds. In HH[M] the two stand side by side, 12 and 720. A negative span can
// be shown as elapsed time, but no clock time is negative, so -0.5 under h:mm falls back to the
// plain number.
TEST(NumberFormat, TimesAndElapsedTimes) {
  // This is 44266.66 seconds into the day, which rounds differently at none, one and three
  // decimals.
  const double t = 0.5123456;  // 12:17:46.66
  expectAll({
      {0.5, "h:mm AM/PM", "12:00 PM"},
      {0, "h:mm AM/PM", "12:00 AM"},
      {0.75, "h:mm:ss AM/PM", "6:00:00 PM"},
      {0.75, "[$-F400]hh:mm:ss\\ AM/PM", "6:00:00 PM"},  // the system's long time
      {0.75, "HH:MM:SS\\ AM/PM", "06:00:00 PM"},
      {0.75, "hh:mm am/pm", "06:00 PM"},
      {0.75, "A/P", "P"},
      {0.25, "AM/PM", "AM"},
      {t, "h:mm:ss", "12:17:47"},
      {t, "h:mm", "12:17"},
      {t, "HHMM", "1217"},   // m after h is a minute
      {t, "m:ss", "17:47"},  // and so is m before s
      {t, "hh:mm:ss.000", "12:17:46.660"},
      {t, "dd\\-mmm\\-yyyy\\ hh:mm:ss.000", "00-Jan-1900 12:17:46.660"},
      {t, "mm:ss.0;@", "17:46.7"},
      {t, "mmss.0", "1746.7"},  // built-in 47, shown as it is named
      {t, "\\u\\n\\t\\i\\l\\ h:mm;@", "until 12:17"},
      {45000.999999, "yyyy-mm-dd hh:mm:ss", "2023-03-16 00:00:00"},  // rounding carries into the next day
      {1.5, "[h]:mm:ss", "36:00:00"},
      {1.5, "[mm]:ss", "2160:00"},
      {1.5, "[ss]", "129600"},
      {1.5, "[HH]", "36"},
      {1.0 / 24, "[hh]:mm:ss;@", "01:00:00"},
      {0.5, "HH[M]", "12720"},
      {-0.5, "[h]:mm", "-12:00"},
      {-0.5, "h:mm", "-0.5"},
  });
}

// Text goes to the section that holds @, or to the fourth one, and number sections leave it as it
// is.
TEST(NumberFormat, TextUnderATextSection) {
  EXPECT_EQ(formatText("abc", "@"), "abc");
  EXPECT_EQ(formatText("abc", "[CYAN]@"), "abc");
  EXPECT_EQ(formatText("x", "\\C\\O\\B\\ \\o\\n\\ @"), "COB on x");
  EXPECT_EQ(formatText("x", "_-* #,##0_-;\\-* #,##0_-;_-* \"-\"??_-;_-@_-"), " x ");
  // The fourth section belongs to text even without an @, so the text itself is not shown.
  EXPECT_EQ(formatText("x", "0;0;0;\"T\""), "T");
  EXPECT_EQ(formatText("x", "0.00"), "x");  // no text section: the text as it is
  EXPECT_EQ(formatText("x", "h:mm;@"), "x");
  // A number does not take the literal words of a text section; it shows as General.
  EXPECT_EQ(formatNumber(5, "\\C\\O\\B\\ \\o\\n\\ @"), "5");
  // The @ section does not count as the one for negatives or zero, so the time uses the first
  // section.
  EXPECT_EQ(formatNumber(0.75, "h:mm;@"), "18:00");
}

// A date letter in any section is enough, as in "0;[Red]h:mm". Brackets are skipped, since Red and
// Magenta hold date letters too, except when they enclose an elapsed unit such as [h].
TEST(NumberFormat, DateFormatsAreFoundOutsideQuotesEscapesAndColours) {
  for (const char* code :
       {"mm-dd-yy", "h:mm;@", "[$-409]d/m/yyyy\\ hh:mm;@", "[h]:mm:ss", "\\u\\n\\t\\i\\l\\ h:mm;@", "AM/PM",
        "A/P", "[HH]", "[SS]", "YYYY", "[Red]dd/mm/yy", "0;[Red]h:mm"})
    EXPECT_TRUE(isDateFormat(code)) << code;
  // Each of these holds no date letter, or holds it where it is literal text or a colour name.
  for (const char* code :
       {"General", "", "0.00", "@", "[Red]#,##0", "\"Day \"0", "\\d\\a\\y 0", "0.00E+00", "[BLUE]GENERAL",
        "\\C\\O\\B\\ \\o\\n\\ @", "[$-409]#,##0", "_(\"$\"* #,##0.00_)", "[Magenta]0.00"})
    EXPECT_FALSE(isDateFormat(code)) << code;
}

TEST(NumberFormat, BuiltinFormatsShowAsExcelShowsThem) {
  // What a cell styled by a built-in id looks like (14 and 22 as the en-US short date), so a wrong code
  // in the table shows as a wrong text.
  const double jan15 = 45306;  // 2024-01-15
  // The rows go through builtinFormatCode first and formatNumber second, so either can fail them.
  // Id 45 gets 90 seconds as a fraction of a day, which must read 01:30.
  const struct {
    int id;
    double value;
    const char* shown;
  } cases[] = {
      {0, 1234.5, "1234.5"},       {1, 1234.5, "1235"},         {2, 1234.5, "1234.50"},
      {3, 1234.5, "1,235"},        {4, 1234.5, "1,234.50"},     {9, 0.125, "13%"},
      {10, 0.125, "12.50%"},       {11, 1234.5, "1.23E+03"},    {12, 1.5, "1 1/2"},
      {14, jan15, "1/15/2024"},    {15, jan15, "15-Jan-24"},    {16, jan15, "15-Jan"},
      {17, jan15, "Jan-24"},       {18, 0.75, "6:00 PM"},       {19, 0.75, "6:00:00 PM"},
      {20, 0.75, "18:00"},         {21, 0.75, "18:00:00"},      {22, jan15 + 0.75, "1/15/2024 18:00"},
      {37, -1234.5, "(1,235)"},    {38, -1234.5, "(1,235)"},    {39, -1234.5, "(1,234.50)"},
      {40, -1234.5, "(1,234.50)"}, {45, 90.0 / 86400, "01:30"}, {46, 1.5, "36:00:00"},
      {48, 1234.5, "1.2E+3"},      {49, 1234.5, "1234.5"},      {8, -1234.5, "($1,234.50)"},
      {41, -1234.5, "  (1,235)"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatNumber(c.value, builtinFormatCode(c.id)), c.shown) << c.id;
  // For these ids the test asks just that a code exists; its text is not compared.
  for (int id : {5, 6, 7, 13, 42, 43, 44, 47}) EXPECT_FALSE(builtinFormatCode(id).empty()) << id;
  // Ids outside the table, negative ones included, give an empty code, which formatNumber treats
  // as General, so such a cell still shows its number.
  for (int id : {-1, 23, 36, 50, 164, 1000}) EXPECT_EQ(builtinFormatCode(id), "") << id;
}

TEST(NumberFormat, MalformedCodesShowSomethingAndNeverFail) {
  // Whatever a file holds, the cell still shows; these must not crash, hang or throw.
  for (const char* code : {"\"abc",
                           "[Red",
                           "0\\",
                           "0_",
                           "0*",
                           ";;;;;;",
                           "0.0.0",
                           "E+",
                           "/",
                           "#/",
                           "?\?/0",
                           "[>=abc]0",
                           "0/0/0",
                           "[h",
                           "[",
                           "]",
                           "\"",
                           "[$",
                           "[$-",
                           "0E+",
                           "yyyy;",
                           "@@",
                           "General General",
                           "0%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%",
                           "0,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,",
                           "\xe2\x82",
                           "_\xe2\x82",
                           "#\\ ?\?7/???",
                           "0/",
                           "/0",
                           "[<1e400]0",
                           "0.00E+00000000000000000000000000000"})
    for (double v : {0.0, 1.5, -1.5, 1e300, -1e-300, 45000.5})
      EXPECT_NO_THROW({
        formatNumber(v, code);
        formatText("t", code);
        isDateFormat(code);
      }) << code;
  // An unclosed quote runs to the end of the code. That leaves no digit place, so the number does
  // not appear.
  EXPECT_EQ(formatNumber(1.5, "\"abc"), "abc");
  // An unclosed bracket is taken as literal text.
  EXPECT_EQ(formatNumber(1.5, "[Red"), "[Red");
  // The section for negatives exists but is empty, which hides the value.
  EXPECT_EQ(formatNumber(-1.5, ";;;"), "");
  // 1e300 has 301 digits and the code 2000 places, so the rest must be filled with zeros and
  // nothing may be cut to a fixed length.
  EXPECT_EQ(formatNumber(1e300, std::string(2000, '0')).size(), 2000u);
  // Six percent signs multiply by 1e12, and 1e312 is beyond what a double can hold.
  EXPECT_EQ(formatNumber(1e300, "0%%%%%%"), "#NUM!");  // scaled past the largest number
}

// Four threads format the same two codes at once, so anything formatNumber shares between calls is
// used by all of them together. Mismatches are counted in the threads and checked after they end.
TEST(NumberFormat, ThreadsFormatTheSameCodesConcurrently) {
  std::vector<std::thread> threads;
  // Each thread writes to its own element, so the counts need no lock. Elements of a vector<bool>
  // could share a byte and would not allow this.
  std::vector<int> wrong(4, 0);
  for (int k = 0; k < 4; ++k)
    threads.emplace_back([k, &wrong] {
      for (int i = 0; i < 2000; ++i) {
        // The comparison adds 1 for a wrong text and 0 for a right one.
        wrong[static_cast<size_t>(k)] += formatNumber(1234.5, "#,##0.00") != "1,234.50";
        wrong[static_cast<size_t>(k)] += formatNumber(45000, "yyyy-mm-dd") != "2023-03-15";
      }
    });
  // The counts may be read after every thread has ended, and destroying a thread that was not
  // joined would end the program.
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace tw::sheet
