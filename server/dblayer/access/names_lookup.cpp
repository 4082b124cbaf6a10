// Names made from a record the caller holds: user and feature
// tables, log-file data and pool tables; and the three index names the
// database itself holds. The index lookups bind every name they are given;
// nothing is spliced into SQL. Names made from numbers alone are
// names_objects.cpp; names that need a higher subsystem's record live with
// it (layer tables in geometry/, raster tables in raster/, history tables
// in registry/).
#include <cstring>
#include <string>

#include "access_internal.h"
#include "db_access.h"
#include "db_guard.h"
#include "db_ora_errors.h"
#include "qel_printf.h"
#include "qel_string.h"

namespace {

constexpr int kIndexNameUnits = 160;
constexpr int32_t kTypedStorage =
    DB_STORAGE_SDO_GEOMETRY | DB_STORAGE_ST_GEOMETRY | DB_STORAGE_SDO_TOPO_GEOMETRY;

struct NameBind {
  const char *placeholder;
  const SE_WCHAR *value;
};

// Runs a one-row, one-column name query with its binds. 0 with the name in
// out, DB_ORA_NO_DATA when there is no row, -51 with the failure recorded.
int S_lookup_name(DB_ConnectionRecord *conn, const SE_WCHAR *sql, const NameBind *binds, int n,
                  SE_WCHAR *out) {
  if (!conn || !out) return SE_INVALID_POINTER;
  for (int i = 0; i < n; i++)
    if (!binds[i].value) return SE_INVALID_POINTER;
  SE_WCHAR name[kIndexNameUnits] = {};
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = n;
  sda.ndfn_cols = 1;
  int rc = db_sda_prepare_stmt(&sda, sql);
  if (rc == 0)
    rc = db_sda_define_by_pos(&sda, 1, name, sizeof name, SQLT_STR, nullptr, nullptr, nullptr);
  for (int i = 0; rc == 0 && i < n; i++) {
    sb4 bytes = static_cast<sb4>((SES_wstrlen(binds[i].value) + 1) * sizeof(SE_WCHAR));
    rc = db_sda_bind_by_name(&sda, binds[i].placeholder, const_cast<SE_WCHAR *>(binds[i].value),
                             bytes, SQLT_STR, nullptr, nullptr);
  }
  // a refused define or bind: the client's Oracle error
  if (rc > 0) dberr(conn, db_sda_oci_error(&sda));
  if (rc == 0) rc = db_sda_execute_and_fetch(&sda, 1);
  db_sda_free(&sda);
  if (rc == 0) {
    SES_wstrcpy(out, name);
    return SE_SUCCESS;
  }
  return rc == DB_ORA_NO_DATA ? DB_ORA_NO_DATA : SE_DB_IO_ERROR;
}

}  // namespace

