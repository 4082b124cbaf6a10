// TABLE_REGISTRY writers: registering, updating, unregistering and renaming
// a table through the schema owner's registry_util package, and the check
// that a table is not registered in another repository instance of the
// database (instances_util in the main repository schema). Reads of the
// registry are dbs_registry's and the registry scans'.
//
// Invariants:
//   1. No statement is kept between calls: each call prepares, runs and
//      frees its own block.
//   2. Every value is a bind; only the schema owner (a checked name of the
//      connection) is part of the block's text.
//   3. The only state is the connection's answer to "is there more than one
//      instance", asked once per connection by a QEL schema owner.
#include <cstring>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_registry.h"
#include "db_shared_state.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"

namespace {

constexpr char kInsert[] =
    "DECLARE registration  %U.registry_util.registration_record_t; BEGIN /* Korvex plsql */ "
    "registration.registration_id := :registration_id; registration.table_name := :table_name; "
    "registration.owner := :owner; registration.rowid_column := :rowid_column; "
    "registration.description := :description; registration.object_flags := :object_flags; "
    "registration.registration_date := :registration_date; "
    "registration.config_keyword := :config_keyword; registration.minimum_id := :minimum_id; "
    "registration.imv_view_name := :imv_view_name; %U.registry_util.insert_registration "
    "(registration); :sql_code := %U.qel_util.SE_SUCCESS; EXCEPTION WHEN OTHERS THEN :sql_code "
    ":= SQLCODE; :error_string := SQLERRM; END;";
constexpr char kUpdate[] =
    "DECLARE registration  %U.registry_util.registration_record_t; BEGIN /* Korvex plsql */ "
    "registration.registration_id := :registration_id; registration.rowid_column := "
    ":rowid_column; registration.description := :description; registration.object_flags := "
    ":object_flags; registration.config_keyword := :config_keyword; registration.minimum_id := "
    ":minimum_id; registration.imv_view_name := :imv_view_name; "
    "%U.registry_util.update_registration (registration); :sql_code := %U.qel_util.SE_SUCCESS; "
    "EXCEPTION WHEN OTHERS THEN :sql_code := SQLCODE; :error_string := SQLERRM; END;";
constexpr char kDelete[] =
    "BEGIN /* Korvex plsql */ %U.registry_util.delete_registration(:registration_id); :sql_code "
    ":= %U.qel_util.SE_SUCCESS; EXCEPTION WHEN OTHERS THEN :sql_code := SQLCODE; :error_string "
    ":= SQLERRM; END;";
constexpr char kRename[] =
    "BEGIN /* Korvex plsql */ %U.registry_util.change_registration_table_name (:table_name, "
    ":registration_id); :sql_code := %U.qel_util.SE_SUCCESS; EXCEPTION WHEN OTHERS THEN "
    ":sql_code := SQLCODE; :error_string := SQLERRM; END;";
constexpr char kConflicts[] =
    "BEGIN /* Korvex plsql */ %s.instances_util.check_instance_table_conflicts "
    "(:table_name,:owner_name,:schema_name); :sql_code := %s.qel_util.SE_SUCCESS; EXCEPTION WHEN "
    "OTHERS THEN :sql_code := SQLCODE; :error_string := SQLERRM; END;";

// The connection's answer to the instance count.
constexpr int32_t kInstancesUnknown = 0;
constexpr int32_t kSingleInstance = 1;
constexpr int32_t kCheckNeeded = 2;

// The binds of the insert and the update, from the caller's record.
struct RegistrationBinds {
  const SE_Registration *reg;
  bool insert;
  int32_t registration_id;
  int32_t object_flags;
  uint32_t registration_date;
  uint32_t minimum_id;
  sb2 minimum_ind;
  DB_TextBind texts[6];
};

int S_bind_registration(DB_SDA_DEF *sda, void *context) {
  auto *b = static_cast<RegistrationBinds *>(context);
  const SE_Registration *r = b->reg;
  bool has_rowid = (r->object_flags & DB_REG_HAS_ROWID) != 0;
  bool by_system = (r->object_flags & DB_REG_ROWID_BY_SYSTEM) != 0;
  b->registration_id = r->registration_id;
  b->object_flags = r->object_flags;
  b->minimum_id = r->minimum_id;
  b->minimum_ind = (b->insert ? !has_rowid : !by_system) ? -1 : 0;
  int rc = db_sda_bind_by_name(sda, ":registration_id", &b->registration_id, 4, SQLT_INT, nullptr,
                               nullptr);
  if (rc == 0 && b->insert)
    rc = db_bind_text_copy(sda, ":table_name", r->table_name, false, &b->texts[0]);
  if (rc == 0 && b->insert) rc = db_bind_text_copy(sda, ":owner", r->owner, false, &b->texts[1]);
  if (rc == 0)
    rc = db_bind_text_copy(sda, ":rowid_column", r->rowid_column, !has_rowid, &b->texts[2]);
  if (rc == 0) rc = db_bind_text_copy(sda, ":description", r->description, false, &b->texts[3]);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":object_flags", &b->object_flags, 4, SQLT_INT, nullptr, nullptr);
  if (rc == 0 && b->insert)
    rc = db_sda_bind_by_name(sda, ":registration_date", &b->registration_date, 4, SQLT_UIN, nullptr,
                             nullptr);
  if (rc == 0)
    rc = db_bind_text_copy(sda, ":config_keyword", r->config_keyword, false, &b->texts[4]);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":minimum_id", &b->minimum_id, 4, SQLT_UIN, &b->minimum_ind,
                             nullptr);
  if (rc == 0) rc = db_bind_text_copy(sda, ":imv_view_name", r->imv_view_name, false, &b->texts[5]);
  return rc;
}

