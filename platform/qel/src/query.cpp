// The host's query description record: its empty state. The layer that
// copies a description owns and releases the copy.
#include <cstring>

#include "qel_query.h"

extern "C" void SES_initialize_queryinfo(SE_QueryInfo *info) {
  if (info) memset(info, 0, sizeof *info);
}
