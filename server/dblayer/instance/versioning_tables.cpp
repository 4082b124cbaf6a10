// The versioning system tables VERSIONS, STATES (with the state-id
// sequence) and MVTABLES_MODIFIED: creators with their initial rows (the
// DEFAULT version, the base state 0; one table of layouts and one creator,
// as catalogue_tables.cpp), probes, the upgrades of older
// layouts, the STATES unique constraint and optimizer statistics.
// STATE_LINEAGES is lineage_table.cpp; the rows themselves belong to the
// versioning subsystem.
#include <cstring>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "instance_internal.h"
#include "qel_string.h"
#include "system_table_ddl.h"

namespace {
constexpr long long kMaxStateId = 9223372036854775807LL;

int S_ddl_quiet(DB_ConnectionRecord *conn, const std::u16string &sql) {
  return db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_COMMIT);
}
int S_ddl_logged(DB_ConnectionRecord *conn, const std::u16string &sql) {
  return db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_COMMIT);
}

// The describe of one column of a query: 0 with *out, -38 for a missing
// column, -37 for a missing table, or another status.
int S_describe(DB_ConnectionRecord *conn, const std::u16string &sql, DB_COLUMN_PARAMS *out) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == SE_SUCCESS) rc = db_sda_describe_params(&sda, out, 1);
  db_sda_free(&sda);
  if (rc == DB_ORA_INVALID_IDENTIFIER || rc == SE_ATTR_NOEXIST)
    rc = SE_ATTR_NOEXIST;
  else if (rc == DB_ORA_NO_TABLE || rc == SE_TABLE_NOEXIST)
    rc = SE_TABLE_NOEXIST;
  else if (rc > 0)
    rc = db_oracle_to_qel_error(conn, rc);
  if (rc == SE_ATTR_NOEXIST || rc == SE_TABLE_NOEXIST) DB_instance_clear_xerr(conn);
  return rc;
}

// One 64-bit number from a query (NEXTVAL, MAX); the Oracle error when it fails.
int S_fetch_int64(DB_ConnectionRecord *conn, const std::u16string &sql, int64_t *value,
                  bool *null_value) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  sb2 indicator = 0;
  *value = 0;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == SE_SUCCESS)
    rc = db_sda_define_by_pos(&sda, 1, value, 8, SQLT_INT, &indicator, nullptr, nullptr);
  if (rc == SE_SUCCESS) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  if (rc == SE_SUCCESS) rc = db_sda_fetch(&sda, 1);
  int ora = sda.ora_status;
  db_sda_free(&sda);
  if (null_value) *null_value = indicator == -1;
  return rc < 0 && ora > 0 ? ora : rc;
}

int S_exist_state_id_sequence(DB_ConnectionRecord *conn, bool *exists) {
  std::u16string sql =
      db_wformat("SELECT %U.state_id_generator_nc.currval FROM dual", conn->schema_owner);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == SE_SUCCESS) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  int ora = sda.ora_status;
  db_sda_free(&sda);
  *exists = true;
  if (rc == SE_SUCCESS || ora == DB_ORA_CURRVAL_UNDEFINED || rc == DB_ORA_CURRVAL_UNDEFINED) {
    DB_instance_clear_xerr(conn);
    return SE_SUCCESS;
  }
  if (ora == DB_ORA_NO_SEQUENCE || rc == DB_ORA_NO_SEQUENCE) {
    DB_instance_clear_xerr(conn);
    *exists = false;
    return SE_SUCCESS;
  }
  *exists = rc != SE_DB_IO_ERROR;
  return rc;
}

int S_create_state_id_sequence(DB_ConnectionRecord *conn, int64_t start) {
  if (!DB_instance_user_is_qel_admin(conn,
                                     conn->user_name[0] ? conn->user_name : conn->schema_owner))
    return SE_TABLE_NOEXIST;
  int64_t old = 0;
  if (S_fetch_int64(
          conn, db_wformat("SELECT %U.state_id_generator.NEXTVAL FROM dual", conn->schema_owner),
          &old, nullptr) == SE_SUCCESS &&
      old > start)
    start = old;
  DB_instance_clear_xerr(conn);
  return S_ddl_logged(
      conn, db_wformat(
                "CREATE SEQUENCE state_id_generator_nc MAXVALUE %lld START WITH %lld NOCACHE ORDER",
                kMaxStateId, static_cast<long long>(start < 1 ? 1 : start)));
}

