/* db_attr_arrays.h -- the attribute fetch layout a statement descriptor
 * keeps once its select list is set up for array fetch: one Oracle external
 * type and one value size per position, and the rows one fetch brings.
 *
 * The descriptor owns the layout (fetch_arrays, released with
 * db_cache_attr_arrays_free); each stream that fetches through the
 * statement owns its own value, indicator and length arrays, carved from
 * its attribute row buffer (instance/db_instance.h).
 */
#ifndef DB_ATTR_ARRAYS_H
#define DB_ATTR_ARRAYS_H

#include <stdint.h>

typedef struct DB_AttrArrays {
  int32_t fetch_rows;      /* rows per fetch for query kinds 4 and 11 */
  int32_t *array_types;    /* per position, the external type */
  int32_t *array_sizes;    /* per position, bytes of one value (UTF-16 for text) */
  int32_t array_rows;      /* rows per fetch */
  int32_t array_positions; /* positions */
  int32_t row_bytes;       /* attribute-buffer bytes of one row */
  int32_t array_storage_kind;
} DB_AttrArrays;

#endif /* DB_ATTR_ARRAYS_H */
