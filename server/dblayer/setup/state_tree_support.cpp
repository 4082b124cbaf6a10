// What the state-tree tools keep between their steps: the process-wide
// record of the run (its connection and the registrations of the table
// being repaired), the host callbacks they lend a connection that has none,
// the repair list of tables to examine and the report of problem versions.
// The table and metadata runs are in state_tree_tables.cpp and
// state_tree_metadata.cpp.
//
// Invariants:
//   1. Only one run is active in a process at a time, on one thread; the
//      callbacks read CLEAN_connection.
//   2. A callback is lent only to an empty slot of the connection, for the
//      run: the slot is empty again when the run ends (S_LentCallbacks).
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_logfile.h"
#include "db_registry.h"
#include "db_setup.h"
#include "db_shared_state.h"
#include "db_versioning.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "setup_internal.h"

namespace setup {

DB_ConnectionRecord *CLEAN_connection = nullptr;
SE_Registration CLEAN_stored_registration[3];

namespace {

// The registered-column list the column callback hands out; nothing in
// this library fills it.
void *CLEAN_stored_regcolumns = nullptr;
int16_t CLEAN_stored_regcolumn_count = 0;

bool S_same_name(const SE_WCHAR *a, const SE_WCHAR *b) { return SES_wstrcasecmp(a, b) == 0; }

}  // namespace

extern "C" int CLEAN_registration_get_by_name(void *, const SE_WCHAR *table,
                                              SE_Registration *reg) try {
  if (!table || !reg) return SE_INVALID_PARAM_VALUE;
  SE_WCHAR database[DB_OWNER_NAME_UNITS] = {}, owner[DB_OWNER_NAME_UNITS] = {},
           name[DB_TABLE_NAME_UNITS] = {};
  DB_table_parse_name(CLEAN_connection, table, database, owner, name);
  for (const SE_Registration &stored : CLEAN_stored_registration)
    if (stored.table_name[0] && S_same_name(stored.owner, owner) &&
        S_same_name(stored.table_name, name)) {
      *reg = stored;
      return SE_SUCCESS;
    }
  return SE_REGISTRATION_NOEXIST;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int CLEAN_registered_column_get_list(void *, const SE_WCHAR *, void **list,
                                                int16_t *count) try {
  if (count) *count = 0;
  if (!list || !count) return SE_INVALID_PARAM_VALUE;
  if (!CLEAN_stored_regcolumns) return SE_REGISTRATION_NOEXIST;
  *list = CLEAN_stored_regcolumns;
  *count = CLEAN_stored_regcolumn_count;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The list stays with the module.
extern "C" void CLEAN_registered_column_free_list(void *, int16_t, void *) {}

extern "C" void CLEAN_rollback_notifier(void *) {}

// A layer cached during the run is never judged changed.
extern "C" uint32_t CLEAN_layer_get_TLM(void *, int32_t) { return 1; }

int S_check_state_tree_admin(DB_ConnectionRecord *conn) {
  SE_WCHAR user[66] = {};
  DB_instance_get_current_user(conn, user);
  return DB_instance_user_is_qel_admin(conn, user) ? SE_SUCCESS : SE_NO_PERMISSIONS;
}

S_LentCallbacks::S_LentCallbacks(DB_ConnectionRecord *conn, int which,
                                 DB_RegistrationCallback registration)
    : conn_(conn) {
  CLEAN_connection = conn;
  DB_HostBlock &b = conn->host_block;
  if ((which & S_CLEAN_REGISTRATION) && !b.host_registration_cb) {
    b.host_registration_cb = registration;
    filled_ |= S_CLEAN_REGISTRATION;
  }
  if ((which & S_CLEAN_ROLLBACK) && !b.rollback_notifier) {
    b.rollback_notifier = CLEAN_rollback_notifier;
    filled_ |= S_CLEAN_ROLLBACK;
  }
  if ((which & S_CLEAN_LAYER_TLM) && !b.layer_change_time_cb) {
    b.layer_change_time_cb = CLEAN_layer_get_TLM;
    filled_ |= S_CLEAN_LAYER_TLM;
  }
}

S_LentCallbacks::~S_LentCallbacks() {
  DB_HostBlock &b = conn_->host_block;
  if (filled_ & S_CLEAN_REGISTRATION) b.host_registration_cb = nullptr;
  if (filled_ & S_CLEAN_ROLLBACK) b.rollback_notifier = nullptr;
  if (filled_ & S_CLEAN_LAYER_TLM) b.layer_change_time_cb = nullptr;
  if (CLEAN_connection == conn_) CLEAN_connection = nullptr;
}

void S_store_clean_registration(const SE_Registration *reg) {
  CLEAN_stored_registration[0] = *reg;
  SE_Registration &adds = CLEAN_stored_registration[2];
  adds = *reg;
  db_wcopy(adds.table_name, DB_TABLE_NAME_UNITS, db_wformat("A%d", reg->registration_id).c_str());
  adds.object_flags &= ~0x8;
}

int S_run_tool_on_own_connection(const S_ToolLogon &logon,
                                 const std::function<int(DB_ConnectionRecord *)> &run,
                                 const char *failure_text) {
  DB_ConnectionRecord *conn = nullptr;
  int rc = S_open_tool_connection(S_OPEN_TOOL, logon.service, logon.dbms_name, logon.database,
                                  logon.admin_user, logon.login_user, logon.password, logon.home,
                                  logon.errlog, &conn);
  if (rc != SE_SUCCESS) return rc;
  if ((rc = DB_log_init(conn)) != SE_SUCCESS) {
    print_conn_error(conn, rc, "Unable to initialize logfile handling", logon.errlog);
  } else if ((rc = run(conn)) != SE_SUCCESS && rc != SE_PROBLEMS_FOUND &&
             rc != SE_REPAIR_INCOMPLETE) {
    // Problems found or left are the run's report, not a failure to run.
    print_conn_error(conn, rc, failure_text, logon.errlog);
  }
  DB_instance_close(conn);
  return rc;
}

// ---- Repair list -----------------------------------------------------------------

namespace {

// One name of the list, checked for length and split into its parts.
int S_add_repair_entry(DB_ConnectionRecord *conn, const std::string &name8,
                       std::vector<S_RepairEntry> *list) {
  std::u16string name = widen(name8);
  S_RepairEntry e{};
  // "database.owner.table": the database part is kept apart (and never
  // compared).
  size_t first = name.find(u'.');
  if (first != std::u16string::npos && name.find(u'.', first + 1) != std::u16string::npos) {
    db_wcopy(e.database, DB_OWNER_NAME_UNITS, name.substr(0, first).c_str());
    name.erase(0, first + 1);
  }
  SE_WCHAR database[DB_OWNER_NAME_UNITS] = {};
  if (name.size() < DB_QUALIFIED_NAME_UNITS)
    db_parse_table_name(conn, name.c_str(), nullptr, database, e.owner, e.table);
  if (!e.table[0]) {
    SES_print_qelerr(db_conn_log(conn), 0, "Invalid table name in repair list: %U\n",
                     widen(name8).c_str());
    return SE_INVALID_PARAM_VALUE;
  }
  list->push_back(e);
  return SE_SUCCESS;
}

int S_read_repair_file(DB_ConnectionRecord *conn, const char *path,
                       std::vector<S_RepairEntry> *list) {
  FILE *f = fopen(path, "r");
  if (!f) {
    SES_print_qelerr(db_conn_log(conn), 0, "Mvdata Clean: Unable to open table name file '%s'.\n",
                     path);
    return SE_HOME_FILE_NOT_FOUND;
  }
  char line[1024];
  int rc = SE_SUCCESS;
  while (rc == SE_SUCCESS && fgets(line, sizeof line, f)) {
    if (line[0] == '#' || strncmp(line, "/*", 2) == 0 || line[0] == '\n' || line[0] == 0) continue;
    if (char *nl = strchr(line, '\n')) *nl = 0;
    rc = S_add_repair_entry(conn, line, list);
  }
  fclose(f);
  return rc;
}

}  // namespace

int S_instantiate_repair_list(DB_ConnectionRecord *conn, const SE_WCHAR *repair_list,
                              std::vector<S_RepairEntry> *list) {
  list->clear();
  std::string text = narrow(repair_list);
  if (strncasecmp(text.c_str(), "file=", 5) == 0 || strncasecmp(text.c_str(), "file =", 6) == 0) {
    const char *path = strchr(text.c_str(), '=') + 1;
    while (*path == ' ' || *path == '\t') path++;
    return S_read_repair_file(conn, path, list);
  }
  return S_add_repair_entry(conn, text, list);
}

bool S_OK_to_repair(const SE_Registration *reg, const std::vector<S_RepairEntry> &list) {
  if (list.empty()) return true;
  for (const S_RepairEntry &e : list)
    if (S_same_name(reg->owner, e.owner) && S_same_name(reg->table_name, e.table)) return true;
  return false;
}

// ---- Problem versions ---------------------------------------------------------------

void S_print_problem_versions(DB_ConnectionRecord *conn, FILE *out, const S_VersionStateList &list,
                              SE_BITMAP problems) {
  SE_ERRLOG log = db_conn_log(conn);
  bool header = false;
  for (LONG bit = SES_Bitmap_Scan(problems, 0, 1); bit >= 0;
       bit = SES_Bitmap_Scan(problems, bit + 1, 1)) {
    if (!header) {
      SES_print_qelerr(log, 0, "Diagnose Tables: Versions:\n");
      fprintf(out, "   Versions:\n");
      header = true;
    }
    long long state = static_cast<long long>(list.states[size_t(bit)]);
    std::u16string where = db_wformat("state_id = %lld", state);
    SE_VersionRecord rec{};
    bool any = false;
    for (int op = 1; DB_version_scan(conn, op, where.c_str(), &rec) == SE_SUCCESS; op = 2) {
      std::u16string name = db_wformat("%U.%U", rec.owner, rec.name);
      SES_print_qelerr(log, 0, "Diagnose Tables:      %U\n", name.c_str());
      fprintf(out, "      %s\n", narrow(name.c_str()).c_str());
      any = true;
    }
    if (!any) {
      SES_print_qelerr(log, 0, "Diagnose Tables:      Versionless State: %lld\n", state);
      fprintf(out, "      Versionless State: %lld\n", state);
    }
  }
}

}  // namespace setup
