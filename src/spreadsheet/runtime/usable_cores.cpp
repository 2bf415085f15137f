#include "spreadsheet/runtime/usable_cores.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace tw::sheet {

unsigned usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const unsigned n = ::sched_getaffinity(0, sizeof set, &set) == 0 ? unsigned(CPU_COUNT(&set))
                                                                   : std::thread::hardware_concurrency();
  return std::max(n, 1u);
}

}  // namespace tw::sheet
