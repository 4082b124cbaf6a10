// The shared-state step of a release upgrade: every registered table the
// step may touch gets the id sequences it needs (its row ids, its layer's
// feature ids, its raster column's raster and band ids), each made to start
// above the highest id already stored. Instance-wide it visits every table
// the connection can see after testing the privileges that needs; otherwise
// only the connected user's own. The multiversion views of tables from old
// releases are made again. The deletes-table key rebuild lives here too.
#include <cstring>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_raster.h"
#include "db_registry.h"
#include "db_setup.h"
#include "db_shared_state.h"
#include "db_versioning.h"
#include "qel_log.h"
#include "qel_printf.h"
#include "qel_status.h"
#include "qel_string.h"
#include "setup_internal.h"

namespace {
// This is 2^31 - 1, the highest signed 32-bit value. It caps the row-id sequence only; the layer
// and raster sequences are created with DBS_NO_MAXVALUE.
constexpr uint32_t kRowidMaxValue = 2147483647u;
// Successive values of a layer sequence lie 10 apart: one that starts at 251 goes on with 261 and
// 271. The raster sequences step by 1 instead.
constexpr int32_t kLayerIncrement = 10;
constexpr int32_t kLayerCache = 100;
// Must equal the number of privilege names in the list that S_check_sequence_proc_create_priv
// passes on. A name added there without raising this makes the equality test fail for a user who
// holds them all.
constexpr int kRequiredPrivileges = 5;
constexpr int32_t kDIndexStateRowid = 23; /* DBTUNE D_INDEX_STATE_ROWID */
/* Releases whose multiversion views are made again: every view below the
 * first, the views of archiving tables below the second. */
constexpr int32_t kOldViewRelease = 81000;
constexpr int32_t kOldArchiveViewRelease = 94002;

// One run of the step: where it logs and what it may do.
struct Upgrade {
  DB_ConnectionRecord *conn;
  SE_ERRLOG log;
  bool instance_wide;
  // Starts out true and is cleared only when the privilege test of an instance-wide run answers
  // SE_NO_PERMISSIONS. A run for the user's own tables makes no such test, so there a missing
  // privilege shows up as the status of the create itself.
  bool may_create;  // sequence privileges held
  // Filled in by DBS_upgrade just before the registry scan. The owner test and the layer lookup
  // read it, so neither may run earlier.
  SE_WCHAR user[DB_OWNER_NAME_UNITS * 2];
};

// "Not found" of a highest-id read: the table is missing.
bool S_table_missing(const Upgrade &u, int rc) {
  // The database's own error number is looked at only when rc is SE_DB_IO_ERROR. It sits in the
  // connection record, so ask this directly after the read, before another call on the same
  // connection can replace it.
  return rc == SE_DB_IO_ERROR && u.conn->xerr.dbms_error == DB_ORA_NO_TABLE;
}

// The start is the larger of the two values: a highest stored id of 41 gives 42, which stays 42
// against a minimum of 10 and becomes 100 against a minimum of 100.
uint32_t S_raised(uint32_t start, uint32_t minimum) { return start < minimum ? minimum : start; }

// Only logs. The callers return SE_SUCCESS after it, so a sequence that may not be created is
// passed over and the step goes on with the next one.
void S_no_privilege(const Upgrade &u, const SE_WCHAR *sequence, const SE_Registration &r) {
  SES_print_qelerr(u.log, 0,
                   "Current user has no sequence and procedure create privilege. Unable to create "
                   "sequence %U for table %U.%U (%d), error = %d\n",
                   sequence, r.owner, r.table_name, r.registration_id, SE_NO_PERMISSIONS);
}

// Row ids of the table. 0 goes on, 1 leaves the registration, else a status.
int S_rowid_sequence(const Upgrade &u, const SE_Registration &r) {
  SE_WCHAR sequence[DB_QUALIFIED_NAME_UNITS] = {0};
  DBS_registered_table_make_sequence_name(u.conn, &r, sequence);
  // The probe comes before the privilege test and the highest-id read. An existing sequence is
  // left exactly as it is, with no comparison against the stored ids, which also lets the step be
  // repeated over tables it has already handled.
  int rc = DBS_sequence_exists(u.conn, sequence);
  if (rc == SE_SUCCESS) {
    SES_print_qelerr(u.log, 1,
                     "QEL-maintained row id sequence %U for table %U.%U (%d) already exist.\n",
                     sequence, r.owner, r.table_name, r.registration_id);
    return SE_SUCCESS;
  }
  if (rc != SE_SEQUENCE_NOEXIST) {
    SES_print_qelerr(u.log, 0,
                     "Error %d while testing the existence of sequence %U for table %U.%U (%d)\n",
                     rc, sequence, r.owner, r.table_name, r.registration_id);
    return rc;
  }
  if (!u.may_create) {
    S_no_privilege(u, sequence, r);
    return SE_SUCCESS;
  }
  uint32_t max = 0;
  rc = DB_registered_table_get_max_rowid(u.conn, &r, &max);
  if (S_table_missing(u, rc)) {
    // For a multiversion table the failed read may concern the table itself or its A table, named
    // after the registration id, and the error does not tell which; the message therefore names
    // both.
    if (r.object_flags & DB_REG_MULTIVERSION)
      SES_print_qelerr(u.log, 0, "Either %U.%U or %U.A%d not found.\n", r.owner, r.table_name,
                       r.owner, r.registration_id);
    else
      SES_print_qelerr(u.log, 0, "Table %U.%U not found.\n", r.owner, r.table_name);
    // A registration whose table is gone must not stop the whole scan. S_upgrade_registration
    // turns this 1 into success, and the layer and raster parts of the same registration are then
    // not tried.
    return 1;
  }
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(u.log, 0, "Error %d in determining max row id (%U) for table %U.%U (%d)\n", rc,
                     r.rowid_column, r.owner, r.table_name, r.registration_id);
    return rc;
  }
  // Starting one above the highest stored id keeps new row ids from colliding with old ones. With
  // 41 stored and a minimum of 1 the sequence starts at 42; with a minimum of 1000 it starts at
  // 1000.
  uint32_t start = S_raised(max + 1, r.minimum_id);
  // The repository's own item tables hand out single ids.
  bool single = SES_wstrncasecmp(r.table_name, u"ROZ_", 4) == 0 &&
                DB_instance_user_is_qel_admin(u.conn, r.owner) == 1;
  // An increment of 16 makes the sequence yield 42, 58, 74 and so on, while the single-id tables
  // get 42, 43, 44. Both the name prefix, compared without regard to case, and an administrator as
  // owner are needed for the increment of 1.
  rc = DBS_sequence_create(u.conn, sequence, start, single ? 1 : 16, kRowidMaxValue, 0,
                           DBS_NO_CACHE_CLAUSE);
  if (rc == SE_SUCCESS) {
    SES_print_qelerr(u.log, 1,
                     "Sequence %U successfully created for table %U.%U (%d) with a starting id of "
                     "%d.\n",
                     sequence, r.owner, r.table_name, r.registration_id, static_cast<int>(start));
    return SE_SUCCESS;
  }
  SES_print_qelerr(u.log, 0, "Unable to create sequence %U for table %U.%U (%d), error = %d\n",
                   sequence, r.owner, r.table_name, r.registration_id, rc);
  // The probe above found no sequence, so this status means that the name was taken in the
  // meantime. The sequence is there, which is all the step wants, and the registration goes on
  // although the failure has been logged.
  return rc == SE_SEQUENCE_EXISTS ? SE_SUCCESS : rc;
}

