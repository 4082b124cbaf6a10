// The COLUMN_REGISTRY rows of the tables already registered, written when
// the instance subsystem creates COLUMN_REGISTRY (through its service
// slot): each registered table described through the registry, so that its
// layer, raster and XML columns are known as such, with the layer's or
// raster column's id, description and storage flags.
// Not here: the table itself and its undo on failure (the instance
// subsystem's registry_tables.cpp); single rows (column_registry.cpp).
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

constexpr int32_t kRowidColumnFlag = 1;
constexpr int32_t kServerRowidFlag = 2;
constexpr int32_t kNullableFlag = 4;
constexpr int32_t kXmlFlag = 0x100000;
constexpr int kHostBlob = 6, kHostShape = 8, kHostRaster = 9, kHostXml = 10;

struct Registration {
  std::u16string owner, table, rowid_column;
  int32_t flags, id;
};

int S_read_registrations(DB_ConnectionRecord *conn, std::vector<Registration> *out) {
  std::u16string sql = db_wformat(
      "SELECT owner, table_name, NVL(rowid_column, ' '), object_flags, registration_id FROM "
      "%U.table_registry ORDER BY registration_id",
      conn->schema_owner);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 5;
  char16_t owner[33], table[161], rowid[33];
  int32_t flags = 0, id = 0;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  SE_WCHAR *texts[3] = {owner, table, rowid};
  const sb4 bytes[3] = {sizeof owner, sizeof table, sizeof rowid};
  for (ub4 i = 0; rc == 0 && i < 3; i++)
    rc = db_sda_define_by_pos(&sda, i + 1, texts[i], bytes[i], SQLT_STR, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_define_by_pos(&sda, 4, &flags, 4, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_define_by_pos(&sda, 5, &id, 4, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  while (rc == 0 && (rc = db_sda_fetch(&sda, 1)) == 0)
    out->push_back({owner, table, rowid, flags, id});
  if (rc > 0 && rc != DB_ORA_NO_DATA) dberr(conn, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  return rc == DB_ORA_NO_DATA ? SE_SUCCESS : rc > 0 ? SE_DB_IO_ERROR : rc;
}

// The layer (or raster column) of a column: its id, description and the
// storage flags of the column registry.
int S_object_of(DB_ConnectionRecord *conn, const Registration &reg, SE_RegisteredColumnRecord *row,
                bool raster) {
  std::u16string sql = raster ? db_wformat(
                                    "SELECT rastercolumn_id, NVL(description, ' '), "
                                    "rastercolumn_mask FROM %U.raster_columns WHERE "
                                    "owner = :o AND table_name = :t AND raster_column = :c",
                                    conn->schema_owner)
                              : db_wformat(
                                    "SELECT layer_id, NVL(description, ' '), eflags FROM %U.layers "
                                    "WHERE owner = :o AND table_name = "
                                    ":t AND spatial_column = :c",
                                    conn->schema_owner);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 3;
  sda.ndfn_cols = 3;
  int32_t id = 0, mask = 0;
  char16_t description[66] = {};
  const std::u16string column = row->column_name;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  const std::u16string *values[3] = {&reg.owner, &reg.table, &column};
  const char *names[3] = {":o", ":t", ":c"};
  for (int i = 0; rc == 0 && i < 3; i++)
    rc = db_sda_bind_by_name(&sda, names[i], const_cast<char16_t *>(values[i]->data()),
                             static_cast<sb4>(values[i]->size() * 2), SQLT_CHR, nullptr, nullptr);
  if (rc == 0) rc = db_sda_define_by_pos(&sda, 1, &id, 4, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(&sda, 2, description, sizeof description, SQLT_STR, nullptr, nullptr,
                              nullptr);
  if (rc == 0) rc = db_sda_define_by_pos(&sda, 3, &mask, 4, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  if (rc == 0) rc = db_sda_fetch(&sda, 1);
  if (rc > 0 && rc != DB_ORA_NO_DATA) dberr(conn, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  if (rc == DB_ORA_NO_DATA) {
    DB_instance_clear_xerr(conn);
    return SE_SUCCESS;  // no layer: a column without storage flags
  }
  if (rc != 0) return rc > 0 ? SE_DB_IO_ERROR : rc;
  row->object_id = id;
  if (!(description[0] == u' ' && !description[1])) db_wcopy(row->description, 64, description);
  if (raster) {
    int kind = (mask >> 16) & 3;
    row->object_flags |= kind == 2 || kind == 3 ? 0x10000000 : 0x80000;
  } else {
    static const int32_t kStorage[][2] = {
        {0x1000000, 0x10000}, {0x4000000, 0x8000}, {0x8000000, 0x20000}, {0x10000000, 0x40000}};
    for (const auto &s : kStorage)
      if (mask & s[0]) {
        row->object_flags |= s[1];
        break;
      }
  }
  return SE_SUCCESS;
}

// The COLUMN_REGISTRY row of one column as the registry's describe gives
// it (a layer's shape column type 8, a raster column 9, an XML column 10,
// whatever their Oracle type) and the Oracle type it is defined as.
int S_column_row(DB_ConnectionRecord *conn, const Registration &reg, const SE_COLUMN_DEFW &def,
                 int32_t oracle_type, SE_RegisteredColumnRecord *row) {
  db_wcopy(row->owner, 32, reg.owner.c_str());
  db_wcopy(row->table_name, 160, reg.table.c_str());
  db_wcopy(row->column_name, DB_COLUMN_NAME_CAPACITY, def.name);
  row->qel_type = def.qel_type;
  row->column_size = def.size;
  row->decimal_digits = def.decimal_digits;
  if (SES_wstrcasecmp(def.name, reg.rowid_column.c_str()) == 0 && (reg.flags & kRowidColumnFlag)) {
    row->object_flags |= kRowidColumnFlag;
    if (reg.flags & kServerRowidFlag) row->object_flags |= kServerRowidFlag;
  }
  if (def.nullable) row->object_flags |= kNullableFlag;
  if (def.qel_type == kHostBlob)
    row->object_flags |= oracle_type == 24    ? 0x8
                         : oracle_type == 113 ? 0x10
                         : oracle_type == 112 ? 0x20
                                              : 0;
  if (def.qel_type == kHostXml) row->object_flags |= kXmlFlag;
  if (def.qel_type == kHostShape || def.qel_type == kHostRaster)
    return S_object_of(conn, reg, row, def.qel_type == kHostRaster);
  return SE_SUCCESS;
}

// The rows of one registered table's columns, described through the
// registry (so its layer, raster and XML columns are known as such).
int S_fill_registration(DB_ConnectionRecord *conn, const Registration &reg) {
  SE_Registration described{};
  db_wcopy(described.owner, DB_OWNER_NAME_UNITS, reg.owner.c_str());
  db_wcopy(described.table_name, DB_TABLE_NAME_UNITS, reg.table.c_str());
  db_wcopy(described.rowid_column, DB_COLUMN_NAME_UNITS, reg.rowid_column.c_str());
  described.object_flags = reg.flags;
  described.registration_id = reg.id;
  const std::u16string name = reg.owner + u"." + reg.table;
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  int32_t *types = nullptr, *sizes = nullptr;
  int rc =
      db_table_describe_from_dbms(conn, name.c_str(), &described, &count, &defs, &types, &sizes);
  if (rc != SE_SUCCESS) {
    db_free_describe_arrays(&defs, &sizes, &types);
    SES_print_qelerr(
        db_conn_log(conn), 0,
        "Table %U either does not exist or cannot be accessed by the QEL user account.\nIf the "
        "table exists, "
        "grant select privileges on the table to the QEL user.\nIf the table does not exist, "
        "either recreate "
        "it or remove the references from %U.TABLE_REGISTRY using the qeltable -o delete "
        "administration "
        "tool.\nThe upgrade process can not continue until you have resolved this problem.\n",
        name.c_str(), conn->schema_owner);
    return rc;
  }
  std::vector<SE_RegisteredColumnRecord> rows(count > 0 ? size_t(count) : 0);
  for (int16_t i = 0; i < count && rc == SE_SUCCESS; i++)
    rc = S_column_row(conn, reg, defs[i], types ? types[i] : 0, &rows[i]);
  db_free_describe_arrays(&defs, &sizes, &types);
  if (rc == SE_SUCCESS && count > 0)
    rc = DB_column_registry_def_direct_insert(conn, rows.data(), count);
  return rc;
}

// The rows of every registered table, in registration order; the first
// failure ends the fill.
int S_fill_column_registry(DB_ConnectionRecord *conn, int32_t) {
  std::vector<Registration> registrations;
  int rc = S_read_registrations(conn, &registrations);
  for (size_t i = 0; rc == SE_SUCCESS && i < registrations.size(); i++)
    rc = S_fill_registration(conn, registrations[i]);
  return rc;
}
[[maybe_unused]] const int kServiceFilled =
    db_connection_set_service(DB_CONNECTION_COLUMN_REGISTRY_FILL, S_fill_column_registry);

}  // namespace
