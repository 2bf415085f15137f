/*
 * Turns the text of a number format code into the sections and tokens that the renderer walks.
 * parseFormatCode cuts the code at its top-level semicolons, swaps a system date or time tag for a
 * concrete code, parses each piece on its own and then settles which piece serves text. Each
 * section is classed as date or number before it is scanned, because the same letters and dots
 * give different tokens in the two. What depends on neighbouring tokens waits for a second pass:
 * layOutNumber settles commas, fractions and digit positions, resolveMinutes tells months from
 * minutes. Malformed input raises no error; it ends up as literal text or is dropped.
 */
#include "spreadsheet/numfmt/number_format_code.h"

#include <charconv>

namespace tw::sheet::numfmt {
namespace {

// Folds ASCII only and ignores the locale, so the bytes of a multi-byte UTF-8 character pass
// through unchanged.
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Bytes of the UTF-8 character that starts at s[i] (at least 1, never past the end).
size_t charLength(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  // The top bits of the lead byte give the length: 0xE2, which starts the euro sign, shifted right
  // by 4 is 14, so 3 bytes. A stray continuation byte counts as 1, so a scan still moves on.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  return std::min(n, s.size() - i);
}

// Only `s` is folded, so `word` must be given in lower case. `i` must not exceed s.size(), or the
// subtraction wraps.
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

// Token::width is a uint8_t; without the cap a run of 256 letters would wrap to width 0.
uint8_t clampWidth(size_t n) {
  return static_cast<uint8_t>(std::min<size_t>(n, 250));
}

// Splits at ';' outside quotes, escapes and brackets.
std::vector<std::string_view> splitSections(std::string_view code) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') {
      const size_t end = code.find('"', i + 1);
      // The loop's own ++i then steps past the closing quote. An unclosed quote or bracket
      // swallows the rest, so no later semicolon splits.
      i = end == std::string_view::npos ? code.size() : end;
    } else if (c == '\\' || c == '_' || c == '*') {
      // Skipping one byte is enough even for a multi-byte character: its remaining bytes are 0x80
      // or above and match none of the tests here.
      ++i;
    } else if (c == '[') {
      const size_t end = code.find(']', i + 1);
      i = end == std::string_view::npos ? code.size() : end;
    } else if (c == ';') {
      parts.push_back(code.substr(start, i - start));
      start = i + 1;
    }
  }
  // The last piece is added even when empty, so the result has at least one entry; parseFormatCode
  // relies on that when it looks at the last section.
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
    if (c == '"') {
      const size_t end = s.find('"', i + 1);
      i = end == std::string_view::npos ? s.size() : end;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;
    } else if (c == '[') {
      const size_t end = s.find(']', i + 1);
      // parseSection shows everything from an unclosed bracket on as literal text, so letters in
      // there cannot make a date.
      if (end == std::string_view::npos) return false;
      if (isElapsed(s.substr(i + 1, end - i - 1))) return true;
      i = end;
    } else if (c == 'g' && startsWithNoCase(s, i, "general")) {
      i += 6;
    } else if (c == 'd' || c == 'm' || c == 'y' || c == 'h' || c == 's') {
      // An "e" does not count, since it may be the exponent of "0.00E+00"; parseSection reads it
      // as a year only once something else has made the section a date.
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
    // Adjoining text joins one token, so a run of plain characters costs the renderer a single
    // step.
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
    // "$€-407" yields "€". In "$-409" the dash sits at position 1, so the text is empty and
    // addLiteral drops it. Without a dash everything after the "$" is shown.
    const size_t dash = inner.find('-', 1);
    addLiteral(tokens, inner.substr(1, dash == std::string_view::npos ? std::string_view::npos : dash - 1));
    return;
  }
  if (inner[0] == '<' || inner[0] == '>' || inner[0] == '=') {
    // The first condition of a section wins; later ones are ignored.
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
    // std::from_chars does not accept a leading plus sign.
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    double operand = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), operand);
    // The section is touched only after the number has been read, so a condition without a
    // readable number leaves it unconditional.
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
    // Lets momentOf accept negative values and ones beyond the last calendar day, since a duration
    // may be either.
    sec.elapsed = true;
  }
  // Colours ([Red], [Color10]) and other tags ([DBNum1] ...) change nothing in the text.
}

