/*
 * Reads a table part from parser events into a Table, and writes a Table back as XML. The reader
 * counts element depth and dispatches on names; two stored depths mark an extension being dropped
 * or a filter column whose criteria are copied as text. Once the parse is done, finish checks the
 * result and moves the table out, so a reader serves one part. Attributes the model has no field
 * for travel as lists of names and values. Ids of differential formats that have their own fields
 * are read, so that hasDifferentialFormats can report them, but are not written.
 */
#include "spreadsheet/xlsx/detail/table_xml.h"

#include <charconv>
#include <cstring>

namespace tw::sheet {

namespace {

// Accepts a value only when the whole text is an unsigned 32-bit number: "12" gives 12, while "",
// "12a", "-1" and "4294967296" give nothing, as does a missing attribute.
std::optional<uint32_t> number(const char* v) {
  uint32_t n = 0;
  if (!v) return std::nullopt;
  const char* end = v + std::strlen(v);
  auto [p, ec] = std::from_chars(v, end, n);
  if (ec != std::errc() || p != end) return std::nullopt;
  return n;
}

// `otherwise` stands in for a missing attribute only. One that is present with other text, even
// "TRUE", reads as false.
bool flag(const char* v, bool otherwise) {
  if (!v) return otherwise;
  return std::strcmp(v, "1") == 0 || std::strcmp(v, "true") == 0;
}

// Works on any struct with the four corner fields. When the range is missing or does not parse,
// `b` is left untouched and the result is false.
template <class Box>
bool setBox(Box& b, const char* ref) {
  auto r = ref ? parseRangeA1(ref) : std::nullopt;
  if (!r) return false;
  b.firstRow = r->firstRow, b.firstCol = r->firstCol, b.lastRow = r->lastRow, b.lastCol = r->lastCol;
  return true;
}

template <class Box>
std::string boxText(const Box& b) {
  return rangeToA1(Range{b.firstRow, b.firstCol, b.lastRow, b.lastCol});
}

// Attributes other than `known`; prefixed ones (revision ids and the like) would need namespaces
// the part no longer declares, so they stay behind.
std::vector<XmlAttribute> others(XmlAttrs attrs, std::initializer_list<std::string_view> known) {
  std::vector<XmlAttribute> out;
  // The list alternates names and values and ends with a null name, hence the step of two.
  for (const char** a = attrs.list; *a; a += 2) {
    std::string_view n(a[0]);
    if (n.find(':') != std::string_view::npos || n == "xmlns") continue;
    bool listed = false;
    for (std::string_view k : known) listed = listed || k == n;
    if (!listed) out.push_back({std::string(n), a[1]});
  }
  return out;
}

// A parser turns a raw tab or line break in an attribute into a space, so those are written as
// character references there. A carriage return needs one in text as well, where it would
// otherwise be read back as a newline.
void escapeInto(std::string& out, std::string_view s, bool attribute) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += attribute ? "&quot;" : "\""; break;
      case '\n': out += attribute ? "&#10;" : "\n"; break;
      case '\r': out += "&#13;"; break;
      case '\t': out += attribute ? "&#9;" : "\t"; break;
      default: out += c;
    }
  }
}

}  // namespace

