/* db_attr_arrays.h -- the attribute fetch layout a statement descriptor
 * keeps once its select list is set up for array fetch: one Oracle external
 * type and one value size per position, the rows one fetch brings, and what
 * does not fit in the attribute buffer (DATE and VARNUM scratch items, the
 * LOB locator arrays and the LOB maps).
 *
 * The descriptor owns the layout and everything it points to (fetch_arrays,
 * released by db_sda_free or db_cache_attr_arrays_free); each stream that fetches
 * through the statement owns its own value, indicator and length arrays,
 * carved from its attribute row buffer, and its LONG buffers
 * (query/db_query.h).
 */
#ifndef DB_ATTR_ARRAYS_H
#define DB_ATTR_ARRAYS_H

#include <stdint.h>

#include "db_stream.h"
#include "oci.h"
#include "qel_types.h"

#define DB_ATTR_LONG_BYTES 60000     /* bytes per row of a LONG or LONG RAW position */
#define DB_ATTR_DATE_ITEM_BYTES 7    /* a DATE scratch item */
#define DB_ATTR_VARNUM_ITEM_BYTES 24 /* a VARNUM scratch item */
#define DB_ATTR_LOB_TEXT_UNITS 19    /* one row text of a LOB position */

/* The locators of one CLOB or BLOB position, one per row. */
typedef struct DB_AttrLobArray {
  OCILobLocator **locators; /* rows empty locators */
  SE_WCHAR **texts;         /* rows zeroed texts of DB_ATTR_LOB_TEXT_UNITS */
  int32_t rows;
} DB_AttrLobArray;

typedef struct DB_AttrArrays {
  int32_t fetch_rows;      /* rows per fetch for query kinds 4 and 11 */
  int32_t *array_types;    /* per position, the external type */
  int32_t *array_sizes;    /* per position, bytes of one value (UTF-16 for text) */
  int32_t array_rows;      /* rows per fetch */
  int32_t array_positions; /* positions */
  int32_t host_positions;  /* of those, the described columns the host reads (the rest appended) */
  int32_t row_bytes;       /* attribute-buffer bytes of one row */
  int32_t array_storage_kind;
  int32_t long_present;      /* LONG or LONG RAW positions of its own */
  int32_t long_by_statement; /* those are read through the BLOB statements */
  int32_t long_count;        /* LONG and LONG RAW positions (each has a buffer) */
  int32_t lob_present;       /* CLOB or BLOB positions */
  int32_t lob_column_count;  /* those positions */
  void **date_items;         /* one DATE item per DATE position */
  int32_t date_count;
  void **varnum_items; /* one VARNUM item per VARNUM position */
  int32_t varnum_count;
  int64_t *lob_maps[3];        /* one zeroed int64 per position each, for the LOB fetch */
  DB_AttrLobArray *lob_arrays; /* per LOB position, in position order */
  int32_t object_count;        /* geometry object positions */
  int32_t xmltype_positions;   /* of those, native XMLType documents (one bit each, first 32) */
  /* SDO_GEOMETRY and SDO_TOPO_GEOMETRY layers: the two-shape flag of the
   * stream that built the layout and its layer's metadata, with the
   * layer id and the spatial index's dimensions (-1 not read). */
  int32_t two_shape_positions;
  DB_SdoGeomMetadata sdo_metadata;
  int32_t sdo_layer_id;
  int32_t sdo_index_dims;
  /* ST_GEOMETRY layers: the stream's shape positions, for a reused statement. */
  int32_t st_shape_position;
  int32_t st_shape_define;
  /* Own-storage XML columns whose documents the statement selects: the
   * first of their document positions (their row-id texts stand just
   * before them), their count, and per column its document slots (rows
   * slots of its position's size) and the rows' return codes (1406: the
   * document was cut to its slot). */
  int32_t xml_doc_first;
  int32_t xml_doc_count;
  char **xml_docs;
  uint16_t **xml_return_codes;
} DB_AttrArrays;

/* The XML column whose document position p is, or -1. */
static inline int32_t db_attr_xml_doc_column(const DB_AttrArrays *a, int32_t p) {
  return a && a->xml_doc_count > 0 && p >= a->xml_doc_first &&
                 p < a->xml_doc_first + a->xml_doc_count
             ? p - a->xml_doc_first
             : -1;
}

#endif /* DB_ATTR_ARRAYS_H */
