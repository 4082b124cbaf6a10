// The life of the shared-state records: the master record of the process
// that starts an instance (with the instance semaphore, made only for the
// QEL schema), one record per server connection (privilege check, start-up
// purge, connection id, the master's semaphore), their close, the numbered
// shared information and the process-information layer over the registry.
// The lock rules of a record are in server_locks.cpp.
#include <fcntl.h>
#include <semaphore.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_setup.h"
#include "db_versioning.h"
#include "qel_convert.h"
#include "qel_env.h"
#include "qel_status.h"
#include "shared_state_internal.h"

namespace {

// Sets up and tears down the records through which processes share ids, locks and process rows in
// one database, and offers a named POSIX semaphore as their mutex. Where servers use the
// semaphore, SM_master_create has to come first, since SM_server_open opens an existing one under
// the same derived name and creates none. S_info answers numbered questions mostly by live queries
// and keeps the DEFAULT state id cached with a change stamp. SM_server_close or SM_master_destroy
// frees the record, so its pointer is dead afterwards. From release kPidRelease on, process rows
// are deleted through DBS_pinfo_delete_for_pid.
constexpr int32_t kPidRelease = 93004;

// Reads through conn without a check, so the caller has to rule out a null connection first.
bool S_repository(const DB_ConnectionRecord *conn) { return conn->repository_present != 0; }

// "/QEL_10.2_<name>_tesvak_shared_semaphore"; false when it does not fit.
bool S_semaphore_name(const char *name, char *out) {
  // snprintf returns the length the full text would have had, so 256 or more means it was cut; the
  // longest accepted name is 255 characters and a terminator. The buffer behind out must hold 256
  // bytes. Master and servers both build the name here, so the same instance name leads them to
  // the same semaphore, for example "prod" to "/QEL_10.2_prod_tesvak_shared_semaphore".
  int n = snprintf(out, 256, "/QEL_%s_%s_tesvak_shared_semaphore", "10.2", name ? name : "");
  return n > 0 && n < 256;
}

// The extended error is read from the connection, so call this directly after the failing call,
// before another database call can replace it. It also needs rec->errlog, so it has to run before
// S_fail frees the record.
void S_log_failure(SM_ServerRecord *rec, const char *what, int status) {
  DB_ExtendedErrorRecord x = DB_instance_get_xerr(rec->conn);
  SES_print_qelerr(rec->errlog, 0, "%s.\nError: %d\nDBMS error code: %d\n%U\n%U\n", what, status,
                   x.dbms_error, x.message, x.detail);
}

// Frees the record with every list it holds; the semaphore is closed.
void S_free_record(SM_ServerRecord *rec) {
  // This goes first because giving spare row-id ranges back to the pool still needs the record's
  // connection.
  S_registration_cache_empty(rec);
  S_free_list(&rec->xml_id_ranges);
  S_free_list(&rec->layer_id_ranges);
  S_free_list(&rec->lineage_tlm);
  S_free_list(&rec->table_lock_list);
  S_free_list(&rec->layer_lock_list);
  S_free_list(&rec->state_lock_list);
  S_free_list(&rec->archive_cache);
  // A scan pointer left non-null belongs to a scan that was not run to its end; it is handed over
  // by address together with the connection, so both must still be valid here.
  for (void **scan : {&rec->layer_lock_scan, &rec->state_lock_scan, &rec->table_lock_scan,
                      &rec->object_lock_scan})
    if (*scan) DBS_layer_lock_scan(rec->conn, 3, nullptr, nullptr, scan);
  if (rec->pinfo_scan) DBS_pinfo_scan(rec->conn, 3, nullptr, &rec->pinfo_scan);
  if (rec->semaphore) sem_close(rec->semaphore);
  free(rec);
}

// Lets an open function give up in one statement: the half-built record is freed, the caller's
// pointer becomes null and the status passes through unchanged. The record was zero-filled, so
// members not yet reached are null and S_free_record skips them.
int S_fail(SM_ServerRecord **out, int status) {
  S_free_record(*out);
  *out = nullptr;
  return status;
}

// The privilege check of a connection's first open.
int S_check_privileges(SM_ServerRecord *rec) {
  DB_ConnectionRecord *conn = rec->conn;
  char package[16] = {0};
  int rc = DBS_system_privileges_check(conn, package);
  if (rc == SE_SUCCESS) {
    // Set on success only, so a failed check runs again at the next open on this connection, while
    // a passed one is not repeated.
    conn->privileges_checked = 1;
    return SE_SUCCESS;
  }
  char text[512];
  // Both package failures are turned into SE_DB_IO_ERROR, with the explanation in the connection's
  // extended error detail as well as in the log; the caller can tell them apart only by that text.
  // Other failures keep their own status.
  if (rc == SE_PACKAGE_NOT_VISIBLE || rc == SE_PACKAGE_NOT_GRANTED) {
    snprintf(text, sizeof text,
             rc == SE_PACKAGE_NOT_VISIBLE
                 ? "No execute privilege for required Oracle builtin package %s.\n"
                 : "Execute privilege for required Oracle builtin package %s must be directly "
                   "granted for the QEL DBA user, granting them a ROLE with execute access is "
                   "insufficient.\n",
             package);
    // One unit is held back for the terminator written below, so a text longer than the detail
    // field is cut instead of running past it.
    size_t n = strnlen(text, DB_ERROR_DETAIL_UNITS - 1);
    SES_WCharsFromAChars(conn->xerr.detail, text, static_cast<LONG>(n));
    conn->xerr.detail[n] = 0;
    SES_print_qelerr(rec->errlog, 0, "%s", text);
    return SE_DB_IO_ERROR;
  }
  if (rc == SE_DB_IO_ERROR)
    S_log_failure(rec, "ERROR in testing builtin package execute privileges", rc);
  else
    SES_print_qelerr(rec->errlog, 0,
                     "ERROR in testing builtin package execute privileges.\nError: %d\n", rc);
  return rc;
}

// Makes an id without asking the database: the last four digits of the pid, followed by four
// digits mixed from clock and rand. Pid 123456 with a mix of 789 gives 3456 * 10000 + 789 =
// 34560789. The largest result is 99999999, which fits 32 bits. Uniqueness is likely but not
// guaranteed.
int32_t S_local_id(void) {
  long mixed = (static_cast<long>(time(nullptr)) + rand()) % 10000;
  return static_cast<int32_t>((getpid() % 10000) * 10000 + mixed);
}

// ---- Information ------------------------------------------------------------

int32_t S_count(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const char *table) {
  // A failed query and an empty table both give 0, so the caller cannot tell one from the other.
  SE_WCHAR name[DB_TABLE_NAME_UNITS];
  SES_wsnprintf(name, DB_TABLE_NAME_UNITS, "%U.%s", owner, table);
  int32_t n = 0;
  return DBS_table_get_row_count(conn, name, &n) == SE_SUCCESS ? n : 0;
}

// Every successful call uses up a value of the sequence, so even a purely informational question
// moves it on. The unsigned value is widened to 64 bits, which leaves -1 free to mean failure.
int64_t S_next(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const char *sequence) {
  SE_WCHAR name[DB_TABLE_NAME_UNITS];
  SES_wsnprintf(name, DB_TABLE_NAME_UNITS, "%U.%s", owner, sequence);
  uint32_t v = 0;
  return DBS_sequence_get_nextval(conn, name, &v) == SE_SUCCESS ? static_cast<int64_t>(v) : -1;
}

int32_t S_max(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const char *table,
              const SE_WCHAR *column) {
  SE_WCHAR name[DB_TABLE_NAME_UNITS];
  SES_wsnprintf(name, DB_TABLE_NAME_UNITS, "%U.%s", owner, table);
  // 0 stands for a failed query as well as for whatever the query itself reports as 0.
  int32_t m = 0;
  return DBS_table_get_max_id(conn, name, column, &m) == SE_SUCCESS ? m : 0;
}

// ---- The DEFAULT version's state id ---------------------------------------------

// Reads the DEFAULT version of the admin user: its state id (cached), or
// 0 with the cache kept when it cannot be read. The stamp is taken as given.
int64_t S_read_default_state(SM_ServerRecord *rec, uint32_t stamp) {
  SE_WCHAR admin[DB_OWNER_NAME_UNITS * 2] = {0};
  DB_instance_get_admin_user(rec->conn, admin);
  SE_VersionRecord version{};
  int rc = DB_version_get_by_name(rec->conn, admin, u"DEFAULT", &version);
  // The stamp is the change time the caller knew before this read, not the time of the read;
  // S_default_state_id later compares it with newer change times.
  rec->default_state_id_stamp = static_cast<int32_t>(stamp);
  if (rc != SE_SUCCESS) return 0;
  rec->default_state_id = version.state_id;
  return version.state_id;
}

// Lineage -1 is the entry that stands for all lineages at once; null means that this record has
// not cached one yet.
SM_LineageTime *S_all_lineages(SM_ServerRecord *rec) {
  for (SM_LineageTime *e = rec->lineage_tlm; e; e = e->next)
    if (e->lineage == -1) return e;
  return nullptr;
}

// The cached id while no process stamped all lineages after it was read;
// else (or with nothing cached) the database's.
int64_t S_default_state_id(SM_ServerRecord *rec) {
  // With this variable set, the cache is never consulted and each call reads the version from the
  // database. SM_default_state_id_set tests the same variable and then stores nothing.
  if (SES_getenv("QELNOFLAGGING")) return S_read_default_state(rec, 0);
  SM_LineageTime *all = S_all_lineages(rec);
  int64_t cached = rec->default_state_id;
  uint32_t stamp = static_cast<uint32_t>(rec->default_state_id_stamp);
  // In these modes no change time is fetched, so an id once cached is returned until
  // SM_default_state_id_set replaces it. Only -1, meaning nothing cached, leads to a read.
  if (rec->bypass_shared || rec->tlm_check_disabled)
    return cached != -1 ? cached : S_read_default_state(rec, all ? all->time : 0);
  uint32_t now = static_cast<uint32_t>(time(nullptr));
  // True only within the second of the last check: checked at 1000 and asked at 1000, the entry is
  // used; asked at 1001, the change time is fetched again. If the check time lies ahead of the
  // clock, the unsigned difference wraps to a huge number and the change time is fetched too.
  if (all && now - static_cast<uint32_t>(all->check_time) < 1) {
    uint32_t changed = static_cast<uint32_t>(all->time);
    // An equal stamp counts as current. With stamp 500 and a change at 700 the id is read and
    // stamped 700; the next call finds 700 < 700 false and returns the cached id.
    if (stamp < changed || cached == -1) return S_read_default_state(rec, changed);
    return cached;
  }
  uint32_t changed = 0;
  bool fetched = SM_lineage_get_last_modified(rec, -1, &changed) == SE_SUCCESS;
  // The list is searched again because the fetch may have added the entry; where there is one, its
  // time takes precedence over the fetched value.
  if ((all = S_all_lineages(rec))) changed = static_cast<uint32_t>(all->time);
  // A failed fetch cannot prove the cached id current, so the version itself is read.
  if (!fetched || stamp < changed || cached == -1) return S_read_default_state(rec, changed);
  return cached;
}

// Failures show up differently by kind of question: counts and maxima give 0, sequences give -1.
// Unknown codes give 0.
int64_t S_info(SM_ServerRecord *rec, int32_t code) {
  switch (code) {
    // These are answered before the record is checked, so they give 2 even for a null record.
    case 25:
    case 26:
    case 27:
    case 29:
      return 2;
    default:
      break;
  }
  if (!rec || !rec->conn) return 0;
  DB_ConnectionRecord *c = rec->conn;
  const SE_WCHAR *o = c->schema_owner;
  switch (code) {
    case 1:
    case 2:
      return S_count(c, o, "PROCESS_INFORMATION");
    case 3:
    case 4:
      return S_count(c, o, "LAYER_LOCKS");
    case 5:
      return S_count(c, o, "LAYERS");
    case 6:
      return S_max(c, o, "LAYERS", u"layer_id");
    case 7:
      return S_count(c, o, "TABLE_REGISTRY");
    case 8: {
      int32_t m = 0;
      // The registry is asked only when the repository is present; without it the answer is 0, as
      // for a failed query.
      return S_repository(c) && DBS_registry_table_get_max_id(c, &m) == SE_SUCCESS ? m : 0;
    }
    case 9:
    case 10:
      return S_count(c, o, "STATE_LOCKS");
    case 12:
      return S_max(c, o, "RASTER_COLUMNS", u"rastercolumn_id");
    case 13:
    case 14:
      return S_count(c, o, "TABLE_LOCKS");
    case 15:
      return S_next(c, o, "STATE_ID_GENERATOR");
    case 16:
      return S_next(c, o, "METADATA_ID_GENERATOR");
    case 17:
      return S_next(c, o, "LOCATOR_ID_GENERATOR");
    case 18:
      return S_next(c, o, "VERSION_ID_GENERATOR");
    case 19:
    case 20:
      return S_count(c, o, "OBJECT_LOCKS");
    case 21:
      return S_default_state_id(rec);
    case 22:
      // This sequence is looked up under the fixed owner QEL, not the connection's schema owner,
      // so connections of different schemas draw from the same numbers.
      return S_next(c, u"QEL", "LAYER_ID_GENERATOR");
    case 23:
      return S_next(c, u"QEL", "TABLE_ID_GENERATOR");
    case 24:
      return S_next(c, u"QEL", "RASTERCOLUMN_ID_GENERATOR");
    case 28:
      // A connection working for a proxy answers with the proxy's id; the record's own id counts
      // only while no proxy id of 1 or more is active.
      return c->active_proxy_id >= 1 ? c->active_proxy_id : rec->qel_id;
    case 30:
      return S_next(c, u"QEL", "INSTANCE_ID_GENERATOR");
    case 31:
      return S_count(c, u"QEL", "INSTANCES");
    default:
      return 0;
  }
}

}  // namespace

