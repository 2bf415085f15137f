// Number format codes come from the files: any code must show any value without a crash or hang.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "spreadsheet/numfmt/number_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  double value = 1234.5678;
  if (size >= sizeof value) {
    std::memcpy(&value, data, sizeof value);
    data += sizeof value;
    size -= sizeof value;
  }
  const std::string_view code(reinterpret_cast<const char*>(data), size);
  for (double v : {value, -value, 0.0, 45000.75, -0.5, 1e300, 0.1234})
    (void)tw::sheet::formatNumber(v, code, size % 2 == 0);
  (void)tw::sheet::formatText("text", code);
  (void)tw::sheet::isDateFormat(code);
  return 0;
}
