// The coordinate systems of the ST_Geometry catalogue (ST_COORDINATE_SYSTEMS):
// the load of the coordinate-system file through st_cref_util, the version
// comparison between the table's row 0 and the file, and the reload that
// keeps the users' own ids (200000 and up). The file reader is
// coordref_file.cpp's; the table itself is made with the ST_Geometry schema.
//
// Invariants:
//   1. The insert block is prepared once per load and released on every path.
//   2. A load commits every 500 inserted rows and at its end.
#include <cstring>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_ora_errors.h"
#include "db_setup.h"
#include "qel_convert.h"
#include "qel_log.h"
#include "qel_string.h"
#include "setup_internal.h"

namespace setup {
namespace {

constexpr int kCommitInterval = 500;
constexpr int kNoSuchConstraint = SE_CONSTRAINT_NOEXIST;
// The list ends in a null pointer, since no count goes to home_file_read with it.
const char *const kCrefDirs[] = {"lib", "etc", nullptr};

// first_only shortens the parsing, not the reading: the file is read whole either way. Records
// parsed before a malformed one stay in the vector, so callers must test the status first.
int S_read_file(std::vector<CoordRefRecord> *records, bool first_only) {
  std::string text, path;
  int rc = home_file_read(kCrefDirs, "gcspcs.cref", &text, &path);
  if (rc != 0) return rc;
  return cref_parse(text.data(), text.size(), first_only, records);
}

// The statement holds the addresses of these members, so the object must outlive every execution
// that uses them.
struct InsertBinds {
  int32_t id = 0;
  std::u16string name, org, desc, def;
  int32_t sql_code = 0;
  SE_WCHAR error_string[512] = {};
  ub2 error_length = 0;
};

// The length is in bytes, two for each UTF-16 unit and without a terminator: a name of 10 units is
// bound as 20.
int S_bind_text(DB_SDA_DEF *sda, const char *name, std::u16string *text) {
  return db_sda_bind_by_name(sda, name, text->data(), static_cast<sb4>(text->size() * 2), SQLT_CHR,
                             nullptr, nullptr);
}

// The names must match the placeholders of the block built in S_load, and their number its
// nbind_cols. The first bind that fails ends the chain.
int S_bind_all(DB_SDA_DEF *sda, InsertBinds *b) {
  int rc = db_sda_bind_by_name(sda, ":cref_id", &b->id, 4, SQLT_INT, nullptr, nullptr);
  if (rc == 0) rc = S_bind_text(sda, ":cref_name", &b->name);
  if (rc == 0) rc = S_bind_text(sda, ":cref_org", &b->org);
  if (rc == 0) rc = S_bind_text(sda, ":cref_desc", &b->desc);
  if (rc == 0) rc = S_bind_text(sda, ":cref_def", &b->def);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":sql_code", &b->sql_code, 4, SQLT_INT, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":error_string", b->error_string, sizeof b->error_string,
                             SQLT_STR, nullptr, &b->error_length);
  return rc;
}

// One record through the insert block: 0 or the host status recorded.
int S_insert(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, const CoordRefRecord &r, InsertBinds *b) {
  b->id = r.id;
  b->name = widen(r.name);
  b->org = widen(r.organization);
  b->desc = widen(r.description);
  b->def = widen(r.definition);
  // Bound again for each record, because assigning the strings may move their buffers and changes
  // their lengths.
  int rc = S_bind_all(sda, b);
  if (rc != 0) {
    if (rc > 0) dberr(conn, db_sda_oci_error(sda));
    return SE_DB_IO_ERROR;
  }
  // The outputs are cleared so that an execution that fails before the block runs can't show the
  // previous record's error.
  memset(b->error_string, 0, sizeof b->error_string);
  b->error_length = 0;
  b->sql_code = 0;
  rc = db_sda_execute_stmt(sda, 1, DB_EXEC_PLAIN);
  std::u16string message = db_wformat(
      "Error executing stored procedure %U.st_cref_util.insert_cref", db_st_type_owner(conn));
  // The block catches its own exceptions, so a refused insert can come back from a successful
  // execute. That is why sql_code is looked at before rc.
  if (b->sql_code != 0) {
    // The length comes back in bytes: 60 means 30 units and a terminator at index 30. The test
    // keeps that write inside the array.
    size_t units = b->error_length / 2;
    if (units < 512) b->error_string[units] = 0;
    return db_plsql_call_status(conn, b->sql_code, b->error_string, message.c_str());
  }
  if (rc != 0 || sda->rows_processed < 1) {
    conn->xerr.status = SE_DB_IO_ERROR;
    conn->xerr.dbms_error = 0;
    db_wcopy(conn->xerr.message, DB_ERROR_MESSAGE_UNITS, message.c_str());
    return SE_DB_IO_ERROR;
  }
  return 0;
}

// The whole file is parsed before the block is prepared, so a missing or malformed file inserts
// nothing. Batches already committed stay when a later record fails: if the 1100th insert fails,
// the first 1000 rows remain.
int S_load(DB_ConnectionRecord *conn, bool file_ids_only) {
  std::vector<CoordRefRecord> records;
  int rc = S_read_file(&records, false);
  if (rc != 0) return rc;
  const SE_WCHAR *owner = db_st_type_owner(conn);
  std::u16string block = db_wformat(
      "DECLARE cref_r %U.st_cref_util.cref_record_t; BEGIN cref_r.id           := :cref_id; "
      "cref_r.name         := "
      ":cref_name; cref_r.organization := :cref_org; cref_r.description  := :cref_desc; "
      "cref_r.definition   := "
      ":cref_def; %U.st_cref_util.insert_cref (cref_r);:sql_code := %U.st_type_user.SE_SUCCESS; "
      "EXCEPTION WHEN "
      "OTHERS THEN :sql_code := SQLCODE; :error_string := SQLERRM; END;",
      owner, owner, owner);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 7;
  rc = db_sda_prepare_stmt(&sda, block.c_str());
  InsertBinds binds;
  int counted = 0;
  for (size_t i = 0; rc == 0 && i < records.size(); i++) {
    // This bound pairs with the DELETE in db_stgeom_coordinate_ref_update, which keeps the rows
    // from 200000 up; the two must change together. Skipped records don't count towards a batch.
    if (file_ids_only && records[i].id >= kUserCoordRefId) continue;
    rc = S_insert(conn, &sda, records[i], &binds);
    if (rc == 0 && ++counted == kCommitInterval) {
      db_transaction_commit(conn);
      counted = 0;
    }
  }
  // Commits the last, partly filled batch.
  if (rc == 0) db_transaction_commit(conn);
  db_sda_free(&sda);
  return rc;
}

// A failed reload step: logged, the statement's code kept in the extended
// error with the object named, the transaction rolled back.
int S_reload_failed(DB_ConnectionRecord *conn, int code, const char16_t *object) {
  SES_print_qelerr(db_conn_log(conn), 0, "db_stgeom_coordinate_ref_update() ExImmed Error (%d)\n",
                   code);
  conn->xerr.status = code;
  dberr_append_msg(conn, object);
  db_rollback_ddlsql(conn);
  return SE_DB_IO_ERROR;
}

}  // namespace