int S_insert_default_version(DB_ConnectionRecord *conn) {
  std::u16string sql = db_wformat(
      "INSERT INTO %U.versions (name, owner, version_id, status, state_id, description, "
      "parent_name, parent_owner, "
      "parent_version_id, creation_time) VALUES ('DEFAULT', :name, 1, 1, 0, 'Instance default "
      "version.', NULL, NULL, "
      "NULL, SYSDATE)",
      conn->schema_owner);
  return db_bound_ddl(conn, sql, conn->schema_owner) == SE_SUCCESS ? db_commit_ddlsql(conn)
                                                                   : SE_DB_IO_ERROR;
}

int S_insert_base_state(DB_ConnectionRecord *conn) {
  std::u16string sql = db_wformat(
      "INSERT INTO %U.states (state_id, owner, creation_time, closing_time, parent_state_id, "
      "lineage_name) VALUES "
      "(0, :name, SYSDATE, SYSDATE, 0, 0)",
      conn->schema_owner);
  return db_bound_ddl(conn, sql, conn->schema_owner) == SE_SUCCESS ? db_commit_ddlsql(conn)
                                                                   : SE_DB_IO_ERROR;
}

// Older STATES_UK index (S_instance_old_states_constraint_exists) or either name.
int S_states_index_exists(DB_ConnectionRecord *conn, bool old_only) {
  int32_t count = 0;
  std::u16string sql = old_only ? db_wformat(
                                      "SELECT COUNT(*) FROM all_indexes WHERE owner = :object_name "
                                      "AND table_name = 'STATES' AND "
                                      "index_name = 'STATES_UK'")
                                : db_wformat(
                                      "SELECT COUNT(*) FROM all_indexes WHERE owner = :object_name "
                                      "AND table_name = 'STATES' AND "
                                      "index_name IN ('STATES_CUK', 'STATES_UK')");
  int rc = S_count_query(conn, sql, conn->schema_owner, false, &count);
  if (rc != SE_SUCCESS) return old_only ? SE_INDEX_NOEXIST : rc;
  return count > 0 ? SE_SUCCESS : SE_INDEX_NOEXIST;
}

// The copy's last step: each version's parent id found by its parent's
// name and owner.
constexpr const char16_t *kCopyParentIds =
    u"UPDATE versions outer SET    parent_version_id =          (SELECT inner.version_id       "
    u"    FROM   versions inner          WHERE  outer.parent_name = inner.name AND           "
    u"      outer.parent_owner = inner.owner)";

// The rows of versions_80_temp copied into the new VERSIONS (whose
// DEFAULT row goes first), numbered in the order of the copy, parents
// found by name. The first failure.
int S_copy_old_versions(DB_ConnectionRecord *conn) {
  const char16_t *steps[] = {
      u"DELETE FROM versions",
      u"INSERT INTO versions SELECT name,owner,ROWNUM,status,       state_id,description,       "
      u"parent_name,parent_owner,       NULL,creation_time FROM   versions_80_temp",
      kCopyParentIds};
  for (const char16_t *sql : steps) {
    int rc = S_ddl_logged(conn, sql);
    if (rc != SE_SUCCESS) return rc;
  }
  return SE_SUCCESS;
}

// The 32-wide table put back under its name and keys (the version-id key
// when an earlier probe gave it version ids), the new VERSIONS (when made)
// dropped first.
void S_restore_old_versions(DB_ConnectionRecord *conn, bool drop_new) {
  DB_ExtendedErrorRecord kept = conn->xerr;
  if ((!drop_new || S_ddl_logged(conn, u"DROP TABLE versions") == SE_SUCCESS) &&
      S_ddl_logged(conn, u"RENAME versions_80_temp TO versions") == SE_SUCCESS) {
    S_ddl_logged(conn, u"ALTER TABLE versions ADD CONSTRAINT versions_uk UNIQUE (name, owner)");
    DB_COLUMN_PARAMS id{};
    if (S_describe(conn, u"SELECT version_id FROM versions", &id) == SE_SUCCESS)
      S_ddl_logged(conn, u"ALTER TABLE versions ADD CONSTRAINT versions_uk2 UNIQUE (version_id)");
  }
  conn->xerr = kept;
}

