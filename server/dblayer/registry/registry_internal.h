/* registry_internal.h -- helpers shared by the modules of the table
 * registry and not called from outside it (C++ only). The repository
 * package calls they make run through db_package_run (db_access.h).
 */
#ifndef REGISTRY_INTERNAL_H
#define REGISTRY_INTERNAL_H

#include <string>
#include <utility>
#include <vector>

#include "db_access.h"
#include "db_column.h"
#include "db_dbtune.h"

/* Owner (empty when the name has none) and table of "[owner.]table" as the
 * catalogue stores them: a part in double quotes without its quotes, a
 * plain one upper-cased. False for an empty table part. dbtable_ddl.cpp */
bool db_table_stored_parts(DB_ConnectionRecord *conn, const SE_WCHAR *name, std::u16string *owner,
                           std::u16string *table);

/* ---- SQL text pieces (table_text.cpp) ------------------------------------ */

/* A column or index name as Oracle stores it (upper-cased unless in double
 * quotes) in its quoted form; -66 when it cannot be one. */
int db_column_quoted_name(const SE_WCHAR *name, std::u16string *out);
/* A comma-separated column list, each name through db_column_quoted_name;
 * -66 for an empty list or a part that is not a name. */
int db_column_quoted_list(const SE_WCHAR *columns, std::u16string *out);
/* The keyword's DBTUNE record, or null for an empty keyword; -87 for a
 * keyword that is not loaded, else the reader's status. */
int db_registry_keyword(DB_ConnectionRecord *conn, const SE_WCHAR *keyword,
                        DBTUNE_KEYWORD_INFO **out);
/* The first steps of a storage migration on a table of the caller's: the
 * migration privileges, the table part of the name (upper-cased, written
 * back into table) and its qualified name in full. -66 without a table
 * part, -96 for another owner's table, else the privilege check's status. */
int db_migration_own_table(DB_ConnectionRecord *conn, SE_WCHAR *table, SE_WCHAR *full);
/* The migration's DBTUNE record: the keyword's, or the defaults for an
 * empty keyword; -87 for a named keyword that is not loaded. */
int db_migration_keyword(DB_ConnectionRecord *conn, const SE_WCHAR *keyword,
                         DBTUNE_KEYWORD_INFO **kw);
/* A text parameter of the record (empty for a null record). */
std::u16string db_registry_param(const DBTUNE_KEYWORD_INFO *kw, int32_t id);
/* The NUMBER type text of a numeric host type (without a leading blank);
 * a 32-bit float with digits may have a size up to float32_size. -56 for
 * a size or digits without a text, -53 for another type. */
int db_column_number_text(const SE_COLUMN_DEFW &d, int32_t float32_size, std::u16string *out);

/* The type text of the types whose text does not depend on the statement
 * (numbers, DATE, UUID, CLOB, NCLOB); 1 for any other type, else the number
 * text's status. */
int db_column_common_type_text(const SE_COLUMN_DEFW &d, int32_t float32_size, std::u16string *out);
/* A string column's type text: VARCHAR2 while the connection's string-type
 * property is off, else NVARCHAR2 or, with UNICODE_STRING "FALSE",
 * VARCHAR2, and NCLOB or CLOB beyond 2000 or 4000 characters; -56. */
int db_column_string_text(DB_ConnectionRecord *conn, const SE_COLUMN_DEFW &d,
                          const DBTUNE_KEYWORD_INFO *kw, std::u16string *out);
/* "<type>(255)" for size and digits 0, "<type>(<size>)" for a size; -56. */
int db_column_sized_text(const SE_COLUMN_DEFW &d, const char16_t *type, std::u16string *out);

/* ---- COLUMN_REGISTRY reads (column_registry.cpp) ------------------------- */

/* Every COLUMN_REGISTRY row of "[owner.]table" (the current user as default
 * owner) as records (marker "CoL"; one block the caller frees; none for a
 * table without rows). At most 1024 rows are read. 0; -12; -51 recorded. */
