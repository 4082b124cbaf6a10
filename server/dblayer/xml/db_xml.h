/* db_xml.h -- the operations of the XML column subsystem: the catalogue of
 * XML columns, indexes and tags, the document and tag-index tables of a
 * column, the parse that indexes a document's tag values, the documents
 * written through streams, and XPath filters turned into SQL.
 */
#ifndef DB_XML_H
#define DB_XML_H

#include "db_column.h"
#include "db_connection.h"
#include "db_host_records.h"
#include "db_stream.h"
#include "db_xml_records.h"
#include "db_xmldb_cache.h"
#include "qel_query.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- XMLType values of streams (xmldb_values.cpp) -------------------------------- */

#define DB_XMLDB_NAME_UNITS 128

/* One written XMLType column: the document slot bound as an object of
 * SYS.XMLTYPE (external type 108) and one indicator per row of the bind
 * array (0 a document, -1 NULL). */
typedef struct DB_XmldbBindEntry {
  void *document; /* the slot; an XDK document or none */
  int16_t *indicators;
  void *indicator_slot; /* what the object bind reads the indicator through */
} DB_XmldbBindEntry;

/* One fetched XMLType column: per row of the fetch array the document the
 * object define made and a pointer to its null indicator. */
typedef struct DB_XmldbDefineEntry {
  void **documents;
  void **indicators;
  int32_t rows;                 /* of both arrays */
  unsigned char *host_document; /* the last row handed to a query's host */
} DB_XmldbDefineEntry;

/* A stream's XMLType handle: its XML context, the type descriptor of
 * SYS.XMLTYPE, the written and fetched columns, and the names of the
 * query's XMLType columns in select-list order. column_map gives, per
 * column number of the stream, its bind or define entry. */
typedef struct DB_XmldbHandle {
  int32_t kind; /* 3 */
  void *xml_context;
  void *xmltype_tdo;
  int16_t written_count;
  SE_WCHAR **written_names;
  DB_XmldbBindEntry *bind_entries;
  int16_t bind_count;
  DB_XmldbDefineEntry *define_entries;
  int16_t define_count;
  int16_t query_column_count;
  SE_WCHAR **query_columns;
  int16_t *column_map;
  int16_t column_map_count;
  int32_t init_param_value;
  struct {
    int32_t id;
    void *value;
  } init_param;
  int32_t bind_type_pending;
  int32_t fresh;
} DB_XmldbHandle;

/* Makes the stream's XMLType handle at *place when there is none (kind 3,
 * a new XML context). 0 or -12. */
int db_xmldb_column_init(DB_ConnectionRecord *conn, DB_XmldbHandle **place);
/* Adds a define entry of rows document slots for fetched XMLType column
 * number column (1 and up) when it has none yet, mapping the column to it;
 * an entry of fewer rows grows to rows. 0 or -12. */
int db_xmldb_column_allocate_array(DB_StreamRecord *stream, int32_t rows, int32_t column);
/* Adds a bind entry with rows indicators for a written XMLType column
 * (named, or unnamed) unless the name is written already or count entries
 * exist. 0 or -12. */
int db_xmldb_column_alloc(DB_StreamRecord *stream, int32_t count, const SE_WCHAR *name);
/* Binds the bind slot of written column (1 and up) to the placeholder name
 * of sda as an object of SYS.XMLTYPE (the type looked up by the first
 * bind); each execution sends the slot's document, or NULL by its first
 * indicator. 0, -66 for a column without slot, or the bind's status. */
int db_xmldb_bind_column(DB_StreamRecord *stream, DB_SDA_DEF *sda, const char *name,
                         int32_t column);
/* Defines select-list position of sda as SYS.XMLTYPE objects into the
 * document array of fetched column (1 and up). 0, -66, or the define's
 * status. */
int db_xmldb_define_column(DB_StreamRecord *stream, DB_SDA_DEF *sda, ub4 position, int32_t column);
/* As db_extract_xmldb_column, for a query stream's row: the handle keeps
 * the bytes handed over until the column's next row or its release. */
int db_extract_xmldb_row(DB_StreamRecord *stream, int32_t column, int32_t row, SE_XmlValue *value);
/* Loads value (its bytes, parsed and checked) into the bind slot of column
 * (1 and up) with indicator 0; no value: indicator -1. 0 or -1 (the slot
 * is left as it was). */
int db_execute_loaddata_xmldb(DB_StreamRecord *stream, const SE_XmlValue *value, int32_t column);
/* The bind slot of written column (1 and up) of the stream's XMLType
 * handle, -1 when the column has none (or the stream no handle). A
 * stream's handle serves either writes or fetches, never both. */
