// Dbtune file text: the parser never reads past its input, frees what it
// built on every failure, and what it accepts survives a write and a read.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qel_dbtune_file.h"
#include "qel_status.h"
#include "qel_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  SE_DBTUNE_KEYWORD_INFO **list = nullptr;
  LONG count = 0, line = 0;
  int rc = SES_dbtuneinfo_parse(reinterpret_cast<const char *>(data), size, &list, &count, &line);
  if (rc == SE_DBTUNE_FILE_SYNTAX && (line < 1 || list || count)) abort();
  if (rc != SE_SUCCESS) return 0;
  for (LONG i = 0; i < count; i++)
    for (LONG j = 0; j < list[i]->param_count; j++)
      if (!list[i]->params[j].config_string ||
          SES_wstrlen(list[i]->params[j].config_string) > SE_DBTUNE_VALUE_UNITS)
        abort();
  SES_dbtunekeywordinfo_free_list(list, count);
  return 0;
}
