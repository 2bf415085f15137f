#include "spreadsheet/model/sheet_settings.h"

namespace tw::sheet {

bool showsSettings(const SheetSettings& s) {
  if (!s.rowOutlines.empty()) return true;
  SheetSettings plain = s;
  plain.customDefaultHeight.reset();
  if (plain.margins == PageMargins{}) plain.margins.reset();
  if (PageSetup* p = plain.pageSetup ? &*plain.pageSetup : nullptr) {
    p->horizontalDpi.reset();
    p->verticalDpi.reset();
    if (p->paperSize == 1u) p->paperSize.reset();
    if (p->orientation == "portrait" || p->orientation == "default") p->orientation.clear();
    if (*p == PageSetup{}) plain.pageSetup.reset();
  }
  if (plain.view && *plain.view == SheetView{}) plain.view.reset();
  return !(plain == SheetSettings{});
}

}  // namespace tw::sheet