struct IdBinds {
  int32_t registration_id;
  const SE_WCHAR *table_name; /* the rename only */
  DB_TextBind text;
};

int S_bind_id(DB_SDA_DEF *sda, void *context) {
  auto *b = static_cast<IdBinds *>(context);
  int rc = db_sda_bind_by_name(sda, ":registration_id", &b->registration_id, 4, SQLT_INT, nullptr,
                               nullptr);
  if (rc == 0 && b->table_name)
    rc = db_bind_text_copy(sda, ":table_name", b->table_name, false, &b->text);
  return rc;
}

struct ConflictBinds {
  const SE_WCHAR *table;
  const SE_WCHAR *owner;
  const SE_WCHAR *schema;
  DB_TextBind texts[3];
};

int S_bind_conflict(DB_SDA_DEF *sda, void *context) {
  auto *b = static_cast<ConflictBinds *>(context);
  int rc = db_bind_text_copy(sda, ":table_name", b->table, false, &b->texts[0]);
  if (rc == 0) rc = db_bind_text_copy(sda, ":owner_name", b->owner, false, &b->texts[1]);
  if (rc == 0) rc = db_bind_text_copy(sda, ":schema_name", b->schema, false, &b->texts[2]);
  return rc;
}

// A block whose "%U" placeholders all stand for the schema owner.
std::u16string S_block(DB_ConnectionRecord *conn, const char *fmt) {
  const SE_WCHAR *o = conn->schema_owner;
  return db_wformat(fmt, o, o, o);
}

// Step 1 of the conflict check: a QEL schema owner asks the package only
// when the database holds more than one instance.
bool S_single_instance(DB_ConnectionRecord *conn) {
  if (SES_wstrcasecmp(conn->schema_owner, u"QEL") != 0) return false;
  if (conn->registry_instances_state == kInstancesUnknown) {
    SE_WCHAR table[DB_TABLE_NAME_UNITS * 2] = {};
    db_make_instances_table_name(conn, table);
    int32_t count = 0;
    int rc = DBS_table_get_row_count(conn, table, &count);
    conn->registry_instances_state =
        (rc != SE_SUCCESS || count <= 1) ? kSingleInstance : kCheckNeeded;
  }
  return conn->registry_instances_state == kSingleInstance;
}

}  // namespace

