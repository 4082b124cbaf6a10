// The objects of an XML column kept in the system's own tables: its
// document table qel_xml_doc<n> and document-id sequence, its tag-index
// table qel_xml_idx<n> and index-row sequence with their indexes, and the
// business-table column (an integer document id with its index and
// foreign key, on the adds table too for a multiversioned table). Creation,
// removal, truncation and the catalogue row's alteration. The rows of
// these tables are xml_documents.cpp.
//
// Invariants:
//   1. Every DDL of a create runs with its log flag, so a failure is logged
//      with its SQL and returned as a host status.
//   2. Clean-ups after a failure keep the connection's extended error of
//      that failure (DB_XmlErrorKeeper).
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "db_guard.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "db_shared_state.h"
#include "qel_status.h"
#include "qel_string.h"
#include "xml_internal.h"

namespace {

// DB_xmlcolumn_delete tests this bit on the registration to choose the XMLType path, while
// creation and the mode switches test XFLAG_DB_XML on the column itself.
constexpr int32_t kXmldbTable = 0x400000;  // registration flag: XML columns are XMLType
// Bit of object_flags that says the table has an adds table; object flags of 12 have it, since 12
// & 8 is 8. Column changes and emptiness checks must then cover both tables.
constexpr int kMultiversioned = 8;

// Failures come back as host statuses, so callers compare the result with SE_TABLE_NOEXIST and the
// like, not with Oracle numbers.
int S_ddl(DB_ConnectionRecord *conn, const std::u16string &sql) {
  return db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_RESET);
}

// The same without logging: the plain Oracle error number on failure.
int S_ddl_quiet(DB_ConnectionRecord *conn, const std::u16string &sql) {
  // Callers test this result against DB_ORA_ constants. Changing a call from one helper to the
  // other means changing its comparisons too.
  return db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_RESET);
}

// A clause of the keyword, with a blank in front, or nothing.
std::u16string S_param(const DBTUNE_KEYWORD_INFO *kw, int32_t id) {
  // A keyword that was found but not loaded counts as no keyword, so the SQL is built without its
  // clauses.
  if (!kw || !kw->loaded) return u"";
  const SE_WCHAR *v = db_get_dbtune_str_param(kw, id);
  // The leading blank lets callers append the clause straight to their SQL: a value of "PCTFREE 5"
  // gives " PCTFREE 5", and an unset one adds nothing.
  return v && v[0] ? std::u16string(u" ") + v : std::u16string();
}

// The PARAMETERS clause of a text index from the keyword's XML_IDX_INDEX_TEXT.
std::u16string S_text_parameters(const DBTUNE_KEYWORD_INFO *kw) {
  std::u16string text = S_param(kw, 136);
  // substr(1) takes off the blank that S_param put in front, so a value of "LEXER a" becomes "
  // PARAMETERS('LEXER a')" with no blank inside the quotes.
  return text.empty() ? text : u" PARAMETERS('" + text.substr(1) + u"')";
}

// The indexes of a column's document table: its doc_property index and
// the text index of its documents' text values.
std::vector<std::u16string> S_doc_table_indexes(int32_t n, const SE_WCHAR *doc_table,
                                                const DBTUNE_KEYWORD_INFO *kw) {
  // These are statements only; S_finish_column and DB_xml_set_normal_mode run them in this order.
  // For column 7 the names are xml_doc7_ix and xmldocix7_tx, and DB_xml_set_load_mode spells the
  // same names out again to drop them, so a rename must be made in both places.
  return {db_wformat("CREATE INDEX xml_doc%d_ix ON %U (doc_property) %U", n, doc_table,
                     S_param(kw, 124).c_str()),
          db_wformat("CREATE INDEX xmldocix%d_tx ON %U (xml_doc_val) INDEXTYPE IS CTXSYS.CONTEXT%U",
                     n, doc_table, S_text_parameters(kw).c_str())};
}

// The indexes of a column's tag-index table (the document id's first). A
// new table gets its string index before its text index; normal mode
// makes them again the other way round, as load mode drops them.
std::vector<std::u16string> S_idx_table_indexes(int32_t n, const SE_WCHAR *idx_table,
                                                const DBTUNE_KEYWORD_INFO *kw,
                                                bool text_before_string = false) {
  // The document id's index must stay at position 0, because DB_xml_create_index_table copies the
  // grants right after running that step. The suffixes id, tg, db, st and tx are repeated in
  // DB_xml_set_load_mode.
  std::vector<std::u16string> out = {
      db_wformat("CREATE INDEX xmlix%d_id ON %U (%U) %U", n, idx_table, u"QEL_XML_ID",
                 S_param(kw, 133).c_str()),
      db_wformat("CREATE INDEX xmlix%d_tg ON %U (tag_id) %U", n, idx_table,
                 S_param(kw, 134).c_str()),
      db_wformat("CREATE INDEX xmlix%d_db ON %U (double_tag) %U", n, idx_table,
                 S_param(kw, 135).c_str()),
      db_wformat("CREATE INDEX xmlix%d_st ON %U (string_tag) %U", n, idx_table,
                 S_param(kw, 197).c_str()),
      db_wformat("CREATE INDEX xmlix%d_tx ON %U (text_tag) INDEXTYPE IS CTXSYS.CONTEXT%U", n,
                 idx_table, S_text_parameters(kw).c_str())};
  // Positions 3 and 4 are the string and text indexes, so adding an entry before them means
  // changing these two numbers.
  if (text_before_string) std::swap(out[3], out[4]);
  return out;
}

// A column without index_info, or with an index type other than 1 or 2, counts as having no
// tag-index table, and the mode switches then leave the xmlix indexes out.
bool S_has_tag_index(const SE_XmlColumnInfo *info) {
  return info->index_info &&
         (info->index_info->index_type == 1 || info->index_info->index_type == 2);
}

// The comparison is with the bare table name, so callers pass reg->table_name and not the name
// qualified with its owner.
bool S_is_roz_table(const SE_WCHAR *table) {
  return SES_wa_strcasecmp(table, "ROZ_ITEMS") == 0 ||
         SES_wa_strcasecmp(table, "ROZ_ITEMRELATIONSHIPS") == 0;
}

// -366 when a row of the table (or of its adds table) holds a value in
// the column; -51 when that cannot be read.
int S_check_column_empty(DB_ConnectionRecord *conn, const SE_Registration *reg,
                         const SE_WCHAR *table, const SE_WCHAR *column) {
  std::u16string sql = db_wformat("SELECT COUNT(*) FROM %U WHERE %U IS NOT NULL", table, column);
  // For a multiversioned table one statement adds up both counts: 0 rows in the table and 3 in the
  // adds table give 3, which is not empty. A value found only in the adds table is therefore
  // enough to refuse.
  if (reg->object_flags & kMultiversioned) {
    SE_WCHAR adds[DB_TABLE_NAME_UNITS];
    db_make_adds_table_name(reg->registration_id, reg->owner, adds);
    sql = db_wformat(
        "SELECT SUM(n) FROM (SELECT COUNT(*) n FROM %U WHERE %U IS NOT NULL UNION ALL "
        "SELECT COUNT(*) n FROM %U WHERE %U IS NOT NULL)",
        adds, column, table, column);
  }
  int32_t values = 0;
  // A count that cannot be read is reported as an error and not as empty, since callers go on to
  // reuse or empty the column on success.
  if (db_execute_select_int(conn, sql.c_str(), &values) != SE_SUCCESS) return SE_DB_IO_ERROR;
  return values > 0 ? SE_XML_COLUMN_NOT_EMPTY : SE_SUCCESS;
}

