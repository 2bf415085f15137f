// Reading and writing CSV, and stacking CSV files into one sheet saved as CSV or XLSX, on generated
// data shaped like the shared benchmark's (ids, integers, decimals, dates, booleans, quoted and
// non-ASCII text). Rows per file: the benchmark's argument.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "spreadsheet/csv/csv_reader.h"
#include "spreadsheet/csv/csv_writer.h"
#include "spreadsheet/model/sheet_ops.h"
#include "spreadsheet/workbook_io.h"

namespace {

using namespace tw::sheet;
namespace fs = std::filesystem;

// The folder for the benchmarks' files, removed at exit by its own destructor: a handler registered
// with atexit before the folder's name was constructed would run after that name is gone.
struct BenchDir {
  fs::path path;
  BenchDir() {
    std::string pattern = (fs::temp_directory_path() / "tw-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
  ~BenchDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

const fs::path& benchDir() {
  static const BenchDir dir;
  return dir.path;
}

uint64_t mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// File `f` of the set with `rows` data rows, written once and reused.
std::string csvFile(int f, int64_t rows) {
  static std::map<std::pair<int, int64_t>, std::string> made;
  auto& path = made[{f, rows}];
  if (!path.empty()) return path;
  path = (benchDir() / ("f" + std::to_string(f) + "-" + std::to_string(rows) + ".csv")).string();
  static const char* words[] = {"Zo\xC3\xAB", "M\xC3\xBCller", "\xC5\x81\xC3\xB3\x64\xC5\xBA", "\xE6\x9D\xB1\xE4\xBA\xAC",
                                "S\xC3\xA3o Paulo", "Smith", "O'Brien", "smile \xF0\x9F\x98\x80"};
  static const char* notes[] = {"\"He said \"\"hi\"\", then left\"", "\"a, b, c\"", "plain note", "semi;colon"};
  std::ofstream out(path, std::ios::binary);
  out << "id,int_1,dec2_2,utext_3,qtext_4,date_5,bool_6,dec6_7,cat_8,dec2_9\r\n";
  char buf[512];
  for (int64_t r = 1; r <= rows; ++r) {
    uint64_t h = mix(uint64_t(f) << 40 ^ uint64_t(r));
    int day = int(h % 28) + 1, month = int(h >> 5) % 12 + 1, year = 2000 + int(h >> 9) % 30;
    std::snprintf(buf, sizeof buf, "%lld,%d,%.2f,%s %s %d,%s %d,%04d-%02d-%02d,%s,%.6f,%s,%.2f\r\n",
                  static_cast<long long>(f * 10000000LL + r), int(h % 200001) - 100000,
                  double(int64_t(h >> 3) % 20000001 - 10000000) / 100, words[h & 7], words[(h >> 3) & 7],
                  int(h >> 6) % 1000, notes[(h >> 12) & 3], int(h >> 14) % 100, year, month, day,
                  (h >> 20) & 1 ? "TRUE" : "FALSE", double((h >> 21) % 1000000 + 1) / 1e6,
                  words[(h >> 40) & 7], double(int64_t(h >> 44) % 20000001 - 10000000) / 100);
    out << buf;
  }
  return path;
}

void BM_ReadCsv(benchmark::State& state) {
  std::string path = csvFile(1, state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(openWorkbook(path));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(path)));
}
BENCHMARK(BM_ReadCsv)->Arg(50000)->Unit(benchmark::kMillisecond);

// Parsing and typing alone, from memory, on one thread: a text small enough not to be split.
void BM_ParseCsvOneThread(benchmark::State& state) {
  std::ifstream in(csvFile(1, state.range(0)), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (auto _ : state) {
    Workbook wb;
    Sheet& sheet = wb.addSheet("s");
    parseCsv(text, wb, sheet, "s", ',');
    benchmark::DoNotOptimize(sheet.cellCount());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseCsvOneThread)->Arg(8000)->Unit(benchmark::kMillisecond);

void BM_WriteCsv(benchmark::State& state) {
  auto wb = openWorkbook(csvFile(1, state.range(0)));
  std::string out = (benchDir() / "out.csv").string();
  for (auto _ : state) saveWorkbook(*wb, out, kFormatCsv);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(out)));
}
// CPU: of the whole process, worker threads included.
BENCHMARK(BM_WriteCsv)->Arg(50000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Rendering and writing alone, without the temporary file: on worker threads as saving does it, and
// all on the caller's thread. CPU: of the whole process.
void writeCsvWith(benchmark::State& state, const CsvSplit& split) {
  auto wb = openWorkbook(csvFile(1, state.range(0)));
  std::string out = (benchDir() / "direct.csv").string();
  for (auto _ : state) writeCsv(*wb, *wb->sheets[0], out, split);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(out)));
}
void BM_WriteCsvWorkers(benchmark::State& state) { writeCsvWith(state, defaultCsvSplit()); }
void BM_WriteCsvOneThread(benchmark::State& state) { writeCsvWith(state, CsvSplit{}); }
BENCHMARK(BM_WriteCsvWorkers)
    ->Arg(50000)
    ->Arg(500000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_WriteCsvOneThread)
    ->Arg(50000)
    ->Arg(500000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Ten files stacked under one another as the combine operation does it, then saved.
void stack(benchmark::State& state, const char* outName, int format) {
  const int files = 10;
  for (int f = 1; f <= files; ++f) csvFile(f, state.range(0));
  std::string out = (benchDir() / outName).string();
  for (auto _ : state) {
    auto target = newWorkbook();
    Sheet& dest = *target->sheets[0];
    Clip clip;
    for (int f = 1; f <= files; ++f) {
      auto src = openWorkbook(csvFile(f, state.range(0)));
      clip = copyUsedRange(*src, *src->sheets[0]);
      paste(clip, *target, dest, lastCellRow(dest), 0, PasteKind::All);
    }
    saveWorkbook(*target, out, format);
  }
}
void BM_StackTenToCsv(benchmark::State& state) { stack(state, "stack.csv", kFormatCsv); }
void BM_StackTenToXlsx(benchmark::State& state) { stack(state, "stack.xlsx", kFormatXlsx); }
BENCHMARK(BM_StackTenToCsv)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StackTenToXlsx)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
