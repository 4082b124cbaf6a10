// What an ST_GEOMETRY column or a query's one ST_GEOMETRY result column
// holds: the entity, ST srid and dimensions (z, measures) of its first
// value with points, and for a query the coordinate reference of that
// srid. The value's own attributes answer: the z and measure ranges are
// NULL in a value without them. Registering and describing native columns
// (the table registry) use these.
//
// Invariants:
//   1. Names reach SQL through db_quote_identifier only; a query's text is
//      the caller's own statement and is read as a subquery.
#include <string>

#include "db_guard.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "qel_status.h"
#include "st_internal.h"

namespace {

using namespace stgeom;

constexpr int32_t kZ = 0x10000, kM = 0x80000;
constexpr size_t kName = DB_QUALIFIED_NAME_UNITS;

// Reads "entity, srid, minz, minm" of the statement's one row: 0 with the
// outputs, DB_ORA_NO_DATA for no row, -51 recorded, or the prepare's status.
int S_read_properties(DB_ConnectionRecord *conn, const std::u16string &sql, int32_t *entity,
                      int32_t *srid, int32_t *flags) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 4;
  int32_t e = 0, s = 0;
  double z = 0, m = 0;
  OCIInd ind[4] = {};
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == 0) {
    rc = db_sda_define_by_pos(&sda, 1, &e, 4, SQLT_INT, &ind[0], nullptr, nullptr);
    if (rc == 0) rc = db_sda_define_by_pos(&sda, 2, &s, 4, SQLT_INT, &ind[1], nullptr, nullptr);
    if (rc == 0) rc = db_sda_define_by_pos(&sda, 3, &z, 8, SQLT_FLT, &ind[2], nullptr, nullptr);
    if (rc == 0) rc = db_sda_define_by_pos(&sda, 4, &m, 8, SQLT_FLT, &ind[3], nullptr, nullptr);
    if (rc > 0) rc = record_failure(&sda);
  }
  if (rc == 0) rc = db_sda_execute_and_fetch(&sda, 1);
  db_sda_free(&sda);
  if (rc != 0) return rc;
  *entity = ind[0] == -1 ? 0 : e;
  *srid = ind[1] == -1 ? DB_SRID_NONE : s;
  *flags = (ind[2] != -1 ? kZ : 0) | (ind[3] != -1 ? kM : 0);
  return SE_SUCCESS;
}

}  // namespace

extern "C" {

int db_stgeom_get_shape_properties(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                   const SE_WCHAR *table, const SE_WCHAR *column, int32_t *entity,
                                   int32_t *srid, int32_t *flags) try {
  if (!conn || !entity || !srid || !flags) return SE_INVALID_POINTER;
  *flags = 0;
  SE_WCHAR o[kName], t[kName], c[kName];
  if (!owner || !table || !column || db_quote_identifier(owner, o, kName) != SE_SUCCESS ||
      db_quote_identifier(table, t, kName) != SE_SUCCESS ||
      db_quote_identifier(column, c, kName) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  return S_read_properties(
      conn,
      db_wformat("select x.%U.entity, x.%U.srid, x.%U.minz, x.%U.minm from %U.%U x where x.%U "
                 "is not null and x.%U.numpts > 0 and x.%U.points is not null and rownum = 1",
                 c, c, c, c, o, t, c, c, c),
      entity, srid, flags);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_stgeom_get_query_properties(DB_ConnectionRecord *conn, const SE_WCHAR *sql,
                                   const SE_WCHAR *column, int32_t *entity, int32_t *srid,
                                   int32_t *flags, KvrCoordRefRecord *cref) try {
  if (!conn || !sql || !column || !entity || !srid || !flags) return SE_INVALID_POINTER;
  *flags = 0;
  SE_WCHAR c[kName];
  // The caller's query stands as a subquery: one query or nothing runs.
  if (db_check_query(sql) != SE_SUCCESS || db_quote_identifier(column, c, kName) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  int rc = S_read_properties(
      conn,
      db_wformat("select q.%U.entity, q.%U.srid, q.%U.minz, q.%U.minm from (%U) q where q.%U is "
                 "not null and rownum = 1",
                 c, c, c, c, sql, c),
      entity, srid, flags);
  if (rc == SE_SUCCESS && cref) db_get_coordref_from_st_srid(conn, *srid, cref);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
