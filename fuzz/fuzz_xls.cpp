// XLS reader over arbitrary bytes: a compound file or a bare BIFF stream.
#include <cstddef>
#include <cstdint>

#include "spreadsheet/model/model.h"
#include "spreadsheet/xls/xls_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    (void)tw::sheet::readXlsBytes({data, size}, "fuzz.xls");
  } catch (const tw::sheet::Error&) {
  }
  return 0;
}