// Feature ids of the table's layer; results as for the row ids.
int S_layer_sequence(const Upgrade &u, const SE_Registration &r) {
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS] = {0};
  DB_table_make_name(nullptr, r.owner, r.table_name, table);
  SE_LayerRecord *layer = nullptr;
  // A registration with an empty owner is looked up under the connected user's name instead.
  int rc = db_layer_get_info_by_stored_name(u.conn, nullptr, r.owner[0] ? r.owner : u.user,
                                            r.table_name, nullptr, &layer);
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(u.log, 0, "Unable to fetch layer description for table %U (%d), error = %d\n",
                     table, r.registration_id, rc);
    // A layer that cannot be described costs only this registration, whatever the reason for the
    // failure: the caller turns the 1 into success and the scan moves on.
    return 1;
  }
  // Layers in either of the two database geometry types are done at this point, before a sequence
  // name is even built. Only the remaining storage kinds go on to the probe and the read of the
  // highest feature id.
  if (layer->eflags & DB_STORAGE_ST_GEOMETRY) {
    SES_print_qelerr(u.log, 1,
                     "Layer %U,%U (%d) is ST_GEOMETRY type layer, no sequence is required.\n",
                     table, layer->spatial_column, layer->layer_id);
    return SE_SUCCESS;
  }
  if (layer->eflags & DB_STORAGE_SDO_GEOMETRY) {
    SES_print_qelerr(u.log, 1,
                     "Layer %U,%U (%d) is a spatial type layer, no sequence is required.\n", table,
                     layer->spatial_column, layer->layer_id);
    return SE_SUCCESS;
  }
  SE_WCHAR sequence[DB_TABLE_NAME_UNITS * 2];
  DBS_layer_make_sequence_name(u.conn, layer, sequence);
  rc = DBS_sequence_exists(u.conn, sequence);
  if (rc == SE_SUCCESS) {
    SES_print_qelerr(u.log, 1, "Sequence %U for layer %U,%U (%d) already exists.\n", sequence,
                     table, layer->spatial_column, layer->layer_id);
    return SE_SUCCESS;
  }
  if (rc != SE_SEQUENCE_NOEXIST) {
    SES_print_qelerr(u.log, 0,
                     "Error %d while testing the existence of sequence  %U for layer %U,%U (%d)\n",
                     rc, sequence, table, layer->spatial_column, layer->layer_id);
    return rc;
  }
  if (!u.may_create) {
    S_no_privilege(u, sequence, r);
    return SE_SUCCESS;
  }
  int32_t max = 0;
  rc = DB_layer_get_max_fid(u.conn, layer->layer_id, &max);
  if (S_table_missing(u, rc)) {
    SES_print_qelerr(u.log, 0, "Table %U.F%d not found.\n", layer->owner, layer->layer_id);
    return 1;
  }
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(u.log, 0, "Error %d in determining max FID for layer %U,%U (%d)\n", rc, table,
                     layer->spatial_column, layer->layer_id);
    return rc;
  }
  // The cast comes before the addition so that the sum is made in unsigned arithmetic, where
  // adding 1 to the highest int32_t cannot overflow. A highest feature id of 250 gives a start of
  // 251 unless the layer's minimum_id is larger.
  uint32_t start =
      S_raised(static_cast<uint32_t>(max) + 1, static_cast<uint32_t>(layer->minimum_id));
  rc = DBS_sequence_create(u.conn, sequence, start, kLayerIncrement, DBS_NO_MAXVALUE, 0,
                           kLayerCache);
  if (rc == SE_SUCCESS) {
    SES_print_qelerr(u.log, 1,
                     "Sequence %U successfully created for layer %U,%U (%d) with a starting id of "
                     "%d.\n",
                     sequence, table, layer->spatial_column, layer->layer_id,
                     static_cast<int>(start));
    return SE_SUCCESS;
  }
  SES_print_qelerr(u.log, 0, "Unable to create sequence %U for layer %U,%U (%d), error = %d\n",
                   sequence, table, layer->spatial_column, layer->layer_id, rc);
  return rc == SE_SEQUENCE_EXISTS ? SE_SUCCESS : rc;
}