extern "C" {

int DB_sp_registry_def_insert(DB_ConnectionRecord *conn, const SE_Registration *reg) try {
  if (!conn || !reg) return SE_INVALID_POINTER;
  RegistrationBinds b{};
  b.reg = reg;
  b.insert = true;
  time_t now = 0;
  int rc = DB_dbms_current_time(conn, &now);
  if (rc != SE_SUCCESS) return rc;
  b.registration_date = static_cast<uint32_t>(now);
  rc = db_package_run(conn, S_block(conn, kInsert).c_str(), "qel.registry_util.insert_registration",
                      S_bind_registration, &b);
  if (rc == SE_SUCCESS) DB_instance_tlm_touch(conn, conn->schema_owner);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_sp_registry_def_update(DB_ConnectionRecord *conn, const SE_Registration *reg) try {
  if (!conn || !reg) return SE_INVALID_POINTER;
  RegistrationBinds b{};
  b.reg = reg;
  return db_package_run(conn, S_block(conn, kUpdate).c_str(),
                        "qel.registry_util.update_registration", S_bind_registration, &b);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_sp_registry_def_delete(DB_ConnectionRecord *conn, int32_t registration_id) try {
  if (!conn) return SE_INVALID_POINTER;
  IdBinds b{registration_id, nullptr, {}};
  int rc = db_package_run(conn, S_block(conn, kDelete).c_str(),
                          "qel.registry_util.delete_registration", S_bind_id, &b);
  // The connection's statements for the table (its edits and archive
  // edits, version differences and the statements kept by its id) go with
  // it; the unregister's status is the package call's.
  if (rc == SE_SUCCESS) {
    db_cache_diff_release_by_id(conn, registration_id);
    db_cache_generic_release_by_id(conn, registration_id);
    db_cache_archive_edit_release_by_id(conn, registration_id);
    db_cache_edit_release_by_id(conn, registration_id);
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_sp_registry_def_change_table_name(DB_ConnectionRecord *conn, int32_t registration_id,
                                         const SE_WCHAR *table_name) try {
  if (!conn || !table_name) return SE_INVALID_POINTER;
  IdBinds b{registration_id, table_name, {}};
  return db_package_run(conn, S_block(conn, kRename).c_str(),
                        "qel.registry_util.change_registration_table_name", S_bind_id, &b);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_sp_check_table_registry_conflicts(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                         const SE_WCHAR *table) try {
  if (!conn || !owner || !table) return SE_INVALID_POINTER;
  if (S_single_instance(conn)) return SE_SUCCESS;
  conn->registry_instances_state = kCheckNeeded;
  ConflictBinds b{table, owner, conn->schema_owner, {}};
  return db_package_run(conn, db_wformat(kConflicts, "QEL", "QEL").c_str(),
                        "qel.instances_util.check_instance_table_conflicts", S_bind_conflict, &b);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_table_registration_flags(DB_ConnectionRecord *conn, const SE_WCHAR *table, int32_t set,
                                int32_t clear) try {
  if (!conn || !table) return SE_INVALID_POINTER;
  SE_Registration reg{};
  int rc = DBS_registration_get_by_name(conn, table, &reg);
  if (rc != SE_SUCCESS) return rc;
  reg.object_flags = (reg.object_flags | set) & ~clear;
  return DB_sp_registry_def_update(conn, &reg);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The flag is cleared, not flipped: a clear on a registration whose flag
// is not set leaves it so.
int db_table_flag_migration_status(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                   int32_t clear) try {
  return clear ? db_table_registration_flags(conn, table, 0, DB_REG_MIGRATING)
               : db_table_registration_flags(conn, table, DB_REG_MIGRATING, 0);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