int db_xmldb_bind_slot(const DB_StreamRecord *stream, int32_t column);
/* 1 when name (letter case ignored) is among the XMLType columns the
 * stream's query reads; else 0. */
int db_xmldb_is_query_column(const DB_StreamRecord *stream, const SE_WCHAR *name);
/* Appends name to the handle's query XMLType columns; 0 or -12. */
int db_xmldb_update_column_list(DB_StreamRecord *stream, const SE_WCHAR *name);
/* Each XPath filter of query becomes an XMLEXISTS condition appended to the
 * where clause of the stream's copy of the description, joined by AND;
 * the filter's column name is upper-cased in query. 0, -12, or -66 for a
 * column that is no SQL name. */
int db_xml_set_xpath_expr(DB_StreamRecord *stream, SE_QueryInfo *query);
/* Releases everything the handle holds (its record stays the caller's);
 * always 1. */
int db_free_xmldb_handle(DB_ConnectionRecord *conn, DB_XmldbHandle *handle);
/* Synchronises the column's text indexes now (its tag index's and its
 * documents'), with the XML_IDX_TEXT_UPDATE_MEMORY of its keyword; a
 * column of another owner is left alone (0). 0, -87 for a keyword DBTUNE
 * does not hold, the keyword read's or the synchronisation's status. */
int DB_xmlindex_update_text_index(DB_ConnectionRecord *conn, const SE_XmlColumnInfo *info);
void db_free_xml_handle(DB_ConnectionRecord *conn, struct DB_XmlStreamHandle *handle);
/* Marks the registration's XML columns among defs; 0 or a negative status. */
int db_find_xml_column(DB_ConnectionRecord *conn, const SE_Registration *registration,
                       int16_t count, SE_COLUMN_DEFW *defs);
/* 1 when table's column is a native XMLType column; 0 otherwise and on
 * every failure. table is named as SQL writes it ("Gsq" in double quotes is
 * not GSQ); column is a described name as stored or a name as SQL writes
 * it. owner: default owner of table (null: the session user). */
int db_col_is_xmldb(DB_ConnectionRecord *conn, void *unused, const SE_WCHAR *owner,
                    const SE_WCHAR *table, const SE_WCHAR *column);
/* ---- Catalogue: indexes, tags and columns (xml_catalogue.cpp) ----------------- */

/* Inserts the index and its tags; owner becomes the current user, index_id
 * and every tag_id are set. A failed tag insert removes the index again and
 * returns its status (the extended error keeps that failure). */
int DB_xmlindex_create(DB_ConnectionRecord *conn, SE_XmlIndexInfo *index);
/* Replaces the current user's index of that name by the record: -337
 * another user's, -336 used by several columns, else delete then create. */
int DB_xmlindex_alter(DB_ConnectionRecord *conn, SE_XmlIndexInfo *index);
/* Deletes the index (name optionally owner-qualified); its tags go with
 * it. -337 another user's, -336 used by several columns, -334 none. */
int DB_xmlindex_delete(DB_ConnectionRecord *conn, const SE_WCHAR *name);
/* Brings the column's stored index (stored, as read from the catalogue) to
 * the desired one in column->index_info: changed aliases and descriptions
 * are rewritten, tags that are gone, re-typed, re-excluded or forced have
 * their index rows and tag rows removed, new and re-typed tags are
 * inserted (their new tag_id written into the desired record; a tag kept
 * as it was gets tag_id 0). *changed becomes 1 when documents must be
 * indexed again. A change of index type between 1 and another moves the
 * column to the desired index whole. An XMLType column (XFLAG_DB_XML)
 * has its XMLIndex created when it has none, or dropped when it has and
 * the record has no index. 0; -66 without a desired index; -337 another
 * user's; -336 used by several columns; -12; -51; a catalogue writer's
 * status. */
int DB_xml_alter_index(DB_ConnectionRecord *conn, SE_XmlColumnInfo *column,
                       const SE_XmlIndexInfo *stored, int32_t force, int32_t *changed);
/* Reads the index and its tags (ascending tag_id) into *index; -334 none. */
int DB_xmlindex_get_info(DB_ConnectionRecord *conn, const SE_WCHAR *name, SE_XmlIndexInfo *index);
/* Every index of type 1 with its tags as an array the caller frees (each
 * record's tags with DB_xmlindex_free_tags, then the array); none and 0. */
int DB_xmlindex_get_list(DB_ConnectionRecord *conn, int32_t *count, SE_XmlIndexInfo **list);
/* Frees the record's tags; returns the record. */
SE_XmlIndexInfo *DB_xmlindex_free_tags(SE_XmlIndexInfo *index);

/* ---- Column look-ups (xml_columns.cpp) -------------------------------------- */

/* The column's record (its index_info allocated, freed by the caller with
 * DB_xmlindex_free_tags and free); -343 when it is no XML column. */
