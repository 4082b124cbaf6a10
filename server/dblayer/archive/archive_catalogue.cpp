/* archive_catalogue.cpp -- the archives table: one row per archiving table
 * naming its history table, the two date columns, the moment archiving
 * began and a flags word.
 *
 * Rows are read with a plain SELECT and written only through the
 * repository package archive_util; the library never updates a row.
 * Creating the table itself is the instance subsystem's.
 */
#include <string.h>

#include <string>

#include "archive_internal.h"
#include "db_access.h"
#include "db_archive.h"
#include "db_guard.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "qel_status.h"

namespace {

// Looks up an archive definition and hands inserts and deletes to stored procedures.
// DB_archive_get_info selects one row by either registration id, then turns both ids of that row
// into table names through db_archive_registration_by_id. The two writers fill an ArchiveBinds,
// format a PL/SQL block with the schema owner and pass both to db_package_run with a bind
// function. db_archive_select_one holds the prepare, bind, execute and free sequence for a
// single-row select, and the caller's callback supplies both binds and defines. The extern "C"
// functions turn exceptions into a status.
constexpr int kNameBytes = 64; /* one date-column name as fetched */

// Fills one table member of the record from a registration id.
int S_fill_table(DB_ConnectionRecord *conn, int32_t registration_id, SE_WCHAR *table,
                 SE_WCHAR *rowid_column) {
  SE_Registration reg{};
  int rc = db_archive_registration_by_id(conn, registration_id, &reg);
  if (rc != SE_SUCCESS) return rc;
  // Larger than the caller's member, so the full name is composed here first and then copied under
  // the member's own limit.
  SE_WCHAR name[DB_ARCHIVE_TABLE_UNITS + DB_OWNER_NAME_UNITS] = {};
  // With a database name, "owner.table" is joined first and passed as the table part, since
  // DB_table_make_name takes only one qualifier ahead of the table.
  if (reg.database_name[0]) {
    std::u16string qualified = db_wformat("%U.%U", reg.owner, reg.table_name);
    DB_table_make_name(nullptr, reg.database_name, qualified.c_str(), name);
  } else {
    DB_table_make_name(nullptr, reg.owner, reg.table_name, name);
  }
  db_wcopy(table, DB_ARCHIVE_TABLE_UNITS, name);
  // Only the history table's row id column is wanted; the archiving table's call passes null here.
  if (rowid_column) db_wcopy(rowid_column, DB_COLUMN_NAME_UNITS, reg.rowid_column);
  return SE_SUCCESS;
}

// The fetched row of the archives table.
struct ArchiveRow {
  int32_t archiving_id = 0, history_id = 0, flags = 0;
  // Lengths in bytes, not UTF-16 units; DB_archive_get_info halves them to place the terminators.
  ub2 from_length = 0, to_length = 0;
  // The date stays in Oracle's VARNUM form until DB_archive_get_info converts it to a 64-bit
  // integer.
  unsigned char date[DB_VARNUM_BYTES] = {};
};

// Positions 1 to 6 follow the select list of S_read_row, so a column added or moved there must
// change here too. The defines keep addresses inside row and out, which must stay alive until the
// execute has fetched into them. The first failing define stops the rest and its code is returned.
int S_define_row(DB_SDA_DEF *sda, ArchiveRow *row, SE_ArchiveInfo *out) {
  int rc = db_sda_define_by_pos(sda, 1, &row->archiving_id, 4, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 2, &row->history_id, 4, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 3, out->from_date_column, kNameBytes, SQLT_CHR, nullptr,
                              &row->from_length, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 4, out->to_date_column, kNameBytes, SQLT_CHR, nullptr,
                              &row->to_length, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 5, row->date, 24, SQLT_VNU, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 6, &out->archive_flags, 4, SQLT_INT, nullptr, nullptr, nullptr);
  return rc;
}

// Reads the one row selected by id into out and row; 0, -414 or a status.
int S_read_row(DB_ConnectionRecord *conn, int32_t id, bool by_archiving, ArchiveRow *row,
               SE_ArchiveInfo *out) {
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS * 2] = {};
  db_make_archives_table_name(conn, table);
  std::u16string sql = db_wformat(
      "SELECT archiving_regid, history_regid, from_date, to_date,     archive_date,archive_flags "
      "FROM %U WHERE",
      table);
  // The first statement text goes in as an argument rather than as the format, so nothing in the
  // table name is read as a format directive.
  sql =
      db_wformat(by_archiving ? "%U archiving_regid = :search_id" : "%U history_regid = :search_id",
                 sql.c_str());
  int rc = db_archive_select_one(conn, sql, 1, 6, [&](DB_SDA_DEF *sda) {
    // Binds the address of the parameter id; this works because db_archive_select_one executes
    // before S_read_row returns.
    int orc = db_sda_bind_by_name(sda, ":search_id", &id, 4, SQLT_INT, nullptr, nullptr);
    return orc == 0 ? S_define_row(sda, row, out) : orc;
  });
  return rc == DB_ORA_NO_DATA ? SE_ARCHIVE_NOEXIST : rc;
}

