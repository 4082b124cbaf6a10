/* columns_internal.h -- helpers shared by the column describe modules (C++
 * only): how a host-supplied name becomes SQL text or a catalogue key.
 */
#ifndef COLUMNS_INTERNAL_H
#define COLUMNS_INTERNAL_H

#include <string>

#include "db_access.h"

/* A name as Oracle stores it: the text inside double quotes, else the name
 * upper-cased under the connection's locale. */
std::u16string S_stored_name(DB_ConnectionRecord *conn, const std::u16string &part);

/* "owner.table" as SQL text, each part as db_sql_name does it. */
int S_sql_table_name(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                     std::u16string *out);

/* The attribute reads of one described column (a select-list or a
 * describe-handle column parameter) into out, through sda's error handle,
 * in the fixed order; the first failure ends them and is returned. */
sword S_read_column_param(DB_SDA_DEF *sda, OCIParam *param, DB_COLUMN_PARAMS *out);

/* Terminated name of a described column (name_length bytes, at most 31
 * units). */
void S_terminate_column_name(DB_COLUMN_PARAMS *col);

#endif /* COLUMNS_INTERNAL_H */