// Commas become grouping or scaling, placeholders get their zone and position.
void layOutNumber(Section& sec) {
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
    // A run of commas is judged by both neighbours. Between two placeholders, as in "#,##0", it
    // means grouping. After a placeholder or the point with no placeholder next, it scales:
    // "0.0,," adds 2, a division by a million. Elsewhere, as at the start of a section, the commas
    // are shown as text.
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

  // The placeholders right before a fraction bar are its numerator; any earlier ones the whole part.
  size_t slash = t.size();
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i].kind == TokenKind::Slash) slash = i;
  // In "# ?/?" the walk back from the bar stops at the space, so the "?" is the numerator and the
  // "#" stays the whole part.
  size_t numeratorStart = slash;
  if (slash < t.size())
    while (numeratorStart > 0 && t[numeratorStart - 1].kind == TokenKind::Digit) --numeratorStart;
  // parseSection set this flag for a bar anywhere after a digit; here it holds only if a
  // placeholder stands directly before the bar.
  sec.fraction = slash < t.size() && numeratorStart < slash;
  if (slash < t.size() && !sec.fraction) {
    // A bar without placeholders right before it is plain text, and so is what follows it.
    for (Token& k : t) {
      // A Slash token carries no text, so it needs its "/" now; a FixedDenominator already holds
      // its digits as written.
      if (k.kind == TokenKind::Slash) k.kind = TokenKind::Literal, k.text.assign(1, '/');
      if (k.kind == TokenKind::FixedDenominator) k.kind = TokenKind::Literal;
    }
  }
  Zone zone = Zone::Integer;
  for (size_t i = 0; i < t.size(); ++i) {
    Token& k = t[i];
    if (k.kind == TokenKind::Point && zone == Zone::Integer)
      zone = Zone::Fraction;
    else if (k.kind == TokenKind::Exponent)
      zone = Zone::Exponent;
    else if (k.kind == TokenKind::Slash)
      zone = Zone::Denominator;
    if (k.kind != TokenKind::Digit) continue;
    Zone z = zone;
    // The numerator stands before the bar that changes the zone, so it has to be picked out by
    // position.
    if (sec.fraction && i >= numeratorStart && i < slash) z = Zone::Numerator;
    k.zone = z;
    int* count = z == Zone::Integer     ? &sec.integerDigits
                 : z == Zone::Fraction  ? &sec.fractionDigits
                 : z == Zone::Exponent  ? &sec.exponentDigits
                 : z == Zone::Numerator ? &sec.numeratorDigits
                                        : &sec.denominatorDigits;
    // The count so far is the index, so placeholders number from 0 at the left. For "#,##0" the
    // count ends at 4 and the "0" has index 3, which appendPositional turns into place 4 - 1 - 3 =
    // 0, the units.
    k.index = static_cast<uint32_t>(*count);
    ++*count;
    // Provisional: any "#" in the integer part sets it, and the last line of this function keeps
    // it only for a scientific section with several integer placeholders. "##0.0E+0" has three,
    // giving exponents in steps of 3.
    if (z == Zone::Integer && k.ch == '#') sec.engineering = true;
  }
  if (sec.fraction) {
    for (const Token& k : t)
      if (k.kind == TokenKind::FixedDenominator) sec.fixedDenominator = k.value;
    // With neither a fixed denominator nor placeholders for one, as in "?/", the renderer counts
    // in whole units.
    if (sec.fixedDenominator <= 0 && sec.denominatorDigits == 0) sec.fixedDenominator = 1;
  }
  sec.engineering = sec.engineering && sec.scientific && sec.integerDigits > 1;
}

