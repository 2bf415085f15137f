// Computing a sheet of 100,000 formulas of the common kinds (arithmetic, SUM, IF, ROUND, VLOOKUP,
// SUMIF, text, dates, a running total), as a workbook that asks for recalculation on load gets them.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "spreadsheet/calc/recalc.h"
#include "spreadsheet/model/model.h"

namespace {

using namespace tw::sheet;

std::unique_ptr<Workbook> makeBook(int formulas) {
  auto wb = std::make_unique<Workbook>();
  wb->staleResults = true;
  Sheet& data = wb->addSheet("Data");
  Sheet& lookup = wb->addSheet("Lookup");
  for (int i = 0; i < 100; ++i) {
    setString(*wb, lookup, uint32_t(i), 0, "code" + std::to_string(i));
    setNumber(*wb, lookup, uint32_t(i), 1, i * 1.5);
  }
  static const char* kKinds[] = {
      "A{r}*C{r}",         "SUM(A{r}:C{r})",          "IF(A{r}>50,\"high\",\"low\")",
      "ROUND(A{r}/3,2)",   "VLOOKUP(B{r},Lookup!$A$1:$B$100,2,FALSE)",
      "SUMIF($C$1:$C$50,\">5\",$A$1:$A$50)", "LEFT(B{r},3)&\"-\"&A{r}", "DATE(2024,1,1)+MOD(A{r},365)",
      "E{p}+A{r}",         "AND(A{r}>10,C{r}<5)",
  };
  const int rows = formulas / 10;
  for (int r = 0; r < rows; ++r) {
    const uint32_t row = uint32_t(r);
    setNumber(*wb, data, row, 0, r % 100);
    setString(*wb, data, row, 1, "code" + std::to_string(r % 100));
    setNumber(*wb, data, row, 2, r % 7);
    for (int k = 0; k < 10; ++k) {
      std::string f = kKinds[k];
      for (size_t at; (at = f.find("{r}")) != std::string::npos;) f.replace(at, 3, std::to_string(r + 1));
      for (size_t at; (at = f.find("{p}")) != std::string::npos;) f.replace(at, 3, std::to_string(r ? r : 1));
      Cell c;
      c.formula = data.addFormula(f);
      data.put(row, uint32_t(4 + k), c);
    }
  }
  return wb;
}

void BM_Calculate100kFormulas(benchmark::State& state) {
  auto wb = makeBook(int(state.range(0)));
  size_t computed = 0;
  for (auto _ : state) {
    wb->staleResults = true;
    wb->warnings.clear();
    computed = calculateFormulas(*wb, 0).computed;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["formulas"] = double(computed);
  state.counters["formulas/s"] = benchmark::Counter(double(computed) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["peakRSS_MB"] = double(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_Calculate100kFormulas)->Arg(100000)->Unit(benchmark::kMillisecond);

// Each row's share of the column's total: one SUM over 100,000 cells that every formula makes.
void BM_ShareOfTotal(benchmark::State& state) {
  Workbook wb;
  Sheet& s = wb.addSheet("Data");
  const uint32_t rows = uint32_t(state.range(0));
  const std::string total = "/SUM($A$1:$A$" + std::to_string(rows) + ")";
  for (uint32_t r = 0; r < rows; ++r) {
    setNumber(wb, s, r, 0, r % 100 + 1);
    Cell c;
    c.formula = s.addFormula("A" + std::to_string(r + 1) + total);
    s.put(r, 1, c);
  }
  for (auto _ : state) {
    wb.staleResults = true;
    benchmark::DoNotOptimize(calculateFormulas(wb, 0).computed);
  }
  state.counters["formulas/s"] = benchmark::Counter(double(rows) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ShareOfTotal)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
