#include "spreadsheet/numfmt/detail/number_format_code.h"

#include <charconv>

namespace tw::sheet::numfmt {
namespace {

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Bytes of the UTF-8 character that starts at s[i] (at least 1, never past the end).
size_t charLength(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  return std::min(n, s.size() - i);
}

bool startsWithNoCase(std::string_view s, size_t i, std::string_view word) {
  if (s.size() - i < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k)
    if (lower(s[i + k]) != word[k]) return false;
  return true;
}

size_t runLength(std::string_view s, size_t i) {
  const char c = lower(s[i]);
  size_t n = 0;
  while (i + n < s.size() && lower(s[i + n]) == c) ++n;
  return n;
}

uint8_t clampWidth(size_t n) {
  return static_cast<uint8_t>(std::min<size_t>(n, 250));
}

// Where the quoted text, escape or bracket that starts at s[i] ends: the index of its last
// character, the end of `s` when it is not closed, or i itself when none starts there.
size_t skipVerbatim(std::string_view s, size_t i) {
  const char c = s[i];
  if (c == '"' || c == '[') {
    const size_t end = s.find(c == '"' ? '"' : ']', i + 1);
    return end == std::string_view::npos ? s.size() : end;
  }
  return c == '\\' || c == '_' || c == '*' ? i + 1 : i;
}

// Splits at ';' outside quotes, escapes and brackets.
std::vector<std::string_view> splitSections(std::string_view code) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i < code.size(); ++i) {
    if (code[i] == ';') {
      parts.push_back(code.substr(start, i - start));
      start = i + 1;
    } else {
      i = skipVerbatim(code, i);
    }
  }
  parts.push_back(code.substr(std::min(start, code.size())));
  return parts;
}

// Elapsed-time brackets: [h], [mm], [ss] ...
bool isElapsed(std::string_view inner) {
  if (inner.empty()) return false;
  const char c = lower(inner[0]);
  if (c != 'h' && c != 'm' && c != 's') return false;
  for (char k : inner)
    if (lower(k) != c) return false;
  return true;
}

// Whether the section shows a date or time: any d m y h s letter, AM/PM or elapsed bracket outside
// quotes, escapes and brackets.
bool looksLikeDate(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = lower(s[i]);
    if (const size_t last = skipVerbatim(s, i); last != i) {
      if (c == '[' && last < s.size() && isElapsed(s.substr(i + 1, last - i - 1))) return true;
      i = last;
    } else if (c == 'g' && startsWithNoCase(s, i, "general")) {
      i += 6;
    } else if (c == 'd' || c == 'm' || c == 'y' || c == 'h' || c == 's') {
      return true;
    } else if (c == 'a' && (startsWithNoCase(s, i, "am/pm") || startsWithNoCase(s, i, "a/p"))) {
      return true;
    }
  }
  return false;
}

void addLiteral(std::vector<Token>& tokens, std::string_view text) {
  if (text.empty()) return;
  if (!tokens.empty() && tokens.back().kind == TokenKind::Literal) {
    tokens.back().text.append(text);
    return;
  }
  Token t;
  t.kind = TokenKind::Literal;
  t.text = std::string(text);
  tokens.push_back(std::move(t));
}

void add(std::vector<Token>& tokens, TokenKind kind, uint8_t width = 0) {
  Token t;
  t.kind = kind;
  t.width = width;
  tokens.push_back(std::move(t));
}