// Checks an existing business-table column: an integer column allowing
// NULL without values (in the adds table either). *exists tells whether
// the column is there.
int S_check_user_column(DB_ConnectionRecord *conn, const SE_Registration *reg,
                        const SE_WCHAR *table, const SE_WCHAR *column, bool *exists) {
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  int rc = DB_table_describe_from_dbms(conn, table, nullptr, &count, &defs);
  if (rc != SE_SUCCESS) return rc;
  // This points into defs, so the type and the nullability are read before defs is freed. The name
  // comparison is exact, which is why S_xmlcolumn_create upper-cases the column name first.
  const SE_COLUMN_DEFW *found = nullptr;
  for (int16_t i = 0; i < count; i++)
    if (SES_wstrcmp(defs[i].name, column) == 0) found = &defs[i];
  *exists = found != nullptr;
  if (found && found->qel_type != DB_COLTYPE_INT32)
    rc = SE_INVALID_COLUMN_TYPE;
  else if (found && !found->nullable)
    rc = SE_COLUMN_NOT_NULLABLE;
  free(defs);
  // A missing column is a success with *exists false, and the caller then adds it. The count below
  // would fail on a column that is not there.
  if (rc != SE_SUCCESS || !found) return rc;
  return S_check_column_empty(conn, reg, table, column);
}

// The document column's type for the column's flags, adding the storage
// bits (ROZ_ITEMS and ROZ_ITEMRELATIONSHIPS keep theirs whatever DBTUNE says,
// as does a column without a keyword: NCLOB when the caller asks for
// uncompressed documents, a BLOB marked as such otherwise).
const char *S_doc_type(const SE_WCHAR *table, const DBTUNE_KEYWORD_INFO *kw, int32_t *xflags) {
  if (!S_is_roz_table(table) && kw) {
    // The keyword can switch uncompressed storage on but not off: a flag the caller has already
    // set stays set whatever the keyword says.
    if (SES_wa_strcasecmp(db_get_dbtune_str_param(kw, 127), "UNCOMPRESSED") == 0)
      *xflags |= XFLAG_UNCOMPRESSED;
    if (*xflags & XFLAG_UNCOMPRESSED) {
      const SE_WCHAR *type = db_get_dbtune_str_param(kw, 126);
      // The comma expression first sets the storage bit in *xflags and then returns the type name,
      // so the flag and the SQL type cannot drift apart.
      if (SES_wa_strcmp(type, "CLOB") == 0) return *xflags |= XFLAG_DOC_CLOB, "CLOB";
      if (SES_wa_strcmp(type, "NCLOB") == 0) return *xflags |= XFLAG_DOC_NCLOB, "NCLOB";
      // Any type setting other than the two above, an unset one included, ends here as a BLOB
      // marked with its bit.
      return *xflags |= XFLAG_DOC_BLOB, "BLOB";
    }
    // With a keyword and compressed documents the type is BLOB and no storage bit is added, unlike
    // the BLOB chosen at the end of the function.
    return "BLOB";
  }
  // Reached by the two ROZ tables and by columns without a keyword. With XFLAG_UNCOMPRESSED set,
  // the caller's flags gain XFLAG_DOC_NCLOB; without it they gain XFLAG_DOC_BLOB.
  if (*xflags & XFLAG_UNCOMPRESSED) return *xflags |= XFLAG_DOC_NCLOB, "NCLOB";
  *xflags |= XFLAG_DOC_BLOB;
  return "BLOB";
}

// Builds the whole CREATE TABLE as text without running it. The order of the pieces follows
// Oracle's grammar: constraint clauses inside the parentheses, LOB storage after them, and the
// table's own storage clause last.
std::u16string S_doc_table_sql(int32_t n, const SE_WCHAR *doc_table, const char *doc_type,
                               const SE_WCHAR *table, const DBTUNE_KEYWORD_INFO *kw) {
  std::u16string sql = db_wformat(
      "CREATE TABLE %U   (%U INTEGER NOT NULL,   doc_property INTEGER,   xml_doc    %s NOT "
      "NULL,   xml_doc_val CLOB,   CONSTRAINT xml_doc%d_pk PRIMARY KEY (%U) ",
      doc_table, u"QEL_XML_ID", doc_type, n, u"QEL_XML_ID");
  // Without a loaded keyword the column list is closed here and no storage clause follows, not
  // even the fixed LOB clause of the ROZ tables.
  if (!kw || !kw->loaded) return sql + u")";
  // The same setting serves the primary key's index here and the doc_property index in
  // S_doc_table_indexes, so changing it moves both.
  std::u16string index = S_param(kw, 124);
  if (!index.empty()) sql += u" USING INDEX" + index + u" ";
  sql += u")";
  bool roz = S_is_roz_table(table);
  // The two ROZ tables get a fixed LOB clause in place of the keyword's settings 129 and 130;
  // their remaining clauses still come from the keyword.
  std::u16string lob = roz ? u" CACHE CHUNK 8K PCTVERSION 5" : S_param(kw, 129);
  std::u16string val = roz ? u" CACHE CHUNK 8K PCTVERSION 5" : S_param(kw, 130);
  if (!lob.empty()) sql += u" LOB (xml_doc) STORE AS (" + lob + u")";
  if (!val.empty()) sql += u" LOB (xml_doc_val) STORE AS (" + val + u") ";
  return sql + S_param(kw, 125);
}