void TablePartReader::start(std::string_view name, XmlAttrs attrs) {
  // Counted before any early return, also inside skipped and captured content, because end takes
  // one off for every element. The root is at depth 1.
  ++depth_;
  // A formula holds text only: an element inside one (a damaged part) ends it, before a column added
  // here could move the text it points into.
  collect_ = nullptr;
  if (skipFrom_) return;
  if (name == "extLst") {
    skipFrom_ = depth_;
    return;
  }
  // Tested after extLst, so an extension inside a filter column is dropped and not copied with the
  // criteria.
  if (captureFrom_) return capture(name, attrs);
  if (depth_ == 1) {
    if (name == "table") tableAttrs(attrs);
    return;
  }
  if (name == "autoFilter" && depth_ == 2) {
    table_.autoFilter.emplace();
    // Without a usable range the filter is discarded. Its filterColumn elements then fail the test
    // below and are ignored too.
    if (!setBox(*table_.autoFilter, attrs.get("ref"))) table_.autoFilter.reset();
  } else if (name == "filterColumn" && table_.autoFilter) {
    TableFilterColumn c;
    c.colId = number(attrs.get("colId")).value_or(0);
    c.attrs = others(attrs, {"colId"});
    table_.autoFilter->columns.push_back(std::move(c));
    // From here on, elements started inside this column go to capture, which appends to the last
    // column; that is why the column is pushed first.
    captureFrom_ = depth_;
  } else if (name == "sortState") {
    table_.sortState.emplace();
    // A sort state with a bad range leaves inSort_ false, so the conditions inside it are passed
    // over.
    inSort_ = setBox(*table_.sortState, attrs.get("ref"));
    if (!inSort_) table_.sortState.reset();
    if (inSort_) table_.sortState->attrs = others(attrs, {"ref"});
  } else if (name == "sortCondition" && inSort_) {
    TableSortCondition c;
    if (setBox(c, attrs.get("ref"))) {
      c.attrs = others(attrs, {"ref", "dxfId"});
      table_.sortState->conditions.push_back(std::move(c));
    }
  } else if (name == "tableColumn") {
    // Formulas attach to the column added last, and one that comes before any column is ignored.
    columnAttrs(attrs);
  } else if (name == "calculatedColumnFormula" && !table_.columns.empty()) {
    table_.columns.back().calculatedArray = flag(attrs.get("array"), false);
    collect_ = &table_.columns.back().calculatedFormula;
  } else if (name == "totalsRowFormula" && !table_.columns.empty()) {
    table_.columns.back().totalsRowArray = flag(attrs.get("array"), false);
    collect_ = &table_.columns.back().totalsRowFormula;
  } else if (name == "tableStyleInfo") {
    TableStyleInfo s;
    if (const char* v = attrs.get("name")) s.name = v;
    s.showFirstColumn = flag(attrs.get("showFirstColumn"), false);
    s.showLastColumn = flag(attrs.get("showLastColumn"), false);
    s.showRowStripes = flag(attrs.get("showRowStripes"), false);
    s.showColumnStripes = flag(attrs.get("showColumnStripes"), false);
    table_.style = std::move(s);
  }
}

void TablePartReader::tableAttrs(XmlAttrs attrs) {
  rooted_ = true;
  table_.id = number(attrs.get("id")).value_or(0);
  if (const char* v = attrs.get("name")) table_.name = v;
  if (const char* v = attrs.get("displayName")) table_.displayName = v;
  // A bad range does not stop the reading; finish reports it.
  refOk_ = setBox(table_, attrs.get("ref"));
  // These fallbacks are the format's defaults, and they also replace a number that does not parse.
  // writeTablePart leaves the same values out, so the two must stay in step.
  table_.headerRowCount = number(attrs.get("headerRowCount")).value_or(1);
  table_.totalsRowCount = number(attrs.get("totalsRowCount")).value_or(0);
  table_.totalsRowShown = flag(attrs.get("totalsRowShown"), true);
  table_.headerDxf = number(attrs.get("headerRowDxfId"));
  table_.dataDxf = number(attrs.get("dataDxfId"));
  table_.totalsDxf = number(attrs.get("totalsRowDxfId"));
  table_.headerBorderDxf = number(attrs.get("headerRowBorderDxfId"));
  table_.tableBorderDxf = number(attrs.get("tableBorderDxfId"));
  table_.totalsBorderDxf = number(attrs.get("totalsRowBorderDxfId"));
  // A query or XML-map table needs parts of its own that do not come along: it becomes a plain table.
  // Named cell styles are not written, so the names of them go too.
  table_.attrs = others(attrs, {"id", "name", "displayName", "ref", "headerRowCount", "totalsRowCount",
                                "totalsRowShown", "headerRowDxfId", "dataDxfId", "totalsRowDxfId",
                                "headerRowBorderDxfId", "tableBorderDxfId", "totalsRowBorderDxfId", "tableType",
                                "connectionId", "headerRowCellStyle", "dataCellStyle", "totalsRowCellStyle"});
}

void TablePartReader::columnAttrs(XmlAttrs attrs) {
  TableColumn c;
  c.id = number(attrs.get("id")).value_or(0);
  if (const char* v = attrs.get("name")) c.name = v;
  if (const char* v = attrs.get("totalsRowFunction")) c.totalsRowFunction = v;
  if (const char* v = attrs.get("totalsRowLabel")) c.totalsRowLabel = v;
  c.headerDxf = number(attrs.get("headerRowDxfId"));
  c.dataDxf = number(attrs.get("dataDxfId"));
  c.totalsDxf = number(attrs.get("totalsRowDxfId"));
  c.attrs = others(attrs, {"id", "name", "totalsRowFunction", "totalsRowLabel", "headerRowDxfId", "dataDxfId",
                           "totalsRowDxfId", "uniqueName", "queryTableFieldId", "headerRowCellStyle",
                           "dataCellStyle", "totalsRowCellStyle"});
  // Added even when the id or name is missing, since finish compares the number of columns with
  // the width of the range.
  table_.columns.push_back(std::move(c));
}

