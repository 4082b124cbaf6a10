// What qeladmin reads of a repository and the commands that only read or
// repair it: the probe (the connection, the stored release against this
// library's, the system tables, every package and type with its release),
// the messages for a failed connection and a failed call, the privilege
// check that lists what lacks as a GRANT, and the commands status, check
// and repair over the library's diagnose and repair entry points.
//
// A check is one of the library's diagnoses writing its report to a
// stream; qeladmin shows each finding of a report on one line, prefixed by
// the area it belongs to, and the whole report with -v.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_logfile.h"
#include "db_ora_errors.h"
#include "oci_services.h"
#include "qel_dblayer_version.h"
#include "qel_status.h"
#include "qeladmin.h"

namespace qeladmin {

namespace {

bool S_is_qel(const std::string &owner) { return strcasecmp(owner.c_str(), "QEL") == 0; }

// Where the connection was tried: the connect identifier and what the
// service map says of it, read as the client reads it to connect.
std::string S_where(const Options &o) {
  std::string id = o.connect;
  const char *two_task = std::getenv("TWO_TASK");
  if (id.empty() && two_task && *two_task) id = two_task;
  if (id.empty()) id = "DEFAULT";
  const char *map = std::getenv("QEL_OCI_SERVICES");
  if (!map || !*map) return "\"" + id + "\" (QEL_OCI_SERVICES names no service map)";
  char entry[4096], why[512];
  int found = OCIQelServiceMapEntry(map, id.c_str(), entry, sizeof entry, why, sizeof why);
  if (found < 0) return "\"" + id + "\" (" + why + ")";
  if (found == 0) return "\"" + id + "\" (not named in the service map " + map + ")";
  return "\"" + id + "\" (" + entry + ", from " + map + ")";
}

bool S_refused_logon(int status) {
  return status == SE_INVALID_USER || status == SE_INVALID_DBA_PASSWORD ||
         status == SE_PASSWORD_EXPIRED;
}

// Oracle errors of a database that cannot be reached.
bool S_unreachable(int status, const DB_ExtendedErrorRecord &x) {
  if (status == SE_CONNECTION_LOST || status == SE_CONNECT_STRING_TOO_LONG) return true;
  if (status != SE_DB_IO_ERROR) return false;
  int ora = x.dbms_error;
  return ora == DB_ORA_UNRESOLVED_IDENTIFIER || ora == DB_ORA_UNKNOWN_SERVICE ||
         ora == DB_ORA_NO_HANDLER || ora == DB_ORA_NO_LISTENER || ora == DB_ORA_END_OF_CHANNEL ||
         ora == DB_ORA_NOT_CONNECTED || ora == DB_ORA_CONNECT_TIMEOUT;
}

void S_oracle_line(const Session &s, const DB_ExtendedErrorRecord &x) {
  if (x.dbms_error == 0) return;
  std::string text = narrow(x.message);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.rfind("ORA-", 0) == 0)
    s.detail("%s", text.c_str());
  else
    s.detail("ORA-%05d: %s", x.dbms_error, text.c_str());
}

// Reports a connection that did not open; the exit status.
int S_connect_failed(const Session &s, int status, DB_ConnectionRecord *conn) {
  const Options &o = s.options();
  DB_ExtendedErrorRecord x = DB_instance_get_xerr(conn);
  char name[SE_MAX_MESSAGE_LENGTH];
  SE_error_get_string(status, name);
  if (S_refused_logon(status)) {
    s.error("the database %s refused the log-on of %s: %s (%d).", S_where(o).c_str(),
            o.login.c_str(), name, status);
    S_oracle_line(s, x);
    s.detail("Check the user name (-l) and the password (QEL_ADMIN_PASSWORD).");
    return kNoConnection;
  }
  if (S_unreachable(status, x)) {
    s.error("cannot connect to the database %s: %s (%d).", S_where(o).c_str(), name, status);
    S_oracle_line(s, x);
    s.detail(x.dbms_error == DB_ORA_UNRESOLVED_IDENTIFIER
                 ? "Is the connect identifier named in the service map?"
                 : "Is the server running?");
    return kNoConnection;
  }
  if (status > 0) {
    s.error("cannot read the release of the repository of %s: the database answered ORA-%05d.",
            o.owner.c_str(), status);
    S_oracle_line(s, x);
    if (status == DB_ORA_NO_DATA)
      s.detail(
          "The VERSION table of %s holds no row: restore it (see the README), then run "
          "\"qeladmin status\" again.",
          o.owner.c_str());
    return kProblem;
  }
  s.error("cannot open the repository of %s: %s (%d).", o.owner.c_str(), name, status);
  S_oracle_line(s, x);
  return status == SE_DB_IO_ERROR ? kNoConnection : kProblem;
}

int S_read_units(DB_ConnectionRecord *conn, int32_t family, std::vector<DB_Package> *rows) {
  int n = DB_instance_units_read(conn, family, nullptr, 0);
  if (n < 0) return n;
  rows->resize(size_t(n));
  n = DB_instance_units_read(conn, family, rows->data(), n);
  return n < 0 ? n : SE_SUCCESS;
}

bool S_all_current(const std::vector<DB_Package> &rows) {
  for (const DB_Package &p : rows)
    if (p.found_release != p.expected_release) return false;
  return true;
}

}  // namespace

