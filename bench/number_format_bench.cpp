// Showing cells as text: the CSV writer does this once per number cell.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "spreadsheet/numfmt/number_format.h"

namespace {

void formatCells(benchmark::State& state, const std::string& code) {
  std::vector<double> values;
  for (int i = 0; i < 1024; ++i) values.push_back(40000.0 + i * 13.37 + (i % 7) * 0.123456);
  size_t bytes = 0;
  for (auto _ : state) {
    for (double v : values) bytes += tw::sheet::formatNumber(v, code).size();
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(values.size()));
}

BENCHMARK_CAPTURE(formatCells, general, std::string("General"));
BENCHMARK_CAPTURE(formatCells, fixed, std::string("#,##0.00"));
BENCHMARK_CAPTURE(formatCells, accounting,
                  std::string("_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)"));
BENCHMARK_CAPTURE(formatCells, date_time, std::string("yyyy-mm-dd hh:mm:ss"));
BENCHMARK_CAPTURE(formatCells, fraction, std::string("# ?\?/??"));
BENCHMARK_CAPTURE(formatCells, scientific, std::string("0.00E+00"));

}  // namespace