// The two id sequences of a raster column: what differs between them.
struct RasterSequence {
  int32_t kind;  // DBS_rastercolumn_make_sequence_name: 1 raster ids, 2 band ids
  // True for raster ids only. Band ids start right above the highest stored one, whatever the
  // column's minimum_id says.
  bool raised_to_minimum;
  // Takes the connection, the raster column's id and the place for the highest id. Its status is
  // judged by S_table_missing, so a reader has to report a missing table as SE_DB_IO_ERROR with
  // the database's error number in the connection record.
  int (*read_max)(DB_ConnectionRecord *, int32_t, int32_t *);
  // Formats for S_raster_sequence, which fixes their arguments. exists takes sequence, table,
  // column and id; created adds the start and create_failed the status at the end; max_failed and
  // probe_failed begin with the status; missing takes only owner and id. A text with another order
  // would read the wrong arguments.
  const char *exists, *created, *create_failed, *missing, *max_failed, *probe_failed;
};

// The order matters: the raster ids are handled first, and any result but success there, including
// a missing raster table, leaves the band sequence untried.
const RasterSequence kRasterSequences[] = {
    {1, true, DB_raster_get_max_id, "Sequence %U for raster column %U,%U (%d) already exists.\n",
     "Sequence %U successfully created for raster column %U,%U (%d) with a starting id of %d.\n",
     "Unable to create sequence %U for raster column %U,%U (%d), error = %d\n",
     "Table %U.QEL_RAS_%d not found.\n",
     "Error %d in determining max raster id for raster column %U,%U (%d)\n",
     "Error %d while testing the existence of sequence %U for raster column %U,%U (%d)\n"},
    {2, false, DB_rasterband_get_max_id,
     "Raster band sequence %U for raster column %U,%U (%d) already exists.\n",
     "Raster band sequence %U successfully created for raster column %U,%U (%d) with a starting id "
     "of %d.\n",
     "Unable to create raster band sequence %U for raster column %U,%U (%d), error = %d\n",
     "Table %U.QEL_BND_%d not found.\n",
     "Error %d in determining max raster band id for raster column %U,%U (%d)\n",
     "Error %d while testing the existence of raster band sequence %U for raster column %U,%U "
     "(%d)\n"}};