bool Probe::packages_current() const { return S_all_current(packages); }
bool Probe::st_geometry_current() const { return S_all_current(st_geometry); }
bool Probe::st_geometry_present() const {
  for (const DB_Package &p : st_geometry)
    if (p.found_release != 0) return true;
  return false;
}

std::string release_text(const SE_ReleaseRecord &r) {
  return std::to_string(r.major) + "." + std::to_string(r.minor) + "." + std::to_string(r.bugfix);
}

void report_status(const Session &s, const char *what, int status, DB_ConnectionRecord *conn) {
  char name[SE_MAX_MESSAGE_LENGTH];
  SE_error_get_string(status, name);
  if (status > 0)
    s.error("%s: the database answered ORA-%05d.", what, status);
  else
    s.error("%s: %s (%d).", what, name, status);
  if (conn) S_oracle_line(s, DB_instance_get_xerr(conn));
}

int probe(Session &s, Connection *c, Probe *p) {
  const Options &o = s.options();
  std::u16string owner = wide(o.owner), login = wide(o.login), password = s.logon_password();
  DB_HostBlock block{};
  auto open = [&] {
    c->close();
    return s.call([&] {
      return DB_instance_open_as_dba(nullptr, owner.c_str(), login.c_str(), password.c_str(),
                                     &block, c->out(), s.log());
    });
  };
  s.begin("Connecting to " + S_where(o));
  p->open_status = open();
  bool no_repository =
      p->open_status == SE_SCHEMA_NOT_REPOSITORY || p->open_status == SE_NO_REPOSITORY;
  if (no_repository && upper(o.owner) == upper(o.login)) {
    // A connection to the owner's own schema, for what is checked before an
    // installation.
    block.own_schema_requested = 1;
    p->open_status = open();
    no_repository = p->open_status == SE_SUCCESS;
  }
  s.end();
  std::fill(password.begin(), password.end(), u'\0');
  SES_get_release(&p->library);
  if (no_repository) {
    if (p->open_status != SE_SUCCESS) c->close();
    p->release_status = SE_RELEASE_TOO_OLD;  // no repository in the owner's schema
    return kOk;
  }
  if (p->open_status != SE_SUCCESS && p->open_status != SE_PASSWORD_EXPIRES_SOON)
    return S_connect_failed(s, p->open_status, c->get());
  DB_ConnectionRecord *conn = c->get();
  // The ST_Geometry type of the master schema, with or without a repository.
  int rc = SE_SUCCESS;
  if (S_is_qel(o.owner)) {
    rc = S_read_units(conn, DB_UNITS_ST_GEOMETRY, &p->st_geometry);
    p->st_geometry_usable = p->st_geometry_present() && p->st_geometry_current();
  }
  if (rc == SE_SUCCESS) {
    p->release_status = DB_instance_get_release(conn, &p->stored);
    if (p->release_status == SE_RELEASE_TOO_OLD) return kOk;
    if (p->release_status != SE_SUCCESS) return S_connect_failed(s, p->release_status, conn);
    p->installed = p->stored.release != -1;
    if (!p->installed) return kOk;
    // Another owner's repository uses the family of QEL: whether its type
    // is there (an outdated family is QEL's own to upgrade).
    if (!S_is_qel(o.owner)) p->st_geometry_usable = DB_instance_st_geometry_exists(conn, 1) == 0;
    DB_instance_clear_xerr(conn);
    p->tables_status = DB_instance_system_tables_exists(conn);
    // A missing table or type leaves the database's error on the
    // connection; the family's check leaves none.
    p->tables_short_of_st_geometry = p->tables_status == SE_SYSTEM_OBJECT_MISSING &&
                                     !p->st_geometry_usable &&
                                     DB_instance_get_xerr(conn).dbms_error == 0;
    DB_instance_clear_xerr(conn);
    rc = S_read_units(conn, DB_UNITS_REPOSITORY, &p->packages);
  }
  if (rc == SE_SUCCESS && S_is_qel(o.owner)) {
    std::vector<DB_Package> master;
    rc = S_read_units(conn, DB_UNITS_MASTER, &master);
    p->packages.insert(p->packages.end(), master.begin(), master.end());
  }
  if (rc != SE_SUCCESS) {
    report_status(s, "cannot read the releases of the packages", rc, conn);
    return kProblem;
  }
  return kOk;
}

