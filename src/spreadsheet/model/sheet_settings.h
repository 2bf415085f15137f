// What a sheet holds beside its cells that a whole-sheet copy carries and a paste does not: how it is
// viewed, printed, protected and outlined, its tab colour, its autofilter and the error checks it turns
// off. Plain structs that any format's reader fills and writer writes; a value the engine has no use
// for is kept as the text the file gave it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "spreadsheet/model/range.h"

namespace tw::sheet {

// An attribute carried without being read: its name and value as the file had them.
struct AttributeText {
  std::string name, value;
  bool operator==(const AttributeText&) const = default;
};

// An element carried whole without being read (filter criteria, sort conditions).
struct KeptElement {
  std::string name;
  std::vector<AttributeText> attributes;
  std::string text;
  std::vector<KeptElement> children;
  bool operator==(const KeptElement&) const = default;
};

struct CellPosition {
  uint32_t row = 0, col = 0;  // 0-based
  bool operator==(const CellPosition&) const = default;
};

enum class PaneCorner : uint8_t { TopLeft, TopRight, BottomLeft, BottomRight };

struct Pane {
  enum class State : uint8_t { Split, Frozen, FrozenSplit };
  // Frozen: the columns and rows held in view; split: where the split lies, in 1/20 point.
  double xSplit = 0, ySplit = 0;
  std::optional<CellPosition> topLeft;  // first cell shown in the bottom-right pane
  PaneCorner active = PaneCorner::TopLeft;
  State state = State::Split;
  bool operator==(const Pane&) const = default;
};

struct Selection {
  PaneCorner pane = PaneCorner::TopLeft;
  std::optional<CellPosition> active;
  uint32_t activeCellId = 0;
  std::vector<Range> areas;
  bool operator==(const Selection&) const = default;
};

struct SheetView {
  enum class Kind : uint8_t { Normal, PageBreakPreview, PageLayout };
  bool windowProtection = false, showFormulas = false, showGridLines = true, showRowColHeaders = true,
       showZeros = true, rightToLeft = false, showRuler = true, showOutlineSymbols = true,
       defaultGridColor = true, showWhiteSpace = true;
  Kind kind = Kind::Normal;
  std::optional<CellPosition> topLeft;
  uint32_t colorId = 64;
  // Percentages; 0: not given.
  uint32_t zoomScale = 0, zoomScaleNormal = 0, zoomScaleSheetLayoutView = 0, zoomScalePageLayoutView = 0;
  std::optional<Pane> pane;
  std::vector<Selection> selections;
  bool operator==(const SheetView&) const = default;
};

// A colour as a sheet's tab has it.
struct SheetColor {
  enum class Kind : uint8_t { Auto, Rgb, Indexed, Theme };
  Kind kind = Kind::Auto;
  uint32_t value = 0;  // ARGB, palette index or theme index
  double tint = 0;
  bool operator==(const SheetColor&) const = default;
};

struct OutlineSettings {
  bool applyStyles = false, summaryBelow = true, summaryRight = true, showOutlineSymbols = true;
  bool operator==(const OutlineSettings&) const = default;
};

// A row's place in the outline; columns keep theirs in ColumnInfo.
struct RowOutline {
  uint8_t level = 0;  // 0..7
  bool collapsed = false;
  bool operator==(const RowOutline&) const = default;
};

// Which options of a protected sheet are allowed, with the password's hash as the file gave it. The
// defaults are the file format's: `sheet` is what turns the protection on.
struct SheetProtection {
  bool sheet = false, objects = false, scenarios = false, formatCells = true, formatColumns = true,
       formatRows = true, insertColumns = true, insertRows = true, insertHyperlinks = true,
       deleteColumns = true, deleteRows = true, selectLockedCells = false, sort = true, autoFilter = true,
       pivotTables = true, selectUnlockedCells = false;
  std::string password;  // the legacy 16-bit hash, in hexadecimal
  std::string algorithmName, hashValue, saltValue;
  std::optional<uint32_t> spinCount;
  bool operator==(const SheetProtection&) const = default;
};

struct PrintOptions {
  bool horizontalCentered = false, verticalCentered = false, headings = false, gridLines = false,
       gridLinesSet = true;
  bool operator==(const PrintOptions&) const = default;
};

// In inches.
struct PageMargins {
  double left = 0.7, right = 0.7, top = 0.75, bottom = 0.75, header = 0.3, footer = 0.3;
  bool operator==(const PageMargins&) const = default;
};

struct PageSetup {
  std::optional<uint32_t> paperSize, scale, firstPageNumber, fitToWidth, fitToHeight, horizontalDpi,
      verticalDpi, copies;
  bool useFirstPageNumber = false, usePrinterDefaults = true, blackAndWhite = false, draft = false;
  // "portrait"/"landscape", "downThenOver"/"overThenDown", and the rest, as the file spells them; empty:
  // not given.
  std::string orientation, pageOrder, cellComments, errors, paperHeight, paperWidth;
  bool operator==(const PageSetup&) const = default;
};

// Texts with the formatting codes of headers and footers (&L, &P, ...); empty: none.
struct HeaderFooter {
  bool differentOddEven = false, differentFirst = false, scaleWithDoc = true, alignWithMargins = true;
  std::string oddHeader, oddFooter, evenHeader, evenFooter, firstHeader, firstFooter;
  bool operator==(const HeaderFooter&) const = default;
};

// A manual page break: after row (or column) `id`, 0-based count of those before it.
struct PageBreak {
  uint32_t id = 0, min = 0, max = 0;
  bool manual = false, pivot = false;
  bool operator==(const PageBreak&) const = default;
};

struct IgnoredError {
  std::vector<Range> areas;
  bool evalError = false, twoDigitTextYear = false, numberStoredAsText = false, formula = false,
       formulaRange = false, unlockedFormula = false, emptyCellReference = false, listDataValidation = false,
       calculatedColumn = false;
  bool operator==(const IgnoredError&) const = default;
};

// A sheet's autofilter or sort state: the range it covers, and what it holds as it stands.
struct KeptRangeElement {
  Range ref;
  std::vector<AttributeText> attributes;  // besides ref
  std::vector<KeptElement> children;
  bool operator==(const KeptRangeElement&) const = default;
};

struct SheetSettings {
  // sheetPr
  std::optional<SheetColor> tabColor;
  std::optional<OutlineSettings> outline;
  bool fitToPage = false, autoPageBreaks = true;
  bool filterMode = false;
  std::vector<AttributeText> sheetProperties;  // the other attributes of sheetPr
  // The first view; nothing: the default view.
  std::optional<SheetView> view;
  // sheetFormatPr, besides the default sizes that Sheet holds. Whether the default row height was set
  // by hand, where the file said; nothing: it was, whenever there is one.
  std::optional<bool> customDefaultHeight;
  bool zeroHeight = false, thickTop = false, thickBottom = false;
  uint8_t outlineLevelRow = 0, outlineLevelCol = 0;
  std::optional<uint32_t> baseColWidth;
  std::map<uint32_t, RowOutline> rowOutlines;  // by 0-based row, only rows that are in an outline
  std::optional<SheetProtection> protection;
  std::optional<KeptRangeElement> autoFilter, sortState;
  std::optional<PrintOptions> printOptions;
  std::optional<PageMargins> margins;
  std::optional<PageSetup> pageSetup;
  std::optional<HeaderFooter> headerFooter;
  std::vector<PageBreak> rowBreaks, colBreaks;
  std::vector<IgnoredError> ignoredErrors;
  bool operator==(const SheetSettings&) const = default;
};

// Whether the settings show anything that a new sheet does not: margins, paper and orientation at their
// defaults, as every file writes them, and printer resolutions do not count.
bool showsSettings(const SheetSettings& s);

}  // namespace tw::sheet
