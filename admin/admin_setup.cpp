// The commands that change a repository's installation: install and
// upgrade over the setup driver, the ST_Geometry type's install, upgrade and
// removal, and the deletion of an instance. Each first probes what is
// there: a current repository is left alone ("nothing to do"), the
// privileges are checked only for work that is to be done, and what lacks
// is listed once as the GRANT to run. Every change is confirmed by probing
// again afterwards.
#include <cstdlib>
#include <cstring>
#include <string>

#include "db_access.h"
#include "qel_status.h"
#include "qeladmin.h"

namespace qeladmin {

namespace {

// Complete as far as the owner's own install goes: another owner's
// repository cannot install the family of QEL, which S_note_st_geometry
// names.
bool S_complete(const Probe &p, const Options &o) {
  bool qel = upper(o.owner) == "QEL";
  bool tables = p.tables_status == SE_SUCCESS || (!qel && p.tables_short_of_st_geometry);
  return p.installed && p.stored.release == p.library.release && tables && p.packages_current() &&
         (!qel || p.st_geometry_current());
}

// The family of QEL, when another owner's repository lacks it.
void S_note_st_geometry(const Session &s, const Probe &p) {
  if (p.st_geometry_usable) return;
  s.say(
      "The ST_Geometry type of QEL is not installed; run \"qeladmin st-geometry install -u "
      "QEL\".");
}

// The driver's text for the caller, line by line under the error.
void S_caller_text(const Session &s, SE_WCHAR *text) {
  std::string t = narrow(text);
  size_t at = 0;
  while (at < t.size()) {
    size_t end = t.find('\n', at);
    if (end == std::string::npos) end = t.size();
    std::string line = t.substr(at, end - at);
    if (!line.empty() && line.find_first_not_of(' ') != std::string::npos)
      s.detail("%s", line.c_str());
    at = end + 1;
  }
}

// The next step after a failed setup call.
const char *S_next_step(int status) {
  switch (status) {
    case SE_SERVER_PROCESSES_RUNNING:
      return "Stop the servers of the instance, then run qeladmin again.";
    case SE_SETUP_VERSION_LOCKED:
      return "Another session holds the VERSION table; wait for it, then run qeladmin again.";
    case SE_NO_QELHOME:
    case SE_HOME_NOEXIST:
    case SE_HOME_FILE_NOT_FOUND:
      return "Name the installation home with -H or QELHOME.";
    case SE_NO_PERMISSIONS:
      return "Grant what the log names (see --log FILE or -v), then run qeladmin again.";
    default:
      return "Run again with -v (or --log FILE) to see the library's log of the failure.";
  }
}

// The ST_Geometry type of QEL installed (install) or brought up to date by
// the library's setup call; the exit status (a failure reported).
int S_st_geometry_call(Session &s, bool install) {
  const Options &o = s.options();
  const char *command = install ? "st-geometry install" : "st-geometry upgrade";
  std::u16string service = wide(o.service), owner = wide(o.owner), login = wide(o.login);
  std::u16string password = s.logon_password(), home = wide(home_of(o));
  const SE_WCHAR *homes = home.c_str();
  SE_WCHAR *msg = nullptr;
  s.begin(install ? "Installing the ST_Geometry type" : "Upgrading the ST_Geometry type");
  int rc = s.call([&] {
    return DB_setup_st_geometry(service.c_str(), "oracle", nullptr, u"qel", owner.c_str(),
                                login.c_str(), password.c_str(), &homes,
                                install ? SETUP_INSTALL : SETUP_UPGRADE, s.log(), &msg);
  });
  s.end();
  std::fill(password.begin(), password.end(), u'\0');
  if (rc != SE_SUCCESS && rc != SE_OBJECT_EXISTS) {  // -62: everything current
    std::string what = std::string(command) + " failed";
    report_status(s, what.c_str(), rc, nullptr);
    if (msg) S_caller_text(s, msg);
    s.detail("%s", S_next_step(rc));
    std::free(msg);
    return kProblem;
  }
  std::free(msg);
  return kOk;
}

// Runs the setup driver for op; the exit status. For QEL the ST_Geometry
// type is then brought up to date as well (an upgrade of the repository
// leaves it as it was).
int S_run_setup(Session &s, int32_t op, const char *doing, const char *done) {
  const Options &o = s.options();
  const std::string owner = upper(o.owner), home = home_of(o);
  SE_ReleaseRecord library{};
  SES_get_release(&library);
  s.say("%s the repository of %s (release %s) from %s...", doing, owner.c_str(),
        release_text(library).c_str(), home.c_str());
  std::u16string service = wide(o.service), wowner = wide(o.owner), login = wide(o.login);
  std::u16string password = s.logon_password(), whome = wide(home);
  SE_WCHAR *text = nullptr;
  s.begin(doing + std::string(" the repository"));
  int rc = s.call([&] {
    return DB_korvex_setup(service.c_str(), nullptr, "oracle", u"qel", wowner.c_str(),
                           login.c_str(), password.c_str(), whome.c_str(), op, s.log(), &text);
  });
  s.end();
  std::fill(password.begin(), password.end(), u'\0');
  if (rc != SE_SUCCESS) {
    std::string what =
        std::string(op == SETUP_UPGRADE ? "upgrade" : "install") + " of " + owner + " failed";
    report_status(s, what.c_str(), rc, nullptr);
    if (text) S_caller_text(s, text);
    s.detail("%s", S_next_step(rc));
    std::free(text);
    return kProblem;
  }
  std::free(text);
  // Confirmed by what the database now holds.
  Connection c;
  Probe after;
  int checked = probe(s, &c, &after);
  if (checked != kOk) return checked;
  if (owner == "QEL" && !after.st_geometry_current()) {
    c.close();
    if ((checked = S_st_geometry_call(s, !after.st_geometry_present())) != kOk) return checked;
    if ((checked = probe(s, &c, &after)) != kOk) return checked;
  }
  if (!S_complete(after, o)) {
    s.error(
        "%s of %s reported success, but the repository is not complete; run \"qeladmin "
        "status\" to see what lacks.",
        op == SETUP_UPGRADE ? "upgrade" : "install", owner.c_str());
    return kProblem;
  }
  s.say("%s the repository of %s at release %s.", done, owner.c_str(),
        release_text(after.stored).c_str());
  S_note_st_geometry(s, after);
  return kOk;
}

// An installed repository that is not current: the exit status of a
// refusal, or kOk when the release is this library's (so the work left is
// to complete it).
int S_release_refusal(const Session &s, const Probe &p) {
  const std::string owner = upper(s.options().owner);
  if (p.stored.release > p.library.release) {
    s.error(
        "the repository of %s is at release %s, newer than this library (%s); use the "
        "qeladmin of its release.",
        owner.c_str(), release_text(p.stored).c_str(), release_text(p.library).c_str());
    return kProblem;
  }
  return kOk;
}

// An installed repository: nothing to do when it is complete at this
// release, else the driver's op once the privileges an upgrade needs are
// there.
int S_unless_complete(Session &s, Connection &c, const Probe &p, const char *command, int32_t op,
                      const char *doing, const char *done) {
  if (S_complete(p, s.options())) {
    s.say("The repository of %s is already at release %s; nothing to do.",
          upper(s.options().owner).c_str(), release_text(p.stored).c_str());
    S_note_st_geometry(s, p);
    return kOk;
  }
  if (!privileges_present(s, c.get(), 1, command)) return kProblem;
  c.close();
  return S_run_setup(s, op, doing, done);
}

}  // namespace

int cmd_install(Session &s) {
  Connection c;
  Probe p;
  int rc = probe(s, &c, &p);
  if (rc != kOk) return rc;
  const Options &o = s.options();
  const std::string owner = upper(o.owner);
  if (!p.installed) {
    if (!privileges_present(s, c.get(), 0, "install")) return kProblem;
    c.close();
    return S_run_setup(s, SETUP_INSTALL, "Installing", "Installed");
  }
  if ((rc = S_release_refusal(s, p)) != kOk) return rc;
  if (p.stored.release < p.library.release) {
    s.error(
        "the repository of %s is installed at release %s, older than this library's %s; run "
        "\"qeladmin upgrade\".",
        owner.c_str(), release_text(p.stored).c_str(), release_text(p.library).c_str());
    return kOutdated;
  }
  // This release, with something missing: the driver completes it.
  return S_unless_complete(s, c, p, "install", SETUP_INSTALL, "Completing", "Completed");
}

int cmd_upgrade(Session &s) {
  Connection c;
  Probe p;
  int rc = probe(s, &c, &p);
  if (rc != kOk) return rc;
  const Options &o = s.options();
  const std::string owner = upper(o.owner);
  if (!p.installed) {
    s.error("the repository of %s is not installed; run \"qeladmin install\".", owner.c_str());
    return kNotInstalled;
  }
  if ((rc = S_release_refusal(s, p)) != kOk) return rc;
  return S_unless_complete(s, c, p, "upgrade", SETUP_UPGRADE, "Upgrading", "Upgraded");
}

// ---- ST_Geometry ---------------------------------------------------------------------

namespace {

int S_st_remove(Session &s, Connection &c, const Probe &p) {
  const Options &o = s.options();
  if (!p.st_geometry_present()) {
    s.say("The ST_Geometry type of QEL is not installed; nothing to remove.");
    return kOk;
  }
  if (!privileges_present(s, c.get(), 1, "st-geometry remove")) return kProblem;
  c.close();
  if (!confirmed(s, "Removing the ST_Geometry type and its catalogue from QEL")) return kProblem;
  std::u16string service = wide(o.service), owner = wide(o.owner), login = wide(o.login);
  std::u16string password = s.logon_password(), home = wide(home_of(o));
  const SE_WCHAR *homes = home.c_str();
  s.say("Removing the ST_Geometry type of QEL...");
  s.begin("Removing the ST_Geometry type");
  int rc = s.call([&] {
    return DB_uninstall_st_geometry(service.c_str(), "oracle", nullptr, u"qel", owner.c_str(),
                                    login.c_str(), password.c_str(), &homes, s.log());
  });
  s.end();
  std::fill(password.begin(), password.end(), u'\0');
  if (rc == SE_STGEOM_COLUMNS_EXIST) {
    report_status(s, "st-geometry remove failed", rc, nullptr);
    s.detail("Tables still have ST_GEOMETRY columns; drop those columns first.");
    return kProblem;
  }
  if (rc != SE_SUCCESS) {
    report_status(s, "st-geometry remove failed", rc == 1 ? SE_NO_PERMISSIONS : rc, nullptr);
    return kProblem;
  }
  Connection again;
  Probe after;
  if ((rc = probe(s, &again, &after)) != kOk) return rc;
  if (after.st_geometry_present()) {
    s.error(
        "st-geometry remove reported success, but ST_Geometry units remain; run with -v to "
        "see the library's log.");
    return kProblem;
  }
  s.say("Removed the ST_Geometry type of QEL.");
  return kOk;
}

int S_st_setup(Session &s, Connection &c, const Probe &p, bool install) {
  const Options &o = s.options();
  const char *command = install ? "st-geometry install" : "st-geometry upgrade";
  if (!install && !p.st_geometry_present()) {
    s.error("the ST_Geometry type of QEL is not installed; run \"qeladmin st-geometry install\".");
    return kNotInstalled;
  }
  if (p.st_geometry_present() && p.st_geometry_current()) {
    s.say("The ST_Geometry type of QEL is already current; nothing to do.");
    return kOk;
  }
  if (!privileges_present(s, c.get(), 0, command)) return kProblem;
  c.close();
  s.say("%s the ST_Geometry type of QEL from %s...", install ? "Installing" : "Upgrading",
        home_of(o).c_str());
  int rc = S_st_geometry_call(s, install);
  if (rc != kOk) return rc;
  Connection again;
  Probe after;
  if ((rc = probe(s, &again, &after)) != kOk) return rc;
  if (!after.st_geometry_present() || !after.st_geometry_current()) {
    s.error("%s reported success, but ST_Geometry is not current; run \"qeladmin status\".",
            command);
    return kProblem;
  }
  s.say("%s the ST_Geometry type of QEL.", install ? "Installed" : "Upgraded");
  return kOk;
}

}  // namespace

int cmd_st_geometry(Session &s) {
  const Options &o = s.options();
  if (upper(o.owner) != "QEL") {
    s.error("the ST_Geometry type belongs to the owner QEL, not %s; run with -u QEL.",
            upper(o.owner).c_str());
    return kProblem;
  }
  Connection c;
  Probe p;
  int rc = probe(s, &c, &p);
  if (rc != kOk) return rc;
  if (o.action == "remove") return S_st_remove(s, c, p);
  return S_st_setup(s, c, p, o.action == "install");
}

// ---- uninstall -------------------------------------------------------------------------

namespace {

const char *S_refusal(int status) {
  switch (status) {
    case SE_INSTANCE_HAS_DEPENDENTS:
      return "The main instance QEL goes last: delete the other instances first.";
    case SE_INSTANCE_HAS_CONNECTIONS:
      return "Servers or users are connected to the instance; disconnect them first.";
    case SE_INSTANCE_DELETE_REFUSED:
      return "The instance still has registered tables; unregister them first.";
    case SE_OWNER_REGISTERED_ELSEWHERE:
      return "Tables of the owner are registered in other instances; unregister them first.";
    case SE_STGEOM_COLUMNS_EXIST:
      return "Tables still have ST_GEOMETRY columns; drop those columns first.";
    default:
      return "Run again with -v (or --log FILE) to see the library's log of the failure.";
  }
}

}  // namespace

int cmd_uninstall(Session &s) {
  const Options &o = s.options();
  const std::string owner = upper(o.owner);
  Connection c;
  Probe p;
  int rc = probe(s, &c, &p);
  if (rc != kOk) return rc;
  if (!p.installed) {
    s.error("the repository of %s is not installed; nothing to delete.", owner.c_str());
    return kNotInstalled;
  }
  c.close();
  if (!confirmed(
          s, "Deleting the instance " + owner + " with its system tables, packages and sequences"))
    return kProblem;
  std::u16string service = wide(o.service), wowner = wide(o.owner), login = wide(o.login);
  std::u16string password = s.logon_password(), home = wide(home_of(o));
  s.say("Deleting the instance %s...", owner.c_str());
  s.begin("Deleting the instance");
  rc = s.call([&] {
    return DB_project_instance_delete(service.c_str(), "oracle", nullptr, u"qel", wowner.c_str(),
                                      login.c_str(), password.c_str(), home.c_str(), s.log());
  });
  s.end();
  std::fill(password.begin(), password.end(), u'\0');
  if (rc != SE_SUCCESS) {
    std::string what = "uninstall of " + owner + " failed";
    report_status(s, what.c_str(), rc, nullptr);
    s.detail("%s", S_refusal(rc));
    return kProblem;
  }
  Connection again;
  Probe after;
  if ((rc = probe(s, &again, &after)) != kOk) return rc;
  if (after.installed) {
    s.error("uninstall of %s reported success, but the repository is still there.", owner.c_str());
    return kProblem;
  }
  s.say("Deleted the instance %s.", owner.c_str());
  return kOk;
}

}  // namespace qeladmin
