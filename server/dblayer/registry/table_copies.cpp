// What a copy of a registered table takes over from the table besides its
// columns: its indexes under names of their own (never unique), its column
// defaults and its check constraints, read from the current user's
// catalogue; the repository owner's rights on a new companion table; the
// name of the row-id column's index; and optimizer statistics of one table
// or index.
// Not here: the CREATE TABLE itself (table_create.cpp), object grants
// (dbtable_ddl.cpp).
#include <algorithm>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "qel_log.h"
#include "qel_printf.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"

namespace {

constexpr int kRows = 100;
constexpr int kIndexNameUnits = 160;
constexpr int kLongText = 8192;  // a default or condition read whole

}  // namespace

// Runs sql (bound by bind, may be null) and reads every row of its
// columns of the given widths, on a statement of its own or on a dedicated
// slot that keeps it prepared. 0; a prepare's status; -51 with the Oracle
// error recorded (and kept in out->refused for a refused bind or define).
int db_registry_read_rows(DB_ConnectionRecord *conn, const std::u16string &sql,
                          const std::vector<int> &units, DB_RegistryRows *out,
                          const std::vector<std::pair<const char *, std::u16string>> &binds,
                          DB_ConnectionCursor *slot) {
  out->refused = 0;
  size_t ncols = units.size();
  size_t cells = 0;  // characters of one batch of every column
  for (int u : units) cells += static_cast<size_t>(u) * kRows;
  std::vector<SE_WCHAR> own;
  std::vector<std::vector<sb2>> inds(ncols, std::vector<sb2>(kRows));
  std::vector<std::vector<ub2>> codes(ncols, std::vector<ub2>(kRows));
  DB_SDA_DEF own_sda;
  DB_SDA_DEF *sda = &own_sda;
  int rc = SE_SUCCESS;
  SE_WCHAR *buffer = nullptr;
  if (slot) {
    rc = db_cache_slot_prepare(conn, slot, cells * sizeof(SE_WCHAR), sql.c_str(),
                               static_cast<int32_t>(ncols), static_cast<int32_t>(binds.size()));
    if (rc != SE_SUCCESS) return rc;
    sda = &slot->sda;
    buffer = static_cast<SE_WCHAR *>(slot->bind_buffer);
  } else {
    db_sda_init(conn, sda);
    sda->ndfn_cols = static_cast<int32_t>(ncols);
    sda->nbind_cols = static_cast<int32_t>(binds.size());
    rc = db_sda_prepare_stmt(sda, sql.c_str());
    if (rc != SE_SUCCESS) {
      db_sda_free(sda);
      return rc;
    }
    own.assign(cells, 0);
    buffer = own.data();
  }
  std::vector<std::u16string> bound;
  for (const auto &b : binds) bound.push_back(b.second);
  for (size_t i = 0; i < binds.size() && rc == 0; i++)
    rc = db_sda_bind_by_name(sda, binds[i].first, bound[i].data(),
                             static_cast<sb4>((bound[i].size() + 1) * 2), SQLT_STR, nullptr,
                             nullptr);
  std::vector<SE_WCHAR *> columns(ncols);
  SE_WCHAR *next = buffer;
  for (size_t c = 0; c < ncols && rc == 0; c++) {
    columns[c] = next;
    next += static_cast<size_t>(units[c]) * kRows;
    std::fill(columns[c], next, SE_WCHAR{0});
    rc = db_sda_define_array_by_pos(sda, static_cast<ub4>(c + 1), columns[c], units[c] * 2,
                                    SQLT_STR, inds[c].data(), nullptr,
                                    static_cast<ub4>(units[c] * 2), codes[c].data());
  }
  if (rc > 0) out->refused = rc;
  if (rc == 0) rc = db_sda_execute_stmt(sda, 0, DB_EXEC_PLAIN);
  for (int32_t seen = 0; rc == 0;) {
    rc = db_sda_fetch(sda, kRows);
    if (rc != 0 && rc != DB_ORA_NO_DATA) break;
    for (int32_t r = 0; r < sda->rows_processed - seen; r++) {
      out->rows.emplace_back();
      out->cut.emplace_back();
      for (size_t c = 0; c < ncols; c++) {
        const SE_WCHAR *cell = columns[c] + static_cast<size_t>(r) * units[c];
        out->rows.back().push_back(inds[c][r] == -1 ? u"" : std::u16string(cell));
        // a value that fills its cell may have been cut without a code
        out->cut.back().push_back(codes[c][r] == DB_ORA_TRUNCATED ||
                                  out->rows.back().back().size() + 1 >=
                                      static_cast<size_t>(units[c]));
      }
    }
    bool last = rc == DB_ORA_NO_DATA || sda->rows_processed == seen;
    seen = sda->rows_processed;
    if (last) rc = DB_ORA_NO_DATA;
  }
  if (rc != DB_ORA_NO_DATA) dberr(conn, db_sda_oci_error(sda));
  if (!slot) {
    db_sda_free(sda);
  } else if (rc == DB_ORA_NO_DATA) {
    db_cache_check_max_cursors(conn, &slot);
  }
  return rc == DB_ORA_NO_DATA ? SE_SUCCESS : SE_DB_IO_ERROR;
}