// Keeps a filter column's criteria as the XML they are, with the names the parser gives.
void TablePartReader::capture(std::string_view name, XmlAttrs attrs) {
  std::string& out = table_.autoFilter->columns.back().content;
  out += '<';
  out += name;
  for (const char** a = attrs.list; *a; a += 2) {
    if (std::strchr(a[0], ':') || std::strcmp(a[0], "xmlns") == 0) continue;
    out += ' ';
    out += a[0];
    out += "=\"";
    escapeInto(out, a[1], true);
    out += '"';
  }
  // An open tag is written for every element and end adds the closing one, so an empty element
  // comes back as a pair of tags, which means the same in XML.
  out += '>';
}

void TablePartReader::end(std::string_view name) {
  if (skipFrom_) {
    // Compares before counting down. With extLst at depth 2 and a child at 3, the child's end
    // compares 3 and moves on to 2; the end of extLst then matches 2, clears the mark and leaves
    // 1.
    if (depth_-- == skipFrom_) skipFrom_ = 0;
    return;
  }
  if (captureFrom_) {
    // The end of the filter column itself only stops the capture. Its own tags are not part of the
    // content, since autoFilter writes them.
    if (depth_ == captureFrom_) {
      captureFrom_ = 0;
    } else {
      std::string& out = table_.autoFilter->columns.back().content;
      out += "</";
      out += name;
      out += '>';
    }
  }
  if (name == "sortState") inSort_ = false;
  collect_ = nullptr;
  --depth_;
}

void TablePartReader::text(std::string_view s) {
  if (skipFrom_) return;
  // Text directly in the filter column, such as indentation, is not kept; only text inside its
  // criteria is.
  if (captureFrom_ && depth_ > captureFrom_) {
    escapeInto(table_.autoFilter->columns.back().content, s, false);
  } else if (collect_) {
    // Appended because a parser may hand over one text in several pieces.
    collect_->append(s);
  }
}

// `problem` must be empty on entry, because any text in it makes the result empty. After a success
// the reader's table has been moved from.
std::optional<Table> TablePartReader::finish(std::string& problem) {
  Table& t = table_;
  if (t.displayName.empty()) t.displayName = t.name;
  if (t.name.empty()) t.name = t.displayName;
  // Widened to 64 bits so that adding one cannot wrap. A range A1:C5 gives width 3 and height 5.
  const uint64_t width = refOk_ ? uint64_t(t.lastCol) - t.firstCol + 1 : 0;
  const uint64_t height = refOk_ ? uint64_t(t.lastRow) - t.firstRow + 1 : 0;
  if (!rooted_ || t.name.empty()) {
    problem = "it has no name";
  } else if (!refOk_) {
    problem = "its range is not a range";
  } else if (t.columns.size() != width) {
    problem = "its columns do not fill its range";
  } else if (t.headerRowCount > 1 || t.totalsRowCount > 1 || t.headerRowCount + t.totalsRowCount >= height) {
    problem = "its header and totals rows do not fit its range";
  }
  if (!problem.empty()) return std::nullopt;
  return std::move(table_);
}

bool hasDifferentialFormats(const Table& t) {
  bool any = t.headerDxf || t.dataDxf || t.totalsDxf || t.headerBorderDxf || t.tableBorderDxf || t.totalsBorderDxf;
  for (const TableColumn& c : t.columns) any = any || c.headerDxf || c.dataDxf || c.totalsDxf;
  return any;
}

// The first table gets "rIdTable1". The sheet's relationships must use the same ids, or the
// tablePart elements would point nowhere.
std::string tableRelId(size_t index) { return "rIdTable" + std::to_string(index + 1); }

void writeTableParts(const Sheet& sheet, XmlWriter& out) {
  if (sheet.tables.empty()) return;
  out.raw("<tableParts count=\"");
  out.uint(sheet.tables.size());
  out.raw("\">");
  for (size_t i = 0; i < sheet.tables.size(); ++i) {
    // The r prefix is not declared here, so the worksheet's root element has to declare it.
    out.raw("<tablePart r:id=\"");
    out.raw(tableRelId(i));
    out.raw("\"/>");
  }
  out.raw("</tableParts>");
}