// The archive_util block with its binds; the outcome goes through the
// package rule with the procedure named in message.
struct ArchiveBinds {
  // db_sda_bind_by_name gets the addresses of these members, so the struct must outlive the
  // execute; both writers keep it on their stack across db_package_run.
  int32_t archiving_id;
  int32_t history_id;
  uint32_t date;
  int32_t flags;
  const SE_WCHAR *from_date;
  const SE_WCHAR *to_date;
};

// Binds six of the block's eight placeholders; :sql_code and :error_string are left to
// db_package_run. The names are bound in place with their length in bytes and no terminator:
// "ROZ_TO_DATE", 11 units, is bound as 22 bytes.
int S_bind_insert(DB_SDA_DEF *sda, void *context) {
  auto *b = static_cast<ArchiveBinds *>(context);
  int rc =
      db_sda_bind_by_name(sda, ":archiving_regid", &b->archiving_id, 4, SQLT_INT, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":history_regid", &b->history_id, 4, SQLT_INT, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":from_date", const_cast<SE_WCHAR *>(b->from_date),
                             static_cast<sb4>(db_wlen(b->from_date) * 2), SQLT_CHR, nullptr,
                             nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":to_date", const_cast<SE_WCHAR *>(b->to_date),
                             static_cast<sb4>(db_wlen(b->to_date) * 2), SQLT_CHR, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":archive_date", &b->date, 4, SQLT_UIN, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":archive_flags", &b->flags, 4, SQLT_INT, nullptr, nullptr);
  return rc;
}

int S_bind_delete(DB_SDA_DEF *sda, void *context) {
  auto *b = static_cast<ArchiveBinds *>(context);
  return db_sda_bind_by_name(sda, ":archiving_regid", &b->archiving_id, 4, SQLT_INT, nullptr,
                             nullptr);
}

// The handler catches every PL/SQL exception, so a failed procedure shows up in :sql_code and
// :error_string and not as a failed execute. The three %U all take the schema owner: record type,
// procedure, success constant.
const char kInsertBlock[] =
    "DECLARE archive  %U.archive_util.archive_record_t; BEGIN /* Korvex plsql */ "
    "archive.archiving_regid := :archiving_regid; archive.history_regid := :history_regid; "
    "archive.from_date := :from_date; archive.to_date := :to_date; "
    "archive.archive_date := :archive_date; archive.archive_flags := :archive_flags; "
    "%U.archive_util.insert_archive (archive); :sql_code := %U.qel_util.SE_SUCCESS; "
    "EXCEPTION WHEN OTHERS THEN :sql_code := SQLCODE; :error_string := SQLERRM; END;";
const char kDeleteBlock[] =
    "BEGIN /* Korvex plsql */ %U.archive_util.delete_archive(:archiving_regid); "
    ":sql_code := %U.qel_util.SE_SUCCESS; EXCEPTION WHEN OTHERS THEN :sql_code := SQLCODE; "
    ":error_string := SQLERRM; END;";

}  // namespace

// Returns DB_ORA_NO_DATA when the execute finds no row, and a failed prepare's status unchanged.
// The callback must make the defines as well as the binds, because the execute itself fetches the
// row.
int db_archive_select_one(DB_ConnectionRecord *conn, const std::u16string &sql, int32_t nbinds,
                          int32_t ndefines, const std::function<int(DB_SDA_DEF *)> &bind) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = nbinds;
  sda.ndfn_cols = ndefines;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  if (bind(&sda) != 0) {
    // The error is read from the descriptor, so this has to come before the free.
    dberr(conn, db_sda_oci_error(&sda));
    db_sda_free(&sda);
    return SE_DB_IO_ERROR;
  }
  rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
  db_sda_free(&sda);
  return rc == SE_FINISHED ? DB_ORA_NO_DATA : rc;
}

