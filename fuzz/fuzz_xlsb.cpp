// XLSB packages come from anywhere: any bytes must give a workbook or a clean Error, never a crash,
// a hang or unbounded memory.
//
// The first byte picks what the rest is. 0: a whole package. 1, 2, 3: the workbook, a sheet or the
// styles part, packed here into an otherwise valid package (mutated zips rarely get past the
// checksums, so this is how the fuzzer reaches the record readers); 4: the shared strings.
// Seeds: the corpus files prefixed with 0, and their parts prefixed with 1-4, e.g.
//   for f in corpus/files/*.xlsb; do (printf '\0'; cat "$f") > seeds/$(basename "$f"); done
//   unzip -p FILE xl/worksheets/sheet1.bin | (printf '\2'; cat) > seeds/sheet-FILE
#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "stored_zip.h"
#include "spreadsheet/model/model.h"
#include "spreadsheet/xlsx/xlsx_reader.h"

namespace {

using tw::fuzz::storedZip;

std::string record(uint32_t type, const std::string& body) {
  std::string out;
  for (uint32_t v = type;;) {
    out += char((v & 0x7F) | (v > 0x7F ? 0x80 : 0));
    if ((v >>= 7) == 0) break;
  }
  for (uint32_t v = uint32_t(body.size());;) {
    out += char((v & 0x7F) | (v > 0x7F ? 0x80 : 0));
    if ((v >>= 7) == 0) break;
  }
  return out + body;
}

std::string wide(std::string_view ascii) {
  std::string out;
  const uint32_t n = uint32_t(ascii.size());
  for (int i = 0; i < 4; ++i) out += char(n >> (8 * i));
  for (char c : ascii) out += c, out += '\0';
  return out;
}

const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string kRootRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
    "Id=\"r1\" Type=\"" +
    kRel + "/officeDocument\" Target=\"xl/workbook.bin\"/></Relationships>";
const std::string kBookRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"r1\" Type=\"" + kRel + "/worksheet\" Target=\"worksheets/sheet1.bin\"/>"
    "<Relationship Id=\"r2\" Type=\"" + kRel + "/styles\" Target=\"styles.bin\"/>"
    "<Relationship Id=\"r3\" Type=\"" + kRel + "/sharedStrings\" Target=\"sharedStrings.bin\"/></Relationships>";
const std::string kBook = record(156, std::string(8, '\0') + wide("r1") + wide("S"));
// A row, a shared string, a number in format 1 and a formula A1+1.
const std::string kSheet =
    record(0, std::string(17, '\0')) + record(7, std::string(12, '\0')) +
    record(9, std::string("\1\0\0\0\1\0\0\0", 8) + std::string(8, '\0') + std::string(2, '\0') +
                  std::string("\x0b\0\0\0\x24\0\0\0\0\0\xc0\x1e\1\0\x03\0\0\0\0", 19));
const std::string kStyles = record(44, std::string("\xa4\0", 2) + wide("0.0")) + record(617, "") +
                            record(47, std::string(16, '\0')) +
                            record(47, std::string("\0\0\xa4\0", 4) + std::string(12, '\0')) + record(618, "");
const std::string kStrings = record(19, std::string(1, '\0') + wide("a"));

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || data[0] > 4) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    if (data[0] == 0) {
      (void)tw::sheet::readXlsxBytes(rest, "fuzz.xlsb");
    } else {
      std::string zip = storedZip({{"_rels/.rels", kRootRels},
                                   {"xl/workbook.bin", data[0] == 1 ? rest : kBook},
                                   {"xl/_rels/workbook.bin.rels", kBookRels},
                                   {"xl/worksheets/sheet1.bin", data[0] == 2 ? rest : kSheet},
                                   {"xl/styles.bin", data[0] == 3 ? rest : kStyles},
                                   {"xl/sharedStrings.bin", data[0] == 4 ? rest : kStrings}});
      (void)tw::sheet::readXlsxBytes(zip, "fuzz.xlsb");
    }
  } catch (const tw::sheet::Error&) {
    // A clean refusal is a good outcome.
  }
  return 0;
}
