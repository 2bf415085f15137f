// Which elements and relationships of an XLSX package stand for things the model does not carry.
// One line a kind: when the model carries a kind, its reader takes the element first and the line
// here goes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "spreadsheet/model/left_out.h"
#include "spreadsheet/xlsx/detail/xml_stream.h"

namespace tw::sheet {

// An element of a worksheet part (met outside the cells), when it holds something left out.
std::optional<LeftOut> leftOutElement(std::string_view name, XmlAttrs attrs);

// A relationship of a worksheet or the workbook part, by the last segment of its type.
std::optional<LeftOut> leftOutRelationship(std::string_view type);

// A drawing part: what its anchors hold.
class DrawingKinds : public XmlHandler {
 public:
  void start(std::string_view name, XmlAttrs) override;
  void end(std::string_view) override {}
  LeftOutSet found;
};

// The form controls among the shapes of a VML part (its notes are read from the comments part). VML
// from Office is not always well-formed XML, so it is scanned as text, a chunk at a time.
class VmlKinds {
 public:
  void feed(std::string_view chunk);
  LeftOutSet found;

 private:
  std::string carry_;
};

}  // namespace tw::sheet