// The business-table column with its index and foreign key, on the table
// and, for a multiversioned table, on its adds table.
int S_create_user_xml_column(DB_ConnectionRecord *conn, const SE_XmlColumnInfo *info,
                             const SE_Registration *reg, bool existed,
                             const DBTUNE_KEYWORD_INFO *kw) {
  SE_WCHAR doc_table[DB_TABLE_NAME_UNITS];
  db_make_xmldoc_table_name(info->column_id, nullptr, doc_table);
  SE_WCHAR adds[DB_TABLE_NAME_UNITS];
  // The adds name is built for each table but used only in the second pass, which runs only for a
  // multiversioned table.
  db_make_adds_table_name(reg->registration_id, nullptr, adds);
  SE_WCHAR own[DB_QUALIFIED_NAME_UNITS];
  int rc = db_xml_table_sql(u"", reg->table_name, own);
  if (rc != SE_SUCCESS) return rc;
  bool versioned = reg->object_flags & kMultiversioned;
  // Pass 0 works on the business table and pass 1 on its adds table. The names differ so that both
  // sets can exist in one schema: for column 7, qel_xmlid_ix7 and qel_xmlid_fk7, then
  // qel_xmlid_aix7 and qel_xmlid_afk7.
  for (int pass = 0; pass < (versioned ? 2 : 1); pass++) {
    const SE_WCHAR *table = pass == 0 ? own : adds;
    std::u16string index =
        db_wformat(pass == 0 ? "qel_xmlid_ix%d" : "qel_xmlid_aix%d", info->column_id);
    std::u16string key =
        db_wformat(pass == 0 ? "qel_xmlid_fk%d" : "qel_xmlid_afk%d", info->column_id);
    // The existed flag comes from a description of the business table alone and is applied to both
    // passes, so a column that was already there must be in the adds table too.
    if (!existed && (rc = S_ddl(conn, db_wformat("ALTER TABLE %U ADD %U INTEGER NULL", table,
                                                 info->column_name))) != 0)
      return rc;
    rc = S_ddl(conn, db_wformat("CREATE INDEX %U on %U (%U) %U", index.c_str(), table,
                                info->column_name, S_param(kw, pass == 0 ? 12 : 20).c_str()));
    // The index is dropped again only when made here: a refused CREATE
    // (the name taken) leaves the index that holds the name.
    const bool indexed = rc == SE_SUCCESS;
    // The foreign key comes last because it needs the column on this side and the document table
    // with its primary key on the other.
    if (indexed)
      rc = S_ddl(conn,
                 db_wformat("ALTER TABLE %U ADD CONSTRAINT %U FOREIGN KEY (%U)REFERENCES %U (%U)",
                            table, key.c_str(), info->column_name, doc_table, u"QEL_XML_ID"));
    if (rc == SE_SUCCESS) continue;
    // Made before the clean-up statements, since each of those may overwrite the connection's
    // extended error with its own.
    DB_XmlErrorKeeper kept(conn);
    if (indexed) S_ddl_quiet(conn, db_wformat("DROP INDEX %U", index.c_str()));
    // A column that was there before the call belongs to the user's table and stays; only one
    // added in this pass is dropped.
    if (!existed)
      S_ddl_quiet(conn, db_wformat("ALTER TABLE %U DROP COLUMN %U", table, info->column_name));
    kept.restore();
    return rc;
  }
  return SE_SUCCESS;
}

// Grants the business table's grants on the side tables, and all rights to
// the repository owner when another user creates the column.
int S_grant_side_tables(DB_ConnectionRecord *conn, const SE_XmlColumnInfo *info,
                        const SE_Registration *reg, bool indexed) {
  SE_WCHAR doc_table[DB_TABLE_NAME_UNITS], idx_table[DB_TABLE_NAME_UNITS], user[64];
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS];
  db_make_xmldoc_table_name(info->column_id, nullptr, doc_table);
  db_make_xmlidx_table_name(info->column_id, nullptr, idx_table);
  int rc = db_xml_table_sql(u"", reg->table_name, table);
  // Whoever may use the business table needs matching rights on the side tables, because reading
  // or writing a document touches them as well.
  if (rc == SE_SUCCESS) rc = db_table_duplicate_grants(conn, table, doc_table, 0);
  if (rc == SE_SUCCESS && indexed) rc = db_table_duplicate_grants(conn, table, idx_table, 0);
  DB_instance_get_current_user(conn, user);
  // The repository owner needs no grant on tables created under that same user, so the function
  // ends here for that case and after a failed copy of grants.
  if (rc != SE_SUCCESS || SES_wstrcasecmp(user, conn->schema_owner) == 0) return rc;
  // Step 0 grants on the document table and step 1 on the index table, which is visited only when
  // the column has one.
  for (int i = 0; i < (indexed ? 2 : 1) && rc == SE_SUCCESS; i++)
    rc = S_ddl(conn, db_wformat("GRANT SELECT, UPDATE, INSERT, DELETE ON %U TO %U",
                                i == 0 ? doc_table : idx_table, conn->schema_owner));
  return rc;
}

// The same test as S_has_tag_index. Column creation and its clean-up use this one and the mode
// switches use the other, so a new index type has to be added to both.
bool S_has_index(const SE_XmlColumnInfo *info) {
  return info->index_info &&
         (info->index_info->index_type == 1 || info->index_info->index_type == 2);
}

// Steps after the document table exists; *stage tells the clean-up how far
// they came (1 indexes, 2 sequence made, 3 cache entry made).
int S_finish_column(DB_ConnectionRecord *conn, SE_XmlColumnInfo *info, const SE_Registration *reg,
                    bool existed, const DBTUNE_KEYWORD_INFO *kw, int *stage) {
  int32_t n = info->column_id;
  SE_WCHAR doc_table[DB_TABLE_NAME_UNITS], user[64], seq[128];
  db_make_xmldoc_table_name(n, nullptr, doc_table);
  *stage = 1;
  // The stage is raised before the step it stands for, not after it. A sequence whose creation
  // fails is therefore still deleted by the caller's clean-up, which ignores the outcome.
  int rc = SE_SUCCESS;
  for (const std::u16string &sql : S_doc_table_indexes(n, doc_table, kw))
    if (rc == SE_SUCCESS) rc = S_ddl(conn, sql);
  // The index table must come after the document table, which its foreign key refers to. The stage
  // is still 1 here, so the caller does not drop the index table when this step fails.
  if (rc == SE_SUCCESS && S_has_index(info)) rc = DB_xml_create_index_table(conn, info);
  if (rc != SE_SUCCESS) return rc;
  DB_instance_get_current_user(conn, user);
  db_make_xmldoc_sequence_name(n, user, seq);
  *stage = 2;
  if ((rc = DBS_sequence_create(conn, seq, 1, 10, UINT32_MAX, 0, 1)) != SE_SUCCESS) return rc;
  if ((rc = db_xml_cache_add(conn, info, reg->registration_id)) != SE_SUCCESS) return rc;
  *stage = 3;
  // Runs after the document table is complete, as its foreign key refers to that table.
  if ((rc = S_create_user_xml_column(conn, info, reg, existed, kw)) != SE_SUCCESS) return rc;
  // Grants come last because both side tables must exist by then. A failure here still counts as a
  // failed create, and the caller undoes the column.
  return S_grant_side_tables(conn, info, reg, S_has_index(info));
}