extern "C" {

void db_make_user_table_name(const SE_LayerRecord *layer, SE_WCHAR *out) try {
  if (layer && out) db_print_name(out, "%U.%U", layer->owner, layer->table_name);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_get_user_table_name(const SE_WCHAR *owner, const SE_WCHAR *table, SE_WCHAR *out) try {
  if (!out) return;
  if (db_name_parts_fit(owner, table))
    db_print_name(out, "%U.%U", owner, table);
  else
    out[0] = 0;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void DB_table_make_name(void *, const SE_WCHAR *owner, const SE_WCHAR *table, SE_WCHAR *out) try {
  db_get_user_table_name(owner, table, out);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void DB_get_qualify_table_name(const SE_LayerRecord *layer, SE_WCHAR *out) try {
  if (!layer || !out) return;
  if (SES_dstrrchr(layer->table_name, u'.', u'"', u'"'))
    SES_wstrcpy(out, layer->table_name);
  else
    db_print_name(out, "%U.%U", layer->owner, layer->table_name);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_get_feature_table_name(const SE_LayerRecord *layer, SE_WCHAR *out, int qualify) try {
  if (!out) return;
  out[0] = 0;
  if (!layer) return;
  bool in_feature_table = (layer->eflags & DB_STORAGE_OGCWKB) || !(layer->eflags & kTypedStorage);
  if (in_feature_table) {
    if (qualify)
      db_print_name(out, "%U.F%d", layer->owner, layer->layer_id);
    else
      db_print_name(out, "F%d", layer->layer_id);
  } else if (qualify) {
    db_print_name(out, "%U.%U", layer->owner, layer->table_name);
  } else {
    db_print_name(out, "%U", layer->table_name);
  }
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

// The data-table name comes from a catalogue row that any user can write in
// their own schema, or from the host's record: it reaches SQL only when it
// is a table name that stands as written (one or two parts, each a plain
// or a double-quoted identifier), else out is left empty.
void db_make_logfile_data_table_name(void *, const SE_LogFile *log, const SE_WCHAR *owner,
                                     SE_WCHAR *out) try {
  if (!out) return;
  out[0] = 0;
  std::u16string name;
  if (log && (log->flags & SE_LOG_NAMED_TABLE)) {
    name = log->data_table;
  } else if (log && (log->flags & (SE_LOG_OWN_TABLE | SE_LOG_SESSION_TABLE))) {
    if (SES_dstrrchr(log->data_table, u'.', u'"', u'"'))
      name = log->data_table;
    else
      name = std::u16string(log->owner) + u"." + log->data_table;
  } else if (owner && owner[0]) {
    name = std::u16string(owner) + u".QEL_logfile_data";
  } else {
    name = u"QEL_logfile_data";
  }
  if (db_is_sql_name(name.c_str(), name.size(), 2)) SES_wstrcpy(out, name.c_str());
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_make_logpool_table_name(DB_ConnectionRecord *conn, int32_t pool_table, SE_WCHAR *out) try {
  if (!out) return;
  if (!conn)
    db_print_name(out, "QEL_logpool_%d", pool_table);
  else
    db_print_name(out, "%U.QEL_logpool_%d",
                  conn->admin_user[0] ? conn->admin_user : conn->schema_owner, pool_table);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

int db_make_sqltype_sidx_table_name(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                    const SE_WCHAR *table, const SE_WCHAR *column,
                                    SE_WCHAR *out) try {
  const NameBind binds[] = {{":owner", owner}, {":table_name", table}, {":column_name", column}};
  return S_lookup_name(
      conn,
      u"SELECT sdo_index_table FROM all_sdo_index_metadata asim, all_ind_columns aic WHERE "
      u"asim.sdo_index_owner = aic.index_owner AND asim.sdo_index_name = aic.index_name AND "
      u"aic.index_owner = :owner AND aic.table_name = :table_name AND column_name = :column_name",
      binds, 3, out);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_make_sqltype_sidx_name(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                              const SE_WCHAR *table, const SE_WCHAR *column, SE_WCHAR *out) try {
  const NameBind binds[] = {{":owner_name", owner},
                            {":table_name", table},
                            {":column_name", column},
                            {":index_type", u"DOMAIN"}};
  return S_lookup_name(
      conn,
      u"select ai.index_name from all_indexes ai,all_ind_columns aic where ai.index_name = "
      u"aic.index_name and ai.owner = aic.index_owner and aic.index_owner = :owner_name and "
      u"aic.table_name = :table_name and aic.column_name = :column_name and ai.index_type = "
      u":index_type",
      binds, 4, out);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_make_noreg_native_sidx_name(DB_ConnectionRecord *conn, const SE_WCHAR *,
                                   const SE_WCHAR *table, const SE_WCHAR *column,
                                   SE_WCHAR *out) try {
  const NameBind binds[] = {{":table_name", table}, {":column_name", column}};
  return S_lookup_name(
      conn,
      u"select upper(substr(atc.column_name,1,6))||'_'||ao.object_id||'_'||atc.column_id||'_SIDX' "
      u"from user_objects ao, user_tab_columns atc where ao.object_name = atc.table_name and "
      u"atc.table_name = :table_name and atc.column_name = :column_name",
      binds, 2, out);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
