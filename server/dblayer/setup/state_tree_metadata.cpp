// The versioning metadata checked against STATES: versions, state parents,
// lineage entries and modified-table entries that name states that are
// gone. The diagnosis reports them and changes nothing; the repair moves
// versions onto a sound state, reports bad parents (no safe rule exists
// for them) and deletes the dead lineage and modified-table entries. Both
// write their report to the caller's stream and, prefixed, to the log.
// A diagnosis that found a problem returns -5555, a repair that left one
// (a bad parent, a version it could not move) -5556: neither reports
// success while the metadata is still broken.
// The versioned tables themselves are checked by state_tree_tables.cpp.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_logfile.h"
#include "db_registry.h"
#include "db_setup.h"
#include "db_versioning.h"
#include "qel_log.h"
#include "qel_string.h"
#include "setup_internal.h"

namespace setup {
namespace {

// The four findings: pairs of ids of rows naming a missing state.
enum S_Check { kVersions, kStates, kLineages, kModifications };
// Indexed by S_Check, so the order must follow the enum. Each text takes the schema owner twice.
// Which column holds the missing state differs: the second for versions and states, the first for
// lineages and modifications. By SQL's rules NOT IN does not select a row whose tested id is NULL,
// so a state with a NULL parent is not reported.
const char *const kCheckQueries[] = {
    "SELECT version_id,state_id FROM   %U.versions WHERE  state_id NOT IN   (SELECT state_id "
    "FROM %U.states)",
    "SELECT state_id,parent_state_id FROM   %U.states WHERE  parent_state_id NOT IN   (SELECT "
    "state_id FROM %U.states)",
    "SELECT lineage_id,lineage_name FROM   %U.state_lineages WHERE  lineage_id NOT IN   (SELECT "
    "state_id FROM %U.states)",
    "SELECT state_id,registration_id FROM   %U.mvtables_modified WHERE  state_id NOT IN   "
    "(SELECT state_id FROM %U.states)",
};

// Parallel arrays: index i in both belongs to the same row. Callers loop over the size of first
// and take an empty first to mean that the check found nothing.
struct S_Findings {
  std::vector<int64_t> first, second;
};

// Fills f with the id pairs of one check. The row count the helper gives back is not used, as the
// vectors carry their own size.
int S_find(DB_ConnectionRecord *conn, S_Check check, S_Findings *f) {
  std::u16string sql = db_wformat(kCheckQueries[check], conn->schema_owner, conn->schema_owner);
  int32_t rows = 0;
  return S_select_ids_into_arrays(conn, sql.c_str(), 2, 0, 0, 0, S_IDS_OWN, &f->first, &f->second,
                                  nullptr, &rows);
}

// One line of the report: to the log with the tool's prefix (names in
// log_args as UTF-16) and to the stream (names as 8-bit text).
class S_Report {
 public:
  // Borrows the connection and the stream; neither is closed here, so both must outlive the
  // report.
  S_Report(DB_ConnectionRecord *conn, FILE *out, const char *prefix)
      : conn_(conn), out_(out), prefix_(prefix) {}
  template <typename... Args>
  void line(const char *fmt, Args... args) {
    // The prefix becomes part of the format string, so it must not contain a '%'. The joined
    // string is a temporary that lives until the call has finished.
    SES_print_qelerr(db_conn_log(conn_), 0, (prefix_ + fmt).c_str(), args...);
  }
  template <typename... Args>
  void text(const char *fmt, Args... args) {
    // Text without arguments is written as it stands, so a '%' in it would not be read as a
    // conversion. With arguments, fmt must match them exactly, and names have to arrive as 8-bit
    // strings.
    if constexpr (sizeof...(Args) == 0)
      fputs(fmt, out_);
    else
      fprintf(out_, fmt, args...);
  }
  DB_ConnectionRecord *conn() const { return conn_; }