int DB_xmlcolumn_get_info(DB_ConnectionRecord *conn, const SE_WCHAR *table, const SE_WCHAR *column,
                          SE_XmlColumnInfo *info);
/* 1 when the (optionally qualified) name is an XML column of the stream's
 * handle, recording position in it; else 0. */
int db_is_xml_column(DB_StreamRecord *stream, const SE_WCHAR *name, int32_t position);
/* The cache entries of the named columns ("*": every column) of the
 * tables, named as SQL writes them ("Gsq" in double quotes is not GSQ; the
 * current user when a name has no owner), read from the catalogue and kept
 * current; *list
 * is allocated (the caller frees the array, not the entries, which the
 * connection keeps). 0, -12 or the catalogue read's status. */
int db_construct_xml_cache(DB_ConnectionRecord *conn, void *unused, int32_t ncolumns,
                           const SE_WCHAR *const *columns, int32_t ntables,
                           const SE_WCHAR *const *tables, int32_t *count,
                           DB_XmlColumnEntry ***list);
/* Frees the connection's XML column cache. */
void db_xml_column_cache_free(DB_ConnectionRecord *conn);

/* ---- Document and index tables (xml_tables.cpp) ------------------------------ */

int DB_xmlcolumn_create(DB_ConnectionRecord *conn, SE_XmlColumnInfo *info,
                        const SE_Registration *registration);
int DB_xmlcolumn_delete(DB_ConnectionRecord *conn, const SE_XmlColumnInfo *info,
                        const SE_Registration *registration);
int DB_xmlcolumn_alter(DB_ConnectionRecord *conn, const SE_XmlColumnInfo *old_info,
                       const SE_XmlColumnInfo *new_info);
int DB_xml_create_index_table(DB_ConnectionRecord *conn, const SE_XmlColumnInfo *info);
int DB_xml_delete_index_table(DB_ConnectionRecord *conn, int32_t column_id);
int DB_xml_columns_delete_all(DB_ConnectionRecord *conn, const SE_Registration *registration);
int DB_xml_column_truncate(DB_ConnectionRecord *conn, const SE_Registration *registration,
                           const SE_WCHAR *column);
/* Load mode: drops the indexes of the column's side tables (their primary
 * keys stay); the first failure is returned, what was dropped before it
 * stays dropped. An XMLType column drops its own domain indexes instead,
 * keeping its validation trigger. */
int DB_xml_set_load_mode(DB_ConnectionRecord *conn, const SE_XmlColumnInfo *info);
/* Normal mode: builds those indexes again with the clauses of the column's
 * keyword (the built-in ones when it cannot be read); the first failure.
 * An XMLType column gets back the domain indexes its index record and
 * keyword call for and it lacks. */
int DB_xml_set_normal_mode(DB_ConnectionRecord *conn, const SE_XmlColumnInfo *info);
/* Writes the record's index id (0 without index_info), minimum id,
 * keyword and xflags into the column's catalogue row. */
int DB_xmlcolumn_update(DB_ConnectionRecord *conn, const SE_XmlColumnInfo *info);
/* Adds the storage kind of a new column to *flags: XFLAG_QEL_XML without
 * a keyword or for XML_COLUMN_STORAGE "QEL_XML", XFLAG_DB_XML for
 * "DB_XML" (letter case ignored), nothing for another value. 0, -87, or
 * the keyword read's status. */
int DB_xml_get_default_storage_type(DB_ConnectionRecord *conn, const SE_WCHAR *keyword,
                                    int32_t *flags);
/* Gives the index table of every indexed XML column of the registered
 * tables a nullable NVARCHAR2(256) string_tag with its index (the
 * keyword's XML_IDX_INDEX_STRING clause) where it has none. 0 (also when
 * no column is indexed); -53 or -26 for a string_tag of another type or
 * not nullable; -87; the status of a failing describe or column; a
 * failing index is recorded in the extended error's status and the
 * upgrade goes on, its status that of the last column. */
int db_update_xml_index_tables(DB_ConnectionRecord *conn);
/* Deletes, committed, the column's index rows whose tag is no tag of its
 * index (index_info names it). 0 (also without an index table); the
 * index look-up's status; -51 with the extended error set. */
int DB_xml_redo_alter_index(DB_ConnectionRecord *conn, const SE_XmlColumnInfo *info);

/* ---- Document parse and tag values (xml_parse.cpp) ---------------------------- */

/* One collected value of a parsed document, a node of a doubly linked list. */
typedef struct XMLTAG_INFO {
  SE_WCHAR *tag_path;
  int32_t data_type; /* 1 text, 2 number, 3 string, 4 ignored, 5 binary */
  double number;
  SE_WCHAR *value; /* freed at the document end for numbers */
  struct XMLTAG_INFO *next;
  struct XMLTAG_INFO *previous;
} XMLTAG_INFO;