namespace {

// The table part of "[owner.]table" as the catalogue stores it.
std::u16string S_catalogue_name(DB_ConnectionRecord *conn, const SE_WCHAR *name) {
  std::u16string owner, table;
  db_table_stored_parts(conn, name, &owner, &table);
  return table;
}

bool S_in_list(const SE_WCHAR *name, const SE_WCHAR *list, int32_t count) {
  for (int32_t i = 0; list && i < count; i++)
    if (SES_wstrcasecmp(name, list + static_cast<size_t>(i) * kIndexNameUnits) == 0) return true;
  return false;
}

// One source index being gathered.
struct S_Index {
  std::u16string name, columns, first_column, params;
  bool unique = false, domain = false;
};

// What every completed index needs.
struct S_CopyArgs {
  DB_ConnectionRecord *conn;
  const SE_Registration *reg;
  const SE_WCHAR *source, *target, *excluded, *allowed, *keyword;
  int32_t nexcluded, nallowed, waiver, kind;
  SE_LayerRecord *layer;
  const SE_WCHAR *shape_index;
};

// The plain shape index of a feature-table layer's copy, with the
// keyword's A_INDEX_SHAPE storage. -38, -37, -63 (the name or the column
// list is indexed already), -87, or -51 recorded with the table named.
int S_create_adds_tab_shape_index(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                  const SE_WCHAR *index, const SE_WCHAR *columns,
                                  const SE_WCHAR *keyword) {
  constexpr int32_t kAIndexShape = 17;
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  int rc = db_registry_keyword(conn, keyword, &kw);
  if (rc != SE_SUCCESS) return rc;
  SE_WCHAR quoted[2 * DB_TABLE_NAME_UNITS];
  std::u16string name, list;
  if (db_table_quoted_name(conn, table, quoted, sizeof quoted / sizeof quoted[0]) != SE_SUCCESS ||
      db_column_quoted_name(index, &name) != SE_SUCCESS ||
      db_column_quoted_list(columns, &list) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  std::u16string sql =
      db_wformat("CREATE INDEX %U on %U (%U) ", name.c_str(), quoted, list.c_str());
  if (kw) sql += db_registry_param(kw, kAIndexShape);
  int ora = db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_RESET);
  switch (ora) {
    case SE_SUCCESS:
      return SE_SUCCESS;
    case DB_ORA_INVALID_IDENTIFIER:
      return SE_ATTR_NOEXIST;
    case DB_ORA_NO_TABLE:
      return SE_TABLE_NOEXIST;
    case DB_ORA_NAME_IN_USE:
    case DB_ORA_COLUMNS_INDEXED:
      return SE_INDEX_EXISTS;
    default:
      break;
  }
  SES_print_qelerr(db_conn_log(conn), 0,
                   "S_create_adds_tab_shape_index() Execute Error (%d)\nSQL \"%U\"\n", ora,
                   sql.c_str());
  if (ora > 0) conn->xerr.dbms_error = ora;
  conn->xerr.status = SE_DB_IO_ERROR;
  dberr_append_msg(conn, table);
  return SE_DB_IO_ERROR;
}

int S_complete(const S_CopyArgs &a, const S_Index &ix) {
  if (ix.columns.empty()) return SE_SUCCESS;
  if (S_in_list(ix.name.c_str(), a.excluded, a.nexcluded)) return SE_SUCCESS;
  if (a.kind == 3 && ix.domain) return SE_SUCCESS;
  // The layer's shape index (unique on the business table) becomes a plain
  // index of the copy, where one shape may stand in several rows.
  bool shape = a.layer && SES_wstrcasecmp(ix.name.c_str(), a.shape_index) == 0;
  if (!ix.domain && !shape && ix.unique && a.waiver == 0 &&
      !S_in_list(ix.name.c_str(), a.allowed, a.nallowed))
    return SE_UNIQUE_INDEX_REFUSED;
  SE_WCHAR name[kIndexNameUnits];
  if (a.kind == 3)
    db_make_history_index_name(ix.name.c_str(), a.reg->registration_id, name);
  else
    db_make_adds_index_name(ix.name.c_str(), name);
  int rc;
  if (ix.domain && a.layer && (a.layer->eflags & DB_STORAGE_ST_GEOMETRY)) {
    // An ST_GEOMETRY layer's spatial index: the layer's grids and srid on
    // the copy.
    rc = db_stgeom_create_index_by_schema(a.conn, a.target, name, a.keyword, a.layer);
  } else if (ix.domain) {
    if (!a.layer || !(a.layer->eflags & DB_STORAGE_SDO_GEOMETRY)) return SE_INVALID_LAYER_STORAGE;
    rc = db_sqltype_create_index_by_param(a.conn, a.target, name, ix.first_column.c_str(),
                                          ix.params.empty() ? nullptr : ix.params.c_str(),
                                          a.keyword);
  } else if (shape) {
    rc = S_create_adds_tab_shape_index(a.conn, a.target, name, ix.columns.c_str(), a.keyword);
  } else {
    rc = DB_table_create_index(a.conn, a.target, ix.columns.c_str(), 0, nullptr, name, a.keyword,
                               a.kind);
  }
  if (rc == SE_INDEX_EXISTS) {
    SES_print_qelerr(db_conn_log(a.conn), 0,
                     "Unable to duplicate index %U for table %U onto table %U because index %U "
                     "already exists.\n",
                     ix.name.c_str(), a.source, a.target, name);
    return SE_SUCCESS;
  }
  return rc;
}

// The layer of a layer registration and the name of its shape index.
int S_shape_index(S_CopyArgs *a, SE_WCHAR *name) {
  name[0] = 0;
  if (!(a->reg->object_flags & DB_REG_HAS_LAYER)) return SE_SUCCESS;
  SE_LayerRecord *layer = nullptr;
  int rc = db_registry_layers_services()->layer_by_stored_name(a->conn, nullptr, a->reg->owner,
                                                               a->reg->table_name, nullptr, &layer);
  if (rc != SE_SUCCESS) return rc;
  a->layer = layer;
  if (layer->eflags & (DB_STORAGE_SDO_GEOMETRY | DB_STORAGE_ST_GEOMETRY)) {
    rc = db_make_sqltype_sidx_name(a->conn, layer->owner, layer->table_name, layer->spatial_column,
                                   name);
    if (rc == SE_SUCCESS) return rc;
    if (rc != DB_ORA_NO_DATA) return rc;
  }
  SES_wsnprintf(name, kIndexNameUnits, "A%u_IX1", static_cast<unsigned>(layer->layer_id));
  return SE_SUCCESS;
}

void S_drop_keeping_error(DB_ConnectionRecord *conn, const SE_WCHAR *table) {
  DB_ExtendedErrorRecord saved = conn->xerr;
  DB_table_drop(conn, table);
  conn->xerr = saved;
}

}  // namespace