// One id sequence of the raster column; results as for the row ids.
int S_raster_sequence(const Upgrade &u, const SE_Registration &r, const SE_WCHAR *table,
                      const SE_RasterColumnRecord &column, const RasterSequence &k) {
  SE_WCHAR sequence[DB_TABLE_NAME_UNITS * 2] = {0};
  DBS_rastercolumn_make_sequence_name(u.conn, &column, k.kind, sequence, nullptr, nullptr);
  const int32_t id = column.rastercolumn_id;
  int rc = DBS_sequence_exists(u.conn, sequence);
  if (rc == SE_SUCCESS) {
    SES_print_qelerr(u.log, 1, k.exists, sequence, table, column.column_name, id);
    return SE_SUCCESS;
  }
  if (rc != SE_SEQUENCE_NOEXIST) {
    SES_print_qelerr(u.log, 0, k.probe_failed, rc, sequence, table, column.column_name, id);
    return rc;
  }
  if (!u.may_create) {
    S_no_privilege(u, sequence, r);
    return SE_SUCCESS;
  }
  int32_t max = 0;
  rc = k.read_max(u.conn, id, &max);
  if (S_table_missing(u, rc)) {
    SES_print_qelerr(u.log, 0, k.missing, column.owner, id);
    return 1;
  }
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(u.log, 0, k.max_failed, rc, table, column.column_name, id);
    return rc;
  }
  uint32_t start = static_cast<uint32_t>(max) + 1;
  // With a highest id of 7 and a minimum_id of 50, the raster sequence starts at 50, while a band
  // sequence with the same highest id starts at 8.
  if (k.raised_to_minimum) start = S_raised(start, static_cast<uint32_t>(column.minimum_id));
  rc = DBS_sequence_create(u.conn, sequence, start, 1, DBS_NO_MAXVALUE, 0, DBS_NO_CACHE_CLAUSE);
  if (rc == SE_SUCCESS) {
    SES_print_qelerr(u.log, 1, k.created, sequence, table, column.column_name, id,
                     static_cast<int>(start));
    return SE_SUCCESS;
  }
  SES_print_qelerr(u.log, 0, k.create_failed, sequence, table, column.column_name, id, rc);
  return rc == SE_SEQUENCE_EXISTS ? SE_SUCCESS : rc;
}

// The raster-id and band-id sequences of the table's raster column; results
// as for the row ids.
int S_raster_sequences(const Upgrade &u, const SE_Registration &r) {
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS] = {0};
  DB_table_make_name(nullptr, r.owner, r.table_name, table);
  SE_RasterColumnRecord column{};
  int rc = DB_rastercolumn_get_info_by_name(u.conn, nullptr, table, nullptr, nullptr, &column);
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(u.log, 0,
                     "Unable to fetch raster column description for table  %U (%d), error = %d\n",
                     table, r.registration_id, rc);
    // As with a layer that cannot be described, the failure is logged and only this registration
    // is left.
    return 1;
  }
  for (const RasterSequence &k : kRasterSequences)
    if ((rc = S_raster_sequence(u, r, table, column, k)) != SE_SUCCESS) return rc;
  return SE_SUCCESS;
}