 private:
  DB_ConnectionRecord *conn_;
  FILE *out_;
  std::string prefix_;
};

// int64_t is plain long on some platforms, so the cast is what makes %lld correct on each of them.
long long S_ll(int64_t v) { return static_cast<long long>(v); }

std::string S_u8(const SE_WCHAR *text) { return narrow(text); }

// The finding gives only ids, so the version is read again to report it by owner and name. The
// state shown then comes from the record just read, while the error branch, which has no record,
// uses the pair from the query.
void S_diagnose_versions(S_Report &r, const S_Findings &f) {
  for (size_t i = 0; i < f.first.size(); i++) {
    SE_VersionRecord v{};
    int rc = DB_version_get_by_id(r.conn(), int32_t(f.first[i]), &v);
    if (rc == SE_SUCCESS) {
      std::u16string name = db_wformat("%U.%U", v.owner, v.name);
      r.line("Version %U references state %lld, which does not exist.\n", name.c_str(),
             S_ll(v.state_id));
      r.text("Version %s references state %lld, which does not exist.\n",
             S_u8(name.c_str()).c_str(), S_ll(v.state_id));
    } else {
      // Only numbers here, so one format serves both the log and the stream. Messages with names
      // need two, because the log takes UTF-16 through %U and the stream 8-bit text through %s.
      const char *fmt =
          "Error %d when trying to read version %lld associated with missing state %lld\n";
      r.line(fmt, rc, S_ll(f.first[i]), S_ll(f.second[i]));
      r.text(fmt, rc, S_ll(f.first[i]), S_ll(f.second[i]));
    }
  }
  if (f.first.empty()) {
    r.line("All versions reference valid states.\n");
    r.text("All versions reference valid states.\n");
  }
}

// Rows reported with their two ids by one format (or the confirmation).
void S_report_pairs(S_Report &r, const S_Findings &f, const char *fmt, const char *none,
                    bool swap) {
  for (size_t i = 0; i < f.first.size(); i++) {
    // The message wants the owning row first and the bad id second. A state row (12, 9) prints
    // unswapped as state 12 with parent 9. A lineage row (77, 5) holds the missing state first, so
    // it is swapped and prints as lineage 5 with state id 77.
    int64_t a = swap ? f.second[i] : f.first[i], b = swap ? f.first[i] : f.second[i];
    r.line(fmt, S_ll(a), S_ll(b));
    r.text(fmt, S_ll(a), S_ll(b));
  }
  if (f.first.empty()) {
    r.line(none);
    r.text("%s", none);
  }
}

void S_diagnose_modifications(S_Report &r, const S_Findings &f) {
  for (size_t i = 0; i < f.first.size(); i++) {
    // The query returns the state first and the registration second, while the messages put the
    // table first, except for the one that names the modified table, where the state follows the
    // name.
    long long state = S_ll(f.first[i]), id = S_ll(f.second[i]);
    SE_Registration reg{};
    int rc = DBS_registration_get_by_id(r.conn(), int32_t(id), &reg);
    // A registration that is gone is a finding of its own and not a read error: the entry is then
    // dead on both sides, table and state.
    if (rc == SE_REGISTRATION_NOEXIST) {
      const char *fmt = "Modification entry found for nonexistant table and state (%lld,%lld)";
      r.line(fmt, id, state);
      r.text(fmt, id, state);
    } else if (rc == SE_SUCCESS) {
      std::u16string name = db_wformat("%U.%U", reg.owner, reg.table_name);
      r.line("Table %U was reported modified in non-existing state %lld\n", name.c_str(), state);
      r.text("Table %s was reported modified in non-existing state %lld\n",
             S_u8(name.c_str()).c_str(), state);
    } else {
      const char *fmt =
          "Error %d when trying to read registration %lld associated with missing state %lld\n";
      r.line(fmt, rc, id, state);
      r.text(fmt, rc, id, state);
    }
  }
  if (f.first.empty()) {
    const char *none = "All modification entries reference valid states.\n";
    r.line(none);
    r.text("%s", none);
  }
}

// Runs the four checks in enum order and writes a section for each, with a blank line after it. A
// query that fails ends the diagnosis with its error, leaving the sections already written in
// place. Problems do not stop it; they are remembered in found and decide the return code at the
// end.
int S_diagnose(DB_ConnectionRecord *conn, FILE *out) {
  S_Report r(conn, out, "Diagnose Metadata: ");
  bool found = false;
  for (S_Check check : {kVersions, kStates, kLineages, kModifications}) {
    // Declared inside the loop so that the ids of one check cannot carry over into the next.
    S_Findings f;
    int rc = S_find(conn, check, &f);
    if (rc != SE_SUCCESS) return rc;
    found = found || !f.first.empty();
    if (check == kVersions) S_diagnose_versions(r, f);
    if (check == kStates)
      S_report_pairs(r, f, "State %lld has a parent id of %lld, which is invalid.\n",
                     "All states have valid parent ids.\n", false);
    if (check == kLineages)
      S_report_pairs(r, f,
                     "Lineage entry for lineage %lld has a state id of %lld, which is invalid.\n",
                     "All lineage entries have valid state ids.\n", true);
    if (check == kModifications) S_diagnose_modifications(r, f);
    r.text("\n");
  }
  return found ? SE_PROBLEMS_FOUND : SE_SUCCESS;
}

// ---- Repair ----------------------------------------------------------------------------

// Moves version v from its missing state to new_state; false (reported)
// when the move failed, which ends the section.
bool S_move_version(S_Report &r, const SE_VersionRecord &v, int64_t new_state) {
  std::string o = S_u8(v.owner), n = S_u8(v.name);
  // v is left unchanged by the move, so the messages below can still show the old state next to
  // the new one.
  int rc = DB_sp_versions_def_change_state(r.conn(), &v, new_state, 0);
  if (rc == SE_SUCCESS) {
    r.line("Repaired version %U.%U's state from %lld to %lld.\n", v.owner, v.name, S_ll(v.state_id),
           S_ll(new_state));
    r.text("Repaired version %s.%s's state from %lld to %lld.\n", o.c_str(), n.c_str(),
           S_ll(v.state_id), S_ll(new_state));
    return true;
  }
  r.line(
      "Unable to repair version %U.%U's state: attempted a change from %lld to %lld, but "
      "failed with %d.\n",
      v.owner, v.name, S_ll(v.state_id), S_ll(new_state), rc);
  r.text(
      "Unable to repair version %s.%s's state: attempted a change from %lld to %lld, but "
      "failed with %d.\n",
      o.c_str(), n.c_str(), S_ll(v.state_id), S_ll(new_state), rc);
  return false;
}

// The state a version of a missing state moves to: 0 for DEFAULT, else its
// parent version's. false (reported) when there is none to move to.
bool S_target_state(S_Report &r, const SE_VersionRecord &v, const S_Findings &f, int64_t *target) {
  std::string o = S_u8(v.owner), n = S_u8(v.name);
  // DEFAULT is recognised by owner and name together, since another user may have a version of the
  // same name. It is handled before the parent lookup and goes to state 0, the base of the tree.
  if (SES_wstrcmp(v.owner, r.conn()->schema_owner) == 0 && SES_wstrcmp(v.name, u"DEFAULT") == 0) {
    // The version is here because its state is missing. If that state is 0, the base state itself
    // is gone and there is nothing to move DEFAULT to.
    if (v.state_id == 0) {
      r.line("No base state id found!  Contact VANU support.\n");
      r.text("No base state id found!  Contact VANU support.\n");
      return false;
    }
    *target = 0;
    return true;
  }
  SE_VersionRecord parent{};
  if (DB_version_get_by_id(r.conn(), v.parent_version_id, &parent) != SE_SUCCESS) {
    r.line(
        "Version %U.%U references state %lld, which does not exist, nor does its parent "
        "version exist.\n",
        v.owner, v.name, S_ll(v.state_id));
    r.text(
        "Version %s.%s references state %lld, which does not exist, nor does its parent "
        "version exist.\n",
        o.c_str(), n.c_str(), S_ll(v.state_id));
    return false;
  }
  // f.second lists the missing states, so a parent found there is no better off than its child.
  // The list dates from before the first move, but the parent is read now: if versions 2 and 4
  // both named missing state 50 and parent 2 has already been moved to 0, child 4 can follow it to
  // 0.
  if (std::find(f.second.begin(), f.second.end(), parent.state_id) != f.second.end()) {
    r.line(
        "Version %U.%U references state %lld, which does not exist, nor does its parent "
        "version have a valid state id\n",
        v.owner, v.name, S_ll(v.state_id));
    r.text(
        "Version %s.%s references state %lld, which does not exist, nor does its parent "
        "version have a valid state id\n",
        o.c_str(), n.c_str(), S_ll(v.state_id));
    return false;
  }
  *target = parent.state_id;
  return true;
}

// True when every version of a missing state was moved.
bool S_repair_versions(S_Report &r, const S_Findings &f) {
  bool all_moved = true;
  for (size_t i = 0; i < f.first.size(); i++) {
    SE_VersionRecord v{};
    if (DB_version_get_by_id(r.conn(), int32_t(f.first[i]), &v) != SE_SUCCESS) {
      r.line("Unable to fetch version description for version %lld.\n", S_ll(f.first[i]));
      r.text("Unable to fetch version description for version %lld.\n", S_ll(f.first[i]));
      all_moved = false;
      // A version that cannot be read, or has no target below, is counted as left over and the
      // loop goes on, since the trouble concerns that version alone.
      continue;
    }
    int64_t target = 0;
    if (!S_target_state(r, v, f, &target)) {
      all_moved = false;
    } else if (!S_move_version(r, v, target)) {
      // A refused change of state ends the loop: the remaining versions are not tried, and the
      // caller counts the section as incomplete.
      return false;
    }
  }
  if (f.first.empty()) {
    r.line("All versions already reference valid states.\n");
    r.text("All versions already reference valid states.\n");
  }
  return all_moved;
}

// Deletes the rows of owner.<table> whose column names a missing state.
int S_delete_dead(S_Report &r, FILE *out, const char *table, const char *column,
                  const char16_t *failure, const char *done) {
  DB_ConnectionRecord *conn = r.conn();
  // Table and column are 8-bit literals from the caller and go in through %s, the owner through
  // %U. The condition is the one the diagnosis uses, so the rows deleted are of the kind it
  // reports.
  std::u16string sql =
      db_wformat("DELETE FROM %U.%s WHERE  %s NOT IN   (SELECT state_id FROM %U.states)",
                 conn->schema_owner, table, column, conn->schema_owner);
  int32_t rows = 0;
  // DB_EXEC_COMMIT makes each delete stand by itself: if the second one fails, the first is not
  // undone. The failure text and the stream go along with the call, so the error return below adds
  // no message.
  int rc = S_execute_sql(conn, sql.c_str(), DB_EXEC_COMMIT, failure, out, &rows);
  if (rc != SE_SUCCESS) return rc;
  // done must hold exactly one %d, which takes the number of rows deleted.
  r.line(done, rows);
  r.text(done, rows);
  return SE_SUCCESS;
}

// Versions come first, then bad parents, then the two deletes. A database error ends the repair
// with its code, while a version or parent that cannot be put right only sets left, so the dead
// rows are still cleared away before SE_REPAIR_INCOMPLETE is returned.
int S_repair(DB_ConnectionRecord *conn, FILE *out) {
  S_Report r(conn, out, "Repair Metadata: ");
  S_Findings versions, states;
  int rc = S_find(conn, kVersions, &versions);
  if (rc != SE_SUCCESS) return rc;
  bool left = !S_repair_versions(r, versions);
  if ((rc = S_find(conn, kStates, &states)) != SE_SUCCESS) return rc;
  // Keeps a leftover from the versions section: sound parents do not clear the flag.
  left = left || !states.first.empty();  // no safe rule for a bad parent
  S_report_pairs(r, states,
                 "State %lld has a parent id of %lld, which is invalid -- contact VANU support.\n",
                 "All states have valid parent ids.\n", false);
  rc = S_delete_dead(r, out, "state_lineages", "lineage_id",
                     u"Unable to remove state lineage rows with invalid state ids",
                     "%d lineage entries with invalid state ids removed.\n");
  if (rc != SE_SUCCESS) return rc;
  rc = S_delete_dead(r, out, "mvtables_modified", "state_id",
                     u"Unable to remove mvtables modified rows with invalid state ids",
                     "%d mvtables modified rows with invalid state ids removed.\n");
  if (rc != SE_SUCCESS) return rc;
  return left ? SE_REPAIR_INCOMPLETE : SE_SUCCESS;
}

// Packs the logon arguments in the member order of S_ToolLogon. home is a pointer to the string
// pointer and may itself be null, in which case the logon gets a null home instead of a
// dereference.
S_ToolLogon S_metadata_logon(const SE_WCHAR *service, const char *dbms_name,
                             const SE_WCHAR *database, const SE_WCHAR *schema_user,
                             const SE_WCHAR *login_user, const SE_WCHAR *password,
                             const SE_WCHAR *const *home, SE_ERRLOG errlog) {
  return S_ToolLogon{
      service, dbms_name, database, schema_user, login_user, password, home ? *home : nullptr,
      errlog};
}

}  // namespace
}  // namespace setup

