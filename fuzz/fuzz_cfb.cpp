// Compound-file reader over arbitrary bytes: every stream of the root storage is read.
#include <cstddef>
#include <cstdint>

#include "spreadsheet/io/cfb_reader.h"
#include "spreadsheet/model/model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    tw::sheet::cfb::Reader r(tw::sheet::cfb::memorySource({data, size}));
    for (const auto& name : r.rootStreams()) (void)r.readRootStream(name);
  } catch (const tw::sheet::Error&) {
  }
  return 0;
}