void parseBracket(std::string_view inner, Section& sec, std::vector<Token>& tokens) {
  if (inner.empty()) return;
  if (inner[0] == '$') {  // [$€-407]: a currency text and a locale; [$-409]: a locale only
    const size_t dash = inner.find('-', 1);
    addLiteral(tokens, inner.substr(1, dash == std::string_view::npos ? std::string_view::npos : dash - 1));
    return;
  }
  if (inner[0] == '<' || inner[0] == '>' || inner[0] == '=') {
    if (sec.compare != Compare::None) return;
    size_t n = 1;
    Compare op = Compare::Equal;
    if (inner[0] == '<' && inner.size() > 1 && inner[1] == '=')
      op = Compare::LessEqual, n = 2;
    else if (inner[0] == '<' && inner.size() > 1 && inner[1] == '>')
      op = Compare::NotEqual, n = 2;
    else if (inner[0] == '>' && inner.size() > 1 && inner[1] == '=')
      op = Compare::GreaterEqual, n = 2;
    else if (inner[0] == '<')
      op = Compare::Less;
    else if (inner[0] == '>')
      op = Compare::Greater;
    std::string_view number = inner.substr(n);
    while (!number.empty() && number.front() == ' ') number.remove_prefix(1);
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    double operand = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), operand);
    if (ec != std::errc() || end == number.data()) return;
    sec.compare = op;
    sec.operand = operand;
    return;
  }
  if (isElapsed(inner)) {
    const char c = lower(inner[0]);
    add(tokens,
        c == 'h'   ? TokenKind::ElapsedHours
        : c == 'm' ? TokenKind::ElapsedMinutes
                   : TokenKind::ElapsedSeconds,
        clampWidth(inner.size()));
    sec.elapsed = true;
  }
  // Colours ([Red], [Color10]) and other tags ([DBNum1] ...) change nothing in the text.
}

// Commas between placeholders group thousands, those after the last one divide by 1000 each, any
// others are text.
void resolveCommas(Section& sec) {
  std::vector<Token>& t = sec.tokens;
  std::vector<Token> out;
  out.reserve(t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].kind != TokenKind::Comma) {
      out.push_back(std::move(t[i]));
      continue;
    }
    const bool afterDigit =
        !out.empty() && (out.back().kind == TokenKind::Digit || out.back().kind == TokenKind::Point);
    size_t j = i;
    while (j < t.size() && t[j].kind == TokenKind::Comma) ++j;
    const bool beforeDigit = j < t.size() && t[j].kind == TokenKind::Digit;
    if (afterDigit && beforeDigit && out.back().kind == TokenKind::Digit) {
      sec.grouping = true;
    } else if (afterDigit && !beforeDigit) {
      sec.thousandsScale += static_cast<int>(j - i);
    } else {
      for (size_t k = i; k < j; ++k) addLiteral(out, ",");
    }
    i = j - 1;
  }
  t = std::move(out);
}

// The placeholders right before a fraction bar are its numerator; any earlier ones the whole part.
// A bar without placeholders right before it is plain text, and so is what follows it.
struct Bar {
  size_t slash, numeratorStart;  // token indexes; slash is the end when there is no bar
};

Bar findFractionBar(Section& sec) {
  std::vector<Token>& t = sec.tokens;
  size_t slash = t.size();
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i].kind == TokenKind::Slash) slash = i;
  size_t numeratorStart = slash;
  if (slash < t.size())
    while (numeratorStart > 0 && t[numeratorStart - 1].kind == TokenKind::Digit) --numeratorStart;
  sec.fraction = slash < t.size() && numeratorStart < slash;
  if (slash < t.size() && !sec.fraction) {
    for (Token& k : t) {
      if (k.kind == TokenKind::Slash) k.kind = TokenKind::Literal, k.text.assign(1, '/');
      if (k.kind == TokenKind::FixedDenominator) k.kind = TokenKind::Literal;
    }
  }
  return {slash, numeratorStart};
}

int& digitCount(Section& sec, Zone z) {
  switch (z) {
    case Zone::Integer:
      return sec.integerDigits;
    case Zone::Fraction:
      return sec.fractionDigits;
    case Zone::Exponent:
      return sec.exponentDigits;
    case Zone::Numerator:
      return sec.numeratorDigits;
    case Zone::Denominator:
      break;
  }
  return sec.denominatorDigits;
}

