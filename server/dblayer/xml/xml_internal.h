// Private declarations of the XML column subsystem: the stream handle, the
// catalogue writers shared by its modules, and small statement helpers.
// Other subsystems see only db_xml.h.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_xml.h"
#include "qel_deflate.h"

// A stream's XML handle (write side): per XML column of the stream, its
// cache entry, its position among the stream's columns and its prepared
// statements; the document and text-value buffers are shared by all.
struct DB_XmlStreamHandle {
  int32_t column_count;
  DB_XmlColumnEntry **columns; /* the connection's cache entries */
  int32_t *positions;
  int32_t *doc_kinds; /* 0 unknown, 1 BLOB, 2 CLOB, 3 NCLOB */
  int32_t *text_methods;
  char (*text_memory)[35];
  DB_SDA_DEF *doc_inserts;
  DB_SDA_DEF *index_inserts;
  DB_SDA_DEF *doc_updates;
  DB_SDA_DEF *doc_deletes;
  DB_SDA_DEF *index_update_inserts;
  DB_SDA_DEF *index_deletes;
  int32_t inserts_prepared;
  int32_t update_batch; /* n of the prepared update statements; 0 none */
  SES_DeflateState *compressor;
  unsigned char *doc_buffer;
  int32_t doc_size;
  SE_WCHAR *text_buffer;
  int32_t text_size; /* bytes */
  /* select-list positions recorded by db_is_xml_column */
  int32_t *select_positions;
  /* query streams (xml_query.cpp): per fetched column the document read
   * by id, the stored bytes read or fetched (a compressed document is
   * handed to the host from there, so each column keeps its own until
   * its next row) and the host's copy of the document */
  DB_SDA_DEF *doc_reads;
  int32_t *doc_read_ids; /* the id bound to each read */
  unsigned char **host_buffers;
  int32_t *host_sizes;
  std::string *read_buffers; /* new[] of column_count */
  /* 1 when the statement selects each fetched column's document row id and
   * document behind its other columns (outer-joined document tables), so
   * that the documents arrive in the stream's attribute arrays; per column
   * the statement pieces written so far (1 FROM item, 2 join condition) */
  int32_t array_docs;
  int32_t *doc_written;
  /* XPath filters: per filter its column, its condition over the
   * document table (or none), its log file's name and data id, and
   * whether the statement builder has joined it */
  int32_t xpath_count;
  DB_XmlColumnEntry **xpath_columns;
  SE_WCHAR **xpath_sql;
  SE_WCHAR (*xpath_logs)[DB_LOG_NAME_UNITS];
  int32_t *xpath_data_ids;
  int32_t *xpath_joined;
  /* document-property list: columns whose rows the query limits to
   * documents of a doc_property value */
  int32_t property_count;
  DB_XmlColumnEntry **property_columns;
  int32_t *property_values;
  /* The column (index into columns) whose documents the stream handles
   * now; 0 until a stream builder moves it. */
  int32_t current_column;
};

// n zeroed elements (one at least) into *out; false when out of memory.
template <typename T>
bool db_xml_alloc(T **out, int32_t n) {
  *out = static_cast<T *>(calloc(size_t(n > 0 ? n : 1), sizeof(T)));
  return *out != nullptr;
}

// "NOT EXISTS (...)" of the rows of table whose column references the
// document of doc_table (xml_upkeep.cpp).
std::u16string db_xml_unreferenced(const SE_WCHAR *table, const SE_WCHAR *column,
                                   const SE_WCHAR *doc_table);
// A table of owner and name as stored (the catalogue's and the
// registration's spelling) written as SQL: each part quoted where it needs
// it, so that "Gx q" or "Gsq" is not read as GX Q or GSQ; the table alone
// for an empty owner. 0 with the text in out (DB_QUALIFIED_NAME_UNITS
// units); -65 or -66 (a part no identifier may hold, or too long) with out
// empty (xml_column_cache.cpp).
int db_xml_table_sql(const SE_WCHAR *owner, const SE_WCHAR *table, SE_WCHAR *out);
// Owner (the connection's user when the name has none) and table of a
// table named as SQL writes it, each as stored (xml_column_cache.cpp).
void db_xml_stored_table(DB_ConnectionRecord *conn, const SE_WCHAR *name, std::u16string *owner,
                         std::u16string *table);