// One registration: 0 or a status that ends the step.
int S_upgrade_registration(const Upgrade &u, const SE_Registration &r, int32_t old_release) {
  std::u16string found =
      db_wformat("Scan found %U.%U (%d): ", r.owner, r.table_name, r.registration_id);
  if (r.object_flags & DB_REG_ROWID_BY_SYSTEM) found += u"/ QEL-maintained row ids ";
  if (r.object_flags & DB_REG_HAS_LAYER) found += u"/ Layer ";
  if (r.object_flags & DB_REG_HAS_RASTER) found += u"/ Raster Column ";
  SES_print_qelerr(u.log, 1, "%U\n", found.c_str());
  // The registry scan also returns tables of other owners. Without an instance-wide run these are
  // logged and passed over before anything is touched, and the comparison of the names is exact.
  if (!u.instance_wide && SES_wstrcmp(u.user, r.owner) != 0) {
    SES_print_qelerr(u.log, 1,
                     "Not upgrading %U.%U (%d), not owner and not performing global upgrade.\n",
                     r.owner, r.table_name, r.registration_id);
    return SE_SUCCESS;
  }
  bool rebuild = false;
  if (r.imv_view_name[0]) {
    SES_print_qelerr(u.log, 1, "Table %U.%U (%d) has multiversioned view %U.%U\n", r.owner,
                     r.table_name, r.registration_id, r.owner, r.imv_view_name);
    // Coming from release 80300, every such view is rebuilt; from 93000, only the view of an
    // archiving table; from 94002 on, none. The flag is kept because the delete and the create
    // stand on either side of the row-id step.
    rebuild = old_release < kOldViewRelease ||
              (old_release < kOldArchiveViewRelease && (r.object_flags & DB_REG_ARCHIVING));
  }
  int rc = SE_SUCCESS;
  if (rebuild) {
    // A failed delete is logged but does not end the registration, and the view is still created
    // again further down. That create's status is the one that counts.
    if ((rc = DB_registered_table_delete_imv_view(u.conn, &r)) == SE_SUCCESS)
      SES_print_qelerr(u.log, 1, "Successfully deleted MV-view %U.%U\n", r.owner, r.imv_view_name);
    else
      SES_print_qelerr(u.log, 0, "Error %d in deleting MV-view %U.%U\n", rc, r.owner,
                       r.imv_view_name);
  }
  if (r.object_flags & DB_REG_ROWID_BY_SYSTEM) {
    rc = S_rowid_sequence(u, r);
    // The helpers' 1 means that this registration is given up but the scan goes on, so it must
    // become SE_SUCCESS here. Passed on as it is, it would end the whole step in DBS_upgrade. The
    // layer and raster results below are treated alike.
    if (rc != SE_SUCCESS) return rc == 1 ? SE_SUCCESS : rc;
  }
  // The view is made only after the row-id sequence has been dealt with, so the two blocks should
  // keep their order.
  if (rebuild) {
    if ((rc = DB_registered_table_create_imv_view(u.conn, &r)) != SE_SUCCESS) {
      SES_print_qelerr(u.log, 0, "Error %d when recreating MV-view %U.%U for table %U.%U (%d)\n",
                       rc, r.owner, r.imv_view_name, r.owner, r.table_name, r.registration_id);
      return rc;
    }
    SES_print_qelerr(u.log, 1, "Successfully recreated MV-view %U.%U for table %U.%U (%d)\n",
                     r.owner, r.imv_view_name, r.owner, r.table_name, r.registration_id);
  }
  if (r.object_flags & DB_REG_HAS_LAYER) {
    rc = S_layer_sequence(u, r);
    if (rc != SE_SUCCESS) return rc == 1 ? SE_SUCCESS : rc;
  }
  if (r.object_flags & DB_REG_HAS_RASTER) {
    rc = S_raster_sequences(u, r);
    if (rc != SE_SUCCESS) return rc == 1 ? SE_SUCCESS : rc;
  }
  return SE_SUCCESS;
}

}  // namespace

