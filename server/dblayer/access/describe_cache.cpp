// The describe-cache services of the column describe: the definitions of a
// select's named columns kept per connection. The cache itself is not built
// yet, so nothing is ever cached and every lookup answers "not cached"
// (-1); the callers then describe through the database.
#include "db_access.h"
#include "db_guard.h"
#include "qel_status.h"

extern "C" int db_desc_cache_add_select(DB_StreamRecord *, const SE_WCHAR *, int16_t,
                                        const SE_WCHAR *const *, SE_COLUMN_DEFW **,
                                        SE_LayerRecord ***) try {
  return SE_FAILURE;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
