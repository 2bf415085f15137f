// XLS reading and writing speed on a sheet the size of the benchmark's XLS set (50,000 rows x 10
// columns of numbers, texts and dates), the largest a combine into XLS keeps in one sheet.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "spreadsheet/model/model.h"
#include "spreadsheet/xls/xls_reader.h"
#include "spreadsheet/xls/xls_writer.h"

namespace {

using namespace tw::sheet;

std::unique_ptr<Workbook> makeBook(uint32_t rows) {
  auto wb = std::make_unique<Workbook>();
  Style date;
  date.numberFormat = "yyyy-mm-dd";
  uint32_t sDate = wb->addStyle(date);
  Sheet& s = wb->addSheet("Data");
  for (uint32_t r = 0; r < rows; ++r) {
    setNumber(*wb, s, r, 0, r);
    setString(*wb, s, r, 1, "name " + std::to_string(r % 5000));
    setNumber(*wb, s, r, 2, r * 1.25);
    setNumber(*wb, s, r, 3, 45000 + r % 365, sDate);
    setString(*wb, s, r, 4, r % 2 ? "north" : "south");
    for (uint32_t c = 5; c < 10; ++c) setNumber(*wb, s, r, c, (r * 7919 + c) % 100003 / 7.0);
  }
  return wb;
}

std::string tempPath(const char* name) {
  return (std::filesystem::temp_directory_path() / ("tw_xls_bench_" + std::to_string(::getpid()) + name)).string();
}

void BM_WriteXls(benchmark::State& state) {
  auto wb = makeBook(uint32_t(state.range(0)));
  std::string path = tempPath("_w.xls");
  for (auto _ : state) writeXls(*wb, path);
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0) * 10);
  state.counters["bytes"] = double(std::filesystem::file_size(path));
  std::filesystem::remove(path);
}
BENCHMARK(BM_WriteXls)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_ReadXls(benchmark::State& state) {
  std::string path = tempPath("_r.xls");
  writeXls(*makeBook(uint32_t(state.range(0))), path);
  for (auto _ : state) benchmark::DoNotOptimize(readXls(path));
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0) * 10);
  std::filesystem::remove(path);
}
BENCHMARK(BM_ReadXls)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
