// Layer statistics rows: the extent, z and m ranges, feature and point
// counts of a layer (and of a layer as seen from a version) kept in the
// schema owner's qel_layer_stats, read directly and written through the
// layer_stats_util package. An empty range is stored NULL and read back as
// the empty values (9.999e35 minimum, -9.999e35 maximum).
// Not here: the layer's own extent in LAYERS (layers subsystem).
#include <ctime>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "qel_date.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"

namespace {

constexpr double kEmptyMin = 9.999e35, kEmptyMax = -9.999e35;

void S_empty(DB_LAYER_STATS_Record *r) {
  r->minx = r->miny = r->minz = r->minm = kEmptyMin;
  r->maxx = r->maxy = r->maxz = r->maxm = kEmptyMax;
}

std::u16string S_table(DB_ConnectionRecord *conn) {
  SE_WCHAR name[DB_OWNER_NAME_UNITS + DB_TABLE_NAME_UNITS + 2];
  db_make_layer_stats_table_name(conn, name);
  SE_WCHAR quoted[2 * DB_TABLE_NAME_UNITS];
  if (db_table_quoted_name(conn, name, quoted, sizeof quoted / sizeof quoted[0]) != SE_SUCCESS)
    return name;
  return quoted;
}

std::u16string S_key(int32_t layer_id, int32_t version_id) {
  return version_id > 0 ? db_wformat(" WHERE layer_id = %d AND version_id = %d",
                                     static_cast<int>(layer_id), static_cast<int>(version_id))
                        : db_wformat(" WHERE layer_id = %d AND version_id IS NULL",
                                     static_cast<int>(layer_id));
}

// The binds of one record for the insert and update blocks.
struct S_StatsBinds {
  DB_LAYER_STATS_Record r;
  sb2 version_ind, z_ind, m_ind;
  unsigned char date[7];
};

int S_bind_stats(DB_SDA_DEF *sda, void *context) {
  auto *b = static_cast<S_StatsBinds *>(context);
  auto dbl = [&](const char *name, double *v, sb2 *ind) {
    return db_sda_bind_by_name(sda, name, v, 8, SQLT_FLT, ind, nullptr);
  };
  auto int32 = [&](const char *name, int32_t *v, sb2 *ind) {
    return db_sda_bind_by_name(sda, name, v, 4, SQLT_INT, ind, nullptr);
  };
  return int32(":layer_id", &b->r.layer_id, nullptr) ||
         int32(":version_id", &b->r.version_id, &b->version_ind) ||
         dbl(":minx", &b->r.minx, nullptr) || dbl(":miny", &b->r.miny, nullptr) ||
         dbl(":maxx", &b->r.maxx, nullptr) || dbl(":maxy", &b->r.maxy, nullptr) ||
         dbl(":minz", &b->r.minz, &b->z_ind) || dbl(":maxz", &b->r.maxz, &b->z_ind) ||
         dbl(":minm", &b->r.minm, &b->m_ind) || dbl(":maxm", &b->r.maxm, &b->m_ind) ||
         int32(":total_features", &b->r.total_features, nullptr) ||
         int32(":total_points", &b->r.total_points, nullptr) ||
         db_sda_bind_by_name(sda, ":last_analyzed", b->date, 7, SQLT_DAT, nullptr, nullptr);
}

int S_write(DB_ConnectionRecord *conn, const DB_LAYER_STATS_Record *rec, const char *procedure,
            const char *message) {
  if (!conn || !rec) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  S_StatsBinds b{};
  b.r = *rec;
  b.version_ind = rec->version_id > 0 ? 0 : -1;
  b.z_ind = rec->minz > rec->maxz ? -1 : 0;
  b.m_ind = rec->minm > rec->maxm ? -1 : 0;
  time_t now = 0;
  int rc = DB_dbms_current_time(conn, &now);
  if (rc != SE_SUCCESS) return rc;
  struct tm local {};
  SES_localtime(&now, &local);
  db_qel_date_to_dbms(&local, b.date);
  const SE_WCHAR *o = conn->schema_owner;
  std::u16string block = db_wformat(
      "DECLARE layer_stats  %U.layer_stats_util.layer_stats_record_t; BEGIN /* Korvex plsql */ "
      "layer_stats.layer_id := :layer_id; layer_stats.version_id := :version_id; layer_stats.minx "
      ":= :minx; layer_stats.miny := :miny; layer_stats.maxx := :maxx; layer_stats.maxy := :maxy; "
      "layer_stats.minz := :minz; layer_stats.minm := :minm; layer_stats.maxz := :maxz; "
      "layer_stats.maxm := :maxm; layer_stats.total_features := :total_features; "
      "layer_stats.total_points := :total_points; layer_stats.last_analyzed := :last_analyzed; "
      "%U.layer_stats_util.%s (layer_stats); :sql_code := %U.qel_util.SE_SUCCESS; EXCEPTION WHEN "
      "OTHERS THEN :sql_code := SQLCODE; :error_string := SQLERRM; END;",
      o, o, procedure, o);
  std::u16string text =
      db_wformat("Error executing stored procedure %U.layer_stats_util.%s", o, message);
  return db_package_run(conn, block.c_str(), text.c_str(), S_bind_stats, &b, 24, DB_EXEC_PLAIN);
}

struct S_DeleteBinds {
  int32_t layer_id, version_id;
  sb2 version_ind;
};

int S_bind_delete(DB_SDA_DEF *sda, void *context) {
  auto *b = static_cast<S_DeleteBinds *>(context);
  return db_sda_bind_by_name(sda, ":layer_id", &b->layer_id, 4, SQLT_INT, nullptr, nullptr) ||
         db_sda_bind_by_name(sda, ":version_id", &b->version_id, 4, SQLT_INT, &b->version_ind,
                             nullptr);
}

}  // namespace

