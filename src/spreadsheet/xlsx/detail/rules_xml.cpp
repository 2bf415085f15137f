#include "spreadsheet/xlsx/detail/rules_xml.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace tw::sheet {

namespace {

constexpr std::string_view kX14Namespace = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
constexpr std::string_view kXmNamespace = "http://schemas.microsoft.com/office/excel/2006/main";
// The ext inside a main cfRule that ties a data bar to its x14 rule.
constexpr size_t kMaxCaptureDepth = 64;
constexpr int kFirstCustomFormat = 164;
constexpr std::string_view kExtRuleId = "{B025F937-C7B1-47D3-B67F-A62EFF666E3E}";

void copyAttrs(XmlElement& e, XmlAttrs attrs) {
  for (const char** a = attrs.list; *a; a += 2) {
    if (std::strchr(a[0], ':') || std::strcmp(a[0], "xmlns") == 0) continue;
    e.attrs.emplace_back(a[0], a[1]);
  }
}

std::optional<uint32_t> indexAttr(const XmlElement& e, std::string_view name) {
  const std::string* v = e.attr(name);
  if (!v || v->empty()) return std::nullopt;
  char* end = nullptr;
  const unsigned long n = std::strtoul(v->c_str(), &end, 10);
  if (*end || n > UINT32_MAX) return std::nullopt;
  return uint32_t(n);
}

bool knownExtension(std::string_view uri) {
  return sameExtension(uri, kExtConditionalFormats) || sameExtension(uri, kExtDataValidations) ||
         sameExtension(uri, kExtSparklines);
}

// A main cfRule's extLst keeps only the link to its x14 rule, the one ext whose content is known.
void keepRuleLink(XmlElement& extLst) {
  std::erase_if(extLst.children, [](const XmlElement& ext) {
    const std::string* uri = ext.attr("uri");
    return !uri || !sameExtension(*uri, kExtRuleId);
  });
}

CfRule ruleFromXml(const XmlElement& e) {
  CfRule r;
  r.element.name = "cfRule";
  for (const auto& [k, v] : e.attrs) {
    if (k != "dxfId" && k != "priority") r.element.attrs.emplace_back(k, v);
  }
  r.dxf = indexAttr(e, "dxfId");
  if (const std::string* p = e.attr("priority")) r.priority = std::max<int64_t>(1, std::atoll(p->c_str()));
  for (const XmlElement& c : e.children) {
    if (c.name == "formula") {
      r.formulas.push_back(c.text);
    } else {
      r.element.children.push_back(c);
      if (c.name == "extLst") keepRuleLink(r.element.children.back());
    }
  }
  if (!r.element.children.empty() && r.element.children.back().name == "extLst" &&
      r.element.children.back().children.empty())
    r.element.children.pop_back();
  return r;
}

void writeAttrs(XmlWriter& out, const XmlElement& e) {
  for (const auto& [k, v] : e.attrs) {
    out.raw(" ");
    out.raw(k);
    out.raw("=\"");
    out.attr(v);
    out.raw("\"");
  }
}

void writeElement(XmlWriter& out, const XmlElement& e) {
  out.raw("<");
  out.raw(e.name);
  writeAttrs(out, e);
  if (e.name == "ext") {
    out.raw(" xmlns:x14=\"");
    out.raw(kX14Namespace);
    out.raw("\" xmlns:xm=\"");
    out.raw(kXmNamespace);
    out.raw("\"");
  }
  if (e.children.empty() && e.text.empty()) {
    out.raw("/>");
    return;
  }
  out.raw(">");
  if (e.children.empty()) {
    out.formula(e.text);
  } else {
    for (const XmlElement& c : e.children) writeElement(out, c);
  }
  out.raw("</");
  out.raw(e.name);
  out.raw(">");
}

void textElement(XmlWriter& out, std::string_view name, std::string_view text) {
  out.raw("<");
  out.raw(name);
  out.raw(">");
  out.formula(text);
  out.raw("</");
  out.raw(name);
  out.raw(">");
}

void sqrefAttr(XmlWriter& out, const std::vector<Range>& ranges) {
  out.raw(" sqref=\"");
  out.raw(sqrefText(ranges));
  out.raw("\"");
}

void writeRule(XmlWriter& out, const Workbook& wb, const CfRule& r) {
  out.raw("<cfRule");
  writeAttrs(out, r.element);
  if (r.dxf && *r.dxf < wb.dxfs.size()) {
    out.raw(" dxfId=\"");
    out.uint(*r.dxf);
    out.raw("\"");
  }
  out.raw(" priority=\"");
  out.uint(uint64_t(std::max<int64_t>(1, r.priority)));
  out.raw("\"");
  if (r.formulas.empty() && r.element.children.empty()) {
    out.raw("/>");
    return;
  }
  out.raw(">");
  for (const std::string& f : r.formulas) textElement(out, "formula", f);
  for (const XmlElement& c : r.element.children) writeElement(out, c);
  out.raw("</cfRule>");
}

// A colour element's attributes as the name, value list that the styles reader reads.
uint32_t rgbOfElement(const XmlElement& e, const std::function<uint32_t(XmlAttrs)>& rgbOf) {
  std::vector<const char*> list;
  for (const auto& [k, v] : e.attrs) {
    list.push_back(k.c_str());
    list.push_back(v.c_str());
  }
  list.push_back(nullptr);
  return rgbOf(XmlAttrs{list.data()});
}

// Theme and indexed colours become RGB: the output has neither the input's theme nor its palette.
void resolveColors(XmlElement& e, const std::function<uint32_t(XmlAttrs)>& rgbOf) {
  if (e.attr("theme") || e.attr("indexed")) {  // only colours have these
    if (const uint32_t rgb = rgbOfElement(e, rgbOf)) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      std::string text(8, '0');
      for (int i = 0; i < 8; ++i) text[size_t(i)] = kHex[rgb >> (28 - 4 * i) & 15];
      e.attrs.clear();
      e.attrs.emplace_back("rgb", std::move(text));
    }
  }
  for (XmlElement& c : e.children) resolveColors(c, rgbOf);
}

}  // namespace