// The conversion of a VERSIONS table whose names are 32 wide: the table
// moves aside as versions_80_temp, a new one is made and the rows copied,
// then versions_80_temp is dropped. Every failure before the copy is done
// puts the old table back: each step commits, and an emptied new table
// beside the old rows would be taken for a converted one by every later
// probe. A failed drop of versions_80_temp leaves it to the next probe.
void S_widen_version_names(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config) {
  int rc = S_ddl_logged(conn, u"RENAME versions TO versions_80_temp");
  if (rc != SE_SUCCESS && rc != SE_OBJECT_EXISTS) return;
  if (S_ddl_logged(conn, u"ALTER TABLE versions_80_temp       DROP CONSTRAINT versions_uk") !=
      SE_SUCCESS) {
    S_restore_old_versions(conn, false);
    return;
  }
  // A table an earlier probe gave version ids (its conversion refused)
  // holds the version-id key too, whose name the new table takes.
  DB_COLUMN_PARAMS id{};
  if (S_describe(conn, u"SELECT version_id FROM versions_80_temp", &id) == SE_SUCCESS)
    S_ddl_logged(conn, u"ALTER TABLE versions_80_temp DROP CONSTRAINT versions_uk2");
  if (DB_instance_versions_table_create(conn, config) != SE_SUCCESS) {
    S_restore_old_versions(conn, false);
    return;
  }
  if (S_copy_old_versions(conn) != SE_SUCCESS) {
    S_restore_old_versions(conn, true);
    return;
  }
  S_ddl_logged(conn, u"DROP TABLE versions_80_temp");
}

// Whether the copy's parent ids are set: no version whose parent is in
// VERSIONS lacks its parent's id. A refused count says no.
bool S_parent_ids_set(DB_ConnectionRecord *conn) {
  int32_t unset = -1;
  return db_execute_select_int(conn,
                               u"SELECT COUNT(*) FROM versions o WHERE o.parent_version_id IS "
                               u"NULL AND EXISTS (SELECT 1 FROM versions i WHERE i.name = "
                               u"o.parent_name AND i.owner = o.parent_owner)",
                               &unset) == SE_SUCCESS &&
         unset == 0;
}

// What a conversion that stopped without its clean-up left: without
// VERSIONS, versions_80_temp takes its name back (and is converted again);
// beside a new VERSIONS holding every one of its versions (the copy was
// done), it is dropped once the parent ids are set (the copy's last step
// run again when it stopped before); beside one that misses some, the new
// table goes and it takes its name back.
void S_finish_stopped_conversion(DB_ConnectionRecord *conn) {
  DB_COLUMN_PARAMS column{};
  if (S_describe(conn, u"SELECT name FROM versions_80_temp", &column) != SE_SUCCESS) return;
  int rc = S_describe(conn, u"SELECT version_id FROM versions", &column);
  if (rc == SE_TABLE_NOEXIST) {
    S_restore_old_versions(conn, false);
    return;
  }
  int32_t missing = -1;
  if (rc != SE_SUCCESS ||
      db_execute_select_int(conn,
                            u"SELECT COUNT(*) FROM versions_80_temp t WHERE NOT EXISTS (SELECT 1 "
                            u"FROM versions v WHERE v.name = t.name AND v.owner = t.owner)",
                            &missing) != SE_SUCCESS)
    return;
  if (missing != 0) {
    S_restore_old_versions(conn, true);
    return;
  }
  if (!S_parent_ids_set(conn) &&
      (S_ddl_logged(conn, kCopyParentIds) != SE_SUCCESS || !S_parent_ids_set(conn)))
    return;  // versions_80_temp stays for the next probe
  S_ddl_logged(conn, u"DROP TABLE versions_80_temp");
}

int S_add_version_ids(DB_ConnectionRecord *conn) {
  const char16_t *steps[] = {
      u"ALTER TABLE versions ADD       (version_id  INTEGER NULL,       parent_version_id INTEGER "
      u"NULL)",
      u"UPDATE versions SET    version_id = ROWNUM",
      u"UPDATE versions outer SET    parent_version_id =          (SELECT inner.version_id         "
      u"  FROM   versions "
      u"inner          WHERE  outer.parent_name = inner.name AND                 "
      u"outer.parent_owner = inner.owner)",
      u"ALTER TABLE versions      MODIFY (version_id NOT NULL)",
      u"ALTER TABLE versions ADD CONSTRAINT versions_uk2 UNIQUE (version_id)"};
  for (const char16_t *sql : steps) {
    int rc = S_ddl_logged(conn, sql);
    if (rc != SE_SUCCESS) return rc;
  }
  return SE_SUCCESS;
}