bool privileges_present(Session &s, DB_ConnectionRecord *conn, int full, const char *command) {
  if (!conn) return true;  // no connection to ask on: the setup call checks them itself
  char missing[2048];
  int rc = DB_special_privileges_missing(conn, full, missing, sizeof missing);
  if (rc != SE_SUCCESS) {
    report_status(s, "cannot read the system privileges", rc, conn);
    return false;
  }
  if (!missing[0]) return true;
  const Options &o = s.options();
  char name[SE_MAX_MESSAGE_LENGTH];
  SE_error_get_string(SE_NO_PERMISSIONS, name);
  s.error("%s needs system privileges that %s lacks: %s (%d).", command, o.login.c_str(), name,
          SE_NO_PERMISSIONS);
  s.detail("As a database administrator, run:");
  s.detail("  GRANT %s TO %s;", missing, upper(o.login).c_str());
  s.detail("then run \"qeladmin %s\" again.", command);
  return false;
}

// ---- status ------------------------------------------------------------------------

namespace {

// What the repository needs: the exit status and the next step.
struct Verdict {
  int exit;
  std::string state, next;
};

Verdict S_verdict(const Probe &p, const Options &o) {
  std::string lib = release_text(p.library);
  if (!p.installed) return {kNotInstalled, "not installed", "qeladmin install"};
  std::string at = "release " + release_text(p.stored);
  if (p.stored.release > p.library.release)
    return {kProblem, "newer than this library (" + at + "; this library is " + lib + ")",
            "use the qeladmin of release " + release_text(p.stored)};
  if (p.stored.release < p.library.release)
    return {kOutdated, "outdated (" + at + "; this library installs " + lib + ")",
            "qeladmin upgrade"};
  if (p.tables_status != SE_SUCCESS && !p.tables_short_of_st_geometry) {
    char name[SE_MAX_MESSAGE_LENGTH];
    SE_error_get_string(p.tables_status, name);
    return {kProblem,
            "damaged (" + at + "; system tables: " + name + ", " + std::to_string(p.tables_status) +
                ")",
            "qeladmin upgrade (it makes what is missing)"};
  }
  if (!p.packages_current())
    return {kOutdated, "outdated (" + at + "; packages older than this library)",
            "qeladmin upgrade"};
  if (S_is_qel(o.owner) && !p.st_geometry_current())
    return p.st_geometry_present()
               ? Verdict{kOutdated, "outdated (" + at + "; ST_Geometry older than this library)",
                         "qeladmin st-geometry upgrade"}
               : Verdict{kOutdated, "outdated (" + at + "; ST_Geometry not installed)",
                         "qeladmin st-geometry install"};
  if (!p.st_geometry_usable)
    return {kOutdated, "outdated (" + at + "; ST_Geometry not installed)",
            "qeladmin st-geometry install -u QEL"};
  return {kOk, "current (" + at + ")", "none; the repository is ready"};
}

const char *S_unit_state(const DB_Package &p) {
  if (p.found_release == 0) return "missing";
  if (p.found_release < p.expected_release) return "outdated";
  if (p.found_release > p.expected_release) return "newer";
  return "current";
}

void S_units(const Session &s, const char *title, const std::vector<DB_Package> &rows) {
  s.say("  %s:", title);
  for (const DB_Package &p : rows)
    s.say("    %-24s %-7s found %u, needs %u", p.name, S_unit_state(p), unsigned(p.found_release),
          unsigned(p.expected_release));
}

}  // namespace