// Owner, table and column of a column reference "[[owner.]table.]column"
// written as SQL, split at its last dot outside double quotes, each part
// as stored; a part the reference does not name stays empty.
void db_xml_stored_column(DB_ConnectionRecord *conn, const SE_WCHAR *name, std::u16string *owner,
                          std::u16string *table, std::u16string *column);
// Whether a table named as SQL writes it is the table owner.table as
// stored: every part compared as stored, never ignoring case.
bool db_xml_names_table(DB_ConnectionRecord *conn, const SE_WCHAR *name, const SE_WCHAR *owner,
                        const SE_WCHAR *table);
// Executes the prepared and defined select sda and calls row() after each
// row fetched one at a time, until the rows end or row() answers false. 0,
// or -51 with the Oracle error recorded on the connection
// (xmldb_indexes.cpp).
int db_xml_fetch_each(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, bool (*row)(void *context),
                      void *context);

// Synchronises the column's Oracle Text indexes: its tag index's text
// index when the index record has a type, and with documents the document
// table's too, whose LOBs are then set to be cached. 0 or the failing
// step's status.
int S_update_text_index_by_column(DB_ConnectionRecord *conn, int32_t column_id,
                                  const SE_XmlIndexInfo *index, const SE_WCHAR *memory,
                                  bool documents);

// 1 BLOB, 2 CLOB, 3 NCLOB, by the storage bits the column was made with.
int32_t db_xml_doc_kind(const DB_XmlColumnEntry *e);
/* The kind of owner.table's XML_DOC column as the table describes it: 1
 * BLOB, 2 CLOB, 3 NCLOB; 0 (status 0) when the table has no such column;
 * -53 for a column of another type; a describe failure. */
int db_xml_doc_column_type(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                           int32_t *kind);
// Writes the 8-byte header of a document handed to the host uncompressed:
// its length from byte 0 (SES_encode_varLONG), bit 0x02 of byte 5 set.
void db_xml_uncompressed_header(unsigned char *header, LONG length);
// Reads the single LONG or LONG RAW value of the executed, dynamically
// defined select sda piece by piece into *bytes; 0, DB_ORA_NO_DATA without a row, or
// the fetch's Oracle status.
int db_xml_read_long(DB_SDA_DEF *sda, std::string *bytes);
// The UTF-16 text (bytes) in the encoding its own XML declaration names,
// UTF-8 without one; 0 or the converter's status.
int db_xml_text_to_encoding(const std::string &utf16, std::string *out);

// Catalogue writers over the xml_util package (xml_catalogue.cpp).
int db_xml_insert_column_rec(DB_ConnectionRecord *conn, int32_t registration_id,
                             const SE_WCHAR *column, int32_t *column_id, int32_t minimum_id,
                             const SE_WCHAR *keyword, int32_t xflags);
int db_xml_delete_column_rec(DB_ConnectionRecord *conn, int32_t column_id);
int db_xml_update_column_rec(DB_ConnectionRecord *conn, int32_t column_id, int32_t index_id,
                             int32_t minimum_id, const SE_WCHAR *keyword, int32_t xflags);

// The XML column cache (xml_column_cache.cpp); its look-up is db_xml.h's.
// Every XML column of owner.table, both as stored (the list as
// db_construct_xml_cache's; db_xml_table_sql's refusal of the names).
int db_xml_table_columns(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                         int32_t *count, DB_XmlColumnEntry ***list);
int db_xml_cache_add(DB_ConnectionRecord *conn, const SE_XmlColumnInfo *info,
                     int32_t registration_id);
void db_xml_cache_delete(DB_ConnectionRecord *conn, const SE_XmlColumnInfo *info);
// Marks every entry to be read again at its next look-up: the catalogue's
// column rows changed through this connection.
void db_xml_cache_mark_stale(DB_ConnectionRecord *conn);

// The index alteration of an XMLType column (xmldb_indexes.cpp): an
// XMLIndex is created when the column has none, the column's XMLIndexes
// are dropped when the record has no index, otherwise nothing; other
// columns' indexes stay. 0 or the failing step's status.
int db_xmldb_alter_index(DB_ConnectionRecord *conn, const SE_XmlColumnInfo *column,
                         const SE_XmlIndexInfo *stored);