// One versioning table: its layout (columns and constraints, "%I" where the
// key index clause goes), the configuration members of its index and table
// clauses with their fixed clauses, an index created after it ("%I" its
// clause; null for none), its first rows (null for none) and its grant.
struct VersioningTable {
  const char *name;
  const char *layout;
  int index_member;
  const SE_WCHAR *index_fixed;
  int table_member;
  const SE_WCHAR *table_fixed;
  const char *index;
  int (*first_rows)(DB_ConnectionRecord *conn);
  const char16_t *grant;
};

const VersioningTable kVersions = {
    "versions",
    "name NVARCHAR2(64) NOT NULL, owner NVARCHAR2(32) NOT NULL, version_id INTEGER NOT NULL, "
    "status INTEGER NOT NULL, state_id INTEGER NOT NULL, description NVARCHAR2(65) NULL, "
    "parent_name NVARCHAR2(64) NULL, parent_owner NVARCHAR2(32) NULL, parent_version_id INTEGER "
    "NULL, creation_time DATE NOT NULL, CONSTRAINT versions_uk UNIQUE (name, owner) USING INDEX "
    "%I, CONSTRAINT versions_uk2 UNIQUE (version_id) USING INDEX %I",
    SYS_TAB_VERSIONS_INDEX,
    kSysClauseI2,
    SYS_TAB_VERSIONS_TABLE,
    kSysClauseT2,
    nullptr,
    S_insert_default_version,
    u"GRANT SELECT ON versions TO PUBLIC"};

const VersioningTable kStates = {
    "states",
    "state_id INTEGER NOT NULL, owner NVARCHAR2(32) NOT NULL, creation_time DATE NOT NULL, "
    "closing_time DATE, parent_state_id INTEGER NOT NULL, lineage_name INTEGER NOT NULL, "
    "CONSTRAINT states_cuk UNIQUE (parent_state_id, lineage_name) USING INDEX %I, CONSTRAINT "
    "states_pk PRIMARY KEY (state_id) USING INDEX %I",
    SYS_TAB_STATES_INDEX,
    kSysClauseI3,
    SYS_TAB_STATES_TABLE,
    kSysClauseT3,
    nullptr,
    S_insert_base_state,
    u"GRANT SELECT ON states TO PUBLIC"};

const VersioningTable kMvtablesModified = {
    "mvtables_modified",
    "state_id INTEGER NOT NULL, registration_id INTEGER NOT NULL",
    SYS_TAB_MVTABLES_MODIFIED_INDEX,
    kSysClauseM,
    SYS_TAB_MVTABLES_MODIFIED_TABLE,
    kSysClauseM,
    "CREATE unique INDEX mvtables_modified_ix on mvtables_modified (state_id,registration_id) %I",
    nullptr,
    u"GRANT SELECT ON mvtables_modified TO PUBLIC"};

// "CREATE TABLE name (layout) clause", its index, first rows and grant: 0 or
// the host status of the first failing statement.
int S_create(DB_ConnectionRecord *conn, const VersioningTable &t, const SYS_TAB_CONFIG *config) {
  DB_instance_clear_xerr(conn);
  const SE_WCHAR *index = db_sys_tab_clause(config, t.index_member, t.index_fixed);
  std::u16string layout = db_sys_with_index_clause(t.layout, index);
  int rc = db_execute_ddlsql(conn,
                             db_wformat("CREATE TABLE %s (%U) %U", t.name, layout.c_str(),
                                        db_sys_tab_clause(config, t.table_member, t.table_fixed))
                                 .c_str(),
                             0, DB_EXEC_COMMIT);
  if (rc == SE_SUCCESS && t.index)
    rc = db_execute_ddlsql(conn, db_sys_with_index_clause(t.index, index).c_str(), 0,
                           DB_EXEC_COMMIT);
  if (rc == SE_SUCCESS && t.first_rows) rc = t.first_rows(conn);
  if (rc == SE_SUCCESS) rc = S_ddl_logged(conn, t.grant);
  return rc;
}

}  // namespace