// In a date, "m" and "mm" are minutes right after hours or right before seconds.
void resolveMinutes(std::vector<Token>& t) {
  // Separators are looked through, so in "h:mm" the minutes find the hour behind the colon. Any
  // other token ends the search: in "m/d/yyyy h:mm" the first "m" meets the day and stays a month.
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

Section parseSection(std::string_view s) {
  Section sec;
  const bool date = looksLikeDate(s);
  sec.kind = date ? SectionKind::Date : SectionKind::Number;
  std::vector<Token>& tokens = sec.tokens;
  bool sawDigit = false, sawPoint = false;
  // The loop header does not advance `i`, so each branch must move it forward itself or the scan
  // never ends.
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    const char lc = lower(c);
    if (c == '"') {
      const size_t end = s.find('"', i + 1);
      const size_t stop = end == std::string_view::npos ? s.size() : end;
      addLiteral(tokens, s.substr(i + 1, stop - i - 1));
      // After an unclosed quote this lands one past the end, which the loop test allows for.
      i = stop + 1;
    } else if (c == '\\' || c == '_' || c == '*') {
      if (i + 1 >= s.size()) {
        // An escape with nothing after it is dropped.
        ++i;
        continue;
      }
      // Takes the whole UTF-8 character; one byte alone would split it between two tokens.
      const size_t n = charLength(s, i + 1);
      if (c == '\\') {
        addLiteral(tokens, s.substr(i + 1, n));
      } else {
        Token t;
        t.kind = c == '_' ? TokenKind::Space : TokenKind::Fill;
        t.text = std::string(s.substr(i + 1, n));
        tokens.push_back(std::move(t));
      }
      i += 1 + n;
    } else if (c == '[') {
      const size_t end = s.find(']', i + 1);
      if (end == std::string_view::npos) {
        addLiteral(tokens, s.substr(i));
        break;
      }
      parseBracket(s.substr(i + 1, end - i - 1), sec, tokens);
      i = end + 1;
    } else if (c == '@') {
      add(tokens, TokenKind::Text);
      sec.hasText = true;
      ++i;
    } else if (lc == 'g' && startsWithNoCase(s, i, "general")) {
      add(tokens, TokenKind::General);
      sec.hasGeneral = true;
      i += 7;
    } else if (!date) {
      if (c == '0' || c == '#' || c == '?') {
        Token t;
        t.kind = TokenKind::Digit;
        t.ch = c;
        tokens.push_back(std::move(t));
        sawDigit = true;
        ++i;
      } else if (c == '.' && !sawPoint && !sec.scientific && !sec.fraction) {
        // Only the first point, ahead of any exponent or bar, is the decimal point; others fall
        // through to literal text.
        add(tokens, TokenKind::Point);
        sawPoint = true;
        ++i;
      } else if (c == ',') {
        add(tokens, TokenKind::Comma);
        ++i;
      } else if (c == '%') {
        add(tokens, TokenKind::Percent);
        // Each sign counts wherever it stands, so "0%%" multiplies by 10000.
        ++sec.percents;
        ++i;
      } else if (lc == 'e' && sawDigit && !sec.scientific && i + 1 < s.size() &&
                 (s[i + 1] == '+' || s[i + 1] == '-')) {
        Token t;
        t.kind = TokenKind::Exponent;
        t.text = std::string(1, c);
        // The sign is consumed with the E because the renderer writes its own: "+" shows a sign on
        // every exponent, "-" only on negative ones.
        t.ch = s[i + 1];
        tokens.push_back(std::move(t));
        sec.scientific = true;
        i += 2;
      } else if (c == '/' && sawDigit && !sec.scientific && !sec.fraction) {
        add(tokens, TokenKind::Slash);
        sec.fraction = true;
        ++i;
        size_t j = i;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
        // Digits starting with 1 to 9 fix the denominator, as in "?/16"; a leading 0 is left for
        // the next round to read as a placeholder.
        if (j > i && s[i] != '0') {
          Token t;
          t.kind = TokenKind::FixedDenominator;
          std::from_chars(s.data() + i, s.data() + std::min(j, i + 9), t.value);
          t.text = std::string(s.substr(i, j - i));
          tokens.push_back(std::move(t));
          i = j;
        }
      } else {
        addLiteral(tokens, s.substr(i, charLength(s, i)));
        i += charLength(s, i);
      }
    } else {
      const size_t run = runLength(s, i);
      if (lc == 'y' || lc == 'e') {
        // An "e" gives a four-digit year however long its run is.
        add(tokens, TokenKind::Year, lc == 'e' ? 4 : clampWidth(run));
        i += run;
      } else if (lc == 'm') {
        // Three letters or more are a name from the outset, so resolveMinutes never turns them
        // into minutes.
        add(tokens, run >= 3 ? TokenKind::MonthName : TokenKind::Month, clampWidth(run));
        i += run;
      } else if (lc == 'd') {
        add(tokens, run >= 3 ? TokenKind::DayName : TokenKind::Day, clampWidth(run));
        i += run;
      } else if (lc == 'h') {
        add(tokens, TokenKind::Hour, clampWidth(run));
        i += run;
      } else if (lc == 's') {
        add(tokens, TokenKind::Second, clampWidth(run));
        i += run;
      } else if (lc == 'a' && (startsWithNoCase(s, i, "am/pm") || startsWithNoCase(s, i, "a/p"))) {
        const size_t n = startsWithNoCase(s, i, "am/pm") ? 5 : 3;
        Token t;
        t.kind = TokenKind::AmPm;
        t.text = std::string(s.substr(i, n));
        tokens.push_back(std::move(t));
        // The flag belongs to the section because the marker usually follows the hour it affects,
        // as in "h:mm AM/PM".
        sec.twelveHour = true;
        i += n;
      } else if (c == '.' && i + 1 < s.size() && s[i + 1] == '0' && !tokens.empty() &&
                 (tokens.back().kind == TokenKind::Second ||
                  tokens.back().kind == TokenKind::ElapsedSeconds)) {
        size_t n = 0;
        while (i + 1 + n < s.size() && s[i + 1 + n] == '0') ++n;
        // Zeros past the third are consumed but not shown. The token stands for the point as well,
        // and subSecondDigits sets the unit the time is rounded to: 2 means hundredths.
        add(tokens, TokenKind::SubSecond, clampWidth(std::min<size_t>(n, 3)));
        sec.subSecondDigits = static_cast<int>(std::min<size_t>(n, 3));
        i += 1 + n;
      } else {
        addLiteral(tokens, s.substr(i, charLength(s, i)));
        i += charLength(s, i);
      }
    }
  }
  if (date) {
    resolveMinutes(tokens);
  } else {
    layOutNumber(sec);
    // An "@" beside a digit placeholder or General leaves the section a number section.
    if (sec.hasText && !sawDigit && !sec.hasGeneral) sec.kind = SectionKind::Text;
  }
  return sec;
}