/* A tag or conflict list: its count and first node, both zero before a parse. */
typedef struct DB_XmlTagList {
  int32_t count;
  XMLTAG_INFO *first;
} DB_XmlTagList;

/* The largest document the subsystem parses and stores, in bytes, and the
 * longest text value of a document (its values, each after " ; "), in
 * UTF-16 units; a larger one is refused with -340. */
#define DB_XML_MAX_DOCUMENT_BYTES (1 << 29)
#define DB_XML_MAX_TEXT_UNITS (1 << 29)

/* Parses value's bytes, collecting tag values into tags (and conflicts,
 * when given) and the document's text into *text (size in bytes, grown
 * as needed), the declared encoding into encoding (64 units). 0 or -340
 * with the extended error set; after a failure both lists are empty. */
int DB_xml_parse_doc(DB_ConnectionRecord *conn, const SE_XmlValue *value,
                     const SE_XmlIndexInfo *index, int32_t case_sensitive, DB_XmlTagList *tags,
                     DB_XmlTagList *conflicts, SE_WCHAR **text, int32_t *text_size,
                     SE_WCHAR *encoding);
void DB_xml_free_tag_values(XMLTAG_INFO *first, int32_t count);
/* Adds the list's paths to index as tag definitions; 0 or -12. */
int DB_xml_copy_xmlindexinfo_from_tags(SE_XmlIndexInfo *index, int32_t case_sensitive,
                                       const DB_XmlTagList *tags);

/* ---- Stream handles and stored documents (xml_handle.cpp, xml_documents.cpp) -- */

/* Builds the stream's XML handle for the owner.table columns of the stream
 * whose type is XML. 0, -12, -87 or a look-up's status. */
int db_init_insert_update_xml_handle(DB_StreamRecord *stream, const SE_WCHAR *owner,
                                     const SE_WCHAR *table, const SE_COLUMN_DEFW *column);
/* Number of XML columns in the stream's handle (0 without one). */
int32_t db_xml_column_count(const DB_StreamRecord *stream);
/* The xflags of the handle's current column; 0 without a handle or with
 * the current index outside its columns. */
int32_t db_xml_current_column_flags(const DB_StreamRecord *stream);
/* The stream column of the handle's XML column c; -1 when there is none. */
int32_t db_xml_column_position(const DB_StreamRecord *stream, int32_t c);
/* The column name of the handle's XML column c; null when there is none. */
const SE_WCHAR *db_xml_column_name(const DB_StreamRecord *stream, int32_t c);
/* The document table of the handle's XML column c into out (owner and
 * table units); 0, or -66 when there is no such column. */
int db_xml_column_doc_table(const DB_StreamRecord *stream, int32_t c, SE_WCHAR *out);
int db_xml_insert_init(DB_StreamRecord *stream, int32_t unused);
/* Stores the document of XML column `index` of the current row. A failure
 * leaves what it wrote before it to the caller, which undoes its
 * operation's work to a savepoint of its own. */
int db_execute_insert_xml(DB_StreamRecord *stream, const int16_t *indicators, void *const *values,
                          void *unused, int32_t index);
int db_init_update_xml(DB_StreamRecord *stream, int32_t count, const int16_t *indicators);
/* Replaces (indicator 2) or deletes the documents of the n ids of XML
 * column `index`; index rows only under the positive ids. A failure
 * leaves what it did before it (index rows deleted) to the caller, which
 * undoes its operation's work to a savepoint of its own. */
int db_execute_update_xml(DB_StreamRecord *stream, const int16_t *indicators, void *const *values,
                          int32_t index, int32_t count, const int32_t *doc_ids);
/* The first of count new document ids from the host; -1 without callback. */
int db_table_get_xml_id_range(DB_ConnectionRecord *conn, int32_t registration_id,
                              const SE_COLUMN_DEFW *column, int32_t count);

/* Indexes every stored document of the table's XML column again against
 * index (whose tag ids the rows take; the tags stay the caller's): the
 * column's index rows are rebuilt, and each document's doc_property marks
 * whether its values contradict their tags; then the column's text
 * indexes are synchronised. 0; -343 no such XML column; -340 a damaged
 * compressed document; -87 for a keyword DBTUNE does not hold; -51 with
 * the connection's extended error; the parse's, index-row writer's or
 * synchronisation's status. */
int DB_xml_index_values(DB_ConnectionRecord *conn, const SE_WCHAR *table, const SE_WCHAR *column,
                        const SE_XmlIndexInfo *index);

/* ---- Query streams (xml_query.cpp) ---------------------------------------------- */

