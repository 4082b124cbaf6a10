/* stored_names.h -- a table's "[owner.]table" as SQL writes it, taken to
 * the parts the catalogue stores (C++ only). column_names.cpp
 */
#ifndef STORED_NAMES_H
#define STORED_NAMES_H

#include <string>

#include "db_access.h"

/* Owner (empty when the name has none) and table of "[owner.]table" as the
 * catalogue stores them: a part in double quotes without its quotes, a
 * plain one upper-cased. False for an empty table part. */
bool db_table_stored_parts(DB_ConnectionRecord *conn, const SE_WCHAR *name, std::u16string *owner,
                           std::u16string *table);
/* The same, a name without owner taking default_owner's stored form (a
 * null or empty default_owner leaves it empty). */
bool db_table_stored_parts(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                           const SE_WCHAR *default_owner, std::u16string *owner,
                           std::u16string *table);

#endif /* STORED_NAMES_H */
