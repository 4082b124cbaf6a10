// qeladmin: installs, upgrades and reports a repository through the setup
// driver. The password comes from the environment (QEL_ADMIN_PASSWORD) or
// from a prompt on the terminal with echo off, never from the command line;
// progress and the driver's messages go to standard output, failures to
// standard error. Exit status 0 only on success.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db_instance.h"
#include "db_setup.h"
#include "qel_convert.h"
#include "qel_log.h"

namespace {

struct Options {
  std::string command;
  std::string admin_user = "QEL";  // the repository's owner
  std::string login_user;          // default: the owner
  std::string database = "qel";
  std::string home;
  std::string service;
  std::string dbms = "oracle";
};

void S_usage() {
  std::fprintf(
      stderr,
      "usage: qeladmin install|upgrade|status [-u owner] [-l login_user] [-d database] [-H home]\n"
      "                [-s service] [-D dbms]\n"
      "The password is read from QEL_ADMIN_PASSWORD, else asked for on the terminal.\n");
}

std::u16string S_wide(const std::string &s) {
  std::u16string out(s.size() + 1, u'\0');
  if (SES_wstrfromUTF8(out.data(), s.c_str(), out.size()) != 0) return u"";
  out.resize(std::char_traits<char16_t>::length(out.c_str()));
  return out;
}

std::string S_narrow(const SE_WCHAR *w) {
  if (!w) return "";
  std::string out(std::char_traits<char16_t>::length(w) * 3 + 1, '\0');
  SES_awstrcpy(out.data(), w);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// 0 with the options, 2 for a usage error.
int S_parse(int argc, char **argv, Options *o) {
  if (argc < 2) return 2;
  o->command = argv[1];
  if (o->command != "install" && o->command != "upgrade" && o->command != "status") return 2;
  for (int i = 2; i < argc; i++) {
    std::string a = argv[i];
    if (a == "-p" || a == "--password" || a.rfind("--password=", 0) == 0) {
      std::fprintf(
          stderr,
          "qeladmin: the password is not taken from the command line; set QEL_ADMIN_PASSWORD "
          "or answer the prompt\n");
      return 2;
    }
    if (i + 1 >= argc) return 2;
    std::string v = argv[++i];
    if (a == "-u")
      o->admin_user = v;
    else if (a == "-l")
      o->login_user = v;
    else if (a == "-d")
      o->database = v;
    else if (a == "-H")
      o->home = v;
    else if (a == "-s")
      o->service = v;
    else if (a == "-D")
      o->dbms = v;
    else
      return 2;
  }
  if (o->login_user.empty()) o->login_user = o->admin_user;
  if (o->home.empty()) {
    const char *env = std::getenv("QELHOME");
    o->home = env && *env ? env : QEL_DEFAULT_HOME;
  }
  return 0;
}

// The password: the environment, else the terminal with echo off.
bool S_password(const Options &o, std::string *pw) {
  const char *env = std::getenv("QEL_ADMIN_PASSWORD");
  if (env) {
    *pw = env;
    unsetenv("QEL_ADMIN_PASSWORD");  // not passed on, not left in the environment
    return true;
  }
  if (!isatty(STDIN_FILENO)) {
    std::fprintf(stderr, "qeladmin: no password: set QEL_ADMIN_PASSWORD or run on a terminal\n");
    return false;
  }
  std::fprintf(stderr, "Password for %s: ", o.login_user.c_str());
  termios old{};
  tcgetattr(STDIN_FILENO, &old);
  termios quiet_tty = old;
  quiet_tty.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet_tty);
  char line[256] = {};
  bool got = std::fgets(line, sizeof line, stdin) != nullptr;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
  std::fprintf(stderr, "\n");
  if (!got) return false;
  line[std::strcspn(line, "\r\n")] = 0;
  *pw = line;
  explicit_bzero(line, sizeof line);
  return true;
}

bool S_is_logon_refused(int status) { return status == -9 || status == -93; }

int S_report_failure(const Options &o, int status, SE_WCHAR *error) {
  if (S_is_logon_refused(status))
    std::fprintf(stderr, "qeladmin: log-on refused for %s: wrong user name or password\n",
                 o.login_user.c_str());
  char name[SE_MAX_MESSAGE_LENGTH] = {};
  SE_error_get_string(status, name);
  std::fprintf(stderr, "qeladmin: %s failed: %s (%d)\n", o.command.c_str(), name, status);
  if (error) std::fprintf(stderr, "%s", S_narrow(error).c_str());
  return 1;
}

int S_setup(const Options &o, const std::string &pw, SE_ERRLOG log) {
  std::u16string owner = S_wide(o.admin_user), login = S_wide(o.login_user), password = S_wide(pw);
  std::u16string database = S_wide(o.database), home = S_wide(o.home), service = S_wide(o.service);
  int32_t op = o.command == "install" ? SETUP_INSTALL : SETUP_UPGRADE;
  std::printf("%s of the repository of %s, home %s...\n",
              o.command == "install" ? "Installation" : "Upgrade", o.admin_user.c_str(),
              o.home.c_str());
  std::fflush(stdout);
  SE_WCHAR *error = nullptr;
  int rc =
      DB_korvex_setup(service.c_str(), nullptr, o.dbms.c_str(), database.c_str(), owner.c_str(),
                      login.c_str(), password.c_str(), home.c_str(), op, log, &error);
  std::fill(password.begin(), password.end(), u'\0');
  int exit_status = rc == 0 ? 0 : S_report_failure(o, rc, error);
  if (rc == 0) std::printf("Done.\n");
  std::free(error);
  return exit_status;
}

int S_status(const Options &o, const std::string &pw, SE_ERRLOG log) {
  if (QELADM_set_qelhome(o.home.c_str()) != 0) return S_report_failure(o, -106, nullptr);
  std::u16string owner = S_wide(o.admin_user), login = S_wide(o.login_user), password = S_wide(pw);
  std::u16string database = S_wide(o.database);
  DB_ConnectionRecord *conn = nullptr;
  int rc = DB_instance_open(nullptr, owner.c_str(), database.c_str(), login.c_str(),
                            password.c_str(), nullptr, 1, &conn, log);
  std::fill(password.begin(), password.end(), u'\0');
  if (rc != 0 && rc != -416) {
    DB_instance_close(conn);
    return S_report_failure(o, rc, nullptr);
  }
  SE_ReleaseRecord release{};
  rc = DB_instance_get_release(conn, &release);
  if (rc != 0 || release.release == -1) {
    std::printf("Repository of %s: not installed\n", o.admin_user.c_str());
    DB_instance_close(conn);
    return 1;
  }
  std::printf("Repository of %s: release %d.%d.%d \"%s\" (%d)\n", o.admin_user.c_str(),
              release.major, release.minor, release.bugfix, S_narrow(release.description).c_str(),
              release.release);
  int packages = DB_instance_stored_procedures_exists(conn, 1);
  std::printf("  packages: %s\n", packages == 0   ? "current"
                                  : packages == 1 ? "outdated"
                                                  : "unreadable");
  DB_instance_close(conn);
  return packages == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  Options o;
  if (S_parse(argc, argv, &o) != 0) {
    S_usage();
    return 2;
  }
  std::string pw;
  if (!S_password(o, &pw)) return 1;
  SE_ERRLOG log = nullptr;
  if (SES_errlog_open(nullptr, &log) == 0) SES_errlog_set_level(log, 0);
  int status = o.command == "status" ? S_status(o, pw, log) : S_setup(o, pw, log);
  std::fill(pw.begin(), pw.end(), '\0');
  SES_errlog_close(log);
  return status;
}