void XmlCapture::begin(std::string_view name, XmlAttrs attrs) {
  root_ = XmlElement{std::string(name), {}, {}, {}};
  copyAttrs(root_, attrs);
  open_.clear();
  open_.push_back({&root_, name == "ext", false});
}

void XmlCapture::start(std::string_view name, XmlAttrs attrs) {
  // The streams limit nesting only where they parse themselves; the trees are walked recursively.
  if (open_.size() >= kMaxCaptureDepth)
    throw Error("a conditional format, validation or extension list nests elements deeper than " +
                std::to_string(kMaxCaptureDepth) + " levels");
  const Open parent = open_.back();
  std::string qualified;
  if (parent.inExt && !parent.inDxf && name != "ext" && name != "extLst")
    qualified = (name == "f" || name == "sqref") ? "xm:" : "x14:";
  qualified += name;
  parent.element->children.push_back(XmlElement{std::move(qualified), {}, {}, {}});
  XmlElement& e = parent.element->children.back();
  copyAttrs(e, attrs);
  const bool ext = parent.inExt || name == "ext";
  open_.push_back({&e, ext, parent.inDxf || (ext && name == "dxf")});
}

bool XmlCapture::end() {
  open_.pop_back();
  return open_.empty();
}

void XmlCapture::text(std::string_view s) {
  open_.back().element->text.append(s);
}

bool SheetRulesReader::begin(std::string_view name, XmlAttrs attrs) {
  if (name != "conditionalFormatting" && name != "dataValidations" && name != "extLst") return false;
  capture_.begin(name, attrs);
  return true;
}

void SheetRulesReader::start(std::string_view name, XmlAttrs attrs) {
  if (skipDepth_) {
    ++skipDepth_;
    return;
  }
  if (capture_.depth() == 1 && name == "ext") {
    const char* uri = attrs.get("uri");
    if (!uri || !knownExtension(uri)) {
      skipDepth_ = 1;
      skipped_ = true;
      return;
    }
  }
  capture_.start(name, attrs);
}

void SheetRulesReader::end() {
  if (skipDepth_) {
    --skipDepth_;
    return;
  }
  if (!capture_.end()) return;
  const XmlElement e = capture_.take();
  if (e.name == "conditionalFormatting") {
    conditionalFormat(e);
  } else if (e.name == "dataValidations") {
    validations(e);
  } else {
    extensions(e);
  }
}

void SheetRulesReader::conditionalFormat(const XmlElement& e) {
  ConditionalFormat cf;
  if (const std::string* sq = e.attr("sqref")) cf.ranges = parseSqref(*sq);
  if (cf.ranges.empty()) return;
  if (const std::string* p = e.attr("pivot")) cf.pivot = *p == "1" || *p == "true";
  for (const XmlElement& c : e.children) {
    if (c.name == "cfRule") cf.rules.push_back(ruleFromXml(c));
  }
  if (!cf.rules.empty()) sheet_.rules.conditionalFormats.push_back(std::move(cf));
}

void SheetRulesReader::validations(const XmlElement& e) {
  sheet_.rules.validationList.name = "dataValidations";
  for (const auto& [k, v] : e.attrs) {
    if (k != "count") sheet_.rules.validationList.setAttr(k, v);
  }
  for (const XmlElement& c : e.children) {
    if (c.name != "dataValidation") continue;
    DataValidation dv;
    if (const std::string* sq = c.attr("sqref")) dv.ranges = parseSqref(*sq);
    if (dv.ranges.empty()) continue;
    dv.element.name = "dataValidation";
    for (const auto& [k, v] : c.attrs) {
      if (k != "sqref") dv.element.attrs.emplace_back(k, v);
    }
    for (const XmlElement& f : c.children) {
      if (f.name == "formula1") dv.formula1 = f.text;
      if (f.name == "formula2") dv.formula2 = f.text;
    }
    sheet_.rules.validations.push_back(std::move(dv));
  }
}

