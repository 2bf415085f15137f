#include "spreadsheet/xlsx/detail/defined_names_xml.h"

#include <algorithm>
#include <cstring>

namespace tw::sheet {

namespace {

bool truthy(const char* v) { return v && (std::strcmp(v, "1") == 0 || std::strcmp(v, "true") == 0); }

// A path as a file URL: the characters a URL may not hold percent-encoded.
std::string fileUrl(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        std::strchr("/-_.~!$&()*+,;=:@", c)) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

bool DefinedNamesReader::start(std::string_view name, XmlAttrs a, int depth) {
  if (depth == 2 && name == "definedNames") {
    inNames_ = true;
    return true;
  }
  if (!inNames_ || depth != 3 || name != "definedName") return false;
  Raw r;
  if (const char* v = a.get("name")) r.name.name = v;
  if (const char* v = a.get("comment")) r.name.comment = v;
  r.name.hidden = truthy(a.get("hidden"));
  if (const char* v = a.get("localSheetId")) r.localSheetId = std::strtol(v, nullptr, 10);
  raw_.push_back(std::move(r));
  inName_ = true;
  return true;
}

void DefinedNamesReader::text(std::string_view s) {
  if (inName_) raw_.back().name.formula.append(s);
}

void DefinedNamesReader::end(std::string_view name, int depth) {
  if (depth == 3 && name == "definedName") inName_ = false;
  if (depth == 2 && name == "definedNames") inNames_ = false;
}

void DefinedNamesReader::attach(Workbook& wb, const std::vector<Sheet*>& sheetOf) {
  for (Raw& r : raw_) {
    if (r.name.name.empty()) continue;
    if (!r.name.formula.empty() && r.name.formula[0] == '=') r.name.formula.erase(0, 1);
    if (r.localSheetId >= 0) {
      if (size_t(r.localSheetId) >= sheetOf.size() || !sheetOf[size_t(r.localSheetId)]) {
        wb.warnings.push_back("the name \"" + r.name.name + "\" belongs to a sheet that was not read: skipped");
        continue;
      }
      r.name.scope = sheetOf[size_t(r.localSheetId)];
    }
    wb.names.push_back(std::move(r.name));
  }
  raw_.clear();
}

void writeWorkbookNames(const Workbook& wb, size_t firstRelId, XmlWriter& out) {
  if (!wb.externalBooks.empty()) {
    out.raw("<externalReferences>");
    for (size_t i = 0; i < wb.externalBooks.size(); ++i) {
      out.raw("<externalReference r:id=\"rId");
      out.uint(firstRelId + i);
      out.raw("\"/>");
    }
    out.raw("</externalReferences>");
  }
  bool open = false;
  for (const DefinedName& n : wb.names) {
    long local = -1;
    if (n.scope) {
      auto it = std::find_if(wb.sheets.begin(), wb.sheets.end(), [&](const auto& s) { return s.get() == n.scope; });
      if (it == wb.sheets.end()) continue;  // its sheet is gone, and the name with it
      local = long(it - wb.sheets.begin());
    }
    if (!open) out.raw("<definedNames>");
    open = true;
    out.raw("<definedName name=\"");
    out.attr(n.name);
    out.raw("\"");
    if (!n.comment.empty()) {
      out.raw(" comment=\"");
      out.attr(n.comment);
      out.raw("\"");
    }
    if (local >= 0) {
      out.raw(" localSheetId=\"");
      out.uint(uint64_t(local));
      out.raw("\"");
    }
    if (n.hidden) out.raw(" hidden=\"1\"");
    out.raw(">");
    out.formula(n.formula);
    out.raw("</definedName>");
  }
  if (open) out.raw("</definedNames>");
}

void writeExternalLink(const ExternalBook& book, XmlWriter& out) {
  out.raw("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
  out.raw(
      "<externalLink xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
      "<externalBook r:id=\"rId1\">");
  if (!book.sheets.empty()) {
    out.raw("<sheetNames>");
    for (const ExternalSheet& s : book.sheets) {
      out.raw("<sheetName val=\"");
      out.attr(s.name);
      out.raw("\"/>");
    }
    out.raw("</sheetNames><sheetDataSet>");
    for (size_t i = 0; i < book.sheets.size(); ++i) {
      std::vector<const ExternalValue*> values;
      for (const ExternalValue& v : book.sheets[i].values) values.push_back(&v);
      std::sort(values.begin(), values.end(),
                [](const ExternalValue* a, const ExternalValue* b) { return std::tie(a->row, a->col) < std::tie(b->row, b->col); });
      out.raw("<sheetData sheetId=\"");
      out.uint(i);
      out.raw(values.empty() ? "\"/>" : "\">");
      if (values.empty()) continue;
      for (size_t k = 0; k < values.size(); ++k) {
        const ExternalValue& v = *values[k];
        if (k == 0 || values[k - 1]->row != v.row) {
          if (k) out.raw("</row>");
          out.raw("<row r=\"");
          out.uint(v.row + 1);
          out.raw("\">");
        }
        out.raw("<cell r=\"");
        out.raw(cellToA1(v.row, v.col));
        out.raw(v.type == CellType::String ? "\" t=\"str\"><v>"
                : v.type == CellType::Boolean ? "\" t=\"b\"><v>"
                : v.type == CellType::Error   ? "\" t=\"e\"><v>"
                                              : "\"><v>");
        if (v.type == CellType::String) {
          out.text(v.text);
        } else if (v.type == CellType::Error) {
          out.text(errorText(v.error));
        } else {
          out.number(v.number);
        }
        out.raw("</v></cell>");
      }
      out.raw("</row></sheetData>");
    }
    out.raw("</sheetDataSet>");
  }
  out.raw("</externalBook></externalLink>");
}

void writeExternalLinkRels(const ExternalBook& book, XmlWriter& out) {
  out.raw("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
  out.raw(
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/externalLinkPath\" Target=\"");
  out.attr(fileUrl(book.path));
  out.raw("\" TargetMode=\"External\"/></Relationships>");
}

}  // namespace tw::sheet
