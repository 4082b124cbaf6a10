// The environment and reporting routines of the administrative operations
// that need no database: the confirmation prompt, the caller's error text,
// the installation home, its preparation and the service name it keeps.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "db_access.h"
#include "db_setup.h"
#include "qel_env.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "setup_internal.h"

namespace {

std::string S_narrow(const SE_WCHAR *w) {
  std::string out;
  for (; w && *w; ++w) out.push_back(static_cast<char>(*w));
  return out;
}

TEST(AdminReport, ConfirmationPrompt) {
  struct Case {
    const char *input;
    int answer;
  } cases[] = {{"y\n", 1}, {"Yes please\n", 1}, {"n\n", 0}, {"\n", 0}, {"", 0}, {" y\n", 0}};
  for (const auto &c : cases) {
    FILE *in = fmemopen(const_cast<char *>(c.input), strlen(c.input) + 1, "r");
    if (!*c.input) in = fmemopen(const_cast<char *>(" "), 0, "r");
    char out_buf[64] = {};
    FILE *out = fmemopen(out_buf, sizeof out_buf, "w");
    EXPECT_EQ(setup::verify_it_from(in, out), c.answer) << "input \"" << c.input << "\"";
    fclose(in);
    fclose(out);
    EXPECT_STREQ(out_buf, "Are you sure? (Y/N): ");
  }
}

TEST(AdminReport, CallerErrorText) {
  SE_WCHAR *text = nullptr;
  EXPECT_EQ(setup::S_alloc_copy_error(nullptr, &text), SE_INVALID_POINTER);
  EXPECT_EQ(setup::S_alloc_copy_error("x", nullptr), SE_INVALID_POINTER);
  ASSERT_EQ(setup::S_alloc_copy_error("User must be qel admin.\n", &text), 0);
  EXPECT_EQ(S_narrow(text), "User must be qel admin.\n");
  std::string long_text(700, 'e');  // longer than the usual 512 units: kept whole
  ASSERT_EQ(setup::S_alloc_copy_error(long_text.c_str(), &text), 0);
  EXPECT_EQ(S_narrow(text), long_text);
  free(text);
}

// The host's name of a status, as the reports write it.
std::string S_status_name(int status) {
  char name[SE_MAX_MESSAGE_LENGTH] = {};
  SE_error_get_string(status, name);
  return name;
}

// What one report writes: the lines of its error log (or, without one, what
// reached standard error) and the caller's text.
struct Written {
  std::string log, out;
};

// The error log's lines, each ended by one "\n" (the log takes a text's
// trailing line ends off).
void S_collect(void *context, int, const char *line) {
  *static_cast<std::string *>(context) += std::string(line) + "\n";
}

// Runs report with an error log (or, without, standard error read back).
Written S_written(bool with_log, const std::function<void(SE_ERRLOG, SE_WCHAR **)> &report) {
  Written w;
  SE_WCHAR *text = nullptr;
  if (with_log) {
    SE_ERRLOG log = nullptr;
    EXPECT_EQ(SES_errlog_open_writer(S_collect, &w.log, &log), 0);
    report(log, &text);
    SES_errlog_close(log);
  } else {
    fflush(stderr);
    char path[] = "/tmp/qel_stderr_XXXXXX";
    int fd = mkstemp(path);
    int saved = dup(2);
    dup2(fd, 2);
    report(nullptr, &text);
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::ifstream in(path);
    w.log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    close(fd);
    unlink(path);
  }
  w.out = S_narrow(text);
  free(text);
  return w;
}

// The reporting writers, one case each: the caller's text and what goes to
// the error log (or standard error without one). The plain writer adds the
// database's error (number, message, statement) to both texts; the one
// with a status code heads the log with the status's name and adds the
// database's error only for -51; the printers log the status's name and
// the text, and for -51 the database's message and statement (or its
// number when there is no message).
TEST(AdminReport, WritersByCase) {
  DB_ConnectionRecord conn{};
  conn.xerr.dbms_error = 942;
  SES_wstrcpy(conn.xerr.message, u"ORA-00942: table or view does not exist");
  SES_wstrcpy(conn.xerr.detail, u"SELECT * FROM gone");
  const std::string db51 = S_status_name(SE_DB_IO_ERROR), db49 = S_status_name(SE_LOCK_CONFLICT);
  const std::string detail =
      " DBMS error code: 942\nORA-00942: table or view does not exist\n"
      "SELECT * FROM gone\n";
  const std::string code_detail =
      "DBMS error code: 942\n ORA-00942: table or view does not exist\n SELECT * FROM gone\n";
  const struct {
    const char *what;
    bool with_log;
    std::function<void(SE_ERRLOG, SE_WCHAR **)> report;
    std::string log, out;
  } cases[] = {
      {"plain, to the log", true,
       [&](SE_ERRLOG log, SE_WCHAR **out) {
         EXPECT_EQ(setup::S_alloc_write_xerr(&conn, u"VERSION : Error (-51)\n", u"Long text.\n",
                                             log, out),
                   0);
       },
       "Long text.\n " + detail, "VERSION : Error (-51)\n " + detail},
      {"plain, no short text", true,
       [&](SE_ERRLOG log, SE_WCHAR **out) {
         EXPECT_EQ(setup::S_alloc_write_xerr(&conn, u"", u"Long text.\n", log, out), 0);
       },
       "Long text.\n " + detail, detail},
      {"plain, without a log", false,
       [&](SE_ERRLOG, SE_WCHAR **out) {
         EXPECT_EQ(setup::S_alloc_write_xerr(&conn, u"Short", u"Long text.\n", nullptr, out), 0);
       },
       "Long text.\n" + detail, "Short " + detail},
      {"with code -51", true,
       [&](SE_ERRLOG log, SE_WCHAR **out) {
         EXPECT_EQ(setup::S_alloc_write_xerr_with_code(&conn, SE_DB_IO_ERROR, u"Error (-51)\n",
                                                       u"Tables not converted.", log, out),
                   0);
       },
       "Error: " + db51 + " (-51).\nTables not converted.\n" + code_detail,
       "Error (-51)\n " + code_detail + "\n"},
      {"with code -51, no short text", true,
       [&](SE_ERRLOG log, SE_WCHAR **out) {
         EXPECT_EQ(
             setup::S_alloc_write_xerr_with_code(&conn, SE_DB_IO_ERROR, u"", u"Long.", log, out),
             0);
       },
       "Error: " + db51 + " (-51).\nLong.\n" + code_detail, code_detail},
      {"with another code", true,
       [&](SE_ERRLOG log, SE_WCHAR **out) {
         EXPECT_EQ(setup::S_alloc_write_xerr_with_code(&conn, SE_LOCK_CONFLICT, u"VERSION",
                                                       u"Lock conflict.", log, out),
                   0);
       },
       "Error: " + db49 + " (-49).\nLock conflict.\n", "VERSION \n"},
      {"with code -51, without a log", false,
       [&](SE_ERRLOG, SE_WCHAR **out) {
         EXPECT_EQ(setup::S_alloc_write_xerr_with_code(&conn, SE_DB_IO_ERROR, u"Short", u"Long.",
                                                       nullptr, out),
                   0);
       },
       "Error: " + db51 + " (-51).\nLong.\n" + code_detail + "\n", "Short " + code_detail + "\n"},
      {"print_error", true,
       [&](SE_ERRLOG log, SE_WCHAR **) { setup::print_error(-49, "Busy.", log); },
       "Error: " + db49 + " (-49).\nError: Busy.\n", ""},
      {"print_conn_error, -51", true,
       [&](SE_ERRLOG log, SE_WCHAR **) {
         setup::print_conn_error(&conn, SE_DB_IO_ERROR, "Unable to open.", log);
       },
       "Error: " + db51 +
           " (-51).\nError: Unable to open.\n"
           "ORA-00942: table or view does not exist\nSELECT * FROM gone\n",
       ""},
      {"print_conn_error, another status", true,
       [&](SE_ERRLOG log, SE_WCHAR **) {
         setup::print_conn_error(&conn, SE_LOCK_CONFLICT, "Unable to open.", log);
       },
       "Error: " + db49 + " (-49).\nError: Unable to open.\n", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Written w = S_written(c.with_log, c.report);
    EXPECT_EQ(w.log, c.log);
    EXPECT_EQ(w.out, c.out);
  }
  // Without a message the printer gives the database's error number; a
  // message without a statement stands alone.
  DB_ConnectionRecord bare{};
  bare.xerr.dbms_error = 3114;
  Written w = S_written(true, [&](SE_ERRLOG log, SE_WCHAR **) {
    setup::print_conn_error(&bare, SE_DB_IO_ERROR, "Lost.", log);
  });
  EXPECT_EQ(w.log, "Error: " + db51 + " (-51).\nError: Lost.\nDBMS error (3114)\n");
  SES_wstrcpy(bare.xerr.message, u"ORA-03114: not connected to ORACLE");
  w = S_written(true, [&](SE_ERRLOG log, SE_WCHAR **) {
    setup::print_conn_error(&bare, SE_DB_IO_ERROR, "Lost.", log);
  });
  EXPECT_EQ(w.log,
            "Error: " + db51 + " (-51).\nError: Lost.\nORA-03114: not connected to ORACLE\n");
}

// The ST_Raster upgrade step: an installed type of an invalid release (6)
// is shown and confirmed before the forced retry; a refusal is -480.
TEST(AdminReport, StRasterUpgradeConfirmsTheDrop) {
  const struct {
    int first, answer, retry, result;
    const char *forces;
    bool prompted;
  } cases[] = {{0, 1, 0, 0, "0", false},
               {-51, 1, 0, -51, "0", false},
               {6, 1, 0, 0, "01", true},
               {6, 1, -51, -51, "01", true},
               {6, 0, 0, SE_RASTER_UPGRADE_DECLINED, "0", true}};
  for (const auto &c : cases) {
    std::string forces;
    auto upgrade = [&](int32_t force) {
      forces += std::to_string(force);
      return force ? c.retry : c.first;
    };
    int asked = 0;
    auto verify = [&] { return ++asked, c.answer; };
    char out_buf[128] = {};
    FILE *out = fmemopen(out_buf, sizeof out_buf, "w");
    EXPECT_EQ(setup::st_raster_upgrade_step(upgrade, verify, out, nullptr), c.result) << c.first;
    fclose(out);
    EXPECT_EQ(forces, c.forces) << c.first;
    EXPECT_EQ(asked, c.prompted ? 1 : 0) << c.first;
    EXPECT_STREQ(out_buf, c.prompted ? "\tInvalid ST_RASTER release - Drop ST_RASTER type will "
                                       "drop raster column.\n\t"
                                     : "");
  }
}

class HomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/qelhome_env_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    home_ = dir;
    const char *old = SES_getenv("QELHOME");
    if (old) saved_ = old;
  }
  void TearDown() override {
    std::filesystem::remove_all(home_);
    SES_putenv(saved_.empty() ? "QELHOME" : ("QELHOME=" + saved_).c_str());
  }
  std::string home_, saved_;
};

