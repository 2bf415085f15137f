// Packages made to cost far more than they hold: memory and time must follow what a file really
// holds, and the same limits hold for every part whatever its encoding.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "spreadsheet/model/model.h"
#include "spreadsheet/test_files.h"
#include "spreadsheet/xlsx/xlsx_reader.h"

namespace tw::sheet {
namespace {

// Writes a package of the worksheet parts that the Python expression `sheets` gives (a list of
// (name, part file, text or bytes)), after the Python lines `prelude`; sheets listed with the same
// part file share it.
void writePackage(const std::string& path, const std::string& sheets, const std::string& prelude = "") {
  const std::string script = R"PY(
import sys, zipfile
)PY" + prelude + "\nsheets = " + sheets + R"PY(
ct = '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' \
     '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' \
     '<Default Extension="xml" ContentType="application/xml"/></Types>'
rels = '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' \
       '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>'
book = '<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" ' \
       'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>'
brels = '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
for i, (name, part, _) in enumerate(sheets):
    book += '<sheet name="%s" sheetId="%d" r:id="rId%d"/>' % (name, i + 1, i + 1)
    brels += '<Relationship Id="rId%d" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="%s"/>' % (i + 1, part)
book += '</sheets></workbook>'
brels += '</Relationships>'
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml', ct)
    z.writestr('_rels/.rels', rels)
    z.writestr('xl/workbook.xml', book)
    z.writestr('xl/_rels/workbook.xml.rels', brels)
    written = set()
    for _, part, data in sheets:
        if part not in written:
            # Large parts stored, not packed: quick to write, and no bomb check stops them first.
            z.writestr('xl/' + part, data, zipfile.ZIP_STORED if len(data) > 8 << 20 else zipfile.ZIP_DEFLATED)
            written.add(part)
print('ok')
)PY";
  ASSERT_EQ(test::runPython(script, path), "ok\n");
}

const char* kSheetHead = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";

// Reads `path` in a child process; its peak memory in MB, or -1 when the read failed there.
long peakMegabytesReading(const std::string& path) {
  const pid_t child = ::fork();
  if (child == 0) {
    try {
      auto wb = readXlsx(path);
      ::_exit(wb->sheets.empty() ? 2 : 0);
    } catch (...) {
      ::_exit(1);
    }
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(child, &status, 0, &usage);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss / 1024 : -1;
}

template <class F>
double secondsFor(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// 1,000 sheets whose only cell is the grid's last: each once built its whole row index.
TEST(HostilePackages, SparseSheetsCostWhatTheyHold) {
  test::TempDir dir;
  const std::string path = dir.file("sparse.xlsx");
  writePackage(path, std::string("[('S%d' % i, 'sheet%d.xml' % i, '") + kSheetHead +
                         "<sheetData><row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row></sheetData></worksheet>') "
                         "for i in range(1000)]");
  const long peak = peakMegabytesReading(path);
  EXPECT_GT(peak, 0) << "the file was not read";
  EXPECT_LT(peak, 600) << "MB for 1,000 cells";
  auto wb = readXlsx(path);
  ASSERT_EQ(wb->sheets.size(), 1000u);
  EXPECT_EQ(wb->sheets[999]->find(1048575, 16383)->number, 1);
}

// Many sheets that point at one part would read it once each.
TEST(HostilePackages, SheetsSharingAPartAreRefused) {
  test::TempDir dir;
  const std::string path = dir.file("shared.xlsx");
  writePackage(path, std::string("[('S%d' % i, 'sheet.xml', '") + kSheetHead +
                         "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>') for i in range(3)]");
  try {
    readXlsx(path);
    ADD_FAILURE() << "read";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("share one part"), std::string::npos) << e.what();
  }
}

// Column ranges over the whole width, again and again, and rows written from their last column to
// their first: both took minutes, each step redoing all before it.
TEST(HostilePackages, ReadingTimeIsLinearInTheFile) {
  test::TempDir dir;
  const std::string cols = dir.file("cols.xlsx"), backwards = dir.file("backwards.xlsx");
  writePackage(cols, std::string("[('S', 'sheet1.xml', '") + kSheetHead + "<cols>' + '<col min=\"1\" max=\"16384\" width=\"9\"/>' * 280000 + "
                         "'</cols><sheetData/></worksheet>')]");
  writePackage(backwards,
               std::string("[('S', 'sheet1.xml', '") + kSheetHead +
                   "<sheetData>' + ''.join('<row r=\"%d\">' % r + ''.join('<c r=\"%s%d\"><v>%d</v></c>' % (n, r, c) "
                   "for c, n in cells) + '</row>' for r in range(1, 101)) + '</sheetData></worksheet>')]",
               "def letters(n):\n"
               "    s = ''\n"
               "    while n >= 0:\n"
               "        s = chr(65 + n % 26) + s\n"
               "        n = n // 26 - 1\n"
               "    return s\n"
               "cells = [(c, letters(c)) for c in range(16383, -1, -1)]");
  EXPECT_LT(secondsFor([&] { EXPECT_EQ(readXlsx(cols)->sheets[0]->columns.size(), 16384u); }), 20);
  std::unique_ptr<Workbook> wb;
  EXPECT_LT(secondsFor([&] { wb = readXlsx(backwards); }), 20);
  ASSERT_TRUE(wb);
  EXPECT_EQ(wb->sheets[0]->cellCount(), 100u * 16384u);
  EXPECT_EQ(wb->sheets[0]->find(99, 0)->number, 0);
  EXPECT_EQ(wb->sheets[0]->find(0, 16383)->number, 16383);
}

// A part in UTF-16 is read as one in UTF-8 is, and meets the same limits: one attribute of 70 MB is
// refused at once.
TEST(HostilePackages, Utf16PartsReadAndMeetTheSameLimits) {
  test::TempDir dir;
  const std::string fine = dir.file("utf16.xlsx"), huge = dir.file("huge.xlsx");
  writePackage(fine, std::string("[('S', 'sheet1.xml', ('<?xml version=\"1.0\" encoding=\"UTF-16\"?>") + kSheetHead +
                         "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>caf\\u00e9 \\U0001F600</t></is></c>"
                         "</row></sheetData></worksheet>').encode('utf-16'))]");
  auto wb = readXlsx(fine);
  const auto cell = wb->sheets[0]->find(0, 0);
  ASSERT_TRUE(cell && cell->type == CellType::String);
  EXPECT_EQ(wb->strings.get(cell->text), "caf\xC3\xA9 \xF0\x9F\x98\x80");
  writePackage(huge, std::string("[('T', 'sheet1.xml', ('") + kSheetHead +
                         "<sheetData><row r=\"1\" x=\"' + 'a' * (70 << 20) + '\"/></sheetData></worksheet>')"
                         ".encode('utf-16-le'))]");
  try {
    EXPECT_LT(secondsFor([&] { readXlsx(huge); }), 30);
    ADD_FAILURE() << "read";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("larger than 64 MB"), std::string::npos) << e.what();
  }
}

// Entries that all name one packed stream would each inflate it again: refused when opened.
TEST(HostilePackages, EntriesSharingTheirPackedBytesAreRefused) {
  test::TempDir dir;
  const std::string path = dir.file("overlap.xlsx");
  const std::string script = R"PY(
import io, struct, sys, zipfile
buf = io.BytesIO()
with zipfile.ZipFile(buf, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('xl/a.xml', '<a>' + 'x' * 100000 + '</a>')
data = buf.getvalue()
eocd = data.rfind(b'PK\x05\x06')
cd_size, cd_off = struct.unpack('<II', data[eocd + 12:eocd + 20])
one = data[cd_off:cd_off + 46]
entries = b''
for i in range(200):
    name = ('xl/p%d.xml' % i).encode()
    entries += one[:28] + struct.pack('<HHH', len(name), 0, 0) + one[34:46] + name
end = b'PK\x05\x06' + struct.pack('<HHHHIIH', 0, 0, 200, 200, len(entries), cd_off, 0)
open(sys.argv[1], 'wb').write(data[:cd_off] + entries + end)
print('ok')
)PY";
  ASSERT_EQ(test::runPython(script, path), "ok\n");
  try {
    readXlsx(path);
    ADD_FAILURE() << "read";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("share their packed bytes"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace tw::sheet