/* Builds the query stream's XML handle (an earlier one and its log files
 * are released first): the XML columns of the select list among the
 * query's tables registered with XML columns, and each XPath filter of the
 * description as a condition over its document table or a log file of its
 * documents. No handle when there is neither. 0; -343 a filter's column is
 * no XML column of the system's own kind; -344 its table is not one the
 * query reads; -12; the parser's or a log operation's status with the
 * stream's extended error set. */
int db_xml_column_init(DB_StreamRecord *stream, const SE_QueryInfo *query_info);
/* The document doc_id of the XML column at select-list position column
 * into *value (the handle owns the bytes until the next row): compressed
 * documents as stored, uncompressed ones behind an 8-byte header (length
 * from byte 0, bit 0x02 of byte 5) with length counting the bytes after
 * it, text documents in the encoding their declaration names. An id
 * without document leaves data none and length 0. 0, -343 for a position
 * that is no XML column of the handle, -51 with the stream's extended
 * error, -12, or a conversion's status. */
int db_extract_xml_column(DB_StreamRecord *stream, int32_t column, int32_t doc_id,
                          SE_XmlValue *value);
/* Fetched columns whose documents the statement selects behind its other
 * columns (all their row ids, then all their documents): the handle's XML
 * column count, or 0 when the documents are read by id. */
int32_t db_xml_array_doc_count(const DB_StreamRecord *stream);
/* The index among those columns of the XML column at select-list position
 * column, or -1 (no such column, or documents read by id). */
int32_t db_xml_array_doc_index(const DB_StreamRecord *stream, int32_t column);
/* The external type (LONG RAW for BLOB documents, LONG for CLOB and NCLOB
 * ones) and the bytes of one array slot (10240, 20480 for NCLOB) of
 * fetched column c's document position. 0, or -66 for no such column. */
int db_xml_array_doc_layout(const DB_StreamRecord *stream, int32_t c, int32_t *type,
                            int32_t *bytes);
/* As db_extract_xml_column, from the document the array fetch brought
 * (length bytes); a document cut to its slot (cut non-zero) is read whole
 * by its id. */
int db_extract_xml_fetched(DB_StreamRecord *stream, int32_t column, int32_t doc_id,
                           const void *bytes, int32_t length, int32_t cut, SE_XmlValue *value);

/* ---- Multiversioned tables (xml_versioned.cpp) ------------------------------------ */

/* The versioned edit of one row's XML columns: the row's current values
 * and the base table's column definitions, given by the caller (the
 * indicator and value arrays of an edit follow these definitions); the
 * sub-streams and the in-place document ids the edit makes, released by
 * db_xml_state_edit_free. Zeroed before the first edit. */
typedef struct DB_XmlStateEdit {
  const int16_t *current_indicators;
  void *const *current_values; /* SE_XmlValue for XML columns */
  int16_t column_count;
  SE_COLUMN_DEFW *column_defs;
  DB_StreamRecord *insert_stream;
  DB_StreamRecord *update_stream;
  int32_t *doc_ids; /* per XML column: the document replaced in place, 0 none */
} DB_XmlStateEdit;
/* Edits the XML columns of one row of a multiversioned table in a state: a
 * value for a row without document, or whose document another row also
 * references, is stored under a new id written into the value's doc_id
 * (the shared document stays untouched); a value or NULL for an unshared
 * document is kept for db_xml_update_state_finish, the value's doc_id set
 * to the current id and *in_place to 1. 0, or a sub-stream's status with
 * its extended error copied to the stream. */
int db_xml_update_state(DB_StreamRecord *stream, const SE_Registration *registration,
                        const int16_t *indicators, void *const *values, DB_XmlStateEdit *edit,
                        int32_t *in_place);
/* After the row is written: replaces or deletes the documents the last
 * edit kept for in-place change. */
int db_xml_update_state_finish(DB_StreamRecord *stream, DB_XmlStateEdit *edit,
                               const int16_t *indicators, void *const *values);
void db_xml_state_edit_free(DB_XmlStateEdit *edit);

/* ---- Documents of deleted rows (xml_deleted_docs.cpp) ------------------------------ */

#define DB_XML_STATE_DELETE_BATCH 150 /* rows deleted from a state per batch */
#define DB_XML_STATE_DELETE_QUEUE 250 /* queued documents per column */

/* One XML column of a state delete: the buffered rows' document indicator
 * (0 a document) and id, set by the caller per row; the column's
 * statements; the documents queued for deletion. */
typedef struct DB_XmlStateDeleteColumn {
  int16_t doc_indicators[DB_XML_STATE_DELETE_BATCH];
  int32_t doc_ids[DB_XML_STATE_DELETE_BATCH];
  DB_SDA_DEF shared_sda;
  int32_t shared_prepared;
  DB_SDA_DEF delete_sda;
  int32_t delete_prepared;
  int32_t delete_rows; /* positions of the prepared DELETE */
  int32_t delete_ids[DB_XML_STATE_DELETE_QUEUE];
  int32_t delete_count;
} DB_XmlStateDeleteColumn;