// Load mode (load) of an XMLType column: its own XMLIndex and Oracle Text
// indexes are dropped from its table and adds table, its validation
// trigger stays; normal mode creates those its record and keyword call
// for and it lacks. Both can be repeated. 0 or the first failure
// (xmldb_indexes.cpp).
int db_xmldb_set_mode(DB_ConnectionRecord *conn, const SE_XmlColumnInfo *column, bool load);

// The next token of a trigger body from *cursor (moved to the token's
// start; *length its bytes, 0 at the end): "(", ")" and "." alone, a
// number of digits and dots, or a name. -1 with *cursor emptied for a
// sign inside a number.
int db_xmldb_next_token(const char **cursor, int32_t *length);

// The DBTUNE record of a column's keyword into *kw (none for an empty
// keyword); 0, -87 for a keyword DBTUNE does not hold, or the read's status
// (xml_tables.cpp).
int db_xml_keyword(DB_ConnectionRecord *conn, const SE_WCHAR *keyword, DBTUNE_KEYWORD_INFO **kw);

// One text bound as UTF-16 with a NULL indicator when empty.
struct DB_XmlTextBind {
  std::u16string text;
  sb2 ind = 0;
  void set(const SE_WCHAR *value, bool null_when_empty) {
    text = value ? value : u"";
    ind = (null_when_empty && text.empty()) ? -1 : 0;
  }
  int bind(DB_SDA_DEF *sda, const char *name) {
    return db_sda_bind_by_name(sda, name, text.data(), sb4(2 * text.size()), SQLT_CHR, &ind,
                               nullptr);
  }
};

// Copies an index record with its own tag array; 0 or -12.
int db_xml_duplicate_index(const SE_XmlIndexInfo *source, SE_XmlIndexInfo *target);

// Keeps a copy of the connection's extended error for a clean-up that
// must not overwrite it; restore() puts it back.
class DB_XmlErrorKeeper {
 public:
  explicit DB_XmlErrorKeeper(DB_ConnectionRecord *conn) : conn_(conn), kept_(conn->xerr) {}
  void restore() { db_instance_set_xerr(conn_, &kept_); }

 private:
  DB_ConnectionRecord *conn_;
  DB_ExtendedErrorRecord kept_;
};

// ---- Documents and their index rows (xml_documents.cpp) ------------------------

// A string tag's value holds fewer UTF-16 units than this.
constexpr int32_t DB_XML_STRING_TAG_UNITS = 256;

// One index row of a document: the value at its position in the tag list
// and the index tag it is written under.
struct DB_XmlIndexRow {
  int32_t position;
  const SE_XmlIndexTag *tag;
  const XMLTAG_INFO *value;
};

// The index rows of a document's tag list under column e's index, in list
// order: one per value whose path is one of the index's tags (compared
// with or without letter case). A value whose type differs from its tag's
// gets no row; the first of them in *conflict. 0, or -451 for a string
// value of DB_XML_STRING_TAG_UNITS units or more (the last row holds it).
int db_xml_index_rows(const DB_XmlColumnEntry *e, bool case_sensitive, const DB_XmlTagList &tags,
                      std::vector<DB_XmlIndexRow> *rows, const XMLTAG_INFO **conflict);

// The stored bytes of a BLOB document of column e: the 8-byte length
// header and the bytes deflated by the handle's compressor (into its
// document buffer), or the bytes as given for an uncompressed column. 0,
// -12, or the compressor's failure.
int db_xml_stored_blob(DB_XmlStreamHandle *h, const DB_XmlColumnEntry *e, const SE_XmlValue *v,
                       const unsigned char **bytes, int32_t *length);
// A stored document of column e as the parser reads it: inflated from
// behind its header (whose length must be what inflates, at most
// DB_XML_MAX_DOCUMENT_BYTES), the raw bytes, or text in the encoding its
// declaration names. 0, -340 for a damaged compressed document, or a
// conversion's status.
int db_xml_document_bytes(const DB_XmlColumnEntry *e, const std::string &stored, std::string *out);

// ---- XPath expression trees (xpath_parse.cpp, xpath_sql.cpp) -------------------

// Predicate operators; codes 1 and 2 are the connectors AND and OR.
enum {
  DB_XP_OP_NONE = 0,
  DB_XP_OP_EQ = 3,
  DB_XP_OP_NE,
  DB_XP_OP_LE,
  DB_XP_OP_LT,
  DB_XP_OP_GE,
  DB_XP_OP_GT,
  DB_XP_OP_CONTAINS
};
// Value types of predicate elements (not the index tag data types).
enum { DB_XP_VALUE_NONE = 0, DB_XP_VALUE_NUMBER = 1, DB_XP_VALUE_TEXT = 2, DB_XP_VALUE_STRING = 3 };