int S_fetch_registered_columns(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                               SE_RegisteredColumnRecord **out, int16_t *count);
/* Sets the LOB storage bit of the record from the column's Oracle type
 * (LONG RAW 0x8, BLOB 0x10), *changed 1 when it moved. */
void S_check_BLOB_column_change(int32_t oracle_type, int32_t *changed,
                                SE_RegisteredColumnRecord *rec);

/* 1 when "select count(*)" of the table ran and found no row; else 0
 * (any failure included). registered_tables.cpp */
int S_is_registered_table_empty(DB_ConnectionRecord *conn, const SE_WCHAR *table);

/* The synchronisation of DB_registered_column_metadata_update over the
 * given registered records (changed in place); *changed 1 when a row was
 * written; the described columns go to the caller (free()).
 * registered_columns.cpp */
int S_registered_column_metadata_update(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                        const SE_COLUMN_DEFW *requested, const SE_WCHAR *table,
                                        int16_t nregistered, SE_RegisteredColumnRecord *registered,
                                        int32_t *changed, int16_t *count, SE_COLUMN_DEFW **defs);

/* "CREATE UNIQUE INDEX index on <table> (<row-id column>)" with the
 * registration keyword's B_INDEX_ROWID clause; the columns already indexed
 * (ORA-1408) count as done. 0, -87, the keyword read's status, or the
 * statement's host status with the Oracle error in the extended error.
 * registered_tables.cpp */
int S_create_rowid_index(DB_ConnectionRecord *conn, const SE_Registration *reg,
                         const SE_WCHAR *index);

/* The registration of "[owner.]table": the host's lookup when the host
 * keeps one, else TABLE_REGISTRY (DBS_registration_get_by_name); its
 * status. registered_columns.cpp */
int db_registration_lookup(DB_ConnectionRecord *conn, const SE_WCHAR *table, SE_Registration *reg);
/* 1 when the column of table is LONG RAW (Oracle type 24), else 0 (any
 * failure included). registered_tables.cpp */
int S_is_column_longraw(DB_ConnectionRecord *conn, const SE_WCHAR *table, const SE_WCHAR *column);

/* ---- Binds (table_text.cpp) ---------------------------------------------- */

/* Binds a terminated UTF-16 text by name at its length in bytes (no
 * terminator); the text must live until the statement ran. 0 or the
 * Oracle error number. */
int db_bind_wtext(DB_SDA_DEF *sda, const char *name, SE_WCHAR *text);

/* One UTF-16 text bind over a copy of the text (a block may write its
 * binds back): its length in bytes without terminator, NULL (indicator -1)
 * when null is asked or the text is empty. */
struct DB_TextBind {
  std::u16string text;
  sb2 indicator;
};
int db_bind_text_copy(DB_SDA_DEF *sda, const char *name, const SE_WCHAR *text, bool null,
                      DB_TextBind *slot);

/* The first column of every row of a query as integers; with an owner,
 * ":object_owner" and ":object_name" are bound to owner and name. 0 (also
 * for no rows), a failed prepare's status, -51, or the Oracle error number
 * of the failed fetch (recorded). */
int db_registry_select_ints(DB_ConnectionRecord *conn, const std::u16string &sql,
                            const SE_WCHAR *owner, const SE_WCHAR *name, std::vector<int32_t> *out);

/* The rows of one catalogue query as texts, with a per-cell flag for a
 * value cut short. */
struct DB_RegistryRows {
  std::vector<std::vector<std::u16string>> rows;
  std::vector<std::vector<bool>> cut;
};
/* Runs sql with its text binds (name, value) and reads every row, each
 * column into a cell of the given width in characters (NULL reads as
 * empty). 0; a failed prepare's status; -51 with the Oracle error
 * recorded. table_copies.cpp */
int db_registry_read_rows(DB_ConnectionRecord *conn, const std::u16string &sql,
                          const std::vector<int> &units, DB_RegistryRows *out,
                          const std::vector<std::pair<const char *, std::u16string>> &binds = {});

#endif /* REGISTRY_INTERNAL_H */