int S_xmlcolumn_create(DB_ConnectionRecord *conn, SE_XmlColumnInfo *info,
                       const SE_Registration *reg) {
  // Upper-cases the caller's own structure in place. Without this the exact comparison in
  // S_check_user_column would miss an existing column and the create would try to add it again.
  UPPERCASE(conn, info->column_name, 32);
  // The name goes into the DDL of the business table as it stands.
  if (!db_is_sql_name(info->column_name, SES_wstrlen(info->column_name), 1))
    return SE_INVALID_PARAM_VALUE;
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS];
  int rc = db_xml_table_sql(reg->owner, reg->table_name, table);
  if (rc != SE_SUCCESS) return rc;
  bool existed = false;
  // The checks and the keyword lookup come before anything is written, so up to the catalogue
  // insert a refusal can simply return with nothing to undo.
  rc = S_check_user_column(conn, reg, table, info->column_name, &existed);
  if (rc != SE_SUCCESS) return rc;
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  if ((rc = db_xml_keyword(conn, info->config_keyword, &kw)) != SE_SUCCESS) return rc;
  info->xflags |= XFLAG_QEL_XML;
  // Must run before the catalogue insert: it adds the storage bits to info->xflags, and the row
  // has to record the type the document table really gets.
  const char *doc_type = S_doc_type(reg->table_name, kw, &info->xflags);
  // Fills in info->column_id, from which the names of the side tables, sequences, indexes and
  // constraints are formed. No DDL can be written before this call.
  rc = db_xml_insert_column_rec(conn, reg->registration_id, info->column_name, &info->column_id,
                                info->minimum_id, info->config_keyword, info->xflags);
  if (rc != SE_SUCCESS) return rc;
  SE_WCHAR doc_table[DB_TABLE_NAME_UNITS];
  db_make_xmldoc_table_name(info->column_id, nullptr, doc_table);
  rc = S_ddl(conn, S_doc_table_sql(info->column_id, doc_table, doc_type, reg->table_name, kw));
  if (rc != SE_SUCCESS) {
    DB_XmlErrorKeeper kept(conn);
    // At this point the catalogue row is all that has been made, so it is all that is removed.
    db_xml_delete_column_rec(conn, info->column_id);
    kept.restore();
    return rc;
  }
  int stage = 0;
  rc = S_finish_column(conn, info, reg, existed, kw, &stage);
  if (rc == SE_SUCCESS) return rc;
  DB_XmlErrorKeeper kept(conn);
  // A later failure leaves a finished index table behind, and it is dropped first: Oracle refuses
  // to drop the document table while a foreign key still refers to it. At stage 1 this is skipped,
  // as DB_xml_create_index_table cleans up after its own index steps.
  if (stage >= 2 && S_has_index(info)) {
    SE_WCHAR idx_table[DB_TABLE_NAME_UNITS];
    db_make_xmlidx_table_name(info->column_id, nullptr, idx_table);
    S_ddl_quiet(conn, db_wformat("DROP TABLE %U", idx_table));
  }
  // The name is formed from the current user exactly as S_finish_column formed it, so the same
  // sequence is meant.
  if (stage >= 2) {
    SE_WCHAR user[64], seq[128];
    DB_instance_get_current_user(conn, user);
    db_make_xmldoc_sequence_name(info->column_id, user, seq);
    DBS_sequence_delete(conn, seq);
  }
  if (stage >= 3) db_xml_cache_delete(conn, info);
  S_ddl_quiet(conn, db_wformat("DROP TABLE %U", doc_table));
  // The catalogue row goes after the objects named from its id. The results of these steps are
  // ignored, and the caller gets the status of the step that failed first.
  db_xml_delete_column_rec(conn, info->column_id);
  kept.restore();
  return rc;
}

// Keeps the first failure of a run of steps that all run, with its
// extended error.
struct FirstFailure {
  DB_ConnectionRecord *conn;
  int status = SE_SUCCESS;
  DB_ExtendedErrorRecord xerr{};
  // With -51 already held, note(-26) changes nothing, while note(-26, true) replaces it. A success
  // is ignored in both cases, so it cannot clear an earlier failure.
  void note(int rc, bool replace = false) {
    if (rc == SE_SUCCESS || (status != SE_SUCCESS && !replace)) return;
    status = rc;
    // Copied at once, because the next step on the connection may overwrite it.
    xerr = conn->xerr;
  }
  int finish() {
    // Puts the kept error back on the connection, so the extended error the caller reads belongs
    // to the returned status and not to a later step.
    if (status != SE_SUCCESS) db_instance_set_xerr(conn, &xerr);
    return status;
  }
};

// Works through all the steps even after failures, so that as much as possible is removed. The
// tag-index table is not dropped here; DB_xml_delete_index_table does that and has to come first,
// since the index table's foreign key refers to the document table.
int S_xmlcolumn_delete(DB_ConnectionRecord *conn, const SE_XmlColumnInfo *info,
                       const SE_Registration *reg) {
  FirstFailure f{conn};
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS];
  int rc = db_xml_table_sql(reg->owner, reg->table_name, table);
  if (rc != SE_SUCCESS) return rc;
  // Dropping the column also removes its index and foreign key, which frees the document table to
  // be dropped further down.
  f.note(S_ddl(conn, db_wformat("ALTER TABLE %U DROP COLUMN %U", table, info->column_name)));
  if (reg->object_flags & kMultiversioned) {
    SE_WCHAR adds[DB_TABLE_NAME_UNITS];
    db_make_adds_table_name(reg->registration_id, nullptr, adds);
    // A failure on the adds table takes the place of one on the business table, the only step here
    // that may replace a kept failure.
    f.note(S_ddl(conn, db_wformat("ALTER TABLE %U DROP COLUMN %U", adds, info->column_name)), true);
  }
  SE_WCHAR seq[128], doc_table[DB_TABLE_NAME_UNITS];
  db_make_xmldoc_sequence_name(info->column_id, reg->owner, seq);
  f.note(DBS_sequence_delete(conn, seq));
  db_make_xmldoc_table_name(info->column_id, nullptr, doc_table);
  rc = S_ddl(conn, db_wformat("DROP TABLE %U", doc_table));
  // A document table that is already gone is the state wanted, so it does not count as a failure.
  if (rc != SE_TABLE_NOEXIST) f.note(rc);
  rc = db_xml_delete_column_rec(conn, info->column_id);
  // SE_FINISHED is let pass as well; DB_xml_columns_delete_all treats this call's result in the
  // same way.
  if (rc != SE_FINISHED) f.note(rc);
  db_xml_cache_delete(conn, info);
  return f.finish();
}

// Whether any XML column still uses the index.
bool S_index_in_use(DB_ConnectionRecord *conn, int32_t index_id) {
  SE_WCHAR columns[80];
  db_make_xmlcolumns_table_name(conn, columns);
  int32_t users = 0;
  std::u16string sql = db_wformat("SELECT COUNT(*) FROM %U WHERE index_id = %d", columns, index_id);
  // A count that cannot be read is answered with true, so in doubt the index is kept. The caller
  // removes its own column's catalogue row first, or that row would be counted as a user.
  return db_execute_select_int(conn, sql.c_str(), &users) != SE_SUCCESS || users > 0;
}

// Size of one fetch and not a limit on the upgrade: further rows come in by repeated fetches of
// the same size.
constexpr int32_t kUpgradeRowsPerFetch = 100;