// The file's version is the description of its record with id 0, which must come first. With
// another id in front, the version stays empty and the status is still 0.
int S_gcspcs_cref_get_version_id(DB_ConnectionRecord *, std::u16string *version) {
  version->clear();
  std::vector<CoordRefRecord> records;
  int rc = S_read_file(&records, true);
  if (rc == 0 && !records.empty() && records[0].id == 0) *version = widen(records[0].description);
  return rc;
}

int S_coordinate_ref_get_version_id(DB_ConnectionRecord *conn, std::u16string *version) {
  version->clear();
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  SE_WCHAR value[257] = {};  // description is NVARCHAR2(256)
  sb2 indicator = 0;
  int rc = db_sda_prepare_stmt(&sda, u"SELECT description from ST_COORDINATE_SYSTEMS WHERE ID = 0");
  if (rc != 0) {
    db_sda_free(&sda);
    return rc;
  }
  rc = db_sda_define_by_pos(&sda, 1, value, sizeof value, SQLT_STR, &indicator, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  if (rc == 0) rc = db_sda_fetch(&sda, 1);
  // Stays 0 when row 0 is missing or its description is null. Both leave the version empty, which
  // the comparison takes as a reason to load.
  int status = 0;
  if (rc == 0 && indicator != -1) {
    value[256] = 0;
    *version = value;
  } else if (rc != 0 && rc != DB_ORA_NO_DATA) {
    if (rc > 0) dberr(conn, db_sda_oci_error(&sda));
    status = SE_DB_IO_ERROR;
  }
  db_sda_free(&sda);
  return status;
}

int S_coordinate_ref_load(DB_ConnectionRecord *conn) { return S_load(conn, false); }

int S_coordinate_ref_update(DB_ConnectionRecord *conn) { return S_load(conn, true); }

}  // namespace setup

using namespace setup;

// Answers 4, with the setup flag set, when a reload is due, and 0 when there is nothing to do;
// other values are failures.
extern "C" int db_stgeom_coordinate_ref_diff(DB_ConnectionRecord *conn) try {
  std::u16string table, file;
  int rc = S_coordinate_ref_get_version_id(conn, &table);
  if (rc != 0) return rc;
  if (table.empty()) {
    conn->setup_flags |= kFlagCoordSystems;
    return 4;
  }
  rc = S_gcspcs_cref_get_version_id(conn, &file);
  // A file without a version record gives no ground for a reload, so the table is left as it is.
  if (rc != 0 || file.empty()) return rc;
  // Only equality counts, not order: a file with an older version than the table's also asks for a
  // reload.
  if (file == table) return 0;
  conn->setup_flags |= kFlagCoordSystems;
  return 4;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_stgeom_coordinate_ref_update(DB_ConnectionRecord *conn) try {
  int rc =
      db_execute_ddlsql(conn, u"ALTER TABLE ST_SPATIAL_REFERENCES DISABLE CONSTRAINT ST_SPREFS_FK1",
                        1, DB_EXEC_RESET);
  // The drop is tried only after the disable succeeded. A constraint that doesn't exist passes the
  // test below from either statement.
  if (rc == 0) {
    rc = db_execute_ddlsql(conn, u"ALTER TABLE ST_SPATIAL_REFERENCES DROP CONSTRAINT ST_SPREFS_FK1",
                           1, DB_EXEC_RESET);
  }
  if (rc != 0 && rc != kNoSuchConstraint) return S_reload_failed(conn, rc, u"ST_SPREFS_FK1");
  // Row 0 goes too, so the load can insert the file's own version row.
  rc = db_execute_ddlsql(conn, u"DELETE FROM ST_COORDINATE_SYSTEMS WHERE ID < 200000", 1,
                         DB_EXEC_RESET);
  if (rc != 0) return S_reload_failed(conn, rc, u"ST_COORDINATE_SYSTEMS");
  return S_coordinate_ref_update(conn);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_coordinate_sys_load(DB_ConnectionRecord *conn) try {
  // Testing the answer as well as the flag keeps a flag set by an earlier call from starting a
  // reload when the versions now agree.
  if (db_stgeom_coordinate_ref_diff(conn) == 4 && (conn->setup_flags & kFlagCoordSystems))
    return db_stgeom_coordinate_ref_update(conn);
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
