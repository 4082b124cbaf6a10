// Access to the side tables of a registered table's XML columns: grants
// and revokes on each column's document and tag-index tables that follow
// those on the business table. The grants themselves are the table
// registry's (db_registry.h).
//
// Invariants:
//   1. A grantee who may update a table's XML values may read, insert and
//      delete its side-table rows (an update of a value writes new rows and
//      deletes old ones).
//   2. A failing grant or revoke on an index table is ignored; one on a
//      document table ends the call.
#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_registry.h"
#include "qel_status.h"
#include "xml_internal.h"

namespace {

constexpr int32_t kSelect = 2, kUpdate = 4, kInsert = 8, kDelete = 16;
constexpr int32_t kWrites = kUpdate | kInsert | kDelete;

using SideAccess = int (*)(DB_ConnectionRecord *conn, const SE_WCHAR *table, int32_t mask,
                           int32_t with_grant, const SE_WCHAR *grantee);

int S_grant(DB_ConnectionRecord *conn, const SE_WCHAR *table, int32_t mask, int32_t with_grant,
            const SE_WCHAR *grantee) {
  return db_table_grant_access(conn, table, mask, with_grant, grantee);
}

int S_revoke(DB_ConnectionRecord *conn, const SE_WCHAR *table, int32_t mask, int32_t,
             const SE_WCHAR *grantee) {
  return db_table_revoke_access(conn, table, mask, grantee);
}

// Applies access to the document table (its failure returned) and the
// index table (its failure ignored) of every XML column of the table.
int S_side_tables(DB_ConnectionRecord *conn, const SE_Registration *reg, SideAccess access,
                  int32_t mask, int32_t with_grant, const SE_WCHAR *grantee) {
  int32_t n = 0;
  DB_XmlColumnEntry **list = nullptr;
  int rc = db_xml_table_columns(conn, reg->owner, reg->table_name, &n, &list);
  for (int32_t c = 0; c < n && rc == SE_SUCCESS; c++) {
    SE_WCHAR doc[DB_OWNER_NAME_UNITS + DB_TABLE_NAME_UNITS];
    SE_WCHAR idx[DB_OWNER_NAME_UNITS + DB_TABLE_NAME_UNITS];
    db_make_xmldoc_table_name(list[c]->column_id, list[c]->owner, doc);
    db_make_xmlidx_table_name(list[c]->column_id, list[c]->owner, idx);
    rc = access(conn, doc, mask, with_grant, grantee);
    if (rc == SE_SUCCESS && list[c]->index.index_id > 0) {
      DB_XmlErrorKeeper kept(conn);
      if (access(conn, idx, mask, with_grant, grantee) != SE_SUCCESS) kept.restore();
    }
  }
  free(list);
  return rc;
}

}  // namespace

extern "C" {

int db_xml_grant_access(DB_ConnectionRecord *conn, const SE_Registration *reg, int32_t privileges,
                        int32_t with_grant, const SE_WCHAR *grantee) try {
  if (!conn || !reg || !grantee) return SE_INVALID_POINTER;
  // The registered table as SQL writes it, from its stored owner and table
  // (each quoted where it needs it): the grant reads "OWNER.Gx q" as the
  // table GX Q.
  std::u16string table;
  int rc = db_quote_table_name(reg->owner, reg->table_name, &table);
  if (rc != SE_SUCCESS) return rc;
  rc = DB_table_grant_access(conn, table.c_str(), privileges, with_grant, grantee);
  if (rc != SE_SUCCESS) return rc;
  int32_t side = privileges;
  if (side & kWrites) side |= kSelect;
  if (side & kUpdate) side |= kSelect | kInsert | kDelete;
  return S_side_tables(conn, reg, S_grant, side, with_grant, grantee);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_xml_revoke_access(DB_ConnectionRecord *conn, const SE_Registration *reg, int32_t privileges,
                         const SE_WCHAR *grantee, int32_t kept) try {
  if (!conn || !reg || !grantee) return SE_INVALID_POINTER;
  int32_t mask = privileges & (kSelect | kWrites);
  if (mask == 0) return SE_SUCCESS;
  if (kept & kWrites) mask &= ~kSelect;
  if (mask == 0) return SE_NOTHING_TO_REVOKE;
  int32_t side = mask;
  if (side & kUpdate) side |= (kInsert | kDelete) & ~kept;
  if (kept & kUpdate) side &= ~(kInsert | kDelete);
  if (side == 0) return SE_SUCCESS;
  return S_side_tables(conn, reg, S_revoke, side, 0, grantee);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