int S_upgrade_states_table(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config) {
  DB_COLUMN_PARAMS column{};
  int rc = S_describe(conn, db_wformat("SELECT lineage_name FROM %U.states", conn->schema_owner),
                      &column);
  if (rc != SE_SUCCESS && rc != SE_ATTR_NOEXIST) return rc;
  const char16_t *fill =
      u"UPDATE states s SET    lineage_name = (SELECT /*+ INDEX (l lineage_id_idx2) */ MIN "
      u"(l.lineage_name)  FROM   "
      u"state_lineages l  WHERE  s.state_id = l.lineage_id)";
  bool missing = rc == SE_ATTR_NOEXIST;
  if (missing &&
      (rc = S_ddl_quiet(conn, u"ALTER TABLE states ADD (lineage_name INTEGER)")) != SE_SUCCESS)
    return rc;
  if ((rc = S_ddl_quiet(conn, fill)) != SE_SUCCESS) return rc;
  if ((missing || column.nullable) &&
      (rc = S_ddl_quiet(conn, u"ALTER TABLE states MODIFY (lineage_name NOT NULL)")) != SE_SUCCESS)
    return rc;
  rc = DB_instance_states_constraint_exists(conn);
  return rc == SE_INDEX_NOEXIST ? DB_instance_states_constraint_create(conn, config) : rc;
}