// Each placeholder gets its zone and its position in it.
void assignZones(Section& sec, Bar bar) {
  Zone zone = Zone::Integer;
  for (size_t i = 0; i < sec.tokens.size(); ++i) {
    Token& k = sec.tokens[i];
    if (k.kind == TokenKind::Point && zone == Zone::Integer)
      zone = Zone::Fraction;
    else if (k.kind == TokenKind::Exponent)
      zone = Zone::Exponent;
    else if (k.kind == TokenKind::Slash)
      zone = Zone::Denominator;
    if (k.kind != TokenKind::Digit) continue;
    const Zone z = sec.fraction && i >= bar.numeratorStart && i < bar.slash ? Zone::Numerator : zone;
    k.zone = z;
    int& count = digitCount(sec, z);
    k.index = static_cast<uint32_t>(count);
    ++count;
    if (z == Zone::Integer && k.ch == '#') sec.engineering = true;
  }
}

void layOutNumber(Section& sec) {
  resolveCommas(sec);
  assignZones(sec, findFractionBar(sec));
  if (sec.fraction) {
    for (const Token& k : sec.tokens)
      if (k.kind == TokenKind::FixedDenominator) sec.fixedDenominator = k.value;
    if (sec.fixedDenominator <= 0 && sec.denominatorDigits == 0) sec.fixedDenominator = 1;
  }
  sec.engineering = sec.engineering && sec.scientific && sec.integerDigits > 1;
}

// In a date, "m" and "mm" are minutes right after hours or right before seconds.
void resolveMinutes(std::vector<Token>& t) {
  auto isTimePart = [](TokenKind k) {
    return k != TokenKind::Literal && k != TokenKind::Space && k != TokenKind::Fill;
  };
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].kind != TokenKind::Month) continue;
    bool minute = false;
    for (size_t j = i; j-- > 0;) {
      if (!isTimePart(t[j].kind)) continue;
      minute = t[j].kind == TokenKind::Hour || t[j].kind == TokenKind::ElapsedHours;
      break;
    }
    for (size_t j = i + 1; !minute && j < t.size(); ++j) {
      if (!isTimePart(t[j].kind)) continue;
      minute = t[j].kind == TokenKind::Second || t[j].kind == TokenKind::ElapsedSeconds;
      break;
    }
    if (minute) t[i].kind = TokenKind::Minute;
  }
}

// One section's parse as it goes: the code, where it stands, and what it has seen so far.
struct SectionScan {
  std::string_view s;
  size_t i = 0;
  Section sec;
  bool sawDigit = false, sawPoint = false;
};

void addToken(SectionScan& p, TokenKind kind, size_t length, uint8_t width = 0) {
  add(p.sec.tokens, kind, width);
  p.i += length;
}

void takeLiteralChar(SectionScan& p) {
  const size_t n = charLength(p.s, p.i);
  addLiteral(p.sec.tokens, p.s.substr(p.i, n));
  p.i += n;
}

void takeQuoted(SectionScan& p) {
  const size_t end = p.s.find('"', p.i + 1);
  const size_t stop = end == std::string_view::npos ? p.s.size() : end;
  addLiteral(p.sec.tokens, p.s.substr(p.i + 1, stop - p.i - 1));
  p.i = stop + 1;
}

// "\x" is x as it stands, "_x" a gap as wide as x, "*x" x repeated; a lone one at the end is dropped.
void takeEscaped(SectionScan& p) {
  const char c = p.s[p.i];
  if (p.i + 1 >= p.s.size()) {
    ++p.i;
    return;
  }
  const size_t n = charLength(p.s, p.i + 1);
  if (c == '\\') {
    addLiteral(p.sec.tokens, p.s.substr(p.i + 1, n));
  } else {
    Token t;
    t.kind = c == '_' ? TokenKind::Space : TokenKind::Fill;
    t.text = std::string(p.s.substr(p.i + 1, n));
    p.sec.tokens.push_back(std::move(t));
  }
  p.i += 1 + n;
}