// Units of an XPath step path with its terminator; a predicate's path is a
// copy of its step's.
constexpr size_t DB_XPATH_PATH_UNITS = 512;

struct DB_XpathPred {
  int32_t kind; /* 0 element, 1 group */
  SE_WCHAR path[DB_XPATH_PATH_UNITS];
  SE_WCHAR *name;  /* owned */
  SE_WCHAR *value; /* owned; none for an existence test */
  int32_t value_type;
  int32_t op;
  int32_t attribute;
  int32_t alias;
  DB_XpathPred *next;
  DB_XpathPred *group;
  int32_t connector; /* 0 none, 1 AND, 2 OR */
  SE_WCHAR logfile[DB_LOG_NAME_UNITS];
};

struct DB_XpathExpr {
  int32_t kind; /* 0 location step, 1 group */
  int32_t alias;
  SE_WCHAR path[DB_XPATH_PATH_UNITS];
  DB_XpathPred *pred;
  DB_XpathExpr *next;
  DB_XpathExpr *group;
  int32_t connector;
  SE_WCHAR logfile[DB_LOG_NAME_UNITS];
};

struct DB_XpathContext {
  std::u16string token;
  int32_t token_kind;
  DB_ConnectionRecord *conn;
  DB_XpathExpr *root;
  int32_t combine_count;
  SE_Registration registration;
  int32_t column_id;
  int32_t index_id;
  DB_ExtendedErrorRecord error;
  int32_t report;    /* 1 until the first error is recorded */
  int32_t wildcard;  // 1 while every step path is the wildcard step
  int32_t depth;     // the readers' nesting while parsing
};

// Parses text into ctx->root: 0 (no tree for an empty text), -65, -12,
// -345, -346, -370.
int db_xpath_parse(DB_XpathContext *ctx, const SE_WCHAR *text);
void db_xpath_freeExpr(DB_XpathExpr **node);
void db_xpath_freePred(DB_XpathPred **node);
// 0, -346, -355, -356 or -12; *position the 1-based failing character.
int db_xpath_validate_tag(DB_ConnectionRecord *conn, const SE_WCHAR *path, int32_t *position);
// The data type of the tag path in the connection's cached index index_id;
// 0 when no tag matches. Always 0.
int db_get_indexed_tag_type(DB_ConnectionRecord *conn, const SE_WCHAR *path, int32_t index_id,
                            int32_t *data_type);
// The SQL route of an XPath tree: " <doc table>.QEL_XML_ID IN " and the
// subqueries over the index and index tags tables into *sql. 0, or -1 or
// -346 when the tree cannot be written as SQL (the log-file route takes it).
int db_xpath_sql(const DB_XpathExpr *root, const SE_WCHAR *doc_table, const SE_WCHAR *idx_table,
                 const SE_WCHAR *tags_table, int32_t index_id, std::u16string *sql);
// The log-file route of an XPath filter: every element's documents read by
// its own query and folded, AND before OR, into one temporary row-id log
// named in the root's log-file name (xpath_logfile.cpp). 0, -343, -345,
// -346, -370, -424, -12, -51, or a log operation's status.
int db_generate_xpath_expr_logfile(DB_XpathContext *ctx);
// Texts of XPath values in generated SQL (xpath_sql.cpp; literals are
// quoted by db_sql_literal): a text to be matched literally by LIKE ...
// ESCAPE '\' ("%", "_" and the backslash escaped, to be quoted after), a
// number as the value read, an operator's text, and the tag condition of a
// predicate element.
std::u16string db_xpath_like_escape(const SE_WCHAR *text);
// Whether a step's path is the wildcard step "//*".
bool db_xpath_wildcard(const SE_WCHAR *path);
std::u16string db_xpath_number(const SE_WCHAR *text);
const char *db_xpath_operator(int32_t op);
std::u16string db_xpath_tag_condition(const DB_XpathPred *p);
// A string or number element's comparison of the index row x: strings
// without regard to case (CONTAINS as a LIKE of the escaped value),
// numbers by the value read.
std::u16string db_xpath_value_condition(const DB_XpathPred *p);