extern "C" int DB_instance_versions_table_create(DB_ConnectionRecord *conn,
                                                 const SYS_TAB_CONFIG *config) try {
  if (!conn) return SE_INVALID_POINTER;
  return S_create(conn, kVersions, config);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_versions_table_exists(DB_ConnectionRecord *conn,
                                                 const SYS_TAB_CONFIG *config) try {
  if (!conn) return SE_INVALID_POINTER;
  S_finish_stopped_conversion(conn);
  DB_COLUMN_PARAMS name{};
  int rc = S_describe(conn, db_wformat("SELECT name FROM %U.versions", conn->schema_owner), &name);
  if (rc != SE_SUCCESS) return rc;
  if (name.data_size == 32) S_widen_version_names(conn, config);
  DB_COLUMN_PARAMS id{};
  rc = S_describe(conn, db_wformat("SELECT version_id FROM %U.versions", conn->schema_owner), &id);
  if (rc == SE_ATTR_NOEXIST) return S_add_version_ids(conn);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_states_table_create(DB_ConnectionRecord *conn,
                                               const SYS_TAB_CONFIG *config) try {
  if (!conn) return SE_INVALID_POINTER;
  int rc = S_create(conn, kStates, config);
  if (rc != SE_SUCCESS) return rc;
  bool exists = false;
  rc = S_exist_state_id_sequence(conn, &exists);
  if (rc == SE_SUCCESS && !exists) rc = S_create_state_id_sequence(conn, 1);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_get_max_state_id(DB_ConnectionRecord *conn, int64_t *id) try {
  if (!conn || !id) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  bool null_value = false;
  int rc =
      S_fetch_int64(conn, db_wformat("SELECT MAX(state_id) FROM  %U.states", conn->schema_owner),
                    id, &null_value);
  if (null_value) *id = 0;
  if (rc == SE_SUCCESS) return SE_SUCCESS;
  *id = 0;
  if (rc == DB_ORA_NO_DATA || rc == DB_ORA_NULL_FETCHED) {
    DB_instance_clear_xerr(conn);
    return SE_SUCCESS;
  }
  return rc == DB_ORA_NO_TABLE || rc == SE_TABLE_NOEXIST ? SE_TABLE_NOEXIST : SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_states_table_exists(DB_ConnectionRecord *conn,
                                               const SYS_TAB_CONFIG *) try {
  if (!conn) return SE_INVALID_POINTER;
  DB_COLUMN_PARAMS length{};
  int rc = S_describe(conn, db_wformat("SELECT lineage_length FROM %U.states", conn->schema_owner),
                      &length);
  if (rc == SE_SUCCESS && !length.nullable) {
    rc = S_ddl_quiet(conn, u"ALTER TABLE states MODIFY (lineage_length NULL)");
    if (rc != SE_SUCCESS) return rc;
  } else if (rc != SE_SUCCESS && rc != SE_ATTR_NOEXIST) {
    return rc;
  }
  bool exists = false;
  rc = S_exist_state_id_sequence(conn, &exists);
  if (rc != SE_SUCCESS || exists) return rc;
  int64_t highest = 0;
  rc = DB_instance_get_max_state_id(conn, &highest);
  if (rc == SE_SUCCESS && highest == INT64_MAX) return SE_VALUE_TOO_LARGE;  // no state id after it
  return rc == SE_SUCCESS ? S_create_state_id_sequence(conn, highest + 1) : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_states_constraint_exists(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  return S_states_index_exists(conn, false);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_states_constraint_create(DB_ConnectionRecord *conn,
                                                    const SYS_TAB_CONFIG *config) try {
  if (!conn) return SE_INVALID_POINTER;
  if (S_states_index_exists(conn, true) != SE_SUCCESS) {
    // The key under its current name is there already (an older release's
    // repository upgraded before): nothing to make again.
    if (S_states_index_exists(conn, false) == SE_SUCCESS) return SE_SUCCESS;
    int rc = S_ddl_quiet(
        conn,
        db_wformat(
            "ALTER TABLE states ADD CONSTRAINT states_cuk UNIQUE (parent_state_id,lineage_name) "
            "USING INDEX %U",
            db_sys_tab_clause(config, SYS_TAB_STATES_INDEX, kSysClauseI3)));
    if (rc == DB_ORA_UNIQUE_KEY_EXISTS) DB_instance_clear_xerr(conn);
    return rc == DB_ORA_UNIQUE_KEY_EXISTS ? SE_SUCCESS : rc;
  }
  int32_t instances = 0;
  int rc = DB_instance_get_instances_count(conn, &instances);
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0, "Error in getting instance count. (%d)\n", rc);
    return rc;
  }
  if (SES_wstrcasecmp(conn->schema_owner, DEFAULT_ADMIN_USER_W) == 0 && instances != 1)
    return SE_SUCCESS;
  rc = S_ddl_logged(conn, u"ALTER TABLE states RENAME CONSTRAINT states_uk TO states_cuk");
  if (rc == SE_SUCCESS) rc = S_ddl_logged(conn, u"ALTER INDEX states_uk RENAME TO states_cuk");
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_states_table_upgrade(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  for (const char *column : {"lineage", "lineage_length"}) {
    DB_COLUMN_PARAMS p{};
    int rc =
        S_describe(conn, db_wformat("SELECT %s FROM %U.states", column, conn->schema_owner), &p);
    if (rc == SE_SUCCESS) {
      rc = S_ddl_quiet(conn, db_wformat("ALTER TABLE states DROP (%s)", column));
      if (rc != SE_SUCCESS) return rc;
    } else if (rc != SE_ATTR_NOEXIST) {
      return rc;
    }
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_modified_table_create(DB_ConnectionRecord *conn,
                                                 const SYS_TAB_CONFIG *config) try {
  if (!conn) return SE_INVALID_POINTER;
  return S_create(conn, kMvtablesModified, config);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_modified_table_exists(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  return db_table_exists(conn, "*", db_wformat("%U.mvtables_modified", conn->schema_owner).c_str());
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_modified_table_upgrade(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  if (S_ddl_quiet(conn, u"ALTER TABLE mvtables_modified DROP CONSTRAINT mvtables_modified_fk1") ==
      SE_SUCCESS)
    S_ddl_quiet(conn, u"ALTER TABLE mvtables_modified DROP CONSTRAINT mvtables_modified_fk2");
  DB_instance_clear_xerr(conn);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_modified_table_grant(DB_ConnectionRecord *) try {
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_update_system_table_stats(DB_ConnectionRecord *conn,
                                                     const SE_WCHAR *table) try {
  if (!conn) return SE_INVALID_POINTER;
  if (table && table[0]) {
    std::u16string name = table;
    size_t dot = name.find(u'.');
    std::u16string owner =
        dot == std::u16string::npos ? std::u16string(conn->schema_owner) : name.substr(0, dot);
    std::u16string bare = dot == std::u16string::npos ? name : name.substr(dot + 1);
    if (S_is_identifier_part(owner) && S_is_identifier_part(bare) &&
        S_ddl_quiet(conn, db_wformat("BEGIN DBMS_STATS.gather_table_stats ('%U','%U'); END;",
                                     owner.c_str(), bare.c_str())) == SE_SUCCESS)
      return SE_SUCCESS;
  }
  const SE_WCHAR *user = conn->user_name[0] ? conn->user_name : conn->schema_owner;
  int rc = S_ddl_quiet(conn, db_wformat("BEGIN DBMS_STATS.gather_table_stats ('%U','%U'); END;",
                                        user, u"STATE_LINEAGES"));
  if (rc != SE_SUCCESS) {
    int status = rc == DB_ORA_NO_TABLE                  ? SE_TABLE_NOEXIST
                 : rc == DB_ORA_INSUFFICIENT_PRIVILEGES ? SE_NO_PERMISSIONS
                                                        : SE_DB_IO_ERROR;
    SES_print_qelerr(db_conn_log(conn), 0,
                     "Warning: Unable to analyze system table %s.\nError code = %d",
                     "STATE_LINEAGES", status);
    DB_instance_clear_xerr(conn);
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
