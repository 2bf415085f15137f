// Reading speed of the XLSX reader, in cells per second of one core (the CPU column).
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <random>
#include <string>

#include "spreadsheet/model/model.h"
#include "spreadsheet/xlsx/xlsx_reader.h"

namespace {

// A package shaped like an export: a third shared strings, a third decimals, a third integers; every
// cell with its address, as Excel writes them.
std::string makePackage(int rows, int cols) {
  std::string path = (std::filesystem::temp_directory_path() /
                      ("tw_bench_" + std::to_string(getpid()) + "_" + std::to_string(rows) + ".xlsx"))
                         .string();
  if (std::filesystem::exists(path)) return path;
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  std::string types =
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
      "Extension=\"xml\" "
      "ContentType=\"application/xml\"/></Types>";
  std::string rootRels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"r1\" Type=\"" +
      rel +
      "/officeDocument\" Target=\"xl/workbook.xml\"/>"
      "</Relationships>";
  std::string book = "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
                     "\"><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"r1\"/></sheets></workbook>";
  std::string bookRels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"r1\" Type=\"" +
      rel +
      "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
      "<Relationship Id=\"r2\" Type=\"" +
      rel +
      "/sharedStrings\" Target=\"sharedStrings.xml\"/>"
      "<Relationship Id=\"r3\" Type=\"" +
      rel + "/styles\" Target=\"styles.xml\"/></Relationships>";
  std::string styles =
      "<styleSheet xmlns=\"" + main +
      "\"><numFmts><numFmt numFmtId=\"164\" formatCode=\"0.000\"/></numFmts><fonts><font/></fonts>"
      "<fills><fill/></fills><borders><border/></borders><cellXfs><xf/><xf numFmtId=\"164\"/>"
      "</cellXfs></styleSheet>";
  std::string sst = "<sst xmlns=\"" + main + "\">";
  for (int i = 0; i < 1000; ++i) sst += "<si><t>item " + std::to_string(i) + "</t></si>";
  sst += "</sst>";
  std::string sheet = "<worksheet xmlns=\"" + main + "\"><sheetData>";
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> real(0, 100000);
  char buf[64];
  for (int r = 1; r <= rows; ++r) {
    std::string rs = std::to_string(r);
    sheet += "<row r=\"" + rs + "\" spans=\"1:" + std::to_string(cols) + "\">";
    for (int c = 0; c < cols; ++c) {
      std::string ref = tw::sheet::columnLetters(uint32_t(c)) + rs;
      if (c % 3 == 0) {
        sheet += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string((r * 7 + c) % 1000) + "</v></c>";
      } else if (c % 3 == 1) {
        std::snprintf(buf, sizeof buf, "%.17g", real(rng));
        sheet += "<c r=\"" + ref + "\" s=\"1\"><v>" + buf + "</v></c>";
      } else {
        sheet += "<c r=\"" + ref + "\"><v>" + std::to_string(r * c) + "</v></c>";
      }
    }
    sheet += "</row>";
  }
  sheet += "</sheetData></worksheet>";
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  const std::pair<const char*, const std::string*> parts[] = {
      {"[Content_Types].xml", &types},           {"_rels/.rels", &rootRels}, {"xl/workbook.xml", &book},
      {"xl/_rels/workbook.xml.rels", &bookRels}, {"xl/styles.xml", &styles}, {"xl/sharedStrings.xml", &sst},
      {"xl/worksheets/sheet1.xml", &sheet}};
  for (const auto& [name, data] : parts) {
    zip_file_add(za, name, zip_source_buffer(za, data->data(), data->size(), 0), ZIP_FL_OVERWRITE);
  }
  zip_close(za);
  return path;
}

void BM_ReadXlsx(benchmark::State& state) {
  const int rows = int(state.range(0)), cols = 10;
  std::string path = makePackage(rows, cols);
  size_t cells = 0;
  for (auto _ : state) {
    auto wb = tw::sheet::readXlsx(path);
    cells = wb->sheets[0]->cellCount();
    benchmark::DoNotOptimize(wb);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(cells));
  state.counters["cells"] = double(cells);
  std::filesystem::remove(path);
}
BENCHMARK(BM_ReadXlsx)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