int cmd_status(Session &s) {
  Connection c;
  Probe p;
  int rc = probe(s, &c, &p);
  if (rc != kOk) return rc;
  const Options &o = s.options();
  Verdict v = S_verdict(p, o);
  s.say("Repository of %s: %s", upper(o.owner).c_str(), v.state.c_str());
  s.say("  library release:  %s (%d)", release_text(p.library).c_str(), p.library.release);
  if (p.installed) {
    s.say("  stored release:   %s (%d) \"%s\"", release_text(p.stored).c_str(), p.stored.release,
          narrow(p.stored.description).c_str());
    char name[SE_MAX_MESSAGE_LENGTH];
    SE_error_get_string(p.tables_status, name);
    if (p.tables_status == SE_SUCCESS)
      s.say("  system tables:    present");
    else if (p.tables_short_of_st_geometry)
      s.say("  system tables:    present; the ST_Geometry type of QEL is not installed");
    else
      s.say("  system tables:    incomplete: %s (%d)", name, p.tables_status);
    S_units(s, "packages", p.packages);
    if (S_is_qel(o.owner)) S_units(s, "ST_Geometry type and packages", p.st_geometry);
  } else {
    s.say("  stored release:   none");
  }
  s.say("Next step: %s", v.next.c_str());
  return v.exit;
}

// ---- check and repair --------------------------------------------------------------

namespace {

// One area of the checks: its name and the lines of a report that are
// findings (the rest are confirmations, counts and details).
struct Area {
  const char *name;
  std::function<bool(const std::string &)> finding;
};

bool S_duplicates(const std::string &l) {
  return l.find("duplicate rows found") != std::string::npos ||
         l.find("redundant deletes entries found") != std::string::npos;
}
// A line of a report that states a problem: not blank, not indented, not a
// confirmation ("All ..."), not a count of the run.
bool S_problem_line(const std::string &l) {
  if (l.empty() || l[0] == ' ') return false;
  for (const char *quiet : {"All ", "Diagnose Tables:", "Repair Tables:", "Version constraints:",
                            "Nothing to fix", "0 "})
    if (l.rfind(quiet, 0) == 0) return false;
  return true;
}

const Area kTables{"state tree",
                   [](const std::string &l) { return S_problem_line(l) && !S_duplicates(l); }};
const Area kDuplicates{"duplicate rows", S_duplicates};
const Area kMetadata{"version metadata", S_problem_line};
const Area kConstraints{"version constraints", S_problem_line};

// A report written by one of the library's tools.
struct Report {
  int status = 0;
  std::vector<std::string> lines;
};

Report S_run_tool(Session &s, const std::function<int(FILE *)> &tool) {
  Report r;
  FILE *out = tmpfile();
  if (!out) {
    r.status = SE_FAILURE;
    return r;
  }
  r.status = s.call([&] { return tool(out); });
  std::fflush(out);
  std::rewind(out);
  char buf[4096];
  std::string text;
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) text.append(buf, n);
  std::fclose(out);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    r.lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  if (s.options().verbosity >= 2)
    for (const std::string &l : r.lines) s.detail("| %s", l.c_str());
  return r;
}

// The findings of one area in a report, each said on a line of its own.
int S_say_findings(const Session &s, const Area &a, const Report &r) {
  int n = 0;
  for (const std::string &l : r.lines)
    if (a.finding(l)) {
      s.say("%s: %s", a.name, l.c_str());
      n++;
    }
  return n;
}

