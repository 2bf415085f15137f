// The attributes of the sheet settings' elements, each tied to the struct member it fills, so that the
// reader and the writer go through one list: an attribute is written only when it differs from the
// member's default, as the applications write them. A struct's fields are a tuple of its lists, one
// list per kind of value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "spreadsheet/model/sheet_settings.h"

namespace tw::sheet::settings_xml {

// Each alias pairs an attribute's name with a pointer to the member it fills. The member's type is
// part of the pair's type, so overload resolution on the list picks how the text is parsed: a list
// of Flag goes to the reader's bool overload, a list of Text to its string one.
template <class T>
using Flag = std::pair<std::string_view, bool T::*>;
// For a member that has a value even when the attribute is absent. The reader leaves that default
// in place when the text is no unsigned 32-bit number.
template <class T>
using Number = std::pair<std::string_view, uint32_t T::*>;
// For a member that tells absent from zero. Unlike Number, text that can't be parsed leaves the
// member empty, as if the attribute had not been there.
template <class T>
using OptionalNumber = std::pair<std::string_view, std::optional<uint32_t> T::*>;
// Parsed without regard to the locale, so the decimal mark is a point; "0,5" is refused and the
// default stays.
template <class T>
using Decimal = std::pair<std::string_view, double T::*>;
// The reader passes these through allowedText, which knows some attributes by name alone, whatever
// struct they belong to. An attribute added here under one of those names gets the same check.
template <class T>
using Text = std::pair<std::string_view, std::string T::*>;

// The view's other attributes are not in these lists because they are no plain flag or number:
// startView reads workbookViewId, topLeftCell and view itself.
inline constexpr Flag<SheetView> kViewFlags[] = {
    {"windowProtection", &SheetView::windowProtection},
    {"showFormulas", &SheetView::showFormulas},
    {"showGridLines", &SheetView::showGridLines},
    {"showRowColHeaders", &SheetView::showRowColHeaders},
    {"showZeros", &SheetView::showZeros},
    {"rightToLeft", &SheetView::rightToLeft},
    {"showRuler", &SheetView::showRuler},
    {"showOutlineSymbols", &SheetView::showOutlineSymbols},
    {"defaultGridColor", &SheetView::defaultGridColor},
    {"showWhiteSpace", &SheetView::showWhiteSpace},
};
inline constexpr Number<SheetView> kViewNumbers[] = {
    {"colorId", &SheetView::colorId},
    {"zoomScale", &SheetView::zoomScale},
    {"zoomScaleNormal", &SheetView::zoomScaleNormal},
    {"zoomScaleSheetLayoutView", &SheetView::zoomScaleSheetLayoutView},
    {"zoomScalePageLayoutView", &SheetView::zoomScalePageLayoutView},
};
// std::tie makes a tuple of references to the arrays, not copies, so each keeps its length in its
// type and the reader's overloads can deduce it. The references can be constexpr because the
// arrays have static storage. A new list has to be added to its struct's tuple, or readFields
// never looks at it.
inline constexpr auto kViewFields = std::tie(kViewFlags, kViewNumbers);

inline constexpr Decimal<Pane> kPaneDecimals[] = {{"xSplit", &Pane::xSplit}, {"ySplit", &Pane::ySplit}};
// A tuple of one list, so that readFields can unpack it like the longer ones. topLeftCell,
// activePane and state are left to toPane.
inline constexpr auto kPaneFields = std::tie(kPaneDecimals);

inline constexpr Number<Selection> kSelectionNumbers[] = {{"activeCellId", &Selection::activeCellId}};
// pane, activeCell and sqref need parsing of their own, which toSelection does.
inline constexpr auto kSelectionFields = std::tie(kSelectionNumbers);

inline constexpr Flag<OutlineSettings> kOutlineFlags[] = {
    {"applyStyles", &OutlineSettings::applyStyles},
    {"summaryBelow", &OutlineSettings::summaryBelow},
    {"summaryRight", &OutlineSettings::summaryRight},
    {"showOutlineSymbols", &OutlineSettings::showOutlineSymbols},
};
inline constexpr auto kOutlineFields = std::tie(kOutlineFlags);

inline constexpr Flag<SheetProtection> kProtectionFlags[] = {
    {"sheet", &SheetProtection::sheet},
    {"objects", &SheetProtection::objects},
    {"scenarios", &SheetProtection::scenarios},
    {"formatCells", &SheetProtection::formatCells},
    {"formatColumns", &SheetProtection::formatColumns},
    {"formatRows", &SheetProtection::formatRows},
    {"insertColumns", &SheetProtection::insertColumns},
    {"insertRows", &SheetProtection::insertRows},
    {"insertHyperlinks", &SheetProtection::insertHyperlinks},
    {"deleteColumns", &SheetProtection::deleteColumns},
    {"deleteRows", &SheetProtection::deleteRows},
    {"selectLockedCells", &SheetProtection::selectLockedCells},
    {"sort", &SheetProtection::sort},
    {"autoFilter", &SheetProtection::autoFilter},
    {"pivotTables", &SheetProtection::pivotTables},
    {"selectUnlockedCells", &SheetProtection::selectUnlockedCells},
};
// Optional, so a protection without a spinCount stays distinct from one whose count is 0.
inline constexpr OptionalNumber<SheetProtection> kProtectionNumbers[] = {
    {"spinCount", &SheetProtection::spinCount}};
// Of these, password has a rule in allowedText, one to four hexadecimal digits; the other three
// are kept as they stand in the file.
inline constexpr Text<SheetProtection> kProtectionTexts[] = {
    {"password", &SheetProtection::password},
    {"algorithmName", &SheetProtection::algorithmName},
    {"hashValue", &SheetProtection::hashValue},
    {"saltValue", &SheetProtection::saltValue},
};
// Three kinds of value in one tuple. The reader tries the lists in this order and stops at the
// first that has the name, so a name belongs in one list of a tuple.
inline constexpr auto kProtectionFields = std::tie(kProtectionFlags, kProtectionNumbers, kProtectionTexts);

inline constexpr Flag<PrintOptions> kPrintFlags[] = {
    {"horizontalCentered", &PrintOptions::horizontalCentered},
    {"verticalCentered", &PrintOptions::verticalCentered},
    {"headings", &PrintOptions::headings},
    {"gridLines", &PrintOptions::gridLines},
    {"gridLinesSet", &PrintOptions::gridLinesSet},
};
inline constexpr auto kPrintFields = std::tie(kPrintFlags);

// A margin the element doesn't give, or gives as something other than a finite number, keeps the
// default of PageMargins.
inline constexpr Decimal<PageMargins> kMarginDecimals[] = {
    {"left", &PageMargins::left},     {"right", &PageMargins::right},   {"top", &PageMargins::top},
    {"bottom", &PageMargins::bottom}, {"header", &PageMargins::header}, {"footer", &PageMargins::footer},
};
inline constexpr auto kMarginFields = std::tie(kMarginDecimals);

inline constexpr Flag<PageSetup> kPageFlags[] = {
    {"useFirstPageNumber", &PageSetup::useFirstPageNumber},
    {"usePrinterDefaults", &PageSetup::usePrinterDefaults},
    {"blackAndWhite", &PageSetup::blackAndWhite},
    {"draft", &PageSetup::draft},
};
// Optional one by one: a pageSetup with only scale="85" fills scale and leaves paperSize, copies
// and the rest empty.
inline constexpr OptionalNumber<PageSetup> kPageNumbers[] = {
    {"paperSize", &PageSetup::paperSize},
    {"scale", &PageSetup::scale},
    {"firstPageNumber", &PageSetup::firstPageNumber},
    {"fitToWidth", &PageSetup::fitToWidth},
    {"fitToHeight", &PageSetup::fitToHeight},
    {"horizontalDpi", &PageSetup::horizontalDpi},
    {"verticalDpi", &PageSetup::verticalDpi},
    {"copies", &PageSetup::copies},
};
// Each of these six has a rule in allowedText. A value that breaks it is dropped and the member
// keeps its default, so orientation="sideways" has no effect.
inline constexpr Text<PageSetup> kPageTexts[] = {
    {"orientation", &PageSetup::orientation},   {"pageOrder", &PageSetup::pageOrder},
    {"cellComments", &PageSetup::cellComments}, {"errors", &PageSetup::errors},
    {"paperHeight", &PageSetup::paperHeight},   {"paperWidth", &PageSetup::paperWidth},
};
inline constexpr auto kPageFields = std::tie(kPageFlags, kPageNumbers, kPageTexts);

inline constexpr Flag<HeaderFooter> kHeaderFlags[] = {
    {"differentOddEven", &HeaderFooter::differentOddEven},
    {"differentFirst", &HeaderFooter::differentFirst},
    {"scaleWithDoc", &HeaderFooter::scaleWithDoc},
    {"alignWithMargins", &HeaderFooter::alignWithMargins},
};
// The header and footer texts stay out of this tuple, since it is matched against attributes; the
// reader looks them up by element name instead.
inline constexpr auto kHeaderFields = std::tie(kHeaderFlags);
// The texts are elements, in the schema's order.
inline constexpr Text<HeaderFooter> kHeaderTexts[] = {
    {"oddHeader", &HeaderFooter::oddHeader},     {"oddFooter", &HeaderFooter::oddFooter},
    {"evenHeader", &HeaderFooter::evenHeader},   {"evenFooter", &HeaderFooter::evenFooter},
    {"firstHeader", &HeaderFooter::firstHeader}, {"firstFooter", &HeaderFooter::firstFooter},
};

// Here the attribute and member names differ: man fills manual and pt fills pivot.
inline constexpr Flag<PageBreak> kBreakFlags[] = {{"man", &PageBreak::manual}, {"pt", &PageBreak::pivot}};
inline constexpr Number<PageBreak> kBreakNumbers[] = {
    {"id", &PageBreak::id}, {"min", &PageBreak::min}, {"max", &PageBreak::max}};
// One set of fields serves both rowBreaks and colBreaks; which of the two a break belongs to is
// known from its parent element, not from the break.
inline constexpr auto kBreakFields = std::tie(kBreakFlags, kBreakNumbers);

inline constexpr Flag<IgnoredError> kIgnoredFlags[] = {
    {"evalError", &IgnoredError::evalError},
    {"twoDigitTextYear", &IgnoredError::twoDigitTextYear},
    {"numberStoredAsText", &IgnoredError::numberStoredAsText},
    {"formula", &IgnoredError::formula},
    {"formulaRange", &IgnoredError::formulaRange},
    {"unlockedFormula", &IgnoredError::unlockedFormula},
    {"emptyCellReference", &IgnoredError::emptyCellReference},
    {"listDataValidation", &IgnoredError::listDataValidation},
    {"calculatedColumn", &IgnoredError::calculatedColumn},
};
// The sqref attribute is read apart from the flags, and an entry without a readable range there is
// not kept at all.
inline constexpr auto kIgnoredFields = std::tie(kIgnoredFlags);

}  // namespace tw::sheet::settings_xml