// The five privileges that creating sequences in other schemas needs.
extern "C" int S_check_sequence_proc_create_priv(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  int32_t count = 0;
  // The names go into the query as a ready-made quoted list. The test is for all of them together:
  // holding four of the five gives SE_NO_PERMISSIONS, whereas a failure of the query comes back as
  // its own status.
  int rc =
      setup::S_count_system_privileges(conn,
                                       "'CREATE ANY SEQUENCE','SELECT ANY SEQUENCE','CREATE ANY "
                                       "PROCEDURE','DROP ANY PROCEDURE','EXECUTE ANY PROCEDURE'",
                                       &count);
  if (rc != SE_SUCCESS) return rc;
  return count == kRequiredPrivileges ? SE_SUCCESS : SE_NO_PERMISSIONS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void S_log_upgrade_start_info(DB_ConnectionRecord *conn, int32_t instance_wide,
                                         const SE_ReleaseRecord *release, SE_ERRLOG *errlog) try {
  (void)conn;
  if (!release) return;
  // The log handle is optional: a null errlog becomes a null handle, which is passed to the print
  // calls as it is.
  SE_ERRLOG log = errlog ? *errlog : nullptr;
  SES_print_qelerr(log, 0, "Upgrading instance to Korvex %s\n", "10.2");
  SES_print_qelerr(log, 0, "Old Release:    %d.%d.%d (%d)\n", release->major, release->minor,
                   release->bugfix, release->release);
  SES_print_qelerr(log, 0, "Upgrade Type:   %s\n", instance_wide ? "instance" : "schema");
  SES_print_qelerr(log, 1, "Upgrade Start...\n\n");
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

// Appends the index storage clause of the DEFAULTS keyword to the statement in sql, which must
// already hold terminated text. The buffer is written only at the very end, so on any error, or
// when no storage text is configured, the statement stays as it was.
extern "C" int S_delta_cons_create_storage(DB_ConnectionRecord *conn, SE_WCHAR *sql, size_t units,
                                           const SE_WCHAR *table) try {
  (void)table;
  if (!conn || !sql) return SE_INVALID_POINTER;
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  int rc = db_read_layer_config(conn, nullptr, u"DEFAULTS", &kw);
  if (rc != SE_SUCCESS) return rc;
  if (!kw || !kw->loaded) return SE_INVALID_DBTUNE_KEYWORD;
  const SE_WCHAR *storage = db_get_dbtune_str_param(kw, kDIndexStateRowid);
  if (!storage || !storage[0]) return SE_SUCCESS;
  // No space is put before USING, so the statement passed in has to end in something like the
  // closing parenthesis of a column list.
  std::u16string text = sql + db_wformat("USING INDEX %U", storage);
  // The terminator needs a unit of its own: with units at 1024, a text of 1023 units still fits
  // and one of 1024 is refused instead of being cut short.
  if (text.size() >= units) return SE_INVALID_PARAM_VALUE;
  db_wcopy(sql, units, text.c_str());
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Drops the primary key of a table's deletes table, adds it again over the three columns and
// gathers fresh statistics. The returns in the body all give SE_SUCCESS, even for null arguments
// or an owner that cannot be quoted, so the status does not tell a caller whether the key was
// rebuilt.
extern "C" int S_upgrade_deletes_constraint(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                            SE_ERRLOG *errlog) try {
  if (!conn || !reg) return SE_SUCCESS;
  SE_ERRLOG log = errlog ? *errlog : nullptr;
  SE_WCHAR owner[DB_OWNER_NAME_UNITS + 2];
  if (db_quote_identifier(reg->owner, owner, DB_OWNER_NAME_UNITS + 2) != SE_SUCCESS)
    return SE_SUCCESS;
  const int id = int(reg->registration_id);
  // Registration 12 gives the table D12 under its quoted owner and the key D12_PK. The log
  // messages use the plain owner name, the statements the quoted one.
  const std::u16string table = db_wformat("%U.D%d", owner, id);
  const std::u16string key = db_wformat("D%d_PK", id);
  auto run = [&](const std::u16string &sql) {
    return db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_PLAIN);
  };
  // The key is disabled, then dropped, under its own name or as the table's
  // primary key.
  std::u16string sql =
      db_wformat("ALTER TABLE %U DISABLE CONSTRAINT %U", table.c_str(), key.c_str());
  int rc = run(sql);
  // Remembers whether either way of disabling worked, because rc is reused by the statements that
  // follow.
  bool disabled = rc == 0;
  if (rc == DB_ORA_NO_CONSTRAINT_TO_DISABLE) {
    SES_print_qelerr(log, 0, "Constraint %U.D%d_PK on deletes table %U.D%d not found. %d \n %U \n",
                     reg->owner, id, reg->owner, id, rc, sql.c_str());
    sql = db_wformat("ALTER TABLE %U DISABLE PRIMARY KEY", table.c_str());
    rc = run(sql);
    if (rc == DB_ORA_NO_PRIMARY_KEY)
      SES_print_qelerr(log, 0,
                       "Primary Key Constraint not defined on deletes table %U.D%d %d \n %U \n",
                       reg->owner, id, rc, sql.c_str());
    disabled = rc == 0;
  }
  // A table that had no primary key arrives with disabled false and goes straight on to the ADD.
  // The drop has the same fallback as the disable: first by name, then as the table's primary key,
  // whatever that is called.
  if (disabled) {
    sql = db_wformat("ALTER TABLE %U DROP CONSTRAINT %U", table.c_str(), key.c_str());
    if ((rc = run(sql)) == DB_ORA_NO_CONSTRAINT_TO_DROP) {
      SES_print_qelerr(log, 0,
                       "Constraint %U.D%d_PK does not exist on deletes table %U.D%d %d \n %U \n",
                       reg->owner, id, reg->owner, id, rc, sql.c_str());
      sql = db_wformat("ALTER TABLE %U DROP PRIMARY KEY", table.c_str());
      if ((rc = run(sql)) == DB_ORA_NO_PRIMARY_KEY_TO_DROP)
        SES_print_qelerr(log, 0,
                         "Primary Key Constraint not defined on deletes table %U.D%d %d \n %U \n",
                         reg->owner, id, rc, sql.c_str());
    }
  }
  std::vector<SE_WCHAR> add(1024, 0);
  db_wcopy(add.data(), add.size(),
           db_wformat("ALTER TABLE %U ADD CONSTRAINT %U PRIMARY KEY "
                      "(deleted_at,qel_deletes_row_id,qel_state_id)",
                      table.c_str(), key.c_str())
               .c_str());
  // The status is ignored on purpose of the fallback it allows: when no clause can be added, the
  // buffer still holds the complete ALTER TABLE, and the key is created with the database's
  // default storage.
  S_delta_cons_create_storage(conn, add.data(), add.size(), table.c_str());
  if ((rc = run(add.data())) != 0) {
    if (rc == DB_ORA_NO_TABLE)
      SES_print_qelerr(log, 0,
                       "Error creating constraint on %U.D%d %d. %U.D%d does not exist \n %U \n",
                       reg->owner, id, rc, reg->owner, id, add.data());
    else
      SES_print_qelerr(
          log, 0, "Error creating constraint on %U.D%d %d. Invalid storage parameters \n %U \n",
          reg->owner, id, rc, add.data());
    return SE_SUCCESS;
  }
  // The names go to the statistics package as values.
  sql = u"BEGIN DBMS_STATS.gather_table_stats (:owner_name, :table_name); END;";
  std::u16string name = db_wformat("D%d", id);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == SE_SUCCESS) {
    // The lengths are in bytes, two for each UTF-16 unit and without the terminator, so D12 is
    // bound with 6. The owner is bound unquoted, unlike in the statements above, and both buffers
    // stay alive until the execute.
    rc = db_sda_bind_by_name(&sda, ":owner_name", const_cast<SE_WCHAR *>(reg->owner),
                             static_cast<sb4>(db_wlen(reg->owner) * 2), SQLT_CHR, nullptr, nullptr);
    if (rc == 0)
      rc = db_sda_bind_by_name(&sda, ":table_name", name.data(), static_cast<sb4>(name.size() * 2),
                               SQLT_CHR, nullptr, nullptr);
    if (rc == 0) rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
    // A failed bind or execute is replaced by the database's own error number for the log line. A
    // failed prepare keeps the status it returned.
    if (rc != 0) rc = db_sda_oci_error(&sda).code;
  }
  // Released whether or not the statement worked. A statistics failure is then only logged, and
  // the new key stays in place.
  db_sda_free(&sda);
  if (rc != 0)
    SES_print_qelerr(log, 0, "Failed to gather table stats on %U.D%d %d.  \n %U \n", reg->owner, id,
                     rc, sql.c_str());
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_SUCCESS);
}