// [$-F800] and [$-F400] ask for the system's long date and long time, whatever follows them; these
// are an English (United States) system's.
std::string_view systemFormat(std::string_view section) {
  // Both tags are eight characters long, so the bound keeps every lookup inside the section.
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
      // In a code with conditions, a section without one takes whatever the sections before it
      // turned down.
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
  // Pieces past the fourth are ignored.
  if (parts.size() > 4) parts.resize(4);
  std::vector<Section> sections;
  sections.reserve(parts.size());
  for (std::string_view p : parts) sections.push_back(parseSection(systemFormat(p)));

  // The fourth section is for text; so is a last one that holds "@" and nothing of a number.
  if (sections.size() == 4 || (sections.back().kind == SectionKind::Text)) {
    fc.text = std::move(sections.back());
    fc.hasTextSection = true;
    // At most three sections stay for numbers, which pickSection counts on when it indexes them by
    // sign. For "@" alone none stay, and formatNumber falls back to General.
    sections.pop_back();
  }
  fc.numeric = std::move(sections);
  for (const Section& s : fc.numeric) {
    // A single condition switches pickSection from choosing by sign to trying the sections in
    // order.
    fc.anyCondition = fc.anyCondition || s.compare != Compare::None;
    // One date section among those for numbers is enough to mark the whole code as a date.
    fc.isDate = fc.isDate || s.kind == SectionKind::Date;
  }
  return fc;
}

}  // namespace tw::sheet::numfmt
