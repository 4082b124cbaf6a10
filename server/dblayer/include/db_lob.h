/* db_lob.h -- DB_LOB_DEF, the bind record of one LOB column, and BLOBTYPE,
 * a table's LOB and LONG RAW bookkeeping.
 *
 * The value conversions module initialises, sizes and frees these records
 * (access/db_access.h); the LOB write and read paths own the words marked
 * as theirs.
 */
#ifndef DB_LOB_H
#define DB_LOB_H

#include <stdint.h>

#include "db_sda.h"
#include "oci.h"
#include "qel_types.h"

#define DB_LOB_ROW_TEXT_UNITS 19 /* one row-id text of a LOB bind row */
#define DB_LOB_AREA_BYTES 4000

typedef struct DB_LOB_DEF {
  DB_SDA_DEF locator_stmt; /* selects or binds the locators */
  DB_SDA_DEF second_stmt;
  OCILobLocator **locators;        /* locator_count locators */
  int32_t locator_count;           /* locators and rows */
  SE_WCHAR **row_texts;            /* one zeroed 19-unit text per row */
  uint8_t area[DB_LOB_AREA_BYTES]; /* the write and read paths' own */
  int32_t locator_prepared;        /* cleared when the arrays are made */
  void *fids;                      /* work buffers of the write and read */
  void *fid_indicators;            /* paths, freed with the arrays */
  void *locator_indicators;
  void *rowid_indicators;
  int32_t placeholder_count;
  int64_t update_rowid;
  int32_t update_row_count;
  int32_t position; /* -1 while no position is held */
  int32_t reserved;
} DB_LOB_DEF;

/* Oracle types recorded per column definition. */
#define DB_ORA_LONG_RAW 24
#define DB_ORA_CLOB 112
#define DB_ORA_BLOB 113

typedef struct BLOBTYPE {
  int32_t described;       /* 1 once the LOB columns were described */
  int32_t *column_types;   /* per column definition: 24, 112, 113 or other */
  DB_LOB_DEF *lob_records; /* per column definition */
  int32_t lob_count;       /* CLOB and BLOB columns */
  void *work1;
  int32_t definition_count; /* column definitions */
  void *work2;
  void *work3;
} BLOBTYPE;

#endif /* DB_LOB_H */