TEST_F(HomeTest, SetAndProbed) {
  ASSERT_EQ(QELADM_set_qelhome(home_.c_str()), 0);
  EXPECT_STREQ(SES_getenv("QELHOME"), home_.c_str());
  EXPECT_EQ(QELADM_qelhome_exists(), 1);
  std::string too_long = "/" + std::string(600, 'h');
  EXPECT_EQ(QELADM_set_qelhome(too_long.c_str()), -1);
  EXPECT_STREQ(SES_getenv("QELHOME"), home_.c_str());  // unchanged
  std::filesystem::remove_all(home_);
  EXPECT_EQ(QELADM_qelhome_exists(), 0);
}

// The answer of QELADM_are_we_admin in a child process run as user (-1:
// the test's own), with what the call wrote to standard error and the
// child's real user afterwards: "<answer>|<stderr>|<uid>". The switch a
// root caller makes cannot be undone, hence the child.
std::string S_admin_answer_as(uid_t user) {
  int out[2];
  if (pipe(out) != 0) return "pipe";
  pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    int err[2];
    if (pipe(err) != 0) _exit(2);
    if (user != uid_t(-1) && setuid(user) != 0) _exit(3);
    fflush(stderr);
    dup2(err[1], 2);
    int answer = QELADM_are_we_admin();
    fflush(stderr);
    close(err[1]);
    close(2);
    char said[256] = {};
    ssize_t n = read(err[0], said, sizeof said - 1);
    std::string line = std::to_string(answer) + "|" + std::string(said, n > 0 ? size_t(n) : 0) +
                       "|" + std::to_string(getuid());
    if (write(out[1], line.data(), line.size()) < 0) _exit(4);
    _exit(0);
  }
  close(out[1]);
  std::string line;
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) line.append(buf, size_t(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return line;
}

// Only the owner of the home administers it. Root becomes the owner and
// may; another user who does not own the home may not, and says nothing;
// without a home, or with one that is gone, nobody may.
TEST_F(HomeTest, TheHomesOwnerAdministersIt) {
  const uid_t me = getuid();
  if (geteuid() != 0) {
    ASSERT_EQ(QELADM_set_qelhome(home_.c_str()), 0);
    EXPECT_EQ(S_admin_answer_as(uid_t(-1)), "1||" + std::to_string(me)) << "the owner";
    ASSERT_EQ(QELADM_set_qelhome("/"), 0);
    EXPECT_EQ(S_admin_answer_as(uid_t(-1)), "0||" + std::to_string(me)) << "root's home";
    return;
  }
  const uid_t nobody = 65534;
  ASSERT_EQ(QELADM_set_qelhome(home_.c_str()), 0);
  EXPECT_EQ(S_admin_answer_as(nobody), "0||65534") << "root's home, another user";
  ASSERT_EQ(chown(home_.c_str(), nobody, nobody), 0);
  EXPECT_EQ(S_admin_answer_as(nobody), "1||65534") << "the owner";
  EXPECT_EQ(S_admin_answer_as(uid_t(-1)), "1||65534") << "root becomes the owner";
  SES_putenv("QELHOME");
  EXPECT_EQ(S_admin_answer_as(nobody), "0|$QELHOME is not set.\n|65534");
  ASSERT_EQ(QELADM_set_qelhome((home_ + "/gone").c_str()), 0);
  EXPECT_EQ(S_admin_answer_as(nobody), "0|$QELHOME directory not found.\n|65534");
}

TEST_F(HomeTest, EnvironmentPreparation) {
  struct Case {
    const char *what;
    std::u16string home_arg;
    const char *env;  // null: QELHOME unset
    int status;
  } cases[] = {
      {"no argument, QELHOME unset", u"", nullptr, -95},
      {"a home that does not exist", u"/nonexistent/qelhome", nullptr, -106},
      {"a home far too long", u"/" + std::u16string(900, u'h'), nullptr, -106},
      {"QELHOME too long", u"",
       "/hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh"
       "hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh"
       "hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh"
       "hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh"
       "hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh"
       "hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh",
       -106},
  };
  for (const auto &c : cases) {
    SES_putenv(c.env ? (std::string("QELHOME=") + c.env).c_str() : "QELHOME");
    const SE_WCHAR *home = c.home_arg.c_str();
    std::string service;
    EXPECT_EQ(setup::S_initialize_DB_environment(&home, nullptr, &service), c.status) << c.what;
  }
  std::u16string good(home_.begin(), home_.end());
  const SE_WCHAR *home = good.c_str();
  std::string service;
  ASSERT_EQ(setup::S_initialize_DB_environment(&home, u"svc", &service), 0);
  EXPECT_EQ(service, "svc");
  EXPECT_STREQ(SES_getenv("QELHOME"), home_.c_str());
}

// Without a service argument the home's service file names it ("vanu_qel"
// without one); the home's dbinit settings then apply, QELHOME among them.
TEST_F(HomeTest, ServiceAndSettingsOfTheHome) {
  std::u16string good(home_.begin(), home_.end());
  const SE_WCHAR *home = good.c_str();
  std::string service;
  ASSERT_EQ(setup::S_initialize_DB_environment(&home, nullptr, &service), 0);
  EXPECT_EQ(service, "vanu_qel");
  std::filesystem::create_directories(home_ + "/etc");
  std::filesystem::create_directories(home_ + "/moved");
  {
    std::ofstream(home_ + "/etc/services.qel") << "home_svc 5151/tcp\n";
    std::ofstream(home_ + "/etc/dbinit.qel")
        << "# settings\nset QEL_DBINIT_TEST=on\nunset QEL_DBINIT_GONE\nnonsense\nSET QELHOME="
        << home_ << "/moved  \n";
  }
  SES_putenv("QEL_DBINIT_GONE=1");
  ASSERT_EQ(setup::S_initialize_DB_environment(&home, u"", &service), 0);
  EXPECT_EQ(service, "home_svc");
  EXPECT_STREQ(SES_getenv("QEL_DBINIT_TEST"), "on");
  EXPECT_EQ(SES_getenv("QEL_DBINIT_GONE"), nullptr);
  EXPECT_EQ(std::string(SES_getenv("QELHOME")), home_ + "/moved");
  SES_putenv("QEL_DBINIT_TEST");
}

}  // namespace

namespace {

TEST(StLibrary, PathUnderTheHome) {
  struct Case {
    const char16_t *home;
    const char *path;
  } cases[] = {
      {u"/opt/qel", "/opt/qel/DatabaseSupport/Oracle/SunOS64/libst_kvrlib.so"},
      {u"/opt/qel/", "/opt/qel/DatabaseSupport/Oracle/SunOS64/libst_kvrlib.so"},
      {u"/apps/Program Files (x86)/x/",
       "/apps/Progra~2/x/DatabaseSupport/Oracle/SunOS64/libst_kvrlib.so"},
      {u"/apps/PROGRAM FILES (X86)/x",
       "/apps/PROGRA~2/x/DatabaseSupport/Oracle/SunOS64/libst_kvrlib.so"},
  };
  for (const auto &c : cases) EXPECT_EQ(S_narrow(setup::st_library_path(c.home).c_str()), c.path);
}

}  // namespace
