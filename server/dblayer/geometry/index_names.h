/* index_names.h -- the owner, table and column names a cached index lookup
 * of the geometry modules binds (sdo_index.cpp, st_index.cpp). The copies
 * live in the slot's bind buffer, so the binds stay valid while the
 * statement stays prepared between calls.
 * Not here: the lookups' statements and defines (each module's own).
 */
#ifndef INDEX_NAMES_H
#define INDEX_NAMES_H

#include "db_access.h"

typedef struct DB_IndexColumnNames {
  SE_WCHAR owner[DB_OWNER_NAME_UNITS];
  SE_WCHAR table[DB_TABLE_NAME_UNITS];
  SE_WCHAR column[DB_COLUMN_NAME_UNITS];
} DB_IndexColumnNames;

/* Copies owner, table and column, each as the catalogue stores it, into
 * names as they stand ("Gsq" is not the table GSQ), resets the statement's
 * bind-by-name index and binds the copies as :owner_name, :table_name and
 * :column_name. 0, or nonzero when a bind fails (the descriptor holds the
 * error; recording it is the caller's). */
int db_index_column_names_bind(DB_SDA_DEF *sda, DB_IndexColumnNames *names, const SE_WCHAR *owner,
                               const SE_WCHAR *table, const SE_WCHAR *column);

#endif /* INDEX_NAMES_H */