// Brings one column's index table to the current layout: a nullable
// national-string column string_tag with its index. An existing
// string_tag of another type (-53) or not nullable (-26) stops the
// upgrade; a failing index is recorded and the upgrade goes on.
int S_upgrade_index_table(DB_ConnectionRecord *conn, int32_t n, const SE_WCHAR *owner,
                          const SE_WCHAR *keyword, bool *go_on) {
  *go_on = false;
  // The owner as the catalogue stores it, written as SQL.
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS], index[DB_QUALIFIED_NAME_UNITS];
  // For column 7 the names are QEL_XML_IDX7 and XMLIX7_ST, in upper case as Oracle stores names
  // that were created without quotes.
  int rc = db_xml_table_sql(owner, db_wformat("QEL_XML_IDX%d", n).c_str(), table);
  if (rc == SE_SUCCESS) rc = db_xml_table_sql(owner, db_wformat("XMLIX%d_ST", n).c_str(), index);
  if (rc != SE_SUCCESS) return rc;
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  rc = DB_table_describe_from_dbms(conn, table, nullptr, &count, &defs);
  if (rc != SE_SUCCESS) return rc;
  const SE_COLUMN_DEFW *string_tag = nullptr;
  for (int16_t i = 0; i < count; i++)
    if (SES_wa_strcasecmp(defs[i].name, "STRING_TAG") == 0) string_tag = &defs[i];
  if (string_tag) {
    // An existing string_tag is only checked: the type first, then whether it allows NULL. When
    // both fit, the table counts as current and no DDL is run on it, so the upgrade can be
    // repeated.
    rc = string_tag->qel_type != DB_COLTYPE_NSTRING ? SE_INVALID_COLUMN_TYPE
         : !string_tag->nullable                    ? SE_COLUMN_NOT_NULLABLE
                                                    : SE_SUCCESS;
    *go_on = rc == SE_SUCCESS;
    // string_tag points into defs, so both tests are done before this.
    free(defs);
    return rc;
  }
  free(defs);
  // The column is added without NOT NULL, so existing rows simply hold NULL in it, and a later run
  // finds a column that passes the check above.
  rc = S_ddl(conn, db_wformat("Alter table %U add (string_tag NVARCHAR2(%d))", table, 256));
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0, "db_update_xml_index_tables() Error (%d)\n", rc);
    conn->xerr.status = rc;
    return rc;
  }
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  if ((rc = db_xml_keyword(conn, keyword, &kw)) != SE_SUCCESS) return rc;
  int irc = S_ddl(conn, db_wformat("CREATE INDEX %U ON %U (string_tag) %U", index, table,
                                   S_param(kw, 197).c_str()));
  // The table can be used without this index, so the failure is logged and kept in the
  // connection's error while go_on still becomes true.
  if (irc != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0, "DB_instance_upgrade_XML() Error (%d)\n", irc);
    conn->xerr.status = irc;
  }
  *go_on = true;
  // Returns the index failure together with go_on true; the caller decides whether it becomes the
  // final status.
  return irc;
}

}  // namespace

int db_xml_keyword(DB_ConnectionRecord *conn, const SE_WCHAR *keyword, DBTUNE_KEYWORD_INFO **kw) {
  *kw = nullptr;
  // No keyword is a success with *kw null, which the clause builders take as "add nothing".
  // Callers must therefore expect a null *kw even after success.
  if (!keyword || !keyword[0]) return SE_SUCCESS;
  int rc = db_read_layer_config(conn, nullptr, keyword, kw);
  if (rc != SE_SUCCESS) return rc;
  // A keyword that was named but cannot be loaded is an error, unlike an absent one, so a mistyped
  // name does not quietly give default storage. *kw may be non-null on this failure.
  return (*kw && (*kw)->loaded) ? SE_SUCCESS : SE_INVALID_DBTUNE_KEYWORD;
}

