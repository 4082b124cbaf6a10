// qeladmin's modules share this: the options of one run, the session they
// work in (password, the library's log, progress), the exit statuses, the
// connection and the repository probe, and the commands. The program's
// entry and option parsing are qeladmin.cpp; the session admin_session.cpp;
// status, check and repair admin_repository.cpp; install, upgrade,
// ST_Geometry and uninstall admin_setup.cpp.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db_instance.h"
#include "db_setup.h"
#include "qel_log.h"

namespace qeladmin {

// Exit statuses, documented in --help.
enum Exit {
  kOk = 0,
  kProblem = 1,       // a problem found, or the command failed
  kUsage = 2,         // a bad command line
  kNoConnection = 3,  // the database could not be reached or refused the log-on
  kNotInstalled = 4,
  kOutdated = 5,
};

struct Options {
  std::string command;  // install, upgrade, status, check, repair, st-geometry, uninstall
  std::string action;   // st-geometry: install, upgrade or remove
  std::string owner = "QEL";
  std::string login;     // default: the owner
  std::string connect;   // connect identifier; default TWO_TASK, else the map's DEFAULT
  std::string home;      // installation home; default QELHOME, else the one installed
  std::string service;   // instance service name (install, upgrade, st-geometry)
  std::string log_path;  // --log, else QEL_ERRLOG
  bool yes = false;      // confirmation given on the command line
  int verbosity = 1;     // 0 -q, 1 normal, 2 -v, 3 -vv
};

// The log, the progress display and the messages of one run.
class Session {
 public:
  explicit Session(const Options &o);
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  const Options &options() const { return o_; }
  SE_ERRLOG log() const { return log_; }
  // Opens the log and reads the password (environment or terminal); false
  // with the reason printed.
  bool start();
  // Fixes the run's installation home as an absolute path (a relative one is
  // taken from the current folder, before the library changes into the home)
  // and checks that it is a folder the run can read; false, reported with the
  // folder's name and the next step, when it is not.
  bool settle_home();
  // The password as the library takes it: "pw" or "pw@connect".
  std::u16string logon_password() const;

  // A result line on standard output (not with -q).
  void say(const char *fmt, ...) const __attribute__((format(printf, 2, 3)));
  // A line on standard error, "qeladmin: " first.
  void error(const char *fmt, ...) const __attribute__((format(printf, 2, 3)));
  // A following line of an error, indented (standard error).
  void detail(const char *fmt, ...) const __attribute__((format(printf, 2, 3)));

  // Runs a library call with what it writes itself to standard output and
  // standard error kept aside (shown with -v): the command's own lines
  // stay the only ones. The call's status.
  int call(const std::function<int()> &fn);
  FILE *err() const { return err_; }

  // A step that may take a while: its name is shown on standard error when
  // it lasts longer than a second (as are the library's progress lines).
  void begin(const std::string &step);
  void end();
  // The library's log line handed to the session (its writer).
  void library_line(int level, const char *line);

 private:
  bool read_password();
  struct Progress;
  Options o_;
  std::string password_;
  SE_ERRLOG log_ = nullptr;
  SE_ERRLOG file_ = nullptr;
  FILE *out_ = stdout;  // the program's own standard output and error, kept
  FILE *err_ = stderr;  // while a library call's are set aside
  std::unique_ptr<Progress> progress_;
};

// A connection of the owner's repository, closed with the object.
class Connection {
 public:
  Connection() = default;
  ~Connection() { DB_instance_close(conn_); }
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;
  DB_ConnectionRecord *get() const { return conn_; }
  DB_ConnectionRecord **out() { return &conn_; }
  void close() {
    DB_instance_close(conn_);
    conn_ = nullptr;
  }

 private:
  DB_ConnectionRecord *conn_ = nullptr;
};

// What the database holds of the owner's repository.
struct Probe {
  int open_status = 0;     // of the connection's open
  int release_status = 0;  // of reading the stored release
  SE_ReleaseRecord stored{}, library{};
  bool installed = false;  // a release is stored
  int tables_status = 0;   // of the system tables' probe
  // The ST_Geometry family of the master schema, read before the system
  // tables' probe (which counts a family missing or older than this
  // library as a missing object): installed and current.
  bool st_geometry_usable = true;
  // The system tables' probe answered -450 for the family alone.
  bool tables_short_of_st_geometry = false;
  std::vector<DB_Package> packages, st_geometry;  // st_geometry: QEL only
  bool packages_current() const;
  bool st_geometry_current() const;
  bool st_geometry_present() const;
};

// Opens the connection and probes the repository. kOk, or the exit status
// of a failure already reported (the database unreachable, the log-on
// refused, the release unreadable).
int probe(Session &s, Connection *c, Probe *p);
// "10.2.0"
std::string release_text(const SE_ReleaseRecord &r);
// "Insufficient privileges (-25)", with the Oracle error of the connection
// on a second line when there is one.
void report_status(const Session &s, const char *what, int status, DB_ConnectionRecord *conn);
// The privileges the session user lacks for an operation, listed once as
// the GRANT an administrator would type; false when some lack (reported).
bool privileges_present(Session &s, DB_ConnectionRecord *conn, int full, const char *command);
// Asks "Are you sure? (y/N)" unless --yes; false (reported) when not confirmed.
bool confirmed(const Session &s, const std::string &what);
// The installation home the run uses (-H, QELHOME, the installed one).
std::string home_of(const Options &o);
// The home used when neither -H nor QELHOME names one.
std::string default_home();
// An Oracle name as the dictionary holds it ("qel" is QEL).
std::string upper(std::string s);
// UTF-8 and UTF-16.
std::u16string wide(const std::string &s);
std::string narrow(const SE_WCHAR *w);

int cmd_status(Session &s);
int cmd_check(Session &s);
int cmd_repair(Session &s);
int cmd_install(Session &s);
int cmd_upgrade(Session &s);
int cmd_st_geometry(Session &s);
int cmd_uninstall(Session &s);

}  // namespace qeladmin
