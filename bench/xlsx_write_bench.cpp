// Writing speed of the XLSX writer: a whole package of a 50,000 x 10 sheet shaped like a CSV export,
// and the deflate stage alone on its sheet part with 0, 1 and 2 threads beside the caller.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>

#include "spreadsheet/model/model.h"
#include "spreadsheet/io/parallel_deflate.h"
#include "spreadsheet/xlsx/xlsx_writer.h"

namespace {

using namespace tw::sheet;

// A third texts (some repeating), a third decimals, a third whole numbers.
std::unique_ptr<Workbook> makeBook(uint32_t rows, uint32_t cols) {
  auto wb = std::make_unique<Workbook>();
  Sheet& s = wb->addSheet("Data");
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> real(0, 100000);
  std::uniform_int_distribution<int> whole(0, 1000000);
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < cols; ++c) {
      switch (c % 3) {
        case 0:
          setString(*wb, s, r, c,
                    c == 0 ? "row " + std::to_string(r) : "item " + std::to_string(whole(rng) % 500));
          break;
        case 1:
          setNumber(*wb, s, r, c, std::round(real(rng) * 100) / 100);
          break;
        default:
          setNumber(*wb, s, r, c, whole(rng));
          break;
      }
    }
  }
  return wb;
}

std::string tempName(const char* what) {
  return (std::filesystem::temp_directory_path() / ("tw_bench_" + std::to_string(getpid()) + what)).string();
}

void BM_WriteXlsx(benchmark::State& state) {
  auto wb = makeBook(50000, 10);
  const std::string path = tempName(".xlsx");
  for (auto _ : state) writeXlsx(*wb, path);
  state.counters["bytes"] = double(std::filesystem::file_size(path));
  state.SetItemsProcessed(int64_t(state.iterations()) * 500000);
  std::filesystem::remove(path);
}
BENCHMARK(BM_WriteXlsx)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParallelDeflate(benchmark::State& state) {
  std::string xml;
  std::mt19937 rng(5);
  for (int r = 1; xml.size() < (size_t(32) << 20); ++r) {
    for (char c = 'A'; c <= 'J'; ++c) {
      xml += "<c r=\"";
      xml += c;
      xml += std::to_string(r) + "\" t=\"s\"><v>" + std::to_string(rng() % 100000) + "</v></c>";
    }
  }
  ParallelDeflate deflater(4, unsigned(state.range(0)));
  size_t out = 0;
  for (auto _ : state) {
    out = 0;
    deflater.start([&](const unsigned char*, size_t n) { out += n; });
    for (size_t i = 0; i < xml.size(); i += 1 << 20)
      deflater.write(xml.data() + i, std::min(xml.size() - i, size_t(1) << 20));
    benchmark::DoNotOptimize(deflater.finish());
  }
  state.counters["ratio"] = double(out) / double(xml.size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(xml.size()));
}
BENCHMARK(BM_ParallelDeflate)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
