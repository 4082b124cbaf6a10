// Fuzz target: the coordinate-system file reader on arbitrary bytes.
#include <stddef.h>
#include <stdint.h>

#include "setup_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<setup::CoordRefRecord> records;
  setup::cref_parse(reinterpret_cast<const char *>(data), size, false, &records);
  records.clear();
  setup::cref_parse(reinterpret_cast<const char *>(data), size, true, &records);
  return 0;
}