using namespace setup;

// Needs a live connection, an open stream and a user who passes the administrator check; each is
// tested before any metadata is read. The stream stays open and belongs to the caller.
extern "C" int DB_instance_state_tree_diagnose_metadata(DB_ConnectionRecord *conn, FILE *out) try {
  if (!conn || !out) return SE_INVALID_POINTER;
  int rc = S_check_state_tree_admin(conn);
  if (rc != SE_SUCCESS) return rc;
  // The object lives until the function returns, so it covers the whole diagnosis. The
  // registration flag is asked for here and not in the repair, because only the diagnosis looks up
  // registrations.
  S_LentCallbacks lent(conn, S_CLEAN_REGISTRATION | S_CLEAN_ROLLBACK);
  return S_diagnose(conn, out);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_state_tree_repair_metadata(DB_ConnectionRecord *conn, FILE *out) try {
  if (!conn || !out) return SE_INVALID_POINTER;
  // Checked before the first change, so a user without the right leaves the metadata untouched.
  int rc = S_check_state_tree_admin(conn);
  if (rc != SE_SUCCESS) return rc;
  S_LentCallbacks lent(conn, S_CLEAN_ROLLBACK);
  return S_repair(conn, out);
} catch (...) {
  // Turns an exception into SE_FAILURE at the C boundary. Changes already committed by then, such
  // as the first delete, stay in place.
  return db_entry_failed(__func__, SE_FAILURE);
}

// The same diagnosis for a caller without a connection: the helper gets the logon data and a
// function to run on the connection it opens. The report goes to standard output, as there is no
// stream parameter.
extern "C" int DB_server_state_tree_diagnose_metadata(
    const SE_WCHAR *service, const char *dbms_name, const SE_WCHAR *block_text,
    const SE_WCHAR *database, const SE_WCHAR *schema_user, const SE_WCHAR *login_user,
    const SE_WCHAR *password, const SE_WCHAR *const *home, SE_ERRLOG errlog) try {
  (void)block_text;  // the host's text; the named fields of the block keep its place
  return S_run_tool_on_own_connection(
      S_metadata_logon(service, dbms_name, database, schema_user, login_user, password, home,
                       errlog),
      [](DB_ConnectionRecord *conn) {
        return DB_instance_state_tree_diagnose_metadata(conn, stdout);
      },
      "Unable to diagnose metadata");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_server_state_tree_repair_metadata(
    const SE_WCHAR *service, const char *dbms_name, const SE_WCHAR *block_text,
    const SE_WCHAR *database, const SE_WCHAR *schema_user, const SE_WCHAR *login_user,
    const SE_WCHAR *password, const SE_WCHAR *const *home, SE_ERRLOG errlog) try {
  (void)block_text;
  return S_run_tool_on_own_connection(
      S_metadata_logon(service, dbms_name, database, schema_user, login_user, password, home,
                       errlog),
      [](DB_ConnectionRecord *conn) {
        // Calls the public entry and not S_repair directly, so the administrator check and the
        // lent callbacks apply here as well.
        return DB_instance_state_tree_repair_metadata(conn, stdout);
      },
      "Unable to repair metadata");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