/* Copies entry `index` of the XMLType table cache; 0, -12, -66 for a bad
 * index (column_xmldb.cpp). */
extern "C" int S_table_describe_from_cache(DB_ConnectionRecord *conn, int32_t index, int16_t *count,
                                           SE_COLUMN_DEFW **defs, int32_t **define_types,
                                           int32_t **define_sizes);

extern "C" {

// ---- XMLType values of streams (xmldb_values.cpp)
/* Hands the fetched document of column (1 and up) in row of the fetch
 * array to the host: its serialised text behind the 8-byte header of an
 * uncompressed document (length counts the bytes after it), doc_id 0;
 * value->data is the caller's to free; a NULL document gives no data
 * (length 0). The document is freed and the row's place emptied. 0, -12,
 * or -51 for a serialisation failure. */
int db_extract_xmldb_column(DB_StreamRecord *stream, int32_t column, int32_t row,
                            SE_XmlValue *value);
/* *document: value's bytes parsed into a new document (the caller frees
 * it); no value leaves it alone. 0 or -1. */
int db_xmldb_dom_load(DB_StreamRecord *stream, const SE_XmlValue *value, void **document);
/* documents[index] serialised into value (length and data, no header; the
 * caller frees data); the document is freed and its place emptied either
 * way. 0, -12 or -51. */
int db_xmldb_dom_get_doc(DB_StreamRecord *stream, void **documents, int32_t index,
                         SE_XmlValue *value);
/* documents[index] serialised and loaded again into *document. */
int db_xmldb_dom_copy(DB_StreamRecord *stream, void **documents, int32_t index, void **document);
/* *copy: a new value holding value's bytes after its 8-byte header (length
 * one less); nothing for no value or a length below 2. 0 or -12. */
int db_xmldb_xmldoc_copy(const SE_XmlValue *value, SE_XmlValue **copy);
/* Synchronises the text indexes of the handle's indexed columns whose
 * text-update method is method (1 BUFFERED, at stream close). 0 or the
 * first failure. */
int db_xml_update_all_text_indexes(DB_ConnectionRecord *conn, struct DB_XmlStreamHandle *handle,
                                   int method);
/* *index: the entry of table and owner, both as stored (never ignoring
 * case), -1 when absent; 0. */
int db_xmldb_scan_table_cache(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                              const SE_WCHAR *owner, int32_t *index);
/* Appends a deep copy of entry (oracle_types: define types, dbms_types:
 * define sizes); 0 or -12. */
int db_xmldb_add_table_cache(DB_ConnectionRecord *conn, const DB_XmldbTableEntry *entry);
/* *position: index of the first XML column named column, or the column
 * count when there is none; 0 or the describe status. */
int db_col_pos_xmldb(DB_ConnectionRecord *conn, const SE_WCHAR *table, const SE_WCHAR *column,
                     int32_t *position);

// ---- XMLType columns: indexes, validation trigger, removal (xmldb_indexes.cpp)
/* CREATE INDEX index ON table (column) of kind 1 (XDB.XMLINDEX) or 2
 * (CTXSYS.CONTEXT). 0, -66 for another kind or a name that is no SQL
 * name, or the DDL's status. */
int db_xmldb_index_create(DB_ConnectionRecord *conn, const SE_WCHAR *table, const SE_WCHAR *column,
                          const SE_WCHAR *index, void *unused, int32_t kind);
/* The names of the current user's XMLIndexes on table (at most 100) as an
 * array of *count names of 30 units (SES_allocate_wstring_array; none when
 * the count is 0). 0, -12, or -51 recorded. */
int db_xmldb_xmlindex_get_list(DB_ConnectionRecord *conn, const SE_WCHAR *table, int32_t *count,
                               SE_WCHAR ***names);
/* The row trigger <table><position>_IU that refuses (ORA-20000) a new
 * document of column that is not valid against the schema of url. 0, -66
 * for a name that is no SQL name, or the DDL's status. */
int db_xmldb_schema_validate(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                             const SE_WCHAR *column, const SE_WCHAR *url, int32_t position);
/* *schema: the schema URL the validation trigger of table (owner-qualified,
 * or the session user's) checks column against, in slot 1 of the
 * connection's UTF-16 pool; empty when the table's first trigger is none
 * for that column. 0, -1, -66 for no table name, or -51 recorded. */
int db_xmldb_get_schema(DB_ConnectionRecord *conn, const SE_WCHAR *table, const SE_WCHAR *column,
                        SE_WCHAR **schema);
/* Makes info's column an XMLType column of the registration's table (and
 * of its adds table when multiversioned), stored as binary XML, replacing
 * an integer column of that name: its XMLIndex and, per its keyword's
 * XMLDB_INDEX_* settings, its Oracle Text index when info has an index,
 * its validation trigger when info names a schema. No catalogue row. 0,
 * -53 for an existing column that is no integer column, -66 for a name
 * that is no SQL name, -87, or -51. */
int db_xmldb_column_create(DB_ConnectionRecord *conn, SE_XmlColumnInfo *info,
                           const SE_Registration *registration);
/* Drops the column's validation trigger and its own domain indexes on
 * owner's table (a failure noted, the loop goes on), then the column. The column drop's failure,
 * else the last index drop's, else 0. */
int db_xmldb_column_index_delete(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                 const SE_WCHAR *table, const SE_WCHAR *column);
/* Removes an XMLType column with its domain indexes from the
 * registration's table and, on a multiversioned table, its adds table. */
int db_xmldb_column_delete(DB_ConnectionRecord *conn, const SE_XmlColumnInfo *info,
                           const SE_Registration *registration);

// ---- Catalogue: indexes, tags and columns (xml_catalogue.cpp)
/* *handle: the connection's XML column cache; returns conn. */
DB_ConnectionRecord *db_get_xml_cache_handle(DB_ConnectionRecord *conn, DB_XmlColumnCache **handle);

// ---- Column look-ups (xml_columns.cpp)
/* The column id of the registration's XML column: 0; -343 when the
 * registration has no XML column of that name; -51 (extended error set);
 * a prepare's status. */
int db_xml_column_get_id_by_name(DB_ConnectionRecord *conn, int32_t registration_id,
                                 const SE_WCHAR *column, int32_t *column_id);

// ---- Document and index tables (xml_tables.cpp)
/* The connection-wide load mode: nothing to switch, always 0. */
int db_xml_set_load_mode(void);

// ---- XML schemas (xml_schemas.cpp)
/* The rows of url's schema for the current user (at most one), freed with
 * db_xml_schema_rows_free. 0, -485, -12 or -51. */
int db_xml_schema_get_info(DB_ConnectionRecord *conn, const SE_WCHAR *url, int32_t *count,
                           DB_XmlSchemaRow **rows);
void db_xml_schema_rows_free(DB_XmlSchemaRow *rows, int32_t count);
/* Purges the current user's hidden binary copies of url's schema. 0, -51,
 * or a purge's refusal (a report of no rows counts as success). */
int db_xml_schema_purge(DB_ConnectionRecord *conn, const SE_WCHAR *url);

// ---- XPath (xpath_parse.cpp, xpath_sql.cpp)
/* An XPath filter of an XML column, as the SQL condition " <doc
 * table>.QEL_XML_ID IN (...)" in *sql, or, when it cannot be written so or
 * USEXPATHLOGFILE is set (and a step is other than the wildcard step), as a
 * temporary row-id log of the table holding the matching document ids:
 * its name in log_name (DB_LOG_NAME_UNITS) and its data id in *data_id
 * (the caller deletes the log). 0; -66 without log_name or data_id; -12;
 * the parser's status with the stream's (without a stream the
 * connection's) extended error set; -343, -370, -424, -51 or a log
 * operation's status from the log-file route. */
int db_generate_xpath_logfile(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                              const SE_Registration *registration, int32_t column_id,
                              int32_t index_id, const SE_WCHAR *xpath, SE_WCHAR *log_name,
                              int32_t *data_id, const SE_WCHAR *doc_table, std::u16string *sql);

}  // extern "C"

/* Operations of this subsystem that no other subsystem calls, with the
 * same C linkage as the public ones (db_xml.h). */
#ifdef __cplusplus
extern "C" {
#endif

int db_xmlindex_get_info_by_id(DB_ConnectionRecord *conn, int32_t index_id, SE_XmlIndexInfo *index);

/* The host's XML time-last-modified, or 0 without a callback. */
uint32_t db_xml_get_TLM(DB_ConnectionRecord *conn);

#ifdef __cplusplus
}
#endif