extern "C" int db_get_layer_stats(DB_ConnectionRecord *conn, int32_t layer_id, int32_t version_id,
                                  DB_LAYER_STATS_Record *out) try {
  if (!conn || !out) return SE_INVALID_POINTER;
  *out = DB_LAYER_STATS_Record{};
  out->layer_id = layer_id;
  out->version_id = version_id;
  S_empty(out);
  std::u16string sql =
      u"SELECT minx, miny, maxx, maxy, minz, maxz, minm, maxm, total_features, "
      u"total_points, last_analyzed FROM " +
      S_table(conn) + S_key(layer_id, version_id);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 11;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  double z[2] = {0, 0}, m[2] = {0, 0};
  sb2 zi = 0, zi2 = 0, mi = 0, mi2 = 0;
  auto dbl = [&](ub4 pos, double *v, sb2 *ind) {
    return db_sda_define_by_pos(&sda, pos, v, 8, SQLT_FLT, ind, nullptr, nullptr);
  };
  rc =
      dbl(1, &out->minx, nullptr) || dbl(2, &out->miny, nullptr) || dbl(3, &out->maxx, nullptr) ||
      dbl(4, &out->maxy, nullptr) || dbl(5, &z[0], &zi) || dbl(6, &z[1], &zi2) ||
      dbl(7, &m[0], &mi) || dbl(8, &m[1], &mi2) ||
      db_sda_define_by_pos(&sda, 9, &out->total_features, 4, SQLT_INT, nullptr, nullptr, nullptr) ||
      db_sda_define_by_pos(&sda, 10, &out->total_points, 4, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc != 0) {
    dberr(conn, db_sda_oci_error(&sda));
    db_sda_free(&sda);
    return SE_DB_IO_ERROR;
  }
  DB_LAYER_STATS_Record kept = *out;
  rc = db_sda_execute_and_fetch(&sda, 1);
  if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA) {
    ErrorVector v = db_sda_oci_error(&sda);
    SES_print_qelerr(db_conn_log(conn), 0, "db_get_layer_stats() Fetch Error(%d)\n", v.code);
    dberr(conn, v);
    db_sda_free(&sda);
    return SE_DB_IO_ERROR;
  }
  db_sda_free(&sda);
  if (rc == DB_ORA_NO_DATA) {
    *out = kept;
    return SE_SUCCESS;
  }
  if (zi != -1 && zi2 != -1) out->minz = z[0], out->maxz = z[1];
  if (mi != -1 && mi2 != -1) out->minm = m[0], out->maxm = m[1];
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_sp_layer_stats_def_insert(DB_ConnectionRecord *conn,
                                            const DB_LAYER_STATS_Record *rec) try {
  return S_write(conn, rec, "insert_layer_stats", "insert_layers_stat");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_sp_layer_stats_def_update(DB_ConnectionRecord *conn,
                                            const DB_LAYER_STATS_Record *rec) try {
  return S_write(conn, rec, "update_layer_stats", "update_layer");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_sp_layer_stats_def_delete(DB_ConnectionRecord *conn, int32_t layer_id,
                                            int32_t version_id) try {
  if (!conn) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  S_DeleteBinds b{layer_id, version_id, static_cast<sb2>(version_id > 0 ? 0 : -1)};
  const SE_WCHAR *o = conn->schema_owner;
  std::u16string block = db_wformat(
      "BEGIN /* Korvex plsql */ %U.layer_stats_util.delete_layer_stats (:layer_id, :version_id); "
      ":sql_code := %U.qel_util.SE_SUCCESS; EXCEPTION WHEN OTHERS THEN :sql_code := SQLCODE; "
      ":error_string := SQLERRM; END;",
      o, o);
  std::u16string text =
      db_wformat("Error executing stored procedure %U.layer_stats_util.delete_layer_stats", o);
  return db_package_run(conn, block.c_str(), text.c_str(), S_bind_delete, &b, 24, DB_EXEC_PLAIN);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