extern "C" int DBS_upgrade(DB_ConnectionRecord *conn, int32_t instance_wide,
                           const SE_ReleaseRecord *release, SE_ERRLOG *errlog) try {
  if (!conn || !release) return SE_INVALID_POINTER;
  Upgrade u{conn, errlog ? *errlog : nullptr, instance_wide != 0, true, {0}};
  S_log_upgrade_start_info(conn, instance_wide, release, errlog);
  int rc = SE_SUCCESS;
  if (u.instance_wide) {
    if ((rc = DB_check_special_privileges(conn, 1)) != SE_SUCCESS) {
      SES_print_qelerr(u.log, 0, "Check for special privileges failed with error %d.\n", rc);
      return rc;
    }
    SES_print_qelerr(u.log, 1, "Successfully tested for required special privileges.\n");
    rc = S_check_sequence_proc_create_priv(conn);
    if (rc == SE_SUCCESS) {
      SES_print_qelerr(u.log, 1,
                       "Successfully tested for required sequence and procedure create "
                       "privileges.\n");
    } else if (rc == SE_NO_PERMISSIONS) {
      // Lacking these privileges does not refuse the run: views are still rebuilt and existing
      // sequences reported, and only the creation of new ones is passed over. Any other failure of
      // the test ends the step.
      u.may_create = false;
    } else {
      SES_print_qelerr(u.log, 0, "Check for special privileges failed with error %d.\n", rc);
      return rc;
    }
  }
  int32_t layers = 0;
  if ((rc = DB_instance_get_layer_count(conn, &layers)) != SE_SUCCESS) {
    SES_print_qelerr(u.log, 0, "Error %d in getting layer count for instance.\n", rc);
    return rc;
  }
  // Rounds down to a multiple of five and adds ten: 12 layers give 20, 15 give 25, none give 10.
  // That leaves between 6 and 10 places more than the count.
  int32_t size = layers / 5 * 5 + 10;
  // The connection's present layer cache is released before the new one is created in its place,
  // ahead of the scan and its layer lookups.
  db_free_layers_cache(conn);
  if ((rc = db_layers_cache_create(conn, size)) != SE_SUCCESS) {
    SES_print_qelerr(u.log, 0,
                     "Error %d when trying to create layer cache for %d layers (rounded up).\n", rc,
                     size);
    return rc;
  }
  SES_print_qelerr(u.log, 1, "Successfully created layer cache for %d layers (rounded up).\n",
                   size);
  DB_instance_get_current_user(conn, u.user);
  SES_print_qelerr(u.log, 1, "About to start scan of TABLES_REGISTRY.\n");
  SE_Registration r;
  // The argument 1 starts the scan and 0 fetches the next registration into the same record, so
  // nothing may keep a reference to r across a turn of the loop.
  rc = DB_registration_scan(conn, 1, &r);
  for (; rc == SE_SUCCESS; rc = DB_registration_scan(conn, 0, &r)) {
    int step = S_upgrade_registration(u, r, release->release);
    // A real error ends the scan at once, and the registrations not yet reached stay as they were.
    // Sequences already created remain, and a repeated run finds them by its probes.
    if (step != SE_SUCCESS) return step;
  }
  // SE_FINISHED is the normal end of the scan, also for an empty registry. Any other status that
  // stopped the loop is returned to the caller.
  if (rc == SE_FINISHED) rc = SE_SUCCESS;
  SES_print_qelerr(u.log, 1, "Upgrade Finish.\n");
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