// The checks of one run, on one connection.
class Checker {
 public:
  Checker(Session &s, DB_ConnectionRecord *conn, const Probe &p) : s_(s), conn_(conn), p_(p) {}

  // Each area's findings said; the number of problems (a check that could
  // not run counts as one).
  int check_all() {
    int n = 0;
    Report meta = metadata();
    n += area(kMetadata, meta);
    Report tables = this->tables(meta.status == SE_SUCCESS);
    n += area(kTables, tables);
    if (meta.status == SE_SUCCESS)
      n += area(kDuplicates, tables);
    else
      s_.say("duplicate rows: not checked until the version metadata is sound");
    n += area(kConstraints, constraints());
    n += st_geometry();
    return n;
  }

  Report metadata() {
    return S_run_tool(s_,
                      [&](FILE *f) { return DB_instance_state_tree_diagnose_metadata(conn_, f); });
  }
  // All versions' views when the metadata allows it, else dead rows only.
  Report tables(bool all_versions) {
    if (!log_ready_) {
      int rc = DB_log_init(conn_);
      if (rc != SE_SUCCESS) return Report{rc, {}};
      log_ready_ = true;
    }
    return S_run_tool(s_, [&](FILE *f) {
      return DB_instance_state_tree_diagnose_tables(conn_, nullptr, all_versions ? u"*" : nullptr,
                                                    f);
    });
  }
  Report constraints() {
    return S_run_tool(s_,
                      [&](FILE *f) { return DB_instance_diagnose_version_constraints(conn_, f); });
  }
  // The ST_Geometry family of the master schema, from the probe.
  int st_geometry() {
    if (!S_is_qel(s_.options().owner)) {
      if (p_.st_geometry_usable)
        s_.say("ST_Geometry: kept by the owner QEL; not checked here");
      else
        s_.say(
            "ST_Geometry: the type of QEL is not installed; run \"qeladmin st-geometry install "
            "-u QEL\"");
      return 0;
    }
    if (!p_.st_geometry_present()) {
      s_.say("ST_Geometry: not installed; run \"qeladmin st-geometry install\"");
      return 1;
    }
    int n = 0;
    for (const DB_Package &u : p_.st_geometry)
      if (u.found_release != u.expected_release) {
        s_.say(
            "ST_Geometry: %s is at release %u, this library needs %u; run \"qeladmin "
            "st-geometry upgrade\"",
            u.name, unsigned(u.found_release), unsigned(u.expected_release));
        n++;
      }
    if (n == 0) s_.say("ST_Geometry: ok");
    return n;
  }

  // One area's result said: ok, its findings, or why it could not run.
  int area(const Area &a, const Report &r) {
    if (r.status == SE_SUCCESS) {
      s_.say("%s: ok", a.name);
      return 0;
    }
    if (r.status == SE_PROBLEMS_FOUND || r.status == SE_REPAIR_INCOMPLETE) {
      int n = S_say_findings(s_, a, r);
      if (n == 0) s_.say("%s: ok", a.name);
      return n;
    }
    char name[SE_MAX_MESSAGE_LENGTH];
    SE_error_get_string(r.status, name);
    s_.say("%s: could not be checked: %s (%d)", a.name, name, r.status);
    return 1;
  }

  Session &s_;
  DB_ConnectionRecord *conn_;
  const Probe &p_;
  bool log_ready_ = false;
};

// The probe for check and repair: kOk with the connection, or the exit
// status (reported) of a repository that cannot be checked.
int S_open_installed(Session &s, Connection *c, Probe *p) {
  int rc = probe(s, c, p);
  if (rc != kOk) return rc;
  if (!p->installed) {
    s.error("the repository of %s is not installed; run \"qeladmin install\".",
            upper(s.options().owner).c_str());
    return kNotInstalled;
  }
  return kOk;
}

std::string S_problems(int n) { return std::to_string(n) + (n == 1 ? " problem" : " problems"); }

}  // namespace