// ---- Lifecycle ---------------------------------------------------------------------

extern "C" int SM_master_create(DB_ConnectionRecord *conn, const char *name, int32_t, int32_t,
                                int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                int32_t, SM_ServerRecord **out, SE_ERRLOG *errlog) try {
  if (!conn || !out) return SE_INVALID_POINTER;
  SE_WCHAR schema[DB_OWNER_NAME_UNITS * 2] = {0};
  DB_instance_get_schema_name(conn, schema);
  *out = static_cast<SM_ServerRecord *>(calloc(1, sizeof(SM_ServerRecord)));
  if (!*out) return SE_OUT_OF_MEMORY;
  SM_ServerRecord *rec = *out;
  rec->conn = conn;
  rec->pid = static_cast<int32_t>(getpid());
  rec->last_pinfo_update = time(nullptr);
  rec->errlog = errlog ? *errlog : nullptr;
  int rc = DBS_shared_tables_purge_unused(conn);
  if (rc != SE_SUCCESS) {
    DB_ExtendedErrorRecord x = DB_instance_get_xerr(conn);
    SES_print_qelerr(rec->errlog, 0,
                     "Error %d in purge unused shared entries.\nDBMS error code: %d\n%U\n%U\n", rc,
                     x.dbms_error, x.message, x.detail);
    return S_fail(out, rc);
  }
  rc = DBS_lock_and_process_tables_purge(conn);
  if (rc != SE_SUCCESS) {
    S_log_failure(rec, "ERROR in clearing lock and process tables", rc);
    return S_fail(out, rc);
  }
  // Letter case is ignored. For another schema the record is complete without a semaphore, and
  // SM_shared_mutex_lock on it returns SE_FAILURE.
  if (SES_wa_strcasecmp(schema, "QEL") != 0) return SE_SUCCESS;
  if (!S_semaphore_name(name, rec->semaphore_name)) return S_fail(out, SE_SEMAPHORE_FAILED);
  // A semaphore left by an earlier run would otherwise be opened with the count it had, since
  // sem_open ignores the initial value when the name exists. Left at 0 by a process that died
  // inside the lock, it would block every later waiter.
  sem_unlink(rec->semaphore_name);
  // The initial count of 1 makes it a mutex: the first wait passes and the next one blocks until a
  // post.
  sem_t *sem = sem_open(rec->semaphore_name, O_CREAT, 0700, 1);
  if (sem == SEM_FAILED) {
    perror("sem_open");
    return S_fail(out, SE_SEMAPHORE_FAILED);
  }
  // Stored only after the check, because SEM_FAILED is not guaranteed to be null and S_free_record
  // would try to close it.
  rec->semaphore = sem;
  return SE_SUCCESS;
} catch (...) {
  // Exceptions are turned into a status here, since none may pass through a C caller.
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void SM_master_destroy(SM_ServerRecord *master) try {
  if (!master) return;
  DBS_shared_tables_purge_unused(master->conn);
  if (master->semaphore) {
    sem_close(master->semaphore);
    // Cleared so that S_free_record does not close the semaphore a second time.
    master->semaphore = nullptr;
    // Removes the name only: processes that already have the semaphore open can go on using it,
    // while a later SM_server_open under this name fails until a master creates it again. The name
    // is stored in the record, so this has to come before the free.
    sem_unlink(master->semaphore_name);
  }
  S_free_record(master);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_server_open(DB_ConnectionRecord *conn, const char *name, int32_t,
                              int32_t no_semaphore, int32_t bypass_shared,
                              int32_t tlm_check_interval, int32_t, SM_ServerRecord **out,
                              SE_ERRLOG *errlog) try {
  if (!conn || !out) return SE_INVALID_POINTER;
  *out = static_cast<SM_ServerRecord *>(calloc(1, sizeof(SM_ServerRecord)));
  if (!*out) return SE_OUT_OF_MEMORY;
  SM_ServerRecord *rec = *out;
  rec->conn = conn;
  rec->pid = static_cast<int32_t>(getpid());
  rec->last_pinfo_update = time(nullptr);
  int32_t procstats = conn->server_config ? conn->server_config->PROCSTATS : -1;
  // Without a configuration, or with a value below -1, the interval becomes -1, which switches
  // SM_pinfo_update off. 0 is kept and means a write at every call.
  rec->pinfo_update_interval = procstats >= -1 ? procstats : -1;
  rec->no_semaphore = no_semaphore;
  rec->bypass_shared = bypass_shared;
  rec->tlm_check_interval = tlm_check_interval;
  std::memset(&rec->tlm, 1, sizeof rec->tlm);
  rec->errlog = errlog ? *errlog : nullptr;
  // -1 marks the DEFAULT state id as not yet read, so the first request fetches it whatever the
  // stamp says.
  rec->default_state_id = -1;
  rec->default_state_id_stamp = 1;
  bool repository = S_repository(conn);
  if (repository && !conn->privileges_checked) {
    int rc = S_check_privileges(rec);
    if (rc != SE_SUCCESS) return S_fail(out, rc);
  }
  int32_t id;
  if (repository) {
    int rc = DBS_lock_and_process_tables_purge(conn);
    if (rc != SE_SUCCESS) {
      S_log_failure(rec, "ERROR in clearing lock and process tables", rc);
      return S_fail(out, rc);
    }
    id = DBS_qel_id_get(conn);
    // A negative id is itself the error status, and it is passed on to the caller as such.
    if (id < 0) {
      S_log_failure(rec, "ERROR in obtaining connection id", id);
      return S_fail(out, id);
    }
  } else {
    // With no repository there is no database source for the id, so one is made up from the
    // process.
    id = S_local_id();
  }
  rec->qel_id = id;
  db_set_qel_id(conn, id);
  // Such a record is fully usable except for SM_shared_mutex_lock and SM_shared_mutex_unlock,
  // which return SE_FAILURE.
  if (no_semaphore) return SE_SUCCESS;
  if (!S_semaphore_name(name, rec->semaphore_name)) return S_fail(out, SE_SEMAPHORE_FAILED);
  // Without O_CREAT the open fails when no semaphore of this name exists, so a server cannot
  // silently start on a private one that nobody else shares.
  sem_t *sem = sem_open(rec->semaphore_name, 0);
  if (sem == SEM_FAILED) {
    perror("sem_open");
    return S_fail(out, SE_SEMAPHORE_FAILED);
  }
  rec->semaphore = sem;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void SM_server_close(SM_ServerRecord *rec) try {
  if (!rec) return;
  DB_ConnectionRecord *conn = rec->conn;
  // Spare row ids go back to the pool while the connection still serves;
  // each entry lets go of its range, so freeing the cache sends none twice.
  for (SM_RegistrationEntry *e = rec->registration_cache; e; e = e->next)
    if (e->range_held) {
      DBS_registration_return_rowid_range(conn, e->registration.registration_id, e->first_id,
                                          e->count);
      e->range_held = 0;
      e->first_id = e->count = 0;
    }
  bool repository = conn && S_repository(conn);
  if (repository) {
    // Needs the id and pid of the record and a live connection, so it precedes both the disconnect
    // clean-up and the free.
    DBS_all_locks_delete_user(conn, rec->qel_id, rec->pid);
    if (conn->active_proxy_id >= 1) {
      if (conn->release_number >= kPidRelease) DBS_pinfo_delete_for_pid(conn, rec->qel_id);
      DBS_shared_tables_purge_unused(conn);
    }
  }
  if (rec->pinfo_update_interval >= 0) {
    // Zeroing both values defeats the time limit in SM_pinfo_update, so the last figures are
    // written. With the last write at 990, an interval of 60 and the time 1000, 10 < 60 would skip
    // it; now 1000 < 0 is false and the write goes out.
    rec->last_pinfo_update = 0;
    rec->pinfo_update_interval = 0;
    SM_pinfo_update(rec, &rec->own_pinfo);
  }
  if (repository) DBS_cleanup_for_disconnect(conn);
  S_free_record(rec);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_local_server_open(DB_ConnectionRecord *, ...) try {
  return SE_NOT_SUPPORTED_FOR_OBJECT;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Blocks until the semaphore is free, and is not recursive: a second lock by the same holder waits
// for itself. On SE_FAILURE, which a signal interrupting the wait also causes, the lock is not
// held and must not be unlocked.
extern "C" int SM_shared_mutex_lock(SM_ServerRecord *rec) try {
  if (!rec || !rec->semaphore) return SE_FAILURE;
  if (sem_wait(rec->semaphore) != 0) {
    perror("sem_wait");
    return SE_FAILURE;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Nothing checks that the caller holds the lock. A post without a matching lock raises the count
// to 2 and lets two holders in at once, so call it exactly once per successful lock.
extern "C" int SM_shared_mutex_unlock(SM_ServerRecord *rec) try {
  if (!rec || !rec->semaphore) return SE_FAILURE;
  if (sem_post(rec->semaphore) != 0) {
    perror("sem_post");
    return SE_FAILURE;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_convert(DB_ConnectionRecord *conn, int32_t kind, const SE_ReleaseRecord *release,
                          SE_ERRLOG *errlog) try {
  return DBS_upgrade(conn, kind, release, errlog);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The id and pid come from the caller, not from the record, so this can clear the locks of another
// connection.
extern "C" int SM_delete_all_locks(SM_ServerRecord *rec, int32_t qel_id, int32_t pid) try {
  if (!rec) return SE_INVALID_POINTER;
  return DBS_all_locks_delete_user(rec->conn, qel_id, pid);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// ---- Information --------------------------------------------------------------------

extern "C" int32_t SM_shared_info(SM_ServerRecord *rec, int32_t code) try {
  // Narrows to 32 bits: a sequence value of 3000000000 comes out as -1294967296. Use
  // SM_shared_info64 for the state ids of codes 15 and 21.
  return static_cast<int32_t>(S_info(rec, code));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int64_t SM_shared_info64(SM_ServerRecord *rec, int32_t code) try {
  if (code == 15) {
    int64_t v = S_info(rec, code);
    // For code 15 a failure is reported as 4294967295, the largest unsigned 32-bit number, instead
    // of -1; the result is therefore never negative.
    return v < 0 ? 4294967295LL : v;
  }
  if (code == 21) return S_info(rec, code);
  // The other codes go through the 32-bit form first, so they gain no range here, and their -1
  // stays -1.
  return SM_shared_info(rec, code);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_default_state_id_set(SM_ServerRecord *rec, int64_t state_id) try {
  if (!rec) return SE_INVALID_POINTER;
  if (SES_getenv("QELNOFLAGGING")) return SE_SUCCESS;
  time_t now = 0;
  // The time is the database's, not this machine's, so that stamps set by processes on different
  // hosts can be compared.
  int rc = DB_dbms_current_time(rec->conn, &now);
  if (rc != SE_SUCCESS) return rc;
  // The shared change time is set before the local cache, so a failure leaves the cached id and
  // its stamp as they were.
  rc = SM_lineage_set_last_modified(rec, -1, static_cast<uint32_t>(now));
  if (rc != SE_SUCCESS) return rc;
  rec->default_state_id = state_id;
  // The cache gets the same stamp as the shared change, so this record does not take its own
  // change for a newer one and read the id back.
  rec->default_state_id_stamp = static_cast<int32_t>(now);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// ---- Process information ---------------------------------------------------------------

extern "C" pinfo_record_t *SM_pinfo_find(SM_ServerRecord *rec, int32_t qel_id) try {
  if (!rec) return nullptr;
  // The result points into the record and is not to be freed. Lookups of other ids share one
  // buffer, also with SM_pinfo_find_by_server, so copy what is needed before the next lookup.
  pinfo_record_t *buffer = qel_id == rec->qel_id ? &rec->own_pinfo : &rec->other_pinfo;
  // Without a repository there is nothing to query, and the buffer is returned with whatever it
  // already holds.
  if (!S_repository(rec->conn)) return buffer;
  return DBS_pinfo_get(rec->conn, qel_id, buffer) == SE_SUCCESS ? buffer : nullptr;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return nullptr;
}

extern "C" pinfo_record_t *SM_pinfo_find_by_server(SM_ServerRecord *rec, int32_t server_id) try {
  if (!rec) return nullptr;
  return DBS_pinfo_get_by_server(rec->conn, server_id, &rec->other_pinfo) == SE_SUCCESS
             ? &rec->other_pinfo
             : nullptr;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return nullptr;
}

extern "C" int SM_pinfo_scan(SM_ServerRecord *rec, int32_t mode, pinfo_record_t *out) try {
  if (!rec) return SE_INVALID_POINTER;
  // The scan's position lives in the record, so a record can run one scan at a time.
  return DBS_pinfo_scan(rec->conn, mode, out, &rec->pinfo_scan);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_pinfo_add(SM_ServerRecord *rec, int32_t qel_id, const char *sysname,
                            const char *nodename, int32_t xdr_needed, int32_t direct_connect) try {
  if (!rec || !sysname || !nodename) return SE_INVALID_POINTER;
  if (!S_repository(rec->conn)) return SE_SUCCESS;
  // Room for 32 and 256 units plus a terminator. Longer names are cut to that, and the zero fill
  // provides the terminator even if the conversion writes none.
  SE_WCHAR sys[33] = {0}, node[257] = {0};
  SES_WCharsFromAChars(sys, sysname, static_cast<LONG>(strnlen(sysname, 32)));
  SES_WCharsFromAChars(node, nodename, static_cast<LONG>(strnlen(nodename, 256)));
  return DBS_pinfo_add(rec->conn, qel_id, static_cast<int32_t>(getpid()), direct_connect, sys, node,
                       xdr_needed);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_pinfo_delete(SM_ServerRecord *rec, int32_t id) try {
  if (!rec) return SE_INVALID_POINTER;
  if (rec->conn->release_number >= kPidRelease) return DBS_pinfo_delete_for_pid(rec->conn, id);
  return DBS_pinfo_delete(rec->conn, id);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_pinfo_update(SM_ServerRecord *rec, pinfo_record_t *pinfo) try {
  if (!rec || !pinfo) return SE_INVALID_POINTER;
  if (rec->pinfo_update_interval == -1) return SE_SUCCESS;
  int64_t now = time(nullptr);
  // With an interval of 60 and the last write at 1000, a call at 1059 returns success without
  // writing and one at 1060 writes. The opens set the last write to their own time, so the first
  // write also waits one interval.
  if (now - rec->last_pinfo_update < rec->pinfo_update_interval) return SE_SUCCESS;
  // Noted before the write, so a failed update is not retried until the interval has passed again.
  rec->last_pinfo_update = now;
  return DBS_pinfo_update(rec->conn, pinfo);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int SM_pinfo_purge_unused(SM_ServerRecord *rec) try {
  if (!rec) return SE_INVALID_POINTER;
  return DBS_shared_tables_purge_unused(rec->conn);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Entry points kept for callers of earlier releases: they accept any
// arguments and answer 0.
#define S_RETIRED_ENTRY(name)                                                          \
  extern "C" int name(SM_ServerRecord *, ...) try { return SE_SUCCESS; } catch (...) { \
    return db_entry_failed(__func__, SE_FAILURE);                                      \
  }

// Each use expands to a complete function, so no semicolon follows. The ids these names speak of
// are drawn from database sequences in S_info, and values passed here do not influence them.
S_RETIRED_ENTRY(SM_next_state_id_set)
S_RETIRED_ENTRY(SM_next_metadata_id_set)
S_RETIRED_ENTRY(SM_next_locator_id_set)
S_RETIRED_ENTRY(SM_next_version_id_set)
S_RETIRED_ENTRY(SM_available_layer_ids_set)
S_RETIRED_ENTRY(SM_return_layer_id)
S_RETIRED_ENTRY(SM_available_rastercolumn_ids_set)
S_RETIRED_ENTRY(SM_return_rastercolumn_id)
S_RETIRED_ENTRY(SM_return_registration_id)

#undef S_RETIRED_ENTRY