// A host callback, when set, replaces the library's own lookup entirely; its failure is returned
// without a second try.
int db_archive_registration_by_id(DB_ConnectionRecord *conn, int32_t registration_id,
                                  SE_Registration *reg) {
  const DB_HostBlock &host = conn->host_block;
  return host.host_registration_by_id_cb
             ? host.host_registration_by_id_cb(host.host_context, registration_id, reg)
             : DBS_registration_get_by_id(conn, registration_id, reg);
}

extern "C" {

int DB_archive_get_info(DB_ConnectionRecord *conn, int32_t archiving_id, int32_t history_id,
                        SE_ArchiveInfo *out) try {
  if (!conn || !out) return SE_INVALID_POINTER;
  memset(out, 0, sizeof *out);
  // A positive archiving id wins: ids 12 and 40 search archiving_regid = 12 and ignore 40, while 0
  // and 40 search history_regid = 40.
  bool by_archiving = archiving_id > 0;
  ArchiveRow row;
  int rc = S_read_row(conn, by_archiving ? archiving_id : history_id, by_archiving, &row, out);
  if (rc != SE_SUCCESS) {
    // The defines point into out, so it is cleared again to give the caller an empty record when
    // no row exists.
    if (rc == SE_ARCHIVE_NOEXIST) memset(out, 0, sizeof *out);
    return rc;
  }
  // SQLT_CHR data arrives without a terminator. A 26-byte name ends at unit 13; a length reaching
  // DB_COLUMN_NAME_UNITS puts the zero at 31, the last unit of the 64 bytes fetched.
  out->from_date_column[row.from_length / 2 < DB_COLUMN_NAME_UNITS ? row.from_length / 2 : 31] = 0;
  out->to_date_column[row.to_length / 2 < DB_COLUMN_NAME_UNITS ? row.to_length / 2 : 31] = 0;
  int64_t date = 0;
  db_varnumber_to_int64(row.date, &date);
  out->archive_date = date;
  // Uses the ids from the row, not the arguments, as the caller may have given only one of them. A
  // failure from here on leaves the fields already read in out.
  rc = S_fill_table(conn, row.archiving_id, out->archiving_table, nullptr);
  if (rc != SE_SUCCESS) return rc;
  return S_fill_table(conn, row.history_id, out->history_table, out->history_rowid_column);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_sp_archive_def_insert(DB_ConnectionRecord *conn, int32_t archiving_id, int32_t history_id,
                             int64_t archive_date, const SE_ArchiveInfo *names) try {
  if (!conn || !names) return SE_INVALID_POINTER;
  const SE_WCHAR *o = conn->schema_owner;
  // The date keeps its low 32 bits and is bound unsigned, so 2147483648 stays positive. The flags
  // are written as 0 whatever names holds; only its two date-column names are read.
  ArchiveBinds b{archiving_id,
                 history_id,
                 static_cast<uint32_t>(archive_date & 0xFFFFFFFF),
                 0,
                 names->from_date_column,
                 names->to_date_column};
  // The count of 8 is the six binds of S_bind_insert plus the block's two outcome placeholders;
  // the delete's 3 is one plus the same two.
  return db_package_run(conn, db_wformat(kInsertBlock, o, o, o).c_str(),
                        u"Error executing stored procedure qel.archive_util.insert_archive",
                        S_bind_insert, &b, 8, DB_EXEC_PLAIN);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_sp_archive_def_delete(DB_ConnectionRecord *conn, int32_t archiving_id) try {
  if (!conn) return SE_INVALID_POINTER;
  const SE_WCHAR *o = conn->schema_owner;
  // Only the archiving id is bound by S_bind_delete, so the other members are mere fillers.
  ArchiveBinds b{archiving_id, 0, 0, 0, nullptr, nullptr};
  return db_package_run(conn, db_wformat(kDeleteBlock, o, o).c_str(),
                        u"Error executing stored procedure qel.archive_util.delete_archive",
                        S_bind_delete, &b, 3, DB_EXEC_PLAIN);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Adds no check of its own: the null test and the status come from DB_sp_archive_def_delete.
int DB_archive_delete_metadata(DB_ConnectionRecord *conn, int32_t archiving_id) try {
  return DB_sp_archive_def_delete(conn, archiving_id);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
