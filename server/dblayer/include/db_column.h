/* db_column.h -- column records: the host's column definition
 * (SE_COLUMN_DEFW) and type codes (DB_ColumnType), one Oracle column as OCI
 * describes it (DB_COLUMN_PARAMS), the host's column metadata record
 * (SE_DBMS_Column) and its registered-column record
 * (SE_RegisteredColumnRecord).
 *
 * The describe and type-mapping operations that fill them are in
 * access/db_access.h. Name capacities are UTF-16 units, terminator
 * included.
 */
#ifndef DB_COLUMN_H
#define DB_COLUMN_H

#include <stdint.h>

#include "qel_types.h"

#define DB_COLUMN_NAME_CAPACITY 32 /* name of a column, object type or schema */

/* Host column types. */
typedef enum DB_ColumnType {
  DB_COLTYPE_INT16 = 1,
  DB_COLTYPE_INT32 = 2,
  DB_COLTYPE_FLOAT32 = 3,
  DB_COLTYPE_FLOAT64 = 4,
  DB_COLTYPE_STRING = 5,
  DB_COLTYPE_BLOB = 6,
  DB_COLTYPE_DATE = 7,
  DB_COLTYPE_SHAPE = 8,
  DB_COLTYPE_RASTER = 9,
  DB_COLTYPE_XML = 10,
  DB_COLTYPE_INT64 = 11,
  DB_COLTYPE_UUID = 12,
  DB_COLTYPE_CLOB = 13,
  DB_COLTYPE_NSTRING = 14,
  DB_COLTYPE_NCLOB = 15,
  DB_COLTYPE_UNSUPPORTED = 99
} DB_ColumnType;

/* Row-id kinds of a column definition. */
#define DB_ROWID_SERVER 1 /* the registered row-id column, ids kept by the server */
#define DB_ROWID_USER 2   /* the registered row-id column, ids kept by the user */
#define DB_ROWID_NONE 3   /* any other column */

/* The host's column definition. */
typedef struct SE_COLUMN_DEFW {
  SE_WCHAR name[DB_COLUMN_NAME_CAPACITY];
  int32_t qel_type; /* DB_ColumnType */
  int32_t size;     /* length or precision */
  int16_t decimal_digits;
  int32_t nullable;    /* 1: accepts NULL */
  int16_t row_id_type; /* DB_ROWID_* */
} SE_COLUMN_DEFW;

/* One Oracle column as OCI describes it; zeroed before each describe. */
typedef struct DB_COLUMN_PARAMS {
  uint16_t data_size; /* character size with character semantics, else bytes */
  uint16_t data_type; /* Oracle type code */
  SE_WCHAR name[DB_COLUMN_NAME_CAPACITY];
  uint32_t name_length; /* bytes, as OCI reports it (may exceed the field) */
  int16_t precision;
  int16_t scale;                                 /* -127 with precision > 0: FLOAT */
  uint16_t nullable;                             /* nonzero: accepts NULL */
  SE_WCHAR type_name[DB_COLUMN_NAME_CAPACITY];   /* object types */
  SE_WCHAR schema_name[DB_COLUMN_NAME_CAPACITY]; /* object types */
  uint16_t charset_id;
  uint8_t charset_form; /* 1 implicit, 2 national */
} DB_COLUMN_PARAMS;

/* The host's column metadata record (one column of a table description). */
typedef struct SE_DBMS_Column {
  int32_t reserved;
  SE_WCHAR name[DB_COLUMN_NAME_CAPACITY];
  int32_t qel_type;     /* DB_ColumnType */
  int32_t spatial_kind; /* 3 ST_GEOMETRY, 4 SDO_GEOMETRY, else 0 */
  double grid_sizes[3];
  int32_t nullable;
  int32_t read_only;
  int32_t scaled_number; /* the scale-given flag of the type mapping */
  int32_t size;
  int32_t decimal_digits;
  int32_t is_virtual;
  int32_t auto_increment;
  int32_t is_unique;
  SE_WCHAR *default_text; /* owned by the record; null when none */
  int32_t spatial_flags;
} SE_DBMS_Column;

/* The host's table metadata record: a table's columns with its
 * privileges, registration state and primary key. The column array is
 * allocated by the column describe and belongs to the caller; the key's
 * name array and its texts (DB_PK_COLUMN_UNITS each) belong to the record. */
#define DB_PK_COLUMN_UNITS 33
typedef struct SE_DBMS_Table {
  int32_t reserved;
  SE_WCHAR database[32];
  SE_WCHAR owner[32];
  SE_WCHAR table_name[226];
  int32_t column_count;
  SE_DBMS_Column *columns;
  int32_t registered;
  int32_t is_view;
  int32_t privileges; /* 0x2 SELECT, 0x4 UPDATE, 0x8 INSERT, 0x10 DELETE */
  SE_WCHAR pk_name[160];
  int32_t pk_count;
  SE_WCHAR **pk_columns;
} SE_DBMS_Table;

/* Part flags of a table metadata read. */
#define DB_TABLE_MD_PRIVILEGES 0x2
#define DB_TABLE_MD_DETAILS 0x4
#define DB_TABLE_MD_PRIMARY_KEY 0x8
#define DB_TABLE_MD_ALL 0x10

/* object_flags of a registered column, as the column describe reads them. */
#define DB_REGCOL_ROWID 0x1
#define DB_REGCOL_SERVER_IDS 0x2
#define DB_REGCOL_NULLABLE 0x4
#define DB_REGCOL_LONG_RAW 0x8
#define DB_REGCOL_BLOB 0x10
#define DB_REGCOL_CLOB 0x20
#define DB_REGCOL_GLOBALID 0x100
#define DB_REGCOL_ST_GEOMETRY 0x8000
#define DB_REGCOL_SDO_GEOMETRY 0x20000
#define DB_REGCOL_OWN_RASTERS 0x80000 /* a raster column kept in the system's raster tables */
#define DB_REGCOL_XML 0x100000
#define DB_REGCOL_RASTER_OBJECT 0x10000000

/* The host's registered-column record (one COLUMN_REGISTRY row). */
typedef struct SE_RegisteredColumnRecord {
  char marker[4]; /* "CoL" when filled by a read */
  SE_WCHAR database[32];
  SE_WCHAR owner[32];
  SE_WCHAR table_name[160];
  SE_WCHAR column_name[DB_COLUMN_NAME_CAPACITY];
  int32_t qel_type;
  int32_t column_size;
  int32_t decimal_digits;
  int32_t object_flags; /* DB_REGCOL_* */
  int32_t object_id;
  SE_WCHAR description[64];
} SE_RegisteredColumnRecord;

#endif /* DB_COLUMN_H */