extern "C" int db_table_duplicate_indexes(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                          const SE_WCHAR *source, const SE_WCHAR *target,
                                          const SE_WCHAR *excluded, int32_t nexcluded,
                                          int32_t waiver, const SE_WCHAR *allowed, int32_t nallowed,
                                          const SE_WCHAR *keyword, int32_t kind,
                                          int32_t release) try {
  if (!conn || !reg || !source || !target) return SE_INVALID_POINTER;
  bool long_form = release >= 6;
  std::u16string table = S_catalogue_name(conn, source);
  std::u16string sql =
      long_form
          ? u"SELECT uic.index_name,uic.column_name,ui.uniqueness,ui.ityp_owner,ui.ityp_name, "
            u"ui.parameters FROM user_ind_columns uic, user_indexes ui WHERE uic.index_name = "
            u"ui.index_name AND uic.table_name = ui.table_name AND uic.table_name = :table_name "
            u"AND (ui.ityp_name is NULL OR ui.ityp_name <> 'XMLINDEX') ORDER by "
            u"uic.index_name,uic.column_position"
          : u"SELECT uic.index_name,uic.column_name,ui.uniqueness FROM user_ind_columns uic, "
            u"user_indexes ui WHERE uic.index_name = ui.index_name AND uic.table_name = "
            u"ui.table_name AND uic.table_name = :table_name ORDER by "
            u"uic.index_name,uic.column_position";
  std::vector<int> widths{kIndexNameUnits, 32, 10};
  if (long_form) widths.insert(widths.end(), {32, 32, 1000});
  DB_RegistryRows rows;
  int rc = db_registry_read_rows(conn, sql, widths, &rows, {{":table_name", table}});
  if (rc != SE_SUCCESS) return rc;
  S_CopyArgs a{conn,      reg,      source, target, excluded, allowed, keyword,
               nexcluded, nallowed, waiver, kind,   nullptr,  nullptr};
  SE_WCHAR shape_index[kIndexNameUnits];
  if ((rc = S_shape_index(&a, shape_index)) != SE_SUCCESS) {
    S_drop_keeping_error(conn, target);
    return rc;
  }
  a.shape_index = shape_index;
  S_Index ix;
  for (const auto &row : rows.rows) {
    if (row[0] != ix.name) {
      if ((rc = S_complete(a, ix)) != SE_SUCCESS) return rc;
      ix = S_Index{};
      ix.name = row[0];
      ix.unique = row[2] == u"UNIQUE";
      if (long_form && !row[4].empty()) {
        ix.domain = (SES_wstrcasecmp(row[3].c_str(), u"MDSYS") == 0 &&
                     SES_wstrcasecmp(row[4].c_str(), u"SPATIAL_INDEX") == 0) ||
                    SES_wstrcasecmp(row[4].c_str(), u"ST_SPATIAL_INDEX") == 0;
        if (ix.domain) ix.first_column = row[1];
        if (ix.domain && !row[5].empty()) ix.params = u"PARAMETERS('" + row[5] + u"')";
      }
    }
    if (!ix.columns.empty()) ix.columns += u",";
    ix.columns += row[1];
  }
  return S_complete(a, ix);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// The whole text of one cut value, by the query for it and its binds.
int S_read_whole(DB_ConnectionRecord *conn, const char16_t *sql,
                 const std::vector<std::pair<const char *, std::u16string>> &binds,
                 std::u16string *out) {
  DB_RegistryRows rows;
  int rc = db_registry_read_rows(conn, sql, {kLongText}, &rows, binds);
  if (rc == SE_SUCCESS && !rows.rows.empty()) *out = rows.rows[0][0];
  return rc;
}

// The target's quoted name and the rows of the source's catalogue query,
// whose :table_name is the source's stored name.
int S_target_and_rows(DB_ConnectionRecord *conn, const SE_WCHAR *source, const SE_WCHAR *target,
                      SE_WCHAR *quoted, size_t units, const char16_t *sql,
                      const std::vector<int> &widths, DB_RegistryRows *rows) {
  int rc = db_table_quoted_name(conn, target, quoted, units);
  if (rc != SE_SUCCESS) return rc;
  return db_registry_read_rows(conn, sql, widths, rows,
                               {{":table_name", S_catalogue_name(conn, source)}});
}

int S_alter(DB_ConnectionRecord *conn, const std::u16string &sql) {
  int rc = db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_RESET);
  return rc == SE_SUCCESS ? rc : SE_DB_IO_ERROR;
}

}  // namespace