/* The XML side of deleting rows from an edit state in batches: one column
 * entry per XML column of the stream's XML handle, in its order; the
 * caller sets row_count to the rows of the batch. */
typedef struct DB_XmlStateDelete {
  SE_WCHAR base_table[DB_QUALIFIED_NAME_UNITS];
  SE_WCHAR adds_table[DB_QUALIFIED_NAME_UNITS];
  SE_WCHAR rowid_column[32];
  int32_t row_count;
  int32_t column_count;
  DB_XmlStateDeleteColumn *columns;
} DB_XmlStateDelete;

/* Zeroes ctx and sizes it for the stream's XML columns; a stream without
 * an XML handle (or with one of no columns) is first given one listing
 * every XML column of the registration's table. Released by
 * db_xml_state_delete_free. 0, -12, or the column look-up's status. */
int db_xml_state_delete_init(DB_StreamRecord *stream, const SE_Registration *registration,
                             DB_XmlStateDelete *ctx);
void db_xml_state_delete_free(DB_XmlStateDelete *ctx);
/* Queues, per XML column, the document of buffered row `row` that no other
 * row of the base or adds table references (a NULL document queues
 * nothing). 0; -65; the multiply-used test's status. */
int db_state_delete_xml(DB_StreamRecord *stream, const SE_Registration *registration,
                        DB_XmlStateDelete *ctx, int32_t row);
/* Deletes the queued documents of every column (nothing for a batch of no
 * rows) with one DELETE per column whose positions beyond its queue are
 * bound NULL; the queues are emptied. 0, a prepare's status, or -51 with
 * the stream's extended error (the statements are freed). */
int db_state_delete_xmldocs(DB_StreamRecord *stream, DB_XmlStateDelete *ctx);
/* One new temporary row-id log (flags 0x2 and 0x8) per XML column of the
 * registration's table, over table, holding the column's document ids of
 * the rows chosen; *logs (zeroed records, the caller frees the array and
 * deletes the logs) and *columns (the cache's entries in column order;
 * the caller frees the array) have *count elements, none for a table
 * without XML columns. A failure to name or open a log is returned and
 * the logs made stay; a failure to fill or close one deletes every log of
 * the call and is returned with the extended error it left.
 *   _: rows of state_id whose row ids the source log holds;
 *   _by_state: rows of the listed states (a list of decimal state ids);
 *   _by_sql: rows the caller's WHERE text selects ("\x01" in it stands for
 *   the log's column);
 *   _by_query: base rows deleted in deleted_at_states and adds rows of
 *   adds_states (table: the adds table). */
int db_xml_create_deleted_logfiles(DB_ConnectionRecord *conn, const SE_Registration *registration,
                                   const SE_WCHAR *table, const SE_LogFile *source,
                                   int64_t state_id, int32_t *count, DB_XmlColumnEntry ***columns,
                                   SE_LogFile **logs);
int db_xml_create_deleted_logfiles_by_state(DB_ConnectionRecord *conn,
                                            const SE_Registration *registration,
                                            const SE_WCHAR *table, const SE_WCHAR *states,
                                            int32_t *count, DB_XmlColumnEntry ***columns,
                                            SE_LogFile **logs);
int db_xml_create_deleted_logfiles_by_sql(DB_ConnectionRecord *conn,
                                          const SE_Registration *registration,
                                          const SE_WCHAR *table, const SE_WCHAR *where,
                                          int32_t *count, DB_XmlColumnEntry ***columns,
                                          SE_LogFile **logs);
int db_xml_create_deleted_logfiles_by_query(DB_ConnectionRecord *conn,
                                            const SE_Registration *registration,
                                            const SE_WCHAR *adds, const SE_WCHAR *deletes,
                                            const SE_WCHAR *deleted_at_states,
                                            const SE_WCHAR *adds_states, int32_t *count,
                                            DB_XmlColumnEntry ***columns, SE_LogFile **logs);
/* Deletes the documents the logs list (log c for column c) that no row of
 * the business table and none of its adds table references, committed
 * when commit is set. 0 or the failing DELETE's status (later columns are
 * not purged). */
int db_xml_delete_orphan_docs_by_log(DB_ConnectionRecord *conn, const SE_Registration *registration,
                                     int32_t count, DB_XmlColumnEntry *const *columns,
                                     const SE_LogFile *logs, int32_t commit);

/* ---- XML schemas (xml_schemas.cpp) ---------------------------------------------- */

