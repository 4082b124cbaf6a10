// The registry of live connections (process_information) and their
// liveness. Rows are written only through the repository package
// pinfo_util and read back with plain SELECTs. A live connection's database
// session holds the user lock pinfo_util.C_connection_lock_prefix || id;
// when the session ends the database releases it, so a purge that can take
// the lock at once knows the connection is gone and logs it off.
// The lock tables' own rows are the lock-table module's.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string>

#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_server_config.h"
#include "qel_convert.h"
#include "qel_log.h"
#include "qel_status.h"
#include "shared_state_internal.h"

namespace {
// Compared only in DBS_shared_tables_purge_unused: release 99999 still gets the inline block,
// 100000 and above takes the walk over the instances.
constexpr int32_t kInstanceReleasePurge = 100000;

// Any nonzero flag gives Y. The result is a literal, so a bind may keep pointing at it for the
// whole call.
const SE_WCHAR *S_yes_no(int32_t flag) { return flag ? u"Y" : u"N"; }

// One row of process_information as the reads define it.
struct S_PinfoRow {
  // The order has to match the first ten columns of kColumns and the dst table in S_copy_row; all
  // three work by position, so a swap in one silently mixes up the counters.
  int32_t ints[10];  // qel_id, server_id, rcount ... fb_kbytes
  // Holds the 14 digits of the TO_CHAR mask and a terminator.
  SE_WCHAR start[16];
  SE_WCHAR owner[36];
  SE_WCHAR direct[2];
  SE_WCHAR xdr[2];
  SE_WCHAR sysname[33];
  SE_WCHAR nodename[257];
  // One null indicator per column: 0 to 9 belong to ints, 10 to 15 to the text columns in select
  // order.
  sb2 ind[16];
};

// S_define_row relies on this column order, integers at positions 1 to 10 and texts at 11 to 16.
// The text ends without a WHERE so that the scan can run it as it is and S_get_one can append its
// condition. The date mask is the one S_epoch parses.
const char kColumns[] =
    "SELECT qel_id,server_id,rcount,wcount,opcount,numlocks,fb_partial,fb_count,fb_fcount,"
    "fb_kbytes,TO_CHAR(start_time,'YYYYMMDDHH24MISS'),owner,direct_connect,xdr_needed,sysname,"
    "nodename FROM %U.process_information";

// Registers the addresses inside *r as the targets of every later fetch, so the row must stay at
// the same place for as long as the statement is used. It stops at the first define that fails and
// returns that code.
int S_define_row(DB_SDA_DEF *sda, S_PinfoRow *r) {
  int rc = 0;
  for (ub4 i = 0; i < 10 && rc == 0; i++)
    rc = db_sda_define_by_pos(sda, i + 1, &r->ints[i], 4, SQLT_INT, &r->ind[i], nullptr, nullptr);
  // The sizes are in bytes, not characters: start has 16 two-byte units and is defined with 32.
  struct {
    SE_WCHAR *buf;
    sb4 bytes;
  } texts[] = {{r->start, sizeof r->start},     {r->owner, sizeof r->owner},
               {r->direct, sizeof r->direct},   {r->xdr, sizeof r->xdr},
               {r->sysname, sizeof r->sysname}, {r->nodename, sizeof r->nodename}};
  // Text i goes to position 11 + i and indicator 10 + i, so nodename, the last one (i = 5), is
  // column 16 with ind[15].
  for (ub4 i = 0; i < 6 && rc == 0; i++)
    rc = db_sda_define_by_pos(sda, 11 + i, texts[i].buf, texts[i].bytes, SQLT_STR, &r->ind[10 + i],
                              nullptr, nullptr);
  return rc;
}

// Turns the fixed-width stamp into epoch seconds, reading it as local time of this process.
// 20240315101530 splits into 2024, 3, 15, 10, 15 and 30; a stamp that does not yield all six
// numbers, such as an empty one, gives 0.
int32_t S_epoch(const SE_WCHAR *stamp) {
  char a[16] = {0};
  SES_ACharsFromWChars_n(a, sizeof a, stamp, -1);
  struct tm when {};
  if (std::sscanf(a, "%4d%2d%2d%2d%2d%2d", &when.tm_year, &when.tm_mon, &when.tm_mday,
                  &when.tm_hour, &when.tm_min, &when.tm_sec) != 6)
    return 0;
  // struct tm counts years from 1900 and months from 0, so 2024 and 3 become 124 and 2.
  when.tm_year -= 1900;
  when.tm_mon -= 1;
  // -1 lets mktime work out whether daylight saving applies on that date; the 0 left by the
  // initialiser would claim standard time and move summer stamps by an hour.
  when.tm_isdst = -1;
  return static_cast<int32_t>(mktime(&when));
}

// Converts the fetched form into the caller's record. Both S_get_one and DBS_pinfo_scan go through
// here, so a new column needs its place in kColumns, S_PinfoRow, S_define_row and this function
// together.
void S_copy_row(const S_PinfoRow &r, pinfo_record_t *out) {
  int32_t *dst[] = {&out->qel_id,    &out->server_id, &out->rcount,     &out->wcount,
                    &out->opcount,   &out->numlocks,  &out->fb_partial, &out->fb_count,
                    &out->fb_fcount, &out->fb_kbytes};
  // An indicator of -1 marks a NULL column, which is reported as 0 instead of whatever the buffer
  // still holds.
  for (int i = 0; i < 10; i++) *dst[i] = r.ind[i] == -1 ? 0 : r.ints[i];
  out->start_time = S_epoch(r.start);
  SES_wstrncpy(out->owner, r.owner, 35);
  // The copy is limited to 35 units, and this terminates the owner even when it fills all of them.
  out->owner[35] = 0;
  // Anything other than Y or y, an empty string included, counts as no.
  out->direct_connect = r.direct[0] == u'Y' || r.direct[0] == u'y';
  out->xdr_needed = r.xdr[0] == u'Y' || r.xdr[0] == u'y';
  SES_ACharsFromWChars_n(out->sysname, sizeof out->sysname, r.sysname, -1);
  SES_ACharsFromWChars_n(out->nodename, sizeof out->nodename, r.nodename, -1);
}

// The statements of process_information stay prepared on the connection
// only for the master schema QEL; another owner's are made for the call:
// slot on the master schema, else none.
DB_ConnectionCursor *S_kept_slot(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot) {
  // The schema name is part of the statement text, so a statement kept for one owner would go on
  // addressing that owner's tables if it were reused for another.
  return SES_wa_strcasecmp(conn->schema_owner, "QEL") == 0 ? slot : nullptr;
}

// A package call on slot when there is one, else on a statement of its own.
int S_pinfo_call(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot, const SE_WCHAR *sql,
                 std::initializer_list<S_PlBind> binds, const SE_WCHAR *message) {
  return slot ? S_package_call(conn, slot, sql, binds, message)
              : S_package_call(conn, sql, binds, message);
}

// The bind record of a read by one integer: the fetched row and the value.
struct S_PinfoQuery {
  // The defines point here. With a slot the whole struct lives in the slot's bind buffer, so those
  // addresses stay valid from one call to the next.
  S_PinfoRow row;
  int32_t id;
};

// The first row of a query over process_information with one integer bind,
// on slot (prepared at its first use and kept) or, without one, on a
// statement of its own.
int S_get_one(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot, const char *where,
              int32_t value, pinfo_record_t *out, bool record_no_data) {
  // The query is built in two steps: the owner goes into the column list first, then the narrow
  // WHERE text is joined to that wide result, hence %U for one and %s for the other.
  SE_WCHAR head[512];
  SES_wsnprintf(head, 512, kColumns, conn->schema_owner);
  DB_ConnectionCursor local{};
  DB_ConnectionCursor *use = slot ? slot : &local;
  S_PinfoQuery one{};
  // Has to be read before the prepare, which is handed the same slot or flag; afterwards a first
  // use could not be told from a reuse.
  bool fresh = !use->prepared;
  // The 16 and 1 correspond to the sixteen selected columns and the single :id bind. The slot
  // variant also asks for a buffer large enough for one S_PinfoQuery, which the cast below depends
  // on.
  int rc = slot ? db_cache_slot_prepare(conn, slot, sizeof(S_PinfoQuery),
                                        S_sql(conn, "%U %s", head, where), 16, 1)
                : db_cache_statement_prepare(conn, &local.sda, &local.prepared,
                                             S_sql(conn, "%U %s", head, where), 16, 1);
  if (rc != SE_SUCCESS) return rc;
  S_PinfoQuery *q = slot ? static_cast<S_PinfoQuery *>(slot->bind_buffer) : &one;
  // Defines are made only once per prepared statement, since a kept one still points at its
  // buffer. If a define fails the statement is dropped, so that the next call does not find it
  // prepared but only partly defined.
  if (fresh && (rc = S_define_row(&use->sda, &q->row)) != 0) {
    db_cache_slot_forget(conn, use);
    return rc < 0 ? rc : SE_DB_IO_ERROR;
  }
  // The value is copied next to the row so that the bound address belongs to the same storage as
  // the defines and not to this call's parameter.
  q->id = value;
  rc = db_sda_bind_by_name(&use->sda, ":id", &q->id, 4, SQLT_INT, nullptr, nullptr);
  // Zero iterations only opens the query, as OCI expects for a SELECT; the row arrives with the
  // fetch that follows.
  if (rc == 0) rc = db_sda_execute_stmt(&use->sda, 0, DB_EXEC_PLAIN);
  if (rc == 0) rc = db_sda_fetch(&use->sda, 1);
  if (rc == 0) S_copy_row(q->row, out);
  // The caller decides whether a missing row is recorded as an error on the connection: the lookup
  // by server asks for it, the lookup by id does not. Either way the result is
  // SE_PROCESS_INFO_NOEXIST.
  if (rc == DB_ORA_NO_DATA && record_no_data) dberr(conn, db_sda_oci_error(&use->sda));
  if (rc > 0 && rc != DB_ORA_NO_DATA) dberr(conn, db_sda_oci_error(&use->sda));
  // A local statement is released on every outcome, and only after the row has been copied and the
  // error read from its sda. A slot stays prepared, and the cursor limit is checked only after a
  // successful read.
  if (!slot)
    db_cache_slot_forget(conn, &local);
  else if (rc == 0)
    db_cache_check_max_cursors(conn, &slot);
  if (rc == DB_ORA_NO_DATA) return SE_PROCESS_INFO_NOEXIST;
  // Negative codes are passed on unchanged, while positive database codes are folded into
  // SE_DB_IO_ERROR; their detail was handed to dberr above.
  return rc == 0 ? SE_SUCCESS : (rc < 0 ? rc : SE_DB_IO_ERROR);
}

// A running scan: the statement and the row it fetches into.
struct S_PinfoScan {
  // The statement and its fetch target share one calloc block, so the block must not be moved
  // while the scan is open, and the struct has to remain plain data that needs no constructor.
  DB_SDA_DEF sda;
  S_PinfoRow row;
};

// Closes a scan and clears the caller's handle, which makes a second close do nothing and lets
// DBS_pinfo_scan recognise that no scan is open.
void S_scan_end(S_PinfoScan **scan) {
  if (!*scan) return;
  // The statement goes first because its sda lies inside the memory freed next.
  db_sda_free(&(*scan)->sda);
  free(*scan);
  *scan = nullptr;
}

// Does the purge from the client side for one schema. The session's own row is kept; for every
// other row the block asks for the connection lock with a timeout of 0, so a live connection never
// makes it wait. Status 0 means the lock was granted and 4 that this session already owns it, and
// both lead to logoff.
int S_purge_inline(DB_ConnectionRecord *conn) {
  const SE_WCHAR *o = conn->schema_owner;
  const SE_WCHAR *sql = S_sql(
      conn,
      "DECLARE CURSOR pinfo_entry_cursor IS SELECT p.qel_id FROM   %U.process_information "
      "p;lock_name     VARCHAR2(30); lock_handle   VARCHAR2(128); lock_status   INTEGER; "
      "new_count     INTEGER; BEGIN /* Korvex plsql */ new_count := 0; FOR pinfo_entry IN "
      "pinfo_entry_cursor LOOP IF pinfo_entry.qel_id = %U.pinfo_util.get_current_qel_id THEN "
      "new_count := new_count + 1; ELSE lock_name := %U.pinfo_util.C_connection_lock_prefix || "
      "TO_CHAR (pinfo_entry.qel_id); DBMS_LOCK.ALLOCATE_UNIQUE (lock_name,lock_handle); "
      "lock_status := DBMS_LOCK.REQUEST (lock_handle,DBMS_LOCK.X_MODE,0,TRUE); IF lock_status = "
      "0 OR lock_status = 4 THEN %U.pinfo_util.logoff (pinfo_entry.qel_id, "
      "%U.pinfo_util.C_is_direct_connection); ELSE new_count := new_count + 1; END IF; END IF;  "
      "END LOOP;  :sql_code := %U.qel_util.SE_SUCCESS; EXCEPTION   WHEN OTHERS THEN :sql_code "
      ":= SQLCODE; :error_string := SQLERRM; END;",
      o, o, o, o, o, o);
  int rc = S_package_call(conn, sql, {}, u"Error in PL/SQL block to clean up on disconnect.");
  if (rc != SE_SUCCESS) return rc;
  // These deletes must follow the block: they treat a lock row as an orphan when its qel_id has no
  // process row left, and it is the logoffs above that take those rows away.
  for (const char *t : {"layer_locks", "state_locks", "table_locks", "object_locks"}) {
    db_execute_ddlsql(conn,
                      S_sql(conn,
                            "DELETE FROM %U.%s WHERE qel_id NOT IN (SELECT qel_id FROM "
                            "%U.process_information)",
                            o, t, o),
                      0, DB_EXEC_COMMIT);
  }
  return SE_SUCCESS;
}

// Runs purge_unused in the schema of each instance the scan returns, so the work is done by each
// instance's own package. Mode 1 starts the scan and reads the first record, 2 reads the next and
// 3 ends it early.
int S_purge_instances(DB_ConnectionRecord *conn) {
  SE_InstanceRecord inst{};
  int rc = DB_instance_scan(conn, 1, nullptr, &inst);
  for (; rc == SE_SUCCESS; rc = DB_instance_scan(conn, 2, nullptr, &inst)) {
    int32_t count = 0;
    SE_WCHAR message[160];
    SES_wsnprintf(message, 160,
                  "Error in PL/SQL block to clean  upleftover entries for %U instance", inst.owner);
    int call = S_package_call(
        conn,
        S_package_block(conn, "BEGIN /* Korvex plsql */ %U.pinfo_util.purge_unused (:new_count); ",
                        inst.owner),
        {{":new_count", &count, nullptr}}, message);
    if (call != SE_SUCCESS) {
      // The loop is left before the scan has reached its end, so it has to be closed here.
      DB_instance_scan(conn, 3, nullptr, &inst);
      return call;
    }
  }
  // SE_FINISHED is the normal end of the walk, also when there was no instance at all. Any other
  // status is a scan failure and is stored on the connection for whoever reads its extended error.
  if (rc == SE_FINISHED) return SE_SUCCESS;
  conn->xerr.status = rc;
  return rc;
}

// The row of a connection, or of a proxy session (the last two binds).
int S_add(DB_ConnectionRecord *conn, bool proxy, int32_t qel_id, int32_t server_id,
          int32_t direct_connect, const SE_WCHAR *sysname, const SE_WCHAR *nodename,
          int32_t xdr_needed, int32_t proxy_yn, int32_t parent_qel_id) {
  if (!conn || !sysname || !nodename) return SE_INVALID_POINTER;
  const SE_WCHAR *sql =
      proxy
          ? S_package_block(
                conn,
                "BEGIN /* Korvex plsql */ %U.pinfo_util.insert_pinfo_for_proxy(:qel_id,:server_id,"
                ":direct_connect,:SysName,:NodeName,:xdr_needed,:proxy_yn,:parent_qel_id); ",
                conn->schema_owner)
          : S_package_block(
                conn,
                "BEGIN /* Korvex plsql */ %U.pinfo_util.insert_pinfo (:qel_id,:server_id,"
                ":direct_connect,:SysName,:NodeName,:xdr_needed); ",
                conn->schema_owner);
  // The order matters: the two proxy binds come last so that a plain insert can use the same array
  // and pass a count of 6 instead of 8. Integers travel by address, flags as text, so a
  // direct_connect of 1 is sent as Y.
  const S_PlBind binds[] = {{":qel_id", &qel_id},
                            {":server_id", &server_id},
                            {":direct_connect", nullptr, S_yes_no(direct_connect)},
                            {":SysName", nullptr, sysname},
                            {":NodeName", nullptr, nodename},
                            {":xdr_needed", nullptr, S_yes_no(xdr_needed)},
                            {":proxy_yn", nullptr, S_yes_no(proxy_yn)},
                            {":parent_qel_id", &parent_qel_id}};
  // The count has to agree with the placeholders in the chosen text, because Oracle rejects a bind
  // whose name does not occur in the statement.
  return S_package_call(
      conn, sql, binds, proxy ? 8 : 6,
      proxy ? u"Error executing stored procedure qel.pinfo_util.insert_pinfo_for_proxy"
            : u"Error executing stored procedure qel.pinfo_util.insert_pinfo");
}

}  // namespace

