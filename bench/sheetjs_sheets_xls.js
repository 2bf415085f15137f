// SheetJS (npm "xlsx") as a peer for CSV -> XLS: every input becomes one sheet of a BIFF8 workbook.
//   node sheetjs_sheets_xls.js OUT.xls INPUT.csv...
// SHEETJS names the package folder (default: the shared benchmark's node_modules/xlsx).
const fs = require("fs");
const path = require("path");
const XLSX = require(process.env.SHEETJS || path.join(__dirname, "..", "..", "shared", "bench", "node_modules", "xlsx"));

const [out, ...inputs] = process.argv.slice(2);
const target = XLSX.utils.book_new();
const used = new Set();
for (const p of inputs) {
  const wb = XLSX.read(fs.readFileSync(p, "utf8"), { type: "string" });
  for (const name of wb.SheetNames) {
    let n = name.slice(0, 31), k = 1;
    while (used.has(n.toLowerCase())) { k++; n = `${name.slice(0, 31 - String(k).length - 3)} (${k})`; }
    used.add(n.toLowerCase());
    XLSX.utils.book_append_sheet(target, wb.Sheets[name], n);
  }
}
XLSX.writeFile(target, out, { bookType: "biff8" });