/* One row of ALL_XML_SCHEMAS as read (texts with room for their
 * terminators); its document value is allocated with it and left empty. */
typedef struct DB_XmlSchemaRow {
  SE_WCHAR owner[31];
  SE_WCHAR schema_url[768];
  SE_XmlValue *document;
  SE_WCHAR local[4];
  SE_WCHAR hier_type[12];
  SE_WCHAR binary[4];
  SE_WCHAR hidden[4];
} DB_XmlSchemaRow;

/* Registers the schema of the record's first document under its URL for
 * the current user (local, tables generated, no types or beans, not
 * forced), with the first register option of its flags. 0, -488 for a URL
 * over 767 characters, -482 without a document, -12, -51, or the
 * procedure's refusal. */
int DB_xmlschema_create(DB_ConnectionRecord *conn, const SE_XmlSchemaInfo *schema);
/* Evolves the schema of url to schema's first document, with the
 * stylesheet's first document as transform when it has one of some
 * length; the hidden binary copies are purged after. 0, -482 without a new
 * document, -12, -51, the refusal, or the purge's status. */
int DB_xmlschema_update(DB_ConnectionRecord *conn, const SE_WCHAR *url,
                        const SE_XmlSchemaInfo *schema, const SE_XmlSchemaInfo *stylesheet,
                        int32_t options);
/* Reads the current user's schema of url into *schema (zeroed first): its
 * URL, its property bits, and a document list with one empty entry per
 * row, released by DB_xmlschema_free_info. 0, -485 for no such schema,
 * -12 or -51. */
int DB_xmlschema_get_info(DB_ConnectionRecord *conn, const SE_WCHAR *url, SE_XmlSchemaInfo *schema);
/* Frees the document list DB_xmlschema_get_info gave the record. */
void DB_xmlschema_free_info(SE_XmlSchemaInfo *schema);
/* Deletes the schema of url with the first delete option of options
 * (DELETE_CASCADE without one); the hidden binary copies are purged after.
 * 0, -51, the refusal, or the purge's status. */
int DB_xmlschema_delete(DB_ConnectionRecord *conn, const SE_WCHAR *url, int32_t options);

/* ---- Side-table access (xml_grants.cpp) -------------------------------------------- */

/* Grants privileges (2 SELECT, 4 UPDATE, 8 INSERT, 16 DELETE; SELECT added
 * to any write) on the registration's table, WITH GRANT OPTION when
 * with_grant is set, and on the document and index tables of its XML
 * columns, which with UPDATE also get SELECT, INSERT and DELETE. 0, the
 * business grant's or a document-table grant's status. */
int db_xml_grant_access(DB_ConnectionRecord *conn, const SE_Registration *registration,
                        int32_t privileges, int32_t with_grant, const SE_WCHAR *grantee);
/* Revokes privileges from grantee on the side tables of the table's XML
 * columns (the business table is the caller's): SELECT stays while kept
 * holds a write privilege (-441 when nothing is left to revoke); revoking
 * UPDATE also takes INSERT and DELETE unless kept holds them, and while
 * kept holds UPDATE, INSERT and DELETE stay. 0 or a document-table
 * revoke's status. */
int db_xml_revoke_access(DB_ConnectionRecord *conn, const SE_Registration *registration,
                         int32_t privileges, const SE_WCHAR *grantee, int32_t kept);

/* ---- Document upkeep (xml_upkeep.cpp) -------------------------------------------- */

/* Replaces the stream's XML handle by one holding every XML column of the
 * registration's table, in catalogue order (an empty one for a table
 * without them). 0, -12 or the catalogue read's status. */
int db_xml_handle_of_table(DB_StreamRecord *stream, const SE_Registration *registration);
/* *shared := 1 when two or more rows of the base and adds tables reference
 * document doc_id. With prepare the statement is prepared on sda first
 * (the caller frees sda); later calls reuse it. 0; a prepare's status; -51
 * with the stream's extended error. */
int db_is_xml_multiply_used(DB_StreamRecord *stream, const SE_WCHAR *base_table,
                            const SE_WCHAR *adds_table, const SE_WCHAR *rowid_column,
                            const SE_WCHAR *xml_column, int32_t doc_id, int32_t prepare,
                            DB_SDA_DEF *sda, int32_t *shared);
/* The document ids of the row whose rowid_column holds row_id (its current
 * version when the table keeps its history in its own rows), one per XML
 * column of the table in catalogue order, -1 for NULL, in *ids (the
 * caller frees); the stream's XML handle is replaced by one holding the
 * column list. 0 (no array for a table without XML columns); -12; a
 * prepare's status; -51 with the stream's extended error, a row id that
 * selects no row included. */