namespace {

void attrs(const std::vector<XmlAttribute>& list, XmlWriter& out) {
  for (const XmlAttribute& a : list) {
    out.raw(" ");
    out.raw(a.name);
    out.raw("=\"");
    out.attr(a.value);
    out.raw("\"");
  }
}

// `name` carries everything up to and including the opening quote, with the leading space or even
// the start of the tag, so only the closing quote is added.
void textAttr(const char* name, std::string_view v, XmlWriter& out) {
  out.raw(name);
  out.attr(v);
  out.raw("\"");
}

void uintAttr(const char* name, uint64_t v, XmlWriter& out) {
  out.raw(name);
  out.uint(v);
  out.raw("\"");
}

void autoFilter(const TableAutoFilter& f, XmlWriter& out) {
  textAttr("<autoFilter ref=\"", boxText(f), out);
  if (f.columns.empty()) return out.raw("/>");
  out.raw(">");
  for (const TableFilterColumn& c : f.columns) {
    uintAttr("<filterColumn colId=\"", c.colId, out);
    attrs(c.attrs, out);
    out.raw(">");
    // Already escaped when it was captured; escaping again would turn "&amp;" into "&amp;amp;".
    out.raw(c.content);
    out.raw("</filterColumn>");
  }
  out.raw("</autoFilter>");
}

void sortState(const TableSortState& s, XmlWriter& out) {
  textAttr("<sortState ref=\"", boxText(s), out);
  attrs(s.attrs, out);
  out.raw(">");
  for (const TableSortCondition& c : s.conditions) {
    textAttr("<sortCondition ref=\"", boxText(c), out);
    attrs(c.attrs, out);
    out.raw("/>");
  }
  out.raw("</sortState>");
}

void formulaElement(const char* name, const std::string& formula, bool array, XmlWriter& out) {
  out.raw("<");
  out.raw(name);
  out.raw(array ? " array=\"1\">" : ">");
  out.formula(formula);
  out.raw("</");
  out.raw(name);
  out.raw(">");
}

// Differential formats are not kept in the written styles: their ids are left out with them.
void column(const TableColumn& c, XmlWriter& out) {
  uintAttr("<tableColumn id=\"", c.id, out);
  textAttr(" name=\"", c.name, out);
  if (!c.totalsRowFunction.empty()) textAttr(" totalsRowFunction=\"", c.totalsRowFunction, out);
  if (!c.totalsRowLabel.empty()) textAttr(" totalsRowLabel=\"", c.totalsRowLabel, out);
  attrs(c.attrs, out);
  if (c.calculatedFormula.empty() && c.totalsRowFormula.empty()) return out.raw("/>");
  out.raw(">");
  if (!c.calculatedFormula.empty())
    formulaElement("calculatedColumnFormula", c.calculatedFormula, c.calculatedArray, out);
  if (!c.totalsRowFormula.empty()) formulaElement("totalsRowFormula", c.totalsRowFormula, c.totalsRowArray, out);
  out.raw("</tableColumn>");
}

void styleInfo(const TableStyleInfo& s, XmlWriter& out) {
  out.raw("<tableStyleInfo");
  if (!s.name.empty()) textAttr(" name=\"", s.name, out);
  // The four flags are written whether on or off, while an empty style name is left out.
  out.raw(s.showFirstColumn ? " showFirstColumn=\"1\"" : " showFirstColumn=\"0\"");
  out.raw(s.showLastColumn ? " showLastColumn=\"1\"" : " showLastColumn=\"0\"");
  out.raw(s.showRowStripes ? " showRowStripes=\"1\"" : " showRowStripes=\"0\"");
  out.raw(s.showColumnStripes ? " showColumnStripes=\"1\"" : " showColumnStripes=\"0\"");
  out.raw("/>");
}

}  // namespace

void writeTablePart(const Table& t, uint32_t id, XmlWriter& out) {
  out.raw("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
  out.raw("<table xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"");
  // The id comes from the caller and not from `t.id`, which is what the source file held and may
  // repeat across tables.
  uintAttr(" id=\"", id, out);
  textAttr(" name=\"", t.name, out);
  textAttr(" displayName=\"", t.displayName, out);
  textAttr(" ref=\"", boxText(t), out);
  if (t.headerRowCount != 1) uintAttr(" headerRowCount=\"", t.headerRowCount, out);
  if (t.totalsRowCount) uintAttr(" totalsRowCount=\"", t.totalsRowCount, out);
  if (!t.totalsRowShown) out.raw(" totalsRowShown=\"0\"");
  attrs(t.attrs, out);
  out.raw(">");
  // The schema wants the children in this order: autoFilter, sortState, tableColumns,
  // tableStyleInfo.
  if (t.autoFilter) autoFilter(*t.autoFilter, out);
  if (t.sortState) sortState(*t.sortState, out);
  uintAttr("<tableColumns count=\"", t.columns.size(), out);
  out.raw(">");
  for (const TableColumn& c : t.columns) column(c, out);
  out.raw("</tableColumns>");
  if (t.style) styleInfo(*t.style, out);
  out.raw("</table>");
}

}  // namespace tw::sheet