extern "C" int db_table_duplicate_default_values(DB_ConnectionRecord *conn, const SE_WCHAR *source,
                                                 const SE_WCHAR *target) try {
  if (!conn || !source || !target) return SE_INVALID_POINTER;
  SE_WCHAR quoted[2 * DB_TABLE_NAME_UNITS];
  std::u16string table = S_catalogue_name(conn, source);
  DB_RegistryRows rows;
  int rc = S_target_and_rows(conn, source, target, quoted, sizeof quoted / sizeof quoted[0],
                             u"SELECT column_name,data_default,default_length FROM "
                             u"user_tab_columns WHERE table_name = :table_name AND "
                             u"default_length > 0",
                             {32, 256, 16}, &rows);
  for (size_t i = 0; rc == SE_SUCCESS && i < rows.rows.size(); i++) {
    const auto &row = rows.rows[i];
    std::u16string text = row[1];
    if (row[2] == u"4" && text == u"NULL") continue;
    if (rows.cut[i][1])
      rc = S_read_whole(conn,
                        u"SELECT data_default FROM user_tab_columns WHERE table_name = :table_name "
                        u"AND column_name = :column_name",
                        {{":table_name", table}, {":column_name", row[0]}}, &text);
    SE_WCHAR column[DB_TABLE_NAME_UNITS + 3];
    if (rc == SE_SUCCESS && db_quote_identifier(row[0].c_str(), column, DB_TABLE_NAME_UNITS + 3))
      rc = SE_INVALID_PARAM_VALUE;
    // The default is the database's own expression text for the source.
    if (rc == SE_SUCCESS)
      rc = S_alter(conn,
                   db_wformat("ALTER TABLE %U MODIFY %U DEFAULT %U", quoted, column, text.c_str()));
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// Whether a check condition is a column's NOT NULL ("<column> IS NOT
// NULL", read as SQL tokens: not a literal or other condition that spells
// those words).
bool S_is_not_null_check(const std::u16string &condition) {
  std::vector<qel_sql::Token> t;
  return db_sql_tokens(condition, &t) && t.size() == 5 &&
         (t[0].kind == qel_sql::Tok::Word || t[0].kind == qel_sql::Tok::QIdent) &&
         t[1].word("IS") && t[2].word("NOT") && t[3].word("NULL");
}

}  // namespace

extern "C" int db_table_duplicate_check_constraints(DB_ConnectionRecord *conn,
                                                    const SE_WCHAR *source,
                                                    const SE_WCHAR *target) try {
  if (!conn || !source || !target) return SE_INVALID_POINTER;
  SE_WCHAR quoted[2 * DB_TABLE_NAME_UNITS];
  DB_RegistryRows rows;
  int rc = S_target_and_rows(conn, source, target, quoted, sizeof quoted / sizeof quoted[0],
                             u"SELECT search_condition,constraint_name FROM user_constraints "
                             u"WHERE table_name = :table_name AND owner = USER AND "
                             u"constraint_type = 'C' AND status = 'ENABLED'",
                             {256, 32}, &rows);
  for (size_t i = 0; rc == SE_SUCCESS && i < rows.rows.size(); i++) {
    std::u16string condition = rows.rows[i][0];
    if (!rows.cut[i][0] && S_is_not_null_check(condition))
      continue;  // a NOT NULL the copy's column already carries
    if (rows.cut[i][0])
      rc = S_read_whole(conn,
                        u"SELECT search_condition FROM user_constraints WHERE constraint_name = "
                        u":constraint_name",
                        {{":constraint_name", rows.rows[i][1]}}, &condition);
    if (rc == SE_SUCCESS)
      rc = S_alter(conn, db_wformat("ALTER TABLE %U ADD CHECK (%U)", quoted, condition.c_str()));
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_grant_all_privileges_to_qel(DB_ConnectionRecord *conn,
                                              const SE_WCHAR *table) try {
  if (!conn || !table) return SE_INVALID_POINTER;
  // The repository owner working in its own schema grants nothing: the
  // server refuses a grant to oneself, and its refusal would stand in the
  // extended error beside a later, unrelated failure.
  if (db_compare_names(conn, conn->user_name, conn->schema_owner) == 0) return SE_SUCCESS;
  SE_WCHAR quoted[2 * DB_TABLE_NAME_UNITS], owner[DB_TABLE_NAME_UNITS + 3];
  int rc = db_table_quoted_name(conn, table, quoted, sizeof quoted / sizeof quoted[0]);
  if (rc != SE_SUCCESS) return rc;
  if (db_quote_identifier(conn->schema_owner, owner, DB_TABLE_NAME_UNITS + 3) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  rc = db_execute_ddlsql(
      conn, db_wformat("GRANT SELECT,DELETE,UPDATE,INSERT ON %U TO %U", quoted, owner).c_str(), 0,
      DB_EXEC_COMMIT);
  if (rc == SE_SUCCESS || rc == DB_ORA_GRANT_TO_SELF) return SE_SUCCESS;
  SES_print_qelerr(db_conn_log(conn), 0,
                   "S_grant_all_privileges_to_qel Execute Immedediate error (%d).\n", rc);
  return rc == DB_ORA_NO_TABLE ? SE_TABLE_NOEXIST : SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int S_get_rowid_index_name(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                      SE_WCHAR *out) try {
  if (!conn || !reg || !out) return SE_INVALID_POINTER;
  SE_WCHAR table[DB_TABLE_NAME_UNITS];
  SES_wstrcpy(table, reg->table_name);
  db_strip_delimiters(table);
  DB_RegistryRows rows;
  // indexes of exactly one column, that column being the row-id column
  int rc = db_registry_read_rows(
      conn,
      u"SELECT uic.index_name FROM all_ind_columns uic WHERE uic.table_owner = :owner AND "
      u"uic.table_name = :table_name AND upper(uic.column_name) = upper(:rowid_column) AND "
      u"(SELECT count(*) FROM all_ind_columns c WHERE c.index_owner = uic.index_owner AND "
      u"c.index_name = uic.index_name) = 1 ORDER BY uic.index_name",
      {kIndexNameUnits}, &rows,
      {{":owner", reg->owner}, {":table_name", table}, {":rowid_column", reg->rowid_column}});
  if (rc == SE_SUCCESS && !rows.rows.empty()) SES_wstrcpy(out, rows.rows.back()[0].c_str());
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_table_analyze_schema_object(DB_ConnectionRecord *conn, int16_t is_table,
                                              const SE_WCHAR *default_owner, const SE_WCHAR *name,
                                              void *) try {
  if (!conn || !name) return SE_INVALID_POINTER;
  // Each part as the catalogue stores it (a part in double quotes as it
  // stands); a name without owner takes default_owner's. DBMS_STATS folds
  // a name not in double quotes: each goes in its quoted form.
  std::u16string stored_owner, stored_object, owner, object;
  db_table_stored_parts(conn, name, default_owner, &stored_owner, &stored_object);
  if (db_sql_identifier(stored_owner.c_str(), &owner) != SE_SUCCESS ||
      db_sql_identifier(stored_object.c_str(), &object) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  // The names are passed as values of the block, never spliced.
  std::u16string block = is_table ? u"BEGIN DBMS_STATS.gather_table_stats (:owner, :name); END;"
                                  : u"BEGIN DBMS_STATS.gather_index_stats (:owner, :name); END;";
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  int rc = db_sda_prepare_stmt(&sda, block.c_str());
  if (rc == SE_SUCCESS) {
    rc = db_sda_bind_by_name(&sda, ":owner", owner.data(), static_cast<sb4>((owner.size() + 1) * 2),
                             SQLT_STR, nullptr, nullptr);
    if (rc == 0)
      rc = db_sda_bind_by_name(&sda, ":name", object.data(),
                               static_cast<sb4>((object.size() + 1) * 2), SQLT_STR, nullptr,
                               nullptr);
    if (rc == 0) rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
    if (rc != 0) {
      int ora = db_sda_oci_error(&sda).code;
      dberr(conn, db_sda_oci_error(&sda));
      rc = ora == DB_ORA_NO_TABLE                  ? SE_TABLE_NOEXIST
           : ora == DB_ORA_INSUFFICIENT_PRIVILEGES ? SE_NO_PERMISSIONS
           : ora == DB_ORA_NO_INDEX                ? SE_INDEX_NOEXIST
                                                   : SE_DB_IO_ERROR;
    }
  }
  db_sda_free(&sda);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