extern "C" {

int DB_xmlcolumn_create(DB_ConnectionRecord *conn, SE_XmlColumnInfo *info,
                        const SE_Registration *registration) try {
  if (!conn || !info || !registration) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  // The path is chosen by the flag the caller put on the column; no registration flag is looked at
  // here.
  if (info->xflags & XFLAG_DB_XML) return db_xmldb_column_create(conn, info, registration);
  return S_xmlcolumn_create(conn, info, registration);
} catch (...) {
  // These entry points have C linkage, so an exception, for example from a string that cannot get
  // memory, is turned into a status here and does not reach the caller.
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_xmlcolumn_delete(DB_ConnectionRecord *conn, const SE_XmlColumnInfo *info,
                        const SE_Registration *registration) try {
  if (!conn || !info || !registration) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  if (registration->object_flags & kXmldbTable)
    return db_xmldb_column_delete(conn, info, registration);
  return S_xmlcolumn_delete(conn, info, registration);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_xmlcolumn_alter(DB_ConnectionRecord *conn, const SE_XmlColumnInfo *old_info,
                       const SE_XmlColumnInfo *new_info) try {
  if (!conn || !new_info) return SE_INVALID_POINTER;
  // Nothing is written when the minimum id, keyword and flags are unchanged. index_info is not
  // part of the comparison, and without old_info the row is written in any case.
  if (old_info && old_info->minimum_id == new_info->minimum_id &&
      SES_wstrcmp(old_info->config_keyword, new_info->config_keyword) == 0 &&
      old_info->xflags == new_info->xflags)
    return SE_SUCCESS;
  return db_xml_update_column_rec(conn, new_info->column_id,
                                  new_info->index_info ? new_info->index_info->index_id : 0,
                                  new_info->minimum_id, new_info->config_keyword, new_info->xflags);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Needs an existing document table and a valid column_id. It is called while a column is being
// created and can also be called for a column that gets its index later.
int DB_xml_create_index_table(DB_ConnectionRecord *conn, const SE_XmlColumnInfo *info) try {
  if (!conn || !info || !info->index_info) return SE_INVALID_POINTER;
  SE_WCHAR user[64], seq[128], idx_table[DB_TABLE_NAME_UNITS], doc_table[DB_TABLE_NAME_UNITS];
  DB_instance_get_current_user(conn, user);
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  int rc = db_xml_keyword(conn, info->config_keyword, &kw);
  if (rc != SE_SUCCESS) return rc;
  int32_t n = info->column_id;
  db_make_xmlidx_table_name(n, nullptr, idx_table);
  db_make_xmldoc_table_name(n, nullptr, doc_table);
  // The statement is left open after the primary key, because the key's index storage has to
  // follow at once; the closing parenthesis comes with the foreign key below.
  std::u16string sql = db_wformat(
      "CREATE TABLE %U   (xml_key_column INTEGER NOT NULL,   %U             INTEGER NOT NULL,   "
      "tag_id         INTEGER NOT NULL,   double_tag     DOUBLE PRECISION,   "
      "string_tag\tNVARCHAR2(%d),"
      "     text_tag       CLOB,   CONSTRAINT xmlix%d_pk PRIMARY KEY (xml_key_column)",
      idx_table, u"QEL_XML_ID", 256, n);
  std::u16string pk = S_param(kw, 132);
  if (!pk.empty()) sql += u" USING INDEX" + pk;
  // With ON DELETE CASCADE, deleting a document row removes its tag rows too, so the two tables
  // cannot disagree about which documents exist.
  sql +=
      db_wformat(", CONSTRAINT xmlix%d_fk1 FOREIGN KEY (%U)REFERENCES %U (%U) ON DELETE CASCADE)",
                 n, u"QEL_XML_ID", doc_table, u"QEL_XML_ID");
  std::u16string lob = S_param(kw, 139);
  if (!lob.empty()) sql += u" LOB (text_tag) STORE AS (" + lob + u") ";
  sql += S_param(kw, 131);
  if ((rc = S_ddl(conn, sql)) != SE_SUCCESS) return rc;
  db_make_xmlidx_sequence_name(n, user, seq);
  if ((rc = DBS_sequence_create(conn, seq, 1, 10, UINT32_MAX, 0, 1)) != SE_SUCCESS) return rc;
  const std::vector<std::u16string> steps = S_idx_table_indexes(n, idx_table, kw);
  for (size_t i = 0; rc == SE_SUCCESS && i < steps.size(); i++) {
    rc = S_ddl(conn, steps[i]);
    // Grants are copied from the document table once the first index is in place, so the index
    // table is open to the same users. A failure here stops the remaining index steps.
    if (rc == SE_SUCCESS && i == 0) rc = db_table_duplicate_grants(conn, doc_table, idx_table, 0);
  }
  // The catalogue row is pointed at the index only after the table and all its indexes exist, so
  // it does not name a half-made index table.
  if (rc == SE_SUCCESS)
    rc = db_xml_update_column_rec(conn, n, info->index_info->index_id, -1, info->config_keyword,
                                  info->xflags);
  if (rc != SE_SUCCESS) {
    DB_XmlErrorKeeper kept(conn);
    // Dropping the table takes the indexes made so far with it, so they need no clean-up of their
    // own.
    S_ddl_quiet(conn, db_wformat("DROP TABLE %U", idx_table));
    kept.restore();
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_update_xml_index_tables(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  SE_WCHAR registry[80], columns[80];
  db_make_registration_table_name(conn, registry);
  db_make_xmlcolumns_table_name(conn, columns);
  // DISTINCT gives one row per column, owner and keyword. The condition on index_id leaves out
  // columns without a tag index, which have no table to upgrade.
  std::u16string sql = db_wformat(
      "SELECT DISTINCT x.column_id, t.owner, t.config_keyword FROM %U t INNER JOIN %U x ON "
      "t.registration_id = x.registration_id WHERE x.index_id > 0",
      registry, columns);
  // The fetch writes straight into an array of these, so the struct must stay plain data. Each
  // name has room for 32 units and the terminating zero.
  struct Row {
    int32_t id;
    SE_WCHAR owner[33];
    SE_WCHAR keyword[33];
  };
  std::vector<Row> rows(kUpgradeRowsPerFetch), found;
  std::vector<sb2> keyword_ind(kUpgradeRowsPerFetch, 0);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 3;
  // The distance from one row's field to the same field of the next row. With it, the addresses of
  // row 0 given below are enough to fill all 100 rows.
  const sb4 skip = sizeof(Row);
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == SE_SUCCESS &&
      (db_sda_define_array_by_pos(&sda, 1, &rows[0].id, 4, SQLT_INT, nullptr, nullptr, skip,
                                  nullptr) != 0 ||
       db_sda_define_array_by_pos(&sda, 2, rows[0].owner, sizeof rows[0].owner, SQLT_STR, nullptr,
                                  nullptr, skip, nullptr) != 0 ||
       db_sda_define_array_by_pos(&sda, 3, rows[0].keyword, sizeof rows[0].keyword, SQLT_STR,
                                  keyword_ind.data(), nullptr, skip, nullptr) != 0)) {
    dberr(conn, db_sda_oci_error(&sda));
    rc = SE_DB_IO_ERROR;
  }
  // The rows first: the upgrade runs its own statements on the connection.
  int32_t seen = 0;
  for (bool first = true; rc == SE_SUCCESS; first = false) {
    int frc = first ? db_sda_execute_and_fetch(&sda, kUpgradeRowsPerFetch)
                    : db_sda_fetch(&sda, kUpgradeRowsPerFetch);
    // Running out of rows is reported as DB_ORA_NO_DATA and may come with a last partial batch, so
    // it is not an error and the rows are still copied below.
    if (frc != 0 && frc != DB_ORA_NO_DATA) {
      SES_print_qelerr(db_conn_log(conn), 0, "db_update_xml_index_tables() Error (%d).\n", frc);
      dberr(conn, db_sda_oci_error(&sda));
      rc = SE_DB_IO_ERROR;
      break;
    }
    // rows_processed is a running total over all fetches. For 250 rows it reads 100, 200 and 250,
    // and taking off what was seen before gives 100, 100 and 50 new rows.
    for (int32_t i = 0; i < int32_t(sda.rows_processed) - seen; i++) {
      // A NULL keyword leaves the buffer without a usable value, so it is made an empty string,
      // which db_xml_keyword takes as no keyword.
      if (keyword_ind[size_t(i)] != 0) rows[size_t(i)].keyword[0] = 0;
      found.push_back(rows[size_t(i)]);
    }
    seen = int32_t(sda.rows_processed);
    if (frc == DB_ORA_NO_DATA) break;
  }
  db_sda_free(&sda);
  bool go_on = true;
  for (size_t i = 0; rc == SE_SUCCESS && go_on && i < found.size(); i++) {
    // A status with go_on false ends the loop and is returned. One with go_on true is an index
    // failure and is cleared unless this is the last row; earlier ones then remain only in the
    // log.
    rc = S_upgrade_index_table(conn, found[i].id, found[i].owner, found[i].keyword, &go_on);
    if (go_on && i + 1 < found.size()) rc = SE_SUCCESS;  // the last row's status stands
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_xml_delete_index_table(DB_ConnectionRecord *conn, int32_t column_id) try {
  if (!conn) return SE_INVALID_POINTER;
  SE_WCHAR idx_table[DB_TABLE_NAME_UNITS], doc_table[DB_TABLE_NAME_UNITS], seq[128];
  db_make_xmlidx_table_name(column_id, nullptr, idx_table);
  db_make_xmldoc_table_name(column_id, nullptr, doc_table);
  int rc = S_ddl(conn, db_wformat("DROP TABLE %U", idx_table));
  // A missing index table is accepted, and the sequence and the catalogue row are still dealt
  // with.
  if (rc != SE_SUCCESS && rc != SE_TABLE_NOEXIST) return rc;
  db_make_xmlidx_sequence_name(column_id, conn->user_name, seq);
  if ((rc = DBS_sequence_delete(conn, seq)) != SE_SUCCESS) return rc;
  if ((rc = db_xml_update_column_rec(conn, column_id, -1, 0, u"", -1)) != SE_SUCCESS) return rc;
  // Clears the positive doc_property values once the index is gone. It is an UPDATE sent through
  // the DDL helper, so its failure is logged like the others.
  rc = S_ddl(conn,
             db_wformat("UPDATE %U SET doc_property = NULL WHERE doc_property > 0", doc_table));
  return rc == SE_TABLE_NOEXIST ? SE_SUCCESS : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_xml_columns_delete_all(DB_ConnectionRecord *conn, const SE_Registration *reg) try {
  if (!conn || !reg) return SE_INVALID_POINTER;
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS];
  int rc = db_xml_table_sql(reg->owner, reg->table_name, table);
  if (rc != SE_SUCCESS) return rc;
  int32_t count = 0;
  DB_XmlColumnEntry **list = nullptr;
  rc = db_xml_table_columns(conn, reg->owner, reg->table_name, &count, &list);
  if (rc != SE_SUCCESS) return rc;
  // A table without XML columns is reported with its own status, so a caller can tell it from a
  // finished removal.
  if (count == 0) return SE_XML_COLUMN_NOEXIST;
  // From here on one column's failure does not stop the others; the first one is kept and returned
  // at the end.
  FirstFailure f{conn};
  SE_WCHAR adds[DB_TABLE_NAME_UNITS];
  db_make_adds_table_name(reg->registration_id, nullptr, adds);
  for (int32_t i = 0; i < count; i++) {
    SE_XmlColumnInfo info{};
    // db_xml_cache_delete gets a column info in which only the id is filled in; the other fields
    // are zero.
    info.column_id = list[i]->column_id;
    SE_WCHAR index_name[32];
    // The index name and id are copied before the cache entry is deleted, because they are needed
    // after it.
    db_wcopy(index_name, 32, list[i]->index.index_name);
    int32_t index_id = list[i]->index.index_id;
    int32_t n = info.column_id;
    // The foreign key has to go before the document table can be dropped. Its result is ignored,
    // so a key that is already missing does not count.
    S_ddl_quiet(conn, db_wformat("ALTER TABLE %U DROP CONSTRAINT qel_xmlid_fk%d", table, n));
    rc = S_ddl(conn, db_wformat("DROP INDEX qel_xmlid_ix%d", n));
    if (rc != SE_INDEX_NOEXIST && rc != SE_TABLE_NOEXIST) f.note(rc);
    if (reg->object_flags & kMultiversioned)
      S_ddl_quiet(conn, db_wformat("ALTER TABLE %U DROP CONSTRAINT qel_xmlid_afk%d", adds, n));
    SE_WCHAR seq[128], side[DB_TABLE_NAME_UNITS];
    for (auto make : {db_make_xmldoc_sequence_name, db_make_xmlidx_sequence_name}) {
      make(n, conn->user_name, seq);
      rc = DBS_sequence_delete(conn, seq);
      if (rc != SE_TABLE_NOEXIST) f.note(rc);
    }
    // The index table is dropped before the document table, because its foreign key refers to that
    // one.
    for (auto make : {db_make_xmlidx_table_name, db_make_xmldoc_table_name}) {
      make(n, nullptr, side);
      rc = S_ddl_quiet(conn, db_wformat("DROP TABLE %U", side));
      // The quiet helper returns an Oracle number, which must not be mixed with host statuses, so
      // any real failure is noted as SE_DB_IO_ERROR.
      if (rc != DB_ORA_NO_TABLE && rc != SE_SUCCESS) f.note(SE_DB_IO_ERROR);
    }
    rc = db_xml_delete_column_rec(conn, n);
    if (rc != SE_FINISHED) f.note(rc);
    db_xml_cache_delete(conn, &info);
    // The index goes with its last column only: another table's column
    // may still use it.
    if (index_name[0] && !S_index_in_use(conn, index_id)) DB_xmlindex_delete(conn, index_name);
  }
  // One free releases the list of pointers; the entries it points to are not freed here.
  free(list);
  return f.finish();
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_xml_column_truncate(DB_ConnectionRecord *conn, const SE_Registration *reg,
                           const SE_WCHAR *column) try {
  if (!conn || !reg || !column) return SE_INVALID_POINTER;
  int32_t n = 0;
  int rc = db_xml_column_get_id_by_name(conn, reg->registration_id, column, &n);
  if (rc != SE_SUCCESS) return rc;
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS], adds[DB_TABLE_NAME_UNITS];
  SE_WCHAR idx_table[DB_TABLE_NAME_UNITS], doc_table[DB_TABLE_NAME_UNITS];
  if ((rc = db_xml_table_sql(reg->owner, reg->table_name, table)) != SE_SUCCESS) return rc;
  db_make_adds_table_name(reg->registration_id, nullptr, adds);
  db_make_xmlidx_table_name(n, nullptr, idx_table);
  db_make_xmldoc_table_name(n, nullptr, doc_table);
  bool versioned = reg->object_flags & kMultiversioned;
  // Enabling the keys again validates them: a row still holding a document
  // id would refuse it after both tables were emptied for good. Such a
  // column is refused before anything is emptied.
  SE_WCHAR column_name[DB_COLUMN_NAME_UNITS];
  // Upper-casing works in place and the parameter is const, so a copy is used for the check.
  db_wcopy(column_name, DB_COLUMN_NAME_UNITS, column);
  UPPERCASE(conn, column_name, DB_COLUMN_NAME_UNITS);
  if ((rc = S_check_column_empty(conn, reg, table, column_name)) != SE_SUCCESS) {
    if (rc == SE_XML_COLUMN_NOT_EMPTY)
      SES_print_qelerr(db_conn_log(conn), 0,
                       "DB_xml_column_truncate: rows of %U still hold documents of %U\n", table,
                       column_name);
    return rc;
  }
  // The index table is emptied first. DB_ORA_NO_TABLE means the column has no tag index, and the
  // steps on its foreign key are then skipped.
  int ora = S_ddl_quiet(conn, db_wformat("TRUNCATE TABLE %U", idx_table));
  bool indexed = ora == SE_SUCCESS;
  if (ora != SE_SUCCESS && ora != DB_ORA_NO_TABLE) goto failed;
  // Oracle refuses to truncate a table that an enabled foreign key refers to, even when the
  // referring table is empty, so each key to the document table is disabled first.
  if (indexed &&
      (ora = S_ddl_quiet(
           conn, db_wformat("ALTER TABLE %U DISABLE CONSTRAINT xmlix%d_fk1", idx_table, n))) != 0)
    goto failed;
  // The outcome is not looked at here; a key that stays enabled shows up when the document table
  // is truncated.
  if (versioned)
    S_ddl_quiet(conn, db_wformat("ALTER TABLE %U DISABLE CONSTRAINT qel_xmlid_afk%d", adds, n));
  if ((ora = S_ddl_quiet(
           conn, db_wformat("ALTER TABLE %U DISABLE CONSTRAINT qel_xmlid_fk%d", table, n))) != 0)
    goto failed;
  ora = S_ddl_quiet(conn, db_wformat("TRUNCATE TABLE %U", doc_table));
  if (ora != SE_SUCCESS && ora != DB_ORA_NO_TABLE) goto failed;
  // From here the keys are switched on again and each result is checked. Both sides are empty by
  // now, so there is no row to fail the validation.
  if ((ora = S_ddl_quiet(
           conn, db_wformat("ALTER TABLE %U ENABLE CONSTRAINT qel_xmlid_fk%d", table, n))) != 0)
    goto failed;
  if (versioned &&
      (ora = S_ddl_quiet(
           conn, db_wformat("ALTER TABLE %U ENABLE CONSTRAINT qel_xmlid_afk%d", adds, n))) != 0)
    goto failed;
  if (indexed && (ora = S_ddl_quiet(conn, db_wformat("ALTER TABLE %U ENABLE CONSTRAINT xmlix%d_fk1",
                                                     idx_table, n))) != 0)
    goto failed;
  return SE_SUCCESS;
failed:
  SES_print_qelerr(db_conn_log(conn), 0, "DB_xml_column_truncate: QEL_Oracle_Error (%d)\n", ora);
  // ora holds the Oracle number from the quiet helper. A missing constraint gets its own status
  // and any other number becomes SE_DB_IO_ERROR.
  return ora == DB_ORA_NO_CONSTRAINT ? SE_CONSTRAINT_NOEXIST : SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_xml_set_load_mode(DB_ConnectionRecord *conn, const SE_XmlColumnInfo *info) try {
  if (!conn || !info) return SE_INVALID_POINTER;
  if (info->xflags & XFLAG_DB_XML) return db_xmldb_set_mode(conn, info, true);
  int32_t n = info->column_id;
  // Only the plain and text indexes are dropped for a bulk load; primary keys and foreign keys
  // stay in force.
  std::vector<std::u16string> drops = {db_wformat("DROP INDEX xml_doc%d_ix ", n),
                                       db_wformat("DROP INDEX xmldocix%d_tx ", n)};
  if (S_has_tag_index(info))
    for (const char *suffix : {"id", "tg", "db", "tx", "st"})
      drops.push_back(db_wformat("DROP INDEX xmlix%d_%s ", n, suffix));
  int rc = SE_SUCCESS;
  // Stops at the first failure, so the indexes after it in the list stay. A second call in load
  // mode fails at once on the first index, which is already gone.
  for (size_t i = 0; rc == SE_SUCCESS && i < drops.size(); i++) rc = S_ddl(conn, drops[i]);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Takes no arguments, touches nothing and returns success. Its name differs from the working
// function above only in the case of the prefix.
int db_xml_set_load_mode(void) try { return SE_SUCCESS; } catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_xml_set_normal_mode(DB_ConnectionRecord *conn, const SE_XmlColumnInfo *info) try {
  if (!conn || !info) return SE_INVALID_POINTER;
  if (info->xflags & XFLAG_DB_XML) return db_xmldb_set_mode(conn, info, false);
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  // A bad keyword does not stop the indexes from coming back; kw is reset because the failed
  // lookup may have left it pointing to a keyword that was not loaded.
  if (db_xml_keyword(conn, info->config_keyword, &kw) != SE_SUCCESS)
    kw = nullptr;  // built-in clauses then
  int32_t n = info->column_id;
  SE_WCHAR doc_table[DB_TABLE_NAME_UNITS], idx_table[DB_TABLE_NAME_UNITS];
  db_make_xmldoc_table_name(n, nullptr, doc_table);
  db_make_xmlidx_table_name(n, nullptr, idx_table);
  // The same builders as at creation, so the indexes return with the same names and storage
  // clauses as long as the keyword is unchanged.
  std::vector<std::u16string> steps = S_doc_table_indexes(n, doc_table, kw);
  if (S_has_tag_index(info))
    for (std::u16string &sql : S_idx_table_indexes(n, idx_table, kw, true))
      steps.push_back(std::move(sql));
  int rc = SE_SUCCESS;
  // Stops at the first index that cannot be made, and the ones already made stay.
  for (size_t i = 0; rc == SE_SUCCESS && i < steps.size(); i++) rc = S_ddl(conn, steps[i]);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_xmlcolumn_update(DB_ConnectionRecord *conn, const SE_XmlColumnInfo *info) try {
  if (!conn || !info) return SE_INVALID_POINTER;
  // Writes the row without comparing it with an older state, so it also stores a change of the
  // index alone, which DB_xmlcolumn_alter does not notice. No index_info is written as index id 0.
  return db_xml_update_column_rec(conn, info->column_id,
                                  info->index_info ? info->index_info->index_id : 0,
                                  info->minimum_id, info->config_keyword, info->xflags);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_xml_get_default_storage_type(DB_ConnectionRecord *conn, const SE_WCHAR *keyword,
                                    int32_t *flags) try {
  if (!conn || !flags) return SE_INVALID_POINTER;
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  int rc = db_xml_keyword(conn, keyword, &kw);
  if (rc != SE_SUCCESS) return rc;
  const SE_WCHAR *storage = kw ? db_get_dbtune_str_param(kw, 142) : nullptr;
  // No keyword or an unset storage setting means QEL_XML. A value that matches neither name adds
  // no bit, and bits the caller already had in *flags are kept.
  if (!storage || !storage[0] || SES_wa_strcasecmp(storage, "QEL_XML") == 0)
    *flags |= XFLAG_QEL_XML;
  else if (SES_wa_strcasecmp(storage, "DB_XML") == 0)
    *flags |= XFLAG_DB_XML;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_xml_redo_alter_index(DB_ConnectionRecord *conn, const SE_XmlColumnInfo *info) try {
  if (!conn || !info || !info->index_info) return SE_INVALID_POINTER;
  SE_XmlIndexInfo index{};
  // The index is looked up by name to get its current id, so the index_id in the caller's
  // structure is not relied on.
  int rc = DB_xmlindex_get_info(conn, info->index_info->index_name, &index);
  if (rc != SE_SUCCESS) return rc;
  // Only the id is used further on, so the tag list the lookup allocated is released straight
  // away, before any later return could lose it.
  DB_xmlindex_free_tags(&index);
  SE_WCHAR idx_table[DB_OWNER_NAME_UNITS + DB_TABLE_NAME_UNITS], tags[80];
  db_make_xmlidx_table_name(info->column_id, nullptr, idx_table);
  db_make_xmlindextags_table_name(conn, tags);
  // Removes the rows of tags that the index no longer has. For an index left without tags the
  // subquery is empty, and every row of the table is deleted. Rows for newly added tags are not
  // made here.
  std::u16string sql = db_wformat(
      "DELETE FROM %U WHERE tag_id NOT IN ( SELECT tag_id FROM %U WHERE index_id=:indexid)",
      idx_table, tags);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 1;
  // The bind takes this variable's address, so it has to live until the statement has run.
  int32_t index_id = index.index_id;
  rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == SE_SUCCESS &&
      (db_sda_bind_by_name(&sda, ":indexid", &index_id, 4, SQLT_INT, nullptr, nullptr) != 0 ||
       db_sda_execute_stmt(&sda, 1, DB_EXEC_COMMIT) != 0)) {
    dberr(conn, db_sda_oci_error(&sda));
    // A missing index table means there are no rows to remove, so it is a success. The line after
    // the free treats the same finding from the prepare step alike.
    rc = db_sda_oci_error(&sda).code == DB_ORA_NO_TABLE ? SE_SUCCESS : SE_DB_IO_ERROR;
  }
  db_sda_free(&sda);
  return rc == SE_TABLE_NOEXIST ? SE_SUCCESS : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
