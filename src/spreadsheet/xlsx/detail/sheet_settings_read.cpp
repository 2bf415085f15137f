/*
 * Turns a worksheet's XML events into sheet settings: views, protection, filters, page setup,
 * breaks and ignored errors. A start event raises the depth, and at depth 2 startGroup picks the
 * group that tells startInGroup how to read what lies inside. Simple elements are filled through
 * the shared field lists, while filters and sort states are built as a small tree and stored when
 * their element ends. Start and end calls have to be paired, since the skipping of a subtree and
 * the closing of a group both rest on the depth. The start call's result tells the caller whether
 * the element was taken here.
 */
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "spreadsheet/model/model.h"
#include "spreadsheet/xlsx/detail/sheet_settings_fields.h"
#include "spreadsheet/xlsx/detail/sheet_settings_xml.h"
#include "spreadsheet/xlsx/detail/xlsx_text.h"

namespace tw::sheet {

namespace {

using namespace settings_xml;

// The comparison is exact, so "TRUE", "on" and an empty value all count as false.
bool isTrue(const char* v) {
  return std::strcmp(v, "1") == 0 || std::strcmp(v, "true") == 0;
}

// The whole text has to be the number. "100" gives 100; "-1", "+1", "12 ", an empty text and
// 4294967296, which is one past the range, give nothing.
std::optional<uint32_t> toNumber(const char* v) {
  uint32_t n = 0;
  const char* end = v + std::strlen(v);
  auto [p, ec] = std::from_chars(v, end, n);
  if (ec != std::errc() || p != end) return std::nullopt;
  return n;
}

// Without the locale's say, and only finite: a file can hold no other.
std::optional<double> toDecimal(const char* v) {
  double d = 0;
  const char* end = v + std::strlen(v);
  auto [p, ec] = std::from_chars(v, end, d);
  // from_chars also accepts "inf" and "nan", which is why the finite test is needed besides the
  // error code. The test of p refuses trailing characters, as in "1.5x".
  if (ec != std::errc() || p != end || !std::isfinite(d)) return std::nullopt;
  return d;
}

// Compares whole words of a list separated by single spaces, so "land" is not found in "default
// portrait landscape". An empty v, or one with a space in it, matches nothing in such a list.
bool isWordOf(std::string_view words, std::string_view v) {
  while (!words.empty()) {
    const size_t space = words.find(' ');
    if (words.substr(0, space) == v) return true;
    // At the last word space is npos, and npos + 1 wraps to 0: without this case the rest would be
    // the same word again and the loop would not end.
    words = space == std::string_view::npos ? std::string_view() : words.substr(space + 1);
  }
  return false;
}

// "210mm", "8.5in": a length with its unit.
bool isMeasure(std::string_view v) {
  const size_t number = v.find_first_not_of("0123456789.");
  // For "210mm" number is 3 and the rest is "mm". "210" has no unit (npos) and "mm" has no digits
  // (0), so both are refused.
  return number > 0 && number != std::string_view::npos && isWordOf("mm cm in pt pc pi", v.substr(number));
}

// Whether a text attribute holds what its element allows; one that does not is damaged and not kept,
// so that the file written after stays valid.
bool allowedText(std::string_view name, std::string_view v) {
  static constexpr std::pair<std::string_view, std::string_view> kChoices[] = {
      {"orientation", "default portrait landscape"},
      {"pageOrder", "downThenOver overThenDown"},
      {"cellComments", "none asDisplayed atEnd"},
      {"errors", "displayed blank dash NA"},
  };
  for (const auto& [n, choices] : kChoices)
    if (n == name) return isWordOf(choices, v);
  if (name == "paperHeight" || name == "paperWidth") return isMeasure(v);
  if (name == "password")
    return !v.empty() && v.size() <= 4 &&
           v.find_first_not_of("0123456789ABCDEFabcdef") == std::string_view::npos;
  // A name without a rule passes with whatever value it has, so a new text attribute with limits
  // of its own needs a case above.
  return true;
}

// Attributes in another namespace (r:id of the printer settings, revision ids) would need their
// declarations and what they point at: they are not read.
bool foreign(const char* name) {
  return std::strchr(name, ':') != nullptr;
}

template <class T, size_t N>
bool readFrom(const Flag<T> (&list)[N], T& into, std::string_view name, const char* value) {
  // The comma operator makes the result true after the assignment. It means that the name was
  // found, not that the flag is set, and it stops readFields from trying further lists.
  for (const auto& [n, m] : list)
    if (n == name) return into.*m = isTrue(value), true;
  return false;
}

template <class T, size_t N>
bool readFrom(const Number<T> (&list)[N], T& into, std::string_view name, const char* value) {
  for (const auto& [n, m] : list)
    if (n == name) {
      // Text that is no number leaves the default, yet the name counts as found.
      if (auto v = toNumber(value)) into.*m = *v;
      return true;
    }
  return false;
}

template <class T, size_t N>
bool readFrom(const OptionalNumber<T> (&list)[N], T& into, std::string_view name, const char* value) {
  // Assigned even when parsing fails, which empties the member.
  for (const auto& [n, m] : list)
    if (n == name) return into.*m = toNumber(value), true;
  return false;
}

template <class T, size_t N>
bool readFrom(const Decimal<T> (&list)[N], T& into, std::string_view name, const char* value) {
  for (const auto& [n, m] : list)
    if (n == name) {
      if (auto v = toDecimal(value)) into.*m = *v;
      return true;
    }
  return false;
}

template <class T, size_t N>
bool readFrom(const Text<T> (&list)[N], T& into, std::string_view name, const char* value) {
  for (const auto& [n, m] : list)
    if (n == name) {
      // A refused value is passed over quietly, and the member keeps what T{} gave it.
      if (allowedText(name, value)) into.*m = value;
      return true;
    }
  return false;
}

// A struct of type T from the attributes that `fields` (a tuple of its lists) names.
template <class T, class Fields>
T readFields(const Fields& fields, XmlAttrs attrs) {
  // Starts from the struct's defaults, so an attribute that is absent needs no handling.
  T into{};
  // The list holds name and value in turn and ends with a null name, hence the step of two.
  for (const char** a = attrs.list; *a; a += 2) {
    if (foreign(a[0])) continue;
    // The fold over || tries the tuple's lists in order and stops at the first readFrom that
    // returns true. Its value is not used: a name in none of the lists is ignored.
    std::apply([&](const auto&... list) { (readFrom(list, into, a[0], a[1]) || ...); }, fields);
  }
  return into;
}

// Takes the result of attrs.get directly: a missing attribute (null) and text that is no cell both
// give an empty position.
std::optional<CellPosition> toPosition(const char* v) {
  if (!v) return std::nullopt;
  auto p = parseA1(v);
  if (!p) return std::nullopt;
  return CellPosition{p->first, p->second};
}

// "A1 B2:C3"; what is no range is passed over.
std::vector<Range> toAreas(const char* v) {
  std::vector<Range> areas;
  std::string_view rest = v ? v : "";
  while (!rest.empty()) {
    const size_t space = rest.find(' ');
    // With no space left, substr(0, npos) is the whole rest, so the last range needs no case of
    // its own.
    if (auto r = parseRangeA1(rest.substr(0, space))) areas.push_back(*r);
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  }
  return areas;
}

// A missing or unknown corner counts as the top left one.
PaneCorner toCorner(const char* v) {
  if (!v) return PaneCorner::TopLeft;
  std::string_view s(v);
  return s == "topRight"      ? PaneCorner::TopRight
         : s == "bottomLeft"  ? PaneCorner::BottomLeft
         : s == "bottomRight" ? PaneCorner::BottomRight
                              : PaneCorner::TopLeft;
}

// The first of rgb, theme and indexed that is present decides the kind, even if its value can't be
// read, in which case the value is 0. The rgb text is taken as hexadecimal with its leading alpha
// byte: "FF00B050" becomes 0xFF00B050. With none of the three the colour keeps its default kind,
// and tint is read in either case.
SheetColor toColor(XmlAttrs attrs) {
  SheetColor c;
  if (const char* rgb = attrs.get("rgb")) {
    c.kind = SheetColor::Kind::Rgb;
    c.value = uint32_t(std::strtoul(rgb, nullptr, 16));
  } else if (const char* theme = attrs.get("theme")) {
    c.kind = SheetColor::Kind::Theme;
    c.value = toNumber(theme).value_or(0);
  } else if (const char* indexed = attrs.get("indexed")) {
    c.kind = SheetColor::Kind::Indexed;
    c.value = toNumber(indexed).value_or(0);
  }
  if (const char* tint = attrs.get("tint")) c.tint = toDecimal(tint).value_or(0);
  return c;
}

Pane toPane(XmlAttrs attrs) {
  Pane p = readFields<Pane>(kPaneFields, attrs);
  p.topLeft = toPosition(attrs.get("topLeftCell"));
  p.active = toCorner(attrs.get("activePane"));
  // Without the attribute the struct's own default state stays; a value other than the two frozen
  // ones gives Split.
  if (const char* state = attrs.get("state")) {
    std::string_view s(state);
    p.state = s == "frozen"        ? Pane::State::Frozen
              : s == "frozenSplit" ? Pane::State::FrozenSplit
                                   : Pane::State::Split;
  }
  return p;
}

Selection toSelection(XmlAttrs attrs) {
  Selection s = readFields<Selection>(kSelectionFields, attrs);
  s.pane = toCorner(attrs.get("pane"));
  s.active = toPosition(attrs.get("activeCell"));
  // Tested first so that a missing sqref leaves the default areas; toAreas would return an empty
  // list for null and replace them.
  if (const char* sqref = attrs.get("sqref")) s.areas = toAreas(sqref);
  return s;
}

// Keeps the attributes as text, ref among them, which endKept takes out later.
std::vector<AttributeText> ownAttributes(XmlAttrs attrs) {
  std::vector<AttributeText> kept;
  for (const char** a = attrs.list; *a; a += 2) {
    if (!foreign(a[0])) kept.push_back({a[0], a[1]});
  }
  return kept;
}

// The elements that a filter or a sort state holds, by parent. Anything else is no criterion (or an
// extension, whose elements come without their namespaces), and passed over. A filter by colour is
// passed over too: its colour is a format of the workbook's differential formats, which the copy has
// no part of.
bool criterion(std::string_view parent, std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kChildren[] = {
      {"autoFilter", "filterColumn sortState"},
      {"filterColumn", "filters top10 customFilters dynamicFilter iconFilter"},
      {"filters", "filter dateGroupItem"},
      {"customFilters", "customFilter"},
      {"sortState", "sortCondition"},
  };
  // A parent without an entry, such as sortCondition, may hold nothing, so whatever is found
  // inside it is skipped.
  for (const auto& [p, children] : kChildren)
    if (p == parent) return isWordOf(children, name);
  return false;
}

// The attributes of sheetPr that are carried as their text; the schema has no others.
bool sheetProperty(std::string_view name) {
  return isWordOf(
      "syncHorizontal syncVertical syncRef transitionEvaluation transitionEntry published codeName "
      "enableFormatConditionsCalculation",
      name);
}

// The flags among them as the schema spells them.
std::string sheetPropertyText(std::string_view name, const char* value) {
  // These two hold text; the others are flags, so "true" and "1" both come out as "1", and
  // anything else as "0".
  if (name == "codeName" || name == "syncRef") return value;
  return isTrue(value) ? "1" : "0";
}

bool blank(std::string_view s) {
  return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

bool SheetSettingsReader::start(std::string_view name, XmlAttrs attrs) {
  ++depth_;
  // While a subtree is skipped only the depth moves. Skipping begins inside a group, so the
  // element still counts as taken.
  if (skipFrom_) return group_ != Group::None;
  if (depth_ == 2) return startGroup(name, attrs);
  // Reached for the children of an element that opened no group, such as pageSetup: they are not
  // taken, even when their parent was.
  if (group_ == Group::None) return false;
  startInGroup(name, attrs);
  return true;
}

bool SheetSettingsReader::startGroup(std::string_view name, XmlAttrs attrs) {
  if (name == "sheetPr") {
    group_ = Group::SheetPr;
    for (const char** a = attrs.list; *a; a += 2) {
      if (std::strcmp(a[0], "filterMode") == 0)
        s_.filterMode = isTrue(a[1]);
      else if (sheetProperty(a[0]))
        s_.sheetProperties.push_back({a[0], sheetPropertyText(a[0], a[1])});
    }
  } else if (name == "sheetViews") {
    group_ = Group::Views;
  } else if (name == "sheetFormatPr") {
    // The default sizes are the worksheet reader's.
    if (attrs.get("defaultRowHeight"))
      s_.customDefaultHeight = attrs.get("customHeight") && isTrue(attrs.get("customHeight"));
    if (const char* v = attrs.get("zeroHeight")) s_.zeroHeight = isTrue(v);
    if (const char* v = attrs.get("thickTop")) s_.thickTop = isTrue(v);
    if (const char* v = attrs.get("thickBottom")) s_.thickBottom = isTrue(v);
    if (const char* v = attrs.get("outlineLevelRow"))
      s_.outlineLevelRow = uint8_t(std::min(toNumber(v).value_or(0), 7u));
    if (const char* v = attrs.get("outlineLevelCol"))
      s_.outlineLevelCol = uint8_t(std::min(toNumber(v).value_or(0), 7u));
    if (const char* v = attrs.get("baseColWidth")) s_.baseColWidth = toNumber(v);
    // Returns false although settings were read, so that the caller still handles the element and
    // its default sizes.
    return false;
  } else if (name == "sheetProtection") {
    s_.protection = readFields<SheetProtection>(kProtectionFields, attrs);
  } else if (name == "autoFilter" || name == "sortState") {
    group_ = Group::Kept;
    // Remembers where the finished tree goes; the setting itself is written in endKept. Until then
    // kept_ is the root under construction and keptPath_ the chain of open elements, which starts
    // with a pointer to kept_, so kept_ must stay in place.
    keptTarget_ = name == "autoFilter" ? &s_.autoFilter : &s_.sortState;
    kept_ = KeptElement{std::string(name), ownAttributes(attrs), {}, {}};
    keptPath_.assign(1, &kept_);
  } else if (name == "printOptions") {
    s_.printOptions = readFields<PrintOptions>(kPrintFields, attrs);
  } else if (name == "pageMargins") {
    s_.margins = readFields<PageMargins>(kMarginFields, attrs);
  } else if (name == "pageSetup") {
    s_.pageSetup = readFields<PageSetup>(kPageFields, attrs);
  } else if (name == "headerFooter") {
    group_ = Group::HeaderFooter;
    // Set before any child arrives, as startInGroup dereferences this optional to find where a
    // text goes.
    s_.headerFooter = readFields<HeaderFooter>(kHeaderFields, attrs);
  } else if (name == "rowBreaks" || name == "colBreaks") {
    group_ = name == "rowBreaks" ? Group::RowBreaks : Group::ColBreaks;
  } else if (name == "ignoredErrors") {
    group_ = Group::IgnoredErrors;
  } else {
    return false;
  }
  return true;
}

void SheetSettingsReader::startInGroup(std::string_view name, XmlAttrs attrs) {
  switch (group_) {
    case Group::SheetPr:
      if (name == "tabColor") {
        s_.tabColor = toColor(attrs);
      } else if (name == "outlinePr") {
        s_.outline = readFields<OutlineSettings>(kOutlineFields, attrs);
      } else if (name == "pageSetUpPr") {
        if (const char* v = attrs.get("fitToPage")) s_.fitToPage = isTrue(v);
        if (const char* v = attrs.get("autoPageBreaks")) s_.autoPageBreaks = isTrue(v);
      }
      break;
    case Group::Views:
      // Once a view has been read to its end, viewRead_ sends further ones to the skipping branch,
      // so they can't replace it.
      if (depth_ == 3 && name == "sheetView" && !viewRead_) {
        startView(attrs);
      } else if (inView_ && depth_ == 4 && name == "pane") {
        s_.view->pane = toPane(attrs);
      } else if (inView_ && depth_ == 4 && name == "selection") {
        s_.view->selections.push_back(toSelection(attrs));
      } else {
        // Takes out the whole subtree, so that a pane or selection nested in something else is not
        // mistaken for the view's own.
        skipFrom_ = depth_;
      }
      break;
    case Group::HeaderFooter:
      for (const auto& [n, m] : kHeaderTexts) {
        // An element that is none of the six texts leaves collect_ null, and its text is dropped.
        if (n == name) collect_ = &((*s_.headerFooter).*m);
      }
      collected_.clear();
      break;
    case Group::RowBreaks:
    case Group::ColBreaks:
      if (name == "brk")
        (group_ == Group::RowBreaks ? s_.rowBreaks : s_.colBreaks)
            .push_back(readFields<PageBreak>(kBreakFields, attrs));
      break;
    case Group::IgnoredErrors:
      if (name == "ignoredError") {
        IgnoredError e = readFields<IgnoredError>(kIgnoredFields, attrs);
        e.areas = toAreas(attrs.get("sqref"));
        // An entry with no readable range would apply to no cell, so it is not kept.
        if (!e.areas.empty()) s_.ignoredErrors.push_back(std::move(e));
      }
      break;
    case Group::Kept:
      startKept(name, attrs);
      break;
    case Group::None:
      break;
  }
}

void SheetSettingsReader::startView(XmlAttrs attrs) {
  // Only the view of the first window: the output has one.
  const char* window = attrs.get("workbookViewId");
  // A view without workbookViewId is accepted like one for window 0. A view of another window is
  // skipped without setting viewRead_, so with ids 1 and then 0 the second is the one read.
  if (window && std::strcmp(window, "0") != 0) {
    skipFrom_ = depth_;
    return;
  }
  SheetView& v = s_.view.emplace(readFields<SheetView>(kViewFields, attrs));
  v.topLeft = toPosition(attrs.get("topLeftCell"));
  if (const char* kind = attrs.get("view")) {
    std::string_view k(kind);
    v.kind = k == "pageLayout"         ? SheetView::Kind::PageLayout
             : k == "pageBreakPreview" ? SheetView::Kind::PageBreakPreview
                                       : SheetView::Kind::Normal;
  }
  // Set only after the view exists, because the pane and selection branches dereference s_.view on
  // the strength of this flag.
  inView_ = true;
}

void SheetSettingsReader::startKept(std::string_view name, XmlAttrs attrs) {
  KeptElement& parent = *keptPath_.back();
  // A sort by colour names its colour by a differential format too.
  const bool byColour = name == "colorFilter" || (name == "sortCondition" && attrs.get("dxfId"));
  if (!criterion(parent.name, name) || byColour) {
    // Only criteria by colour are reported as left out; other elements with no place here are
    // skipped without a note.
    if (byColour) leftOut_.add(LeftOut::Autofilter);
    skipFrom_ = depth_;
    return;
  }
  parent.children.push_back(KeptElement{std::string(name), ownAttributes(attrs), {}, {}});
  // The pointer holds while the element is open. Adding a sibling may move the earlier children in
  // memory, but those have ended and left the path by then.
  keptPath_.push_back(&parent.children.back());
}

// Splits ref from the root's other attributes, parses it and stores the tree. Without a readable
// ref nothing is stored, and the target keeps what it had. The path is cleared along with kept_,
// since its first pointer leads there.
void SheetSettingsReader::endKept() {
  std::optional<Range> ref;
  std::vector<AttributeText> rest;
  for (AttributeText& a : kept_.attributes) {
    if (a.name != "ref") {
      rest.push_back(std::move(a));
    } else if (auto r = parseRangeA1(a.value)) {
      ref = *r;
    }
  }
  if (ref) *keptTarget_ = KeptRangeElement{*ref, std::move(rest), std::move(kept_.children)};
  kept_ = KeptElement{};
  keptPath_.clear();
}

void SheetSettingsReader::end(std::string_view name) {
  // The order of these branches matters: skipping comes first, so that the end of a skipped
  // element closes nothing else, and depth 2 comes before the Kept case, so that the root goes to
  // endKept instead of being popped. For a colorFilter in a filterColumn skipFrom_ is 4, and its
  // end at depth 4 resumes reading. Zero can mean "not skipping" because an open element's depth
  // is at least 1.
  if (skipFrom_) {
    if (depth_ == skipFrom_) skipFrom_ = 0;
  } else if (depth_ == 2) {
    if (group_ == Group::Kept) endKept();
    group_ = Group::None;
  } else if (group_ == Group::Kept) {
    // White space between child elements is collected as their parent's text; it is cleared here
    // so that indentation isn't kept as content.
    if (blank(keptPath_.back()->text)) keptPath_.back()->text.clear();
    keptPath_.pop_back();
  } else if (collect_) {
    *collect_ = decodeXlsxEscapes(collected_);
    collect_ = nullptr;
  } else if (inView_ && depth_ == 3 && name == "sheetView") {
    inView_ = false;
    viewRead_ = true;
  }
  // Runs in every case, skipped elements included, to match the increment in start.
  --depth_;
}

void SheetSettingsReader::text(std::string_view s) {
  if (skipFrom_) return;
  if (collect_) {
    // Text may come in several calls, so the pieces are joined and escapes decoded only at the
    // element's end; an escape such as _x000D_ could be cut in two between calls.
    collected_.append(s);
  } else if (group_ == Group::Kept && !keptPath_.empty()) {
    keptPath_.back()->text.append(s);
  }
}

}  // namespace tw::sheet