int cmd_check(Session &s) {
  Connection c;
  Probe p;
  int rc = S_open_installed(s, &c, &p);
  if (rc != kOk) return rc;
  const std::string owner = upper(s.options().owner);
  s.say("Checking the repository of %s (release %s)...", owner.c_str(),
        release_text(p.stored).c_str());
  s.begin("Checking the repository");
  Checker checker(s, c.get(), p);
  int problems = checker.check_all();
  s.end();
  if (problems > 0) {
    s.say("%s found; run \"qeladmin repair\".", S_problems(problems).c_str());
    return kProblem;
  }
  if (p.stored.release < p.library.release) {
    s.say(
        "No problem found, but the repository is older than this library; run \"qeladmin "
        "upgrade\".");
    return kOutdated;
  }
  if (!p.st_geometry_usable) {
    s.say(
        "No problem found, but the ST_Geometry type of QEL is not installed; run \"qeladmin "
        "st-geometry install -u QEL\".");
    return kOutdated;
  }
  s.say("No problem found.");
  return kOk;
}

namespace {

// One repair: what the check found, the library's repair, then the check
// again. The problems left (a repair that could not run counts as one).
int S_repair_area(Session &s, const Area &a, const std::function<Report()> &check,
                  const std::function<Report()> &repair) {
  Report before = check();
  if (before.status == SE_SUCCESS) {
    s.say("%s: nothing to repair", a.name);
    return 0;
  }
  if (before.status != SE_PROBLEMS_FOUND) {
    char name[SE_MAX_MESSAGE_LENGTH];
    SE_error_get_string(before.status, name);
    s.say("%s: could not be checked: %s (%d)", a.name, name, before.status);
    return 1;
  }
  Report done = repair();
  for (const std::string &l : done.lines)
    if (S_problem_line(l)) s.say("%s: %s", a.name, l.c_str());
  Report after = check();
  if (after.status == SE_SUCCESS) {
    s.say("%s: repaired; checked again: ok", a.name);
    return 0;
  }
  int left = after.status == SE_PROBLEMS_FOUND ? S_say_findings(s, a, after) : 0;
  if (after.status != SE_PROBLEMS_FOUND || left == 0) {
    char name[SE_MAX_MESSAGE_LENGTH];
    SE_error_get_string(done.status != SE_SUCCESS ? done.status : after.status, name);
    s.say("%s: not repaired: %s (%d)", a.name, name,
          done.status != SE_SUCCESS ? done.status : after.status);
    return 1;
  }
  s.say("%s: %s left after the repair", a.name, S_problems(left).c_str());
  return left;
}

}  // namespace

int cmd_repair(Session &s) {
  Connection c;
  Probe p;
  int rc = S_open_installed(s, &c, &p);
  if (rc != kOk) return rc;
  DB_ConnectionRecord *conn = c.get();
  const std::string owner = upper(s.options().owner);
  s.say("Repairing the repository of %s (release %s)...", owner.c_str(),
        release_text(p.stored).c_str());
  s.begin("Repairing the repository");
  Checker checker(s, conn, p);
  int left = S_repair_area(
      s, kMetadata, [&] { return checker.metadata(); },
      [&] {
        return S_run_tool(s,
                          [&](FILE *f) { return DB_instance_state_tree_repair_metadata(conn, f); });
      });
  // Dead rows, duplicates and redundant deletes are repaired together.
  const Area tables{"state tree", S_problem_line};
  bool all_versions = checker.metadata().status == SE_SUCCESS;
  left += S_repair_area(
      s, tables, [&] { return checker.tables(all_versions); },
      [&] {
        return S_run_tool(s, [&](FILE *f) {
          return DB_instance_state_tree_repair_tables(conn, nullptr, all_versions ? u"*" : nullptr,
                                                      f);
        });
      });
  left += S_repair_area(
      s, kConstraints, [&] { return checker.constraints(); },
      [&] {
        Report r;
        r.status =
            s.call([&] { return DB_instance_enforce_version_constraints(conn, nullptr, 0); });
        return r;
      });
  left += checker.st_geometry();
  s.end();
  if (left > 0) {
    s.say("%s left; see the lines above for what to do.", S_problems(left).c_str());
    return kProblem;
  }
  s.say("Checked after the repair: no problem left.");
  return kOk;
}

}  // namespace qeladmin
