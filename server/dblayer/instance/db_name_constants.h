/* db_name_constants.h -- the process-wide UTF-16 name constants.
 *
 * Fifty fixed names (users, columns, Oracle types, column lists) that the
 * library reads when it builds SQL and compares names. Every instance open
 * writes them again with the same values, without a lock; nothing else
 * writes them. Capacities are in UTF-16 units, terminator included.
 */
#ifndef DB_NAME_CONSTANTS_H
#define DB_NAME_CONSTANTS_H

#include "qel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

extern SE_WCHAR DEFAULT_ADMIN_USER_W[4];
extern SE_WCHAR DEFAULT_DATABASE_NAME_W[4];
extern SE_WCHAR QEL_STATE_ID_W[13];
extern SE_WCHAR QEL_DELETED_AT_W[11];
extern SE_WCHAR QEL_DELETES_ROW_ID_W[19];
extern SE_WCHAR QEL_ROW_ID_W[11];
extern SE_WCHAR QEL_XML_ID_W[11];
extern SE_WCHAR ORA_ROWID_COL_W[6];
extern SE_WCHAR ORA_ROWID_ALIAS_W[10];
extern SE_WCHAR ADMIN_USER_W[4];
extern SE_WCHAR DB_DEFAULT_VERSION_W[8];
extern SE_WCHAR SDO_ADMIN_USER_W[6];
extern SE_WCHAR SDO_ORDINATE_ARRAY_W[20];
extern SE_WCHAR SDO_ELEM_INFO_ARRAY_W[20];
extern SE_WCHAR SDO_GEOMETRY_W[13];
extern SE_WCHAR SDO_POINT_W[10];
extern SE_WCHAR SDO_DIMINFO_ARRAY_W[14];
extern SE_WCHAR SQLTYPE_SPATIAL_INDEX_W[14];
extern SE_WCHAR SDO_DIM_ARRAY_W[14];
extern SE_WCHAR SDO_GEORASTER_W[14];
extern SE_WCHAR SDO_SPATIAL_INDEX_W[18];
extern SE_WCHAR SDO_GEOMETRY_COLUMN_NAME_W[7];
extern SE_WCHAR SDO_GEOM_METADATA_TABLE_W[33];
extern SE_WCHAR SDO_GEOM_METADATA_VIEW_W[39];
extern SE_WCHAR SDO_SE_AREA_COL_W[8];
extern SE_WCHAR SDO_SE_LENGTH_COL_W[10];
extern SE_WCHAR SDO_SE_ANNO_CAD_DATA_COL_W[17];
extern SE_WCHAR SDO_SE_ANNO_TEXT_COL_W[13];
extern SE_WCHAR SDO_SE_RESERVED_ROWID_COL_W[13];
extern SE_WCHAR SDO_SE_OBJECTID_COL_W[9];
extern SE_WCHAR DB_SQLTYPE_ADDS_DIM_NAME_W[21];
extern SE_WCHAR DB_SQLTYPE_IMV_DIM_NAME_W[19];
extern SE_WCHAR SDO_TOPO_GEOMETRY_W[18];
extern SE_WCHAR FEATURE_INSERT_COLUMNS_W[96];
extern SE_WCHAR FEATURE_INSERT_COLUMNS_NO_PTS_W[90];
extern SE_WCHAR FEATURE_INSERT_BIND_COLS_W[103];
extern SE_WCHAR FEATURE_COLUMNS_W[48];
extern SE_WCHAR FEATURE_ALL_COLUMNS_W[15];
extern SE_WCHAR SPATIALTYPE_FEATURE_COLUMNS_W[45];
extern SE_WCHAR SPATIALTYPE_FEATURE_ENVP_COLUMNS_W[36];
extern SE_WCHAR SPATIALTYPE_FEATURE_ALL_COLUMNS_W[19];
extern SE_WCHAR SPATIALTYPE_SDO_GEOM_METADATA_COLUMNS_W[31];
extern SE_WCHAR SPATIALTYPE_SDO_GEOM_METADATA_817_W[36];
extern SE_WCHAR SDO_X_DIMNAME_W[31];
extern SE_WCHAR SDO_Y_DIMNAME_W[31];
extern SE_WCHAR ST_GEOM_STOR_W[61];
extern SE_WCHAR QEL_CONVERSION_W[15];
extern SE_WCHAR ROZ_FROM_DATE_W[14];
extern SE_WCHAR ROZ_TO_DATE_W[12];
extern SE_WCHAR ROZ_ARCHIVE_OID_W[16];

/* The number of constants; db_name_constants_table lists them. */
#define DB_NAME_CONSTANT_COUNT 50

typedef struct DB_NameConstant {
  SE_WCHAR *target;
  int capacity;
  const char *value;
} DB_NameConstant;

/* The fifty constants with their values, in the order they are written. */
extern const DB_NameConstant db_name_constants_table[DB_NAME_CONSTANT_COUNT];

#ifdef __cplusplus
}
#endif

#endif /* DB_NAME_CONSTANTS_H */
