// Table parts of an XLSX package (xl/tables/tableN.xml): read into the model's tables, written back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "spreadsheet/model/model.h"
#include "spreadsheet/xlsx/detail/xml_stream.h"
#include "spreadsheet/xlsx/detail/xml_writer.h"

namespace tw::sheet {

inline constexpr const char* kTableContentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml";
inline constexpr const char* kTableRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/table";

class TablePartReader : public XmlHandler {
 public:
  void start(std::string_view name, XmlAttrs attrs) override;
  void end(std::string_view name) override;
  void text(std::string_view s) override;

  // The table read, or why it cannot be kept (a warning for the user, without the part's name).
  std::optional<Table> finish(std::string& problem);

 private:
  void tableAttrs(XmlAttrs attrs);
  void columnAttrs(XmlAttrs attrs);
  void capture(std::string_view name, XmlAttrs attrs);

  Table table_;
  bool rooted_ = false, refOk_ = true;
  int depth_ = 0;
  int skipFrom_ = 0;     // depth of an element whose content is left out (extensions); 0: none
  int captureFrom_ = 0;  // depth of the filter column whose criteria are being kept as XML; 0: none
  std::string* collect_ = nullptr;  // the formula whose text is being read
  bool inSort_ = false;
};

// Whether the table names differential formats (for its rows, columns, borders), which are not kept.
bool hasDifferentialFormats(const Table& table);

// The id under which a sheet's part relates to its `index`th (0-based) table part.
std::string tableRelId(size_t index);
// The <tableParts> element of `sheet`; nothing when it has no tables.
void writeTableParts(const Sheet& sheet, XmlWriter& out);
// A table part; `id` is unique in the workbook.
void writeTablePart(const Table& table, uint32_t id, XmlWriter& out);

}  // namespace tw::sheet
