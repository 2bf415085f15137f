// A number format code taken apart once into sections and tokens, so that showing a value walks a
// short list instead of re-reading the code for every cell.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tw::sheet::numfmt {

enum class TokenKind : uint8_t {
  Literal,  // `text` shown as it stands
  Space,    // "_x": a gap as wide as x; shown as one space
  Fill,     // "*x": x repeated to fill the column; shown once, as a cell's text has no width
  Text,     // "@"
  General,  // "General" inside a section
  Digit,    // a 0 # ? placeholder
  Point,    // the decimal point of the number
  Percent,
  Comma,             // only while parsing: becomes grouping, scaling or a literal
  Exponent,          // "E+" / "E-"; `text` is the E as written, `ch` the sign
  Slash,             // the bar of a fraction
  FixedDenominator,  // "?/8": `value` is the denominator
  Year,              // `width` letters: 1-2 two digits, more four
  Month,             // m mm
  MonthName,         // mmm (3), mmmm (4), mmmmm (5: the initial)
  Day,               // d dd
  DayName,           // ddd (3), dddd (4)
  Hour,
  Minute,
  Second,
  SubSecond,       // ".0" ".00" ".000" after seconds: `width` digits
  AmPm,            // `text` is "AM/PM", "am/pm", "A/P" ... as written
  ElapsedHours,    // [h] [hh]
  ElapsedMinutes,  // [m] [mm]
  ElapsedSeconds,  // [s] [ss]
};

// Where a digit placeholder stands in the number.
enum class Zone : uint8_t { Integer, Fraction, Exponent, Numerator, Denominator };

struct Token {
  TokenKind kind = TokenKind::Literal;
  char ch = 0;  // Digit: '0', '#' or '?'; Exponent: '+' or '-'
  Zone zone = Zone::Integer;
  uint8_t width = 0;   // letters of a date part; digits of SubSecond
  uint32_t index = 0;  // Digit: position within its zone, from the left
  int64_t value = 0;   // FixedDenominator
  std::string text;
};

enum class Compare : uint8_t { None, Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual };

enum class SectionKind : uint8_t { Number, Date, Text };

struct Section {
  SectionKind kind = SectionKind::Number;
  std::vector<Token> tokens;
  Compare compare = Compare::None;
  double operand = 0;
  // Number layout.
  int integerDigits = 0, fractionDigits = 0, exponentDigits = 0;
  int numeratorDigits = 0, denominatorDigits = 0;
  int64_t fixedDenominator = 0;
  bool grouping = false;   // "#,##0"
  int thousandsScale = 0;  // commas after the last digit: each divides by 1000
  int percents = 0;        // each multiplies by 100
  bool scientific = false;
  bool engineering = false;  // "##0.0E+0": the exponent is a multiple of the integer digits
  bool fraction = false;
  bool hasGeneral = false;
  // Date layout.
  int subSecondDigits = 0;
  bool twelveHour = false;
  bool elapsed = false;
  bool hasText = false;  // holds "@"
};

struct FormatCode {
  std::vector<Section> numeric;  // the sections for numbers: positive, negative, zero
  Section text;                  // the section for text
  bool hasTextSection = false;
  bool anyCondition = false;
  bool isDate = false;  // the first number section shows a date or time
};

FormatCode parseFormatCode(std::string_view code);

// Whether a condition such as [>=100] holds for `value`.
bool conditionHolds(const Section& section, double value);

}  // namespace tw::sheet::numfmt