// An unclosed bracket is text to the end.
void takeBracket(SectionScan& p) {
  const size_t end = p.s.find(']', p.i + 1);
  if (end == std::string_view::npos) {
    addLiteral(p.sec.tokens, p.s.substr(p.i));
    p.i = p.s.size();
    return;
  }
  parseBracket(p.s.substr(p.i + 1, end - p.i - 1), p.sec, p.sec.tokens);
  p.i = end + 1;
}

void takeExponent(SectionScan& p) {
  Token t;
  t.kind = TokenKind::Exponent;
  t.text = std::string(1, p.s[p.i]);
  t.ch = p.s[p.i + 1];
  p.sec.tokens.push_back(std::move(t));
  p.sec.scientific = true;
  p.i += 2;
}

// "?/8": digits right after the bar fix the denominator, unless they start with 0.
void takeFractionBar(SectionScan& p) {
  addToken(p, TokenKind::Slash, 1);
  p.sec.fraction = true;
  const std::string_view s = p.s;
  const size_t i = p.i;
  size_t j = i;
  while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
  if (j == i || s[i] == '0') return;
  Token t;
  t.kind = TokenKind::FixedDenominator;
  std::from_chars(s.data() + i, s.data() + std::min(j, i + 9), t.value);
  t.text = std::string(s.substr(i, j - i));
  p.sec.tokens.push_back(std::move(t));
  p.i = j;
}

// False when the character is no part of a number, and so is text.
bool takeNumberPart(SectionScan& p) {
  const std::string_view s = p.s;
  const char c = s[p.i];
  Section& sec = p.sec;
  if (c == '0' || c == '#' || c == '?') {
    Token t;
    t.kind = TokenKind::Digit;
    t.ch = c;
    sec.tokens.push_back(std::move(t));
    p.sawDigit = true;
    ++p.i;
  } else if (c == '.' && !p.sawPoint && !sec.scientific && !sec.fraction) {
    addToken(p, TokenKind::Point, 1);
    p.sawPoint = true;
  } else if (c == ',') {
    addToken(p, TokenKind::Comma, 1);
  } else if (c == '%') {
    addToken(p, TokenKind::Percent, 1);
    ++sec.percents;
  } else if (lower(c) == 'e' && p.sawDigit && !sec.scientific && p.i + 1 < s.size() &&
             (s[p.i + 1] == '+' || s[p.i + 1] == '-')) {
    takeExponent(p);
  } else if (c == '/' && p.sawDigit && !sec.scientific && !sec.fraction) {
    takeFractionBar(p);
  } else {
    return false;
  }
  return true;
}

void takeAmPm(SectionScan& p) {
  const size_t n = startsWithNoCase(p.s, p.i, "am/pm") ? 5 : 3;
  Token t;
  t.kind = TokenKind::AmPm;
  t.text = std::string(p.s.substr(p.i, n));
  p.sec.tokens.push_back(std::move(t));
  p.sec.twelveHour = true;
  p.i += n;
}

// ".0" to ".000" right after the seconds.
bool isSubSecond(const SectionScan& p) {
  const std::vector<Token>& t = p.sec.tokens;
  return p.s[p.i] == '.' && p.i + 1 < p.s.size() && p.s[p.i + 1] == '0' && !t.empty() &&
         (t.back().kind == TokenKind::Second || t.back().kind == TokenKind::ElapsedSeconds);
}

void takeSubSecond(SectionScan& p) {
  size_t n = 0;
  while (p.i + 1 + n < p.s.size() && p.s[p.i + 1 + n] == '0') ++n;
  const size_t digits = std::min<size_t>(n, 3);
  addToken(p, TokenKind::SubSecond, 1 + n, clampWidth(digits));
  p.sec.subSecondDigits = static_cast<int>(digits);
}