void SheetRulesReader::extensions(const XmlElement& e) {
  for (const XmlElement& ext : e.children) {
    if (ext.name == "ext") sheet_.rules.extensions.push_back(ext);
  }
  if (std::exchange(skipped_, false)) {
    wb_.warnings.push_back("sheet \"" + sheet_.name +
                           "\": Excel extensions other than conditional formats, validation and sparklines "
                           "were left out");
  }
}

std::vector<XmlElement> dxfsFromXml(XmlElement dxfs, const std::function<uint32_t(XmlAttrs)>& rgbOf) {
  std::vector<XmlElement> out;
  for (XmlElement& d : dxfs.children) {
    if (d.name != "dxf") continue;
    resolveColors(d, rgbOf);
    out.push_back(std::move(d));
  }
  return out;
}

void resolveRuleColors(Sheet& sheet, const std::function<uint32_t(XmlAttrs)>& rgbOf) {
  for (ConditionalFormat& cf : sheet.rules.conditionalFormats) {
    for (CfRule& r : cf.rules) resolveColors(r.element, rgbOf);
  }
  for (XmlElement& ext : sheet.rules.extensions) resolveColors(ext, rgbOf);
}

void writeConditionalFormats(XmlWriter& out, const Workbook& wb, const Sheet& sheet) {
  for (const ConditionalFormat& cf : sheet.rules.conditionalFormats) {
    if (cf.ranges.empty() || cf.rules.empty()) continue;
    out.raw("<conditionalFormatting");
    sqrefAttr(out, cf.ranges);
    if (cf.pivot) out.raw(" pivot=\"1\"");
    out.raw(">");
    for (const CfRule& r : cf.rules) writeRule(out, wb, r);
    out.raw("</conditionalFormatting>");
  }
}

void writeDataValidations(XmlWriter& out, const Sheet& sheet) {
  const auto& list = sheet.rules.validations;
  if (list.empty()) return;
  out.raw("<dataValidations");
  writeAttrs(out, sheet.rules.validationList);
  out.raw(" count=\"");
  out.uint(list.size());
  out.raw("\">");
  for (const DataValidation& dv : list) {
    out.raw("<dataValidation");
    writeAttrs(out, dv.element);
    sqrefAttr(out, dv.ranges);
    if (!dv.formula1 && !dv.formula2) {
      out.raw("/>");
      continue;
    }
    out.raw(">");
    if (dv.formula1) textElement(out, "formula1", *dv.formula1);
    if (dv.formula2) textElement(out, "formula2", *dv.formula2);
    out.raw("</dataValidation>");
  }
  out.raw("</dataValidations>");
}

void writeSheetExtensions(XmlWriter& out, const Sheet& sheet) {
  if (sheet.rules.extensions.empty()) return;
  out.raw("<extLst>");
  for (const XmlElement& ext : sheet.rules.extensions) writeElement(out, ext);
  out.raw("</extLst>");
}

void writeDxfs(XmlWriter& out, const Workbook& wb, const std::map<std::string_view, int>& customFormats) {
  if (wb.dxfs.empty()) {
    out.raw("<dxfs count=\"0\"/>");
    return;
  }
  out.raw("<dxfs count=\"");
  out.uint(wb.dxfs.size());
  out.raw("\">");
  std::map<std::string, int, std::less<>> ids(customFormats.begin(), customFormats.end());
  int next = kFirstCustomFormat;
  for (const auto& [code, id] : customFormats) next = std::max(next, id + 1);
  for (const XmlElement& d : wb.dxfs) {
    const XmlElement* numFmt = nullptr;
    for (const XmlElement& c : d.children) {
      if (c.name == "numFmt") numFmt = &c;
    }
    const std::optional<uint32_t> id = numFmt ? indexAttr(*numFmt, "numFmtId") : std::nullopt;
    const std::string* code = numFmt ? numFmt->attr("formatCode") : nullptr;
    if (!id || *id < uint32_t(kFirstCustomFormat) || !code) {
      writeElement(out, d);
      continue;
    }
    auto [it, added] = ids.emplace(*code, next);
    if (added) ++next;
    XmlElement renumbered = d;
    for (XmlElement& c : renumbered.children) {
      if (c.name == "numFmt") c.setAttr("numFmtId", std::to_string(it->second));
    }
    writeElement(out, renumbered);
  }
  out.raw("</dxfs>");
}

}  // namespace tw::sheet
