#include "spreadsheet/xls/detail/xls_validation.h"

#include <algorithm>
#include <optional>

#include "spreadsheet/io/utf8.h"

namespace tw::sheet::xls {

namespace {

using biff::Bytes;

constexpr uint16_t kDval = 0x01B2, kDv = 0x01BE;

// The index of `value` in `names`, or `fallback`.
uint32_t indexOf(const std::string* value, std::initializer_list<const char*> names, uint32_t fallback) {
  if (!value) return fallback;
  uint32_t i = 0;
  for (const char* n : names) {
    if (*value == n) return i;
    ++i;
  }
  return fallback;
}

bool flag(const XmlElement& e, const char* name) {
  const std::string* v = e.attr(name);
  return v && (*v == "1" || *v == "true");
}

// DV strings: an empty one is written as a single NUL, as Excel writes it.
void dvText(Bytes& b, const std::string* text) {
  std::u16string u = text ? toUtf16(*text) : std::u16string();
  if (u.empty()) u.push_back(0);
  u.resize(std::min<size_t>(u.size(), 255));
  const bool narrow = std::all_of(u.begin(), u.end(), [](char16_t c) { return c < 0x100; });
  b.u16(uint16_t(u.size())).u8(narrow ? 0 : 1);
  for (char16_t c : u) narrow ? b.u8(uint8_t(c)) : b.u16(c);
}

// A list given as text ("a,b,c"): one string token whose items NULs part.
std::optional<biff::CompiledFormula> explicitList(const std::string& f) {
  if (f.size() < 2 || f.front() != '"' || f.back() != '"') return std::nullopt;
  std::string items = f.substr(1, f.size() - 2);
  std::replace(items.begin(), items.end(), ',', '\0');
  std::u16string u = toUtf16(items);
  if (u.size() > 255) return std::nullopt;
  biff::CompiledFormula c;
  const bool narrow = std::all_of(u.begin(), u.end(), [](char16_t ch) { return ch < 0x100; });
  c.tokens.push_back(0x17);
  c.tokens.push_back(uint8_t(u.size()));
  c.tokens.push_back(narrow ? 0 : 1);
  for (char16_t ch : u) {
    c.tokens.push_back(uint8_t(ch));
    if (!narrow) c.tokens.push_back(uint8_t(ch >> 8));
  }
  return c;
}

std::optional<Bytes> dvRecord(FormulaPlan& p, size_t sheet, const DataValidation& dv, std::string* why) {
  const XmlElement& e = dv.element;
  const uint32_t type = indexOf(e.attr("type"), {"none", "whole", "decimal", "list", "date", "time", "textLength", "custom"}, 0);
  bool strLookup = false;
  std::optional<biff::CompiledFormula> f1, f2;
  if (dv.formula1) {
    f1 = type == 3 ? explicitList(*dv.formula1) : std::nullopt;
    strLookup = f1.has_value();
    if (!f1 && !(f1 = compileRule(p, sheet, *dv.formula1, formulaAnchor(dv.ranges), why))) return std::nullopt;
  }
  if (dv.formula2 && !(f2 = compileRule(p, sheet, *dv.formula2, formulaAnchor(dv.ranges), why))) return std::nullopt;
  uint32_t flags = type | indexOf(e.attr("errorStyle"), {"stop", "warning", "information"}, 0) << 4 |
                   (strLookup ? 0x80u : 0) | (flag(e, "allowBlank") ? 0x100u : 0) |
                   (flag(e, "showDropDown") ? 0x200u : 0) | (flag(e, "showInputMessage") ? 0x40000u : 0) |
                   (flag(e, "showErrorMessage") ? 0x80000u : 0) |
                   indexOf(e.attr("operator"), {"between", "notBetween", "equal", "notEqual", "greaterThan", "lessThan",
                                                "greaterThanOrEqual", "lessThanOrEqual"}, 0) << 20;
  Bytes b;
  b.u32(flags);
  dvText(b, e.attr("promptTitle"));
  dvText(b, e.attr("errorTitle"));
  dvText(b, e.attr("prompt"));
  dvText(b, e.attr("error"));
  for (const auto* f : {&f1, &f2}) {
    b.u16(uint16_t(*f ? (*f)->tokens.size() : 0)).u16(0);
    if (*f) b.raw((*f)->tokens.data(), (*f)->tokens.size());
  }
  std::vector<Range> ranges;
  for (const Range& r : dv.ranges) {
    if (r.firstRow < 65536 && r.firstCol < 256) {
      ranges.push_back({r.firstRow, r.firstCol, std::min<uint32_t>(r.lastRow, 65535), std::min<uint32_t>(r.lastCol, 255)});
    }
  }
  if (ranges.empty()) {
    *why = "it lies beyond the 65,536 rows and 256 columns of the format";
    return std::nullopt;
  }
  b.u16(uint16_t(ranges.size()));
  for (const Range& r : ranges) b.u16(uint16_t(r.firstRow)).u16(uint16_t(r.lastRow)).u16(uint16_t(r.firstCol)).u16(uint16_t(r.lastCol));
  if (b.b.size() > 8224) {
    *why = "it is too long";
    return std::nullopt;
  }
  return b;
}

}  // namespace

std::vector<SettingsRecord> validationRecords(FormulaPlan& p, const Workbook& wb, size_t sheet,
                                              std::vector<std::string>& warnings) {
  const Sheet& s = *wb.sheets[sheet];
  std::vector<SettingsRecord> dvs;
  size_t lost = 0;
  std::string firstWhy;
  for (const DataValidation& dv : s.rules.validations) {
    std::string why;
    if (auto b = dvRecord(p, sheet, dv, &why)) {
      dvs.push_back({kDv, std::move(*b)});
    } else {
      if (firstWhy.empty()) firstWhy = why;
      ++lost;
    }
  }
  if (lost) {
    warnings.push_back("sheet \"" + s.name + "\": " + std::to_string(lost) +
                       " data validation rule(s) not saved, which the .xls format cannot hold (" + firstWhy + ")");
  }
  if (dvs.empty()) return {};
  Bytes dval;
  dval.u16(0).u32(0).u32(0).u32(0xFFFFFFFF).u32(uint32_t(dvs.size()));
  dvs.insert(dvs.begin(), SettingsRecord{kDval, dval});
  return dvs;
}

}  // namespace tw::sheet::xls