// False when the character is no part of a date or time, and so is text.
bool takeDatePart(SectionScan& p) {
  const char lc = lower(p.s[p.i]);
  const size_t run = runLength(p.s, p.i);
  if (lc == 'y' || lc == 'e')
    addToken(p, TokenKind::Year, run, lc == 'e' ? 4 : clampWidth(run));
  else if (lc == 'm')
    addToken(p, run >= 3 ? TokenKind::MonthName : TokenKind::Month, run, clampWidth(run));
  else if (lc == 'd')
    addToken(p, run >= 3 ? TokenKind::DayName : TokenKind::Day, run, clampWidth(run));
  else if (lc == 'h')
    addToken(p, TokenKind::Hour, run, clampWidth(run));
  else if (lc == 's')
    addToken(p, TokenKind::Second, run, clampWidth(run));
  else if (lc == 'a' && (startsWithNoCase(p.s, p.i, "am/pm") || startsWithNoCase(p.s, p.i, "a/p")))
    takeAmPm(p);
  else if (isSubSecond(p))
    takeSubSecond(p);
  else
    return false;
  return true;
}

Section parseSection(std::string_view s) {
  SectionScan p;
  p.s = s;
  const bool date = looksLikeDate(s);
  p.sec.kind = date ? SectionKind::Date : SectionKind::Number;
  while (p.i < s.size()) {
    const char c = s[p.i];
    if (c == '"') {
      takeQuoted(p);
    } else if (c == '\\' || c == '_' || c == '*') {
      takeEscaped(p);
    } else if (c == '[') {
      takeBracket(p);
    } else if (c == '@') {
      addToken(p, TokenKind::Text, 1);
      p.sec.hasText = true;
    } else if (lower(c) == 'g' && startsWithNoCase(s, p.i, "general")) {
      addToken(p, TokenKind::General, 7);
      p.sec.hasGeneral = true;
    } else if (!(date ? takeDatePart(p) : takeNumberPart(p))) {
      takeLiteralChar(p);
    }
  }
  Section& sec = p.sec;
  if (date) {
    resolveMinutes(sec.tokens);
  } else {
    layOutNumber(sec);
    if (sec.hasText && !p.sawDigit && !sec.hasGeneral) sec.kind = SectionKind::Text;
  }
  return std::move(sec);
}

// [$-F800] and [$-F400] ask for the system's long date and long time, whatever follows them; these
// are an English (United States) system's.
std::string_view systemFormat(std::string_view section) {
  for (size_t i = 0; i + 8 <= section.size(); ++i) {
    if (section[i] != '[' || !startsWithNoCase(section, i + 1, "$-f")) continue;
    if (startsWithNoCase(section, i + 4, "800]")) return "dddd, mmmm d, yyyy";
    if (startsWithNoCase(section, i + 4, "400]")) return "h:mm:ss AM/PM";
  }
  return section;
}

}  // namespace

bool conditionHolds(const Section& section, double value) {
  const double x = section.operand;
  switch (section.compare) {
    case Compare::None:
      return true;
    case Compare::Less:
      return value < x;
    case Compare::LessEqual:
      return value <= x;
    case Compare::Greater:
      return value > x;
    case Compare::GreaterEqual:
      return value >= x;
    case Compare::Equal:
      return value == x;
    case Compare::NotEqual:
      return value != x;
  }
  return true;
}

FormatCode parseFormatCode(std::string_view code) {
  FormatCode fc;
  std::vector<std::string_view> parts = splitSections(code);
  if (parts.size() > 4) parts.resize(4);
  std::vector<Section> sections;
  sections.reserve(parts.size());
  for (std::string_view p : parts) sections.push_back(parseSection(systemFormat(p)));

  // The fourth section is for text; so is a last one that holds "@" and nothing of a number.
  if (sections.size() == 4 || (sections.back().kind == SectionKind::Text)) {
    fc.text = std::move(sections.back());
    fc.hasTextSection = true;
    sections.pop_back();
  }
  fc.numeric = std::move(sections);
  for (const Section& s : fc.numeric) {
    fc.anyCondition = fc.anyCondition || s.compare != Compare::None;
    fc.isDate = fc.isDate || s.kind == SectionKind::Date;
  }
  return fc;
}

}  // namespace tw::sheet::numfmt
