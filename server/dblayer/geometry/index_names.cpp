// The names a cached index lookup of the geometry modules binds: copied
// into the slot's bind buffer and bound there by name. The lookups
// themselves are sdo_index.cpp's and st_index.cpp's.
#include "index_names.h"

int db_index_column_names_bind(DB_SDA_DEF *sda, DB_IndexColumnNames *names, const SE_WCHAR *owner,
                               const SE_WCHAR *table, const SE_WCHAR *column) {
  db_wcopy(names->owner, DB_OWNER_NAME_UNITS, owner);
  db_wcopy(names->table, DB_TABLE_NAME_UNITS, table);
  db_wcopy(names->column, DB_COLUMN_NAME_UNITS, column);
  db_sda_reset_bind_by_name_index(sda);
  return db_sda_bind_by_name(sda, ":owner_name", names->owner, sizeof names->owner, SQLT_STR,
                             nullptr, nullptr) != 0 ||
         db_sda_bind_by_name(sda, ":table_name", names->table, sizeof names->table, SQLT_STR,
                             nullptr, nullptr) != 0 ||
         db_sda_bind_by_name(sda, ":column_name", names->column, sizeof names->column, SQLT_STR,
                             nullptr, nullptr) != 0;
}