int db_xml_fetch_ids(DB_StreamRecord *stream, const SE_Registration *registration,
                     const SE_WCHAR *rowid_column, int32_t row_id, int32_t **ids);
/* Deletes, committed, every document of the table's XML columns that no
 * business row (and, with with_adds, no row of the adds table) references.
 * 0 or the failing DELETE's status. */
int db_xml_delete_orphan_docs(DB_ConnectionRecord *conn, const SE_Registration *registration,
                              int32_t with_adds);

/* ---- XPath (xpath_parse.cpp, xpath_sql.cpp) ------------------------------------ */

int DB_xpath_validate_tag(DB_ConnectionRecord *conn, const SE_WCHAR *path);
int DB_xmlindex_validate_datatype(DB_ConnectionRecord *conn, int32_t data_type);
/* 0 when the two texts share a word (letter case ignored), -1, -12. */
int S_compare_tag_value(const SE_WCHAR *first, const SE_WCHAR *second);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstdlib>
#include <string>
/* A stream record of its own over a connection, through which a table's
 * XML columns are read (db_xml_handle_of_table, db_xml_fetch_ids) while
 * the caller's stream keeps its own XML handle (its prepared inserts and
 * updates) for its later rows. Its handle goes with it. */
struct DB_TableXmlStream {
  DB_StreamRecord stream{};
  explicit DB_TableXmlStream(DB_ConnectionRecord *conn) { stream.connection = conn; }
  ~DB_TableXmlStream() {
    if (!stream.xml_handle) return;
    db_free_xml_handle(stream.connection, stream.xml_handle);
    std::free(stream.xml_handle);
  }
  DB_TableXmlStream(const DB_TableXmlStream &) = delete;
  DB_TableXmlStream &operator=(const DB_TableXmlStream &) = delete;
};
/* The XML pieces of one table a statement writes in one place: the row
 * limits (XPath filters and document-property restrictions), the fetched
 * documents (each row's document, outer-joined), or both. A version view
 * that holds the row limits in its branches leaves the fetched documents
 * to the statement around it, joined through the view's alias. */
enum DB_XmlQueryParts { DB_XML_ROW_LIMITS = 1, DB_XML_FETCHED_DOCS = 2, DB_XML_ALL_PARTS = 3 };
/* FROM items, each ending in ",", that the parts of owner.table add: the
 * document table of a filter written as SQL (once per column), the data
 * table of a filter kept in a log file under the alias XLF_<column id>,
 * the document tables of the fetched and the property columns. 0 or the
 * log-file look-up's status. */
int db_xml_query_from_items(DB_StreamRecord *stream, const SE_WCHAR *owner, const SE_WCHAR *table,
                            int32_t parts, std::u16string *from);
/* Appends to *where (" WHERE " or " AND " first) the conditions of the
 * parts of owner.table, whose rows the statement reads under qualifier.
 * 0 or the log-file look-up's status. */
int db_xml_query_conditions(DB_StreamRecord *stream, const SE_WCHAR *owner, const SE_WCHAR *table,
                            const std::u16string &qualifier, int32_t parts, std::u16string *where);
/* Under the host's ANSI joins: the joins (each starting with a blank) by
 * which the parts of owner.table, whose rows the statement reads under
 * qualifier, come into the join chain behind the item of that table: the
 * document table of a column's filters written as SQL inner-joined on
 * their conditions, a filter's log file data table (XLF_<column id>)
 * inner-joined on the row ids it holds, the document tables of the
 * fetched and the property columns outer-joined. The document-property
 * conditions go into the WHERE clause (db_xml_query_property_conditions).
 * 0 or the log-file look-up's status. */
int db_xml_query_join_items(DB_StreamRecord *stream, const SE_WCHAR *owner, const SE_WCHAR *table,
                            const std::u16string &qualifier, int32_t parts, std::u16string *joins);
/* Appends to *where (" WHERE " or " AND " first) the document-property
 * conditions of the query, once, with the table of its last entry (when
 * that is owner.table): one, or a group of several joined by OR. */
void db_xml_query_property_conditions(const DB_StreamRecord *stream, const SE_WCHAR *owner,
                                      const SE_WCHAR *table, std::u16string *where);
/* With join_documents, appends to the select list (items ending in ", ")
 * the row id of each fetched column's document, then each document, and
 * makes db_xml_query_from_items and db_xml_query_conditions add their
 * document tables, outer-joined; without it the documents are read by id.
 * Called once per statement, before its FROM and WHERE clauses. 0. */
int db_xml_query_select_items(DB_StreamRecord *stream, bool join_documents, std::u16string *select);
/* -344 when a filter holding a condition was joined to no table of the
 * statement; else 0. */
int db_xml_query_check_joined(const DB_StreamRecord *stream);
#endif

#endif /* DB_XML_H */