// The return value carries either the id or, when the package call fails, its status, so callers
// must be ready for both in the same integer.
extern "C" int32_t DBS_qel_id_get(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  int32_t id = 0;
  int rc = S_package_call(
      conn,
      S_package_block(conn, "BEGIN /* Korvex plsql */ :qel_id := %U.pinfo_util.get_qel_id;",
                      conn->schema_owner),
      {{":qel_id", &id, nullptr}}, u"Error executing stored procedure qel.pinfo_util.get_qel_id");
  return rc == SE_SUCCESS ? id : rc;
} catch (...) {
  // Each entry point is wrapped in a function try block like this one, so that no C++ exception
  // crosses the extern "C" boundary; the caller gets the value of db_entry_failed instead.
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DBS_pinfo_add_for_proxy(DB_ConnectionRecord *conn, int32_t qel_id, int32_t server_id,
                                       int32_t direct_connect, const SE_WCHAR *sysname,
                                       const SE_WCHAR *nodename, int32_t xdr_needed,
                                       int32_t proxy_yn, int32_t parent_qel_id) try {
  return S_add(conn, true, qel_id, server_id, direct_connect, sysname, nodename, xdr_needed,
               proxy_yn, parent_qel_id);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DBS_pinfo_add(DB_ConnectionRecord *conn, int32_t qel_id, int32_t server_id,
                             int32_t direct_connect, const SE_WCHAR *sysname,
                             const SE_WCHAR *nodename, int32_t xdr_needed) try {
  // The two zeros only fill the proxy parameters; S_add leaves them out of the call when proxy is
  // false.
  return S_add(conn, false, qel_id, server_id, direct_connect, sysname, nodename, xdr_needed, 0, 0);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DBS_pinfo_delete(DB_ConnectionRecord *conn, int32_t qel_id) try {
  if (!conn) return SE_INVALID_POINTER;
  // Without a repository there is no registry row to remove, so the call succeeds without touching
  // the database.
  if (!conn->repository_present) return SE_SUCCESS;
  const SE_WCHAR *sql = S_package_block(
      conn, "BEGIN /* Korvex plsql */ %U.pinfo_util.delete_pinfo (:qel_id); ", conn->schema_owner);
  // Each kept statement has a slot of its own, since a slot stands for one prepared text; sharing
  // it with another call would run the wrong procedure.
  return S_pinfo_call(conn, S_kept_slot(conn, &conn->delete_pinfo_slot), sql,
                      {{":qel_id", &qel_id, nullptr}},
                      u"Error executing stored procedure qel.pinfo_util.delete_pinfo");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DBS_pinfo_delete_for_pid(DB_ConnectionRecord *conn, int32_t pid) try {
  if (!conn) return SE_INVALID_POINTER;
  const SE_WCHAR *sql =
      S_package_block(conn, "BEGIN /* Korvex plsql */ %U.pinfo_util.delete_pinfo_by_pid (:pid); ",
                      conn->schema_owner);
  return S_pinfo_call(conn, S_kept_slot(conn, &conn->pinfo_delete_for_pid_slot), sql,
                      {{":pid", &pid, nullptr}},
                      u"Error executing stored procedure qel.pinfo_util.delete_pinfo_by_pid");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Sends only the qel_id and the eight counters. Other fields of the record, such as owner or
// start_time, are ignored here and left unassigned in the PL/SQL record.
extern "C" int DBS_pinfo_update(DB_ConnectionRecord *conn, const pinfo_record_t *p) try {
  if (!conn || !p) return SE_INVALID_POINTER;
  if (!conn->repository_present) return SE_SUCCESS;
  // The binds take plain pointers, so they are given a private copy and the caller's const record
  // is left alone.
  pinfo_record_t v = *p;
  const SE_WCHAR *o = conn->schema_owner;
  // The package procedure takes a PL/SQL record, so the block declares one and fills it from
  // scalar binds. The owner is needed three times: for the type, the procedure and the success
  // constant.
  const SE_WCHAR *sql = S_sql(
      conn,
      "DECLARE pinfo  %U.pinfo_util.pinfo_record_t; BEGIN /* Korvex plsql */ pinfo.qel_id     "
      ":= :qel_id; pinfo.rcount     := :rcount; pinfo.wcount     := :wcount; pinfo.opcount    "
      ":= :opcount; pinfo.numlocks   := :numlocks; pinfo.fb_partial := :fb_partial; "
      "pinfo.fb_count   := :fb_count; pinfo.fb_fcount  := :fb_fcount; pinfo.fb_kbytes  := "
      ":fb_kbytes; %U.pinfo_util.update_pinfo (pinfo);:sql_code := %U.qel_util.SE_SUCCESS; "
      "EXCEPTION WHEN OTHERS THEN :sql_code := SQLCODE; :error_string := SQLERRM; END;",
      o, o, o);
  return S_package_call(conn, sql,
                        {{":qel_id", &v.qel_id, nullptr},
                         {":rcount", &v.rcount, nullptr},
                         {":wcount", &v.wcount, nullptr},
                         {":opcount", &v.opcount, nullptr},
                         {":numlocks", &v.numlocks, nullptr},
                         {":fb_partial", &v.fb_partial, nullptr},
                         {":fb_count", &v.fb_count, nullptr},
                         {":fb_fcount", &v.fb_fcount, nullptr},
                         {":fb_kbytes", &v.fb_kbytes, nullptr}},
                        u"Error executing stored procedure qel.pinfo_util.update_pinfo");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DBS_pinfo_get(DB_ConnectionRecord *conn, int32_t qel_id, pinfo_record_t *out) try {
  if (!conn || !out) return SE_INVALID_POINTER;
  // No slot is passed, so the statement is prepared and released within each call, whatever the
  // schema.
  return S_get_one(conn, nullptr, "WHERE qel_id = :id", qel_id, out, false);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DBS_pinfo_get_by_server(DB_ConnectionRecord *conn, int32_t server_id,
                                       pinfo_record_t *out) try {
  if (!conn || !out) return SE_INVALID_POINTER;
  // The query has no ORDER BY, so if several rows carry the same server_id, which of them is
  // returned is up to the database.
  return S_get_one(conn, S_kept_slot(conn, &conn->pinfo_by_server_slot), "WHERE server_id = :id",
                   server_id, out, true);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Mode 1 opens the scan and already returns the first row, 3 closes it, and any other mode fetches
// the next row. The handle must be null or hold an open scan before the first call, because mode 1
// closes whatever it finds there.
extern "C" int DBS_pinfo_scan(DB_ConnectionRecord *conn, int32_t mode, pinfo_record_t *out,
                              void **handle) try {
  if (!conn || !handle) return SE_INVALID_POINTER;
  auto **scan = reinterpret_cast<S_PinfoScan **>(handle);
  if (mode == 3) {
    S_scan_end(scan);
    return SE_SUCCESS;
  }
  // Checked only after mode 3, so a scan can be closed without an output record.
  if (!out) return SE_INVALID_POINTER;
  if (mode == 1) {
    S_scan_end(scan);
    *scan = static_cast<S_PinfoScan *>(calloc(1, sizeof(S_PinfoScan)));
    if (!*scan) return SE_OUT_OF_MEMORY;
    DB_SDA_DEF *sda = &(*scan)->sda;
    db_sda_init(conn, sda);
    // Matches the sixteen columns of kColumns and is set before the prepare and the defines.
    sda->ndfn_cols = 16;
    int rc = db_sda_prepare_stmt(sda, S_sql(conn, kColumns, conn->schema_owner));
    if (rc == 0) rc = S_define_row(sda, &(*scan)->row);
    if (rc == 0) rc = db_sda_execute_stmt(sda, 0, DB_EXEC_PLAIN);
    if (rc != 0) {
      // A failed open leaves the handle null, so the caller has nothing to close.
      S_scan_end(scan);
      return rc < 0 ? rc : SE_DB_IO_ERROR;
    }
  } else if (!*scan) {
    return SE_NO_SCAN_OPEN;
  }
  // Reached both right after opening and on every later step, which is why mode 1 delivers a row
  // at once.
  int rc = db_sda_fetch(&(*scan)->sda, 1);
  if (rc == 0) {
    // Clears the fields S_copy_row does not fill, so nothing from the previous row or the caller's
    // memory remains in them.
    std::memset(out, 0, sizeof *out);
    S_copy_row((*scan)->row, out);
    return SE_SUCCESS;
  }
  // The error has to be read before S_scan_end frees the sda it comes from.
  if (rc != DB_ORA_NO_DATA) dberr(conn, db_sda_oci_error(&(*scan)->sda));
  // The end of the rows and a failed fetch both close the scan, so no mode 3 call is needed
  // afterwards; a further fetch gets SE_NO_SCAN_OPEN.
  S_scan_end(scan);
  return rc == DB_ORA_NO_DATA ? SE_FINISHED : SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Looks once, without waiting, for a message in the startup pipe. Receiving takes the message out
// of the pipe, so a given token is handled by one session only and is then passed to cleanup. An
// empty pipe is a normal, successful outcome. On an error the handler resets the session's message
// buffer so that a half-read message is not left behind.
extern "C" int DBS_lock_and_process_tables_purge(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  if (!conn->repository_present) return SE_SUCCESS;
  const SE_WCHAR *o = conn->schema_owner;
  const SE_WCHAR *sql = S_sql(
      conn,
      "DECLARE    pipe_result  INTEGER;    start_token  VARCHAR2(64); BEGIN /* Korvex plsql */  "
      "  pipe_result := DBMS_PIPE.RECEIVE_MESSAGE ('Korvex_StartUpPipe',0);    IF pipe_result = "
      "0 THEN       DBMS_PIPE.UNPACK_MESSAGE (start_token);       %U.pinfo_util.cleanup "
      "(start_token);    END IF;    :sql_code := %U.qel_util.SE_SUCCESS; EXCEPTION     WHEN "
      "OTHERS THEN        DBMS_PIPE.RESET_BUFFER;        :sql_code := SQLCODE;        "
      ":error_string := SQLERRM;  END; ",
      o, o);
  return S_package_call(conn, sql, {}, u"Error PL/SQL block to clean up hanging entries ");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DBS_shared_tables_purge_unused(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  SE_ReleaseRecord release{};
  int rc = DB_instance_get_release(conn, &release);
  // The inline block is used only when the release was read and is below the limit; if it cannot
  // be read, the purge goes through the instances.
  if (rc == SE_SUCCESS && release.release < kInstanceReleasePurge) return S_purge_inline(conn);
  return S_purge_instances(conn);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_pinfo_purge_unused(DB_ConnectionRecord *conn) try {
  int rc = DBS_shared_tables_purge_unused(conn);
  // A null connection comes back from the purge as SE_INVALID_POINTER, and with no error log to
  // write to, the status is just returned.
  if (rc != SE_SUCCESS && conn) {
    DB_ExtendedErrorRecord x = DB_instance_get_xerr(conn);
    SES_print_qelerr(conn->errlog, 0,
                     "Error %d in purge unused shared entries.\nDBMS error code: %d\n%U\n%U\n", rc,
                     x.dbms_error, x.message, x.detail);
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Narrower than the purge: it looks only at rows owned by the current user. The session's own row
// is deleted only if it is a direct connection; the user's other rows are logged off when their
// lock can be taken at once, and those still locked stay as they are.
extern "C" int DBS_cleanup_for_disconnect(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  const SE_WCHAR *o = conn->schema_owner;
  const SE_WCHAR *sql = S_sql(
      conn,
      "DECLARE    CURSOR pinfo_cleanup_cursor IS      SELECT p.qel_id,p.direct_connect      FROM "
      "  %U.process_information p      WHERE  p.owner = %U.qel_util.qel_user;    lock_name     "
      "VARCHAR2(30);    lock_handle   VARCHAR2(128);    lock_status   INTEGER;  BEGIN /* Korvex "
      "plsql */    FOR cleanup_info IN pinfo_cleanup_cursor LOOP       IF cleanup_info.qel_id = "
      "%U.pinfo_util.get_current_qel_id THEN          IF cleanup_info.direct_connect =          "
      "   %U.pinfo_util.C_is_direct_connection THEN             %U.pinfo_util.delete_pinfo "
      "(cleanup_info.qel_id);          END IF;       ELSE          lock_name := "
      "%U.pinfo_util.C_connection_lock_prefix ||                       TO_CHAR "
      "(cleanup_info.qel_id);          DBMS_LOCK.ALLOCATE_UNIQUE (lock_name,lock_handle);        "
      "  lock_status := DBMS_LOCK.REQUEST (lock_handle,                                            "
      "DBMS_LOCK.X_MODE,                                            0,                          "
      "                  TRUE);          IF lock_status = 0 OR lock_status = 4 THEN             "
      "%U.pinfo_util.logoff (cleanup_info.qel_id,                                   "
      "cleanup_info.direct_connect);          END IF;       END IF;     END LOOP;     :sql_code "
      ":= %U.qel_util.SE_SUCCESS; EXCEPTION      WHEN OTHERS THEN       :sql_code := SQLCODE;    "
      "   :error_string := SQLERRM; END;",
      o, o, o, o, o, o, o, o);
  return S_package_call(conn, sql, {}, u"Error in PL/SQL block to clean up on disconnect.");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Reports the number of registered connections and purges dead ones only when the count reaches
// the configured limit. The unnamed second parameter has no effect.
extern "C" int DB_instance_get_process_count(DB_ConnectionRecord *conn, int32_t,
                                             int32_t *count) try {
  if (!conn || !count) return SE_INVALID_POINTER;
  SE_WCHAR table[DB_TABLE_NAME_UNITS];
  SES_wsnprintf(table, DB_TABLE_NAME_UNITS, "%U.%s", conn->schema_owner, "PROCESS_INFORMATION");
  int rc = DBS_table_get_row_count(conn, table, count);
  if (rc != SE_SUCCESS) {
    DB_ExtendedErrorRecord x = DB_instance_get_xerr(conn);
    SES_print_qelerr(conn->errlog, 0, "DBMS error code: %d\n%U\n%U\n", x.dbms_error, x.message,
                     x.detail);
    return rc;
  }
  // Without a server configuration the limit is 0, so any nonzero count leads to the purge.
  int32_t limit = conn->server_config ? conn->server_config->CONNECTIONS : 0;
  // With a limit of 64, a count of 63 is returned as it is, while 64 starts the purge.
  if (*count == 0 || *count < limit) return SE_SUCCESS;
  *count = 0;
  SE_WCHAR message[160];
  SES_wsnprintf(message, 160, "Error in PL/SQL block to clean up leftover entries for %U instance",
                conn->schema_owner);
  // The purge writes :new_count straight through the caller's pointer, so the figure handed back
  // then comes from the package and not from the table count above.
  S_package_call(
      conn,
      S_package_block(conn, "BEGIN /* Korvex plsql */ %U.pinfo_util.purge_unused (:new_count); ",
                      conn->schema_owner),
      {{":new_count", count, nullptr}}, message);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
