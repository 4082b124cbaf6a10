// The life-cycle suite's host (see the header).
#include "lifecycle_host.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "db_conn.h"
#include "db_instance_fixture.h"
#include "db_layers.h"
#include "db_logfile.h"
#include "db_registry.h"
#include "db_setup.h"
#include "qel_env.h"
#include "qel_status.h"
#include "qel_test_db.h"
#include "repo_fixture.h"

namespace lifecycle {
namespace {

// Plays the spatial data server for the suite: it prepares the database once per process, then
// gives each Host its own connection and the callbacks the library uses to ask its server. The
// constructor runs the shared installation first and opens the connection only if that worked;
// conn_ is set last, so it doubles as the success flag. The callbacks are static functions that
// get the Host back as a void pointer and answer from its id counters, held registrations and
// change time. The destructor detaches the configuration, closes the connection, then closes the
// log.
constexpr const char16_t *kMaster = u"QEL";

// The repository owner's privileges as an administrator grants them before
// the installation; the data owner's as a site gives an editing user.
constexpr const char16_t *kMasterPrivileges =
    u"CREATE SESSION, CREATE TABLE, CREATE VIEW, CREATE PROCEDURE, CREATE SEQUENCE, "
    u"CREATE TRIGGER, CREATE TYPE, CREATE INDEXTYPE, CREATE LIBRARY, CREATE PUBLIC SYNONYM, "
    u"DROP PUBLIC SYNONYM, ADMINISTER DATABASE TRIGGER, CREATE OPERATOR";
constexpr const char16_t *kOwnerPrivileges =
    u"CREATE SESSION, CREATE TABLE, CREATE VIEW, CREATE PROCEDURE, CREATE SEQUENCE, "
    u"CREATE TRIGGER";

Options S_parse_options() {
  Options o;
  const std::vector<std::string> &args = qeltest::program_arguments();
  // Stopping one short of the end means a flag given last, without a value, is ignored. If a flag
  // is repeated, the last one wins.
  for (size_t i = 0; i + 1 < args.size(); i++) {
    // At least 4 rows: "--features 2" gives 4, and so does text that is not a number, since atoi
    // returns 0 for it.
    if (args[i] == "--features") o.features = std::max(4, std::atoi(args[i + 1].c_str()));
    if (args[i] == "--seed") o.seed = uint32_t(std::strtoul(args[i + 1].c_str(), nullptr, 10));
  }
  return o;
}

// A private QELHOME whose lib folder is the source's; removed at exit.
std::string S_home() {
  static std::string home;
  if (!home.empty()) return home;
  char dir[] = "/tmp/qellifecycle_XXXXXX";
  // On failure home stays empty, so the next call tries again.
  if (!mkdtemp(dir)) return "";
  home = dir;
  std::filesystem::create_directory_symlink(std::string(QEL_HOME_DIR) + "/lib", home + "/lib");
  // Registered after the static string was constructed, so the handler runs before that string is
  // destroyed. remove_all deletes the lib symlink itself and does not follow it into the source's
  // folder.
  std::atexit([] { std::filesystem::remove_all(home); });
  return home;
}

// The keyword of LONG RAW attributes, as the administrator adds it.
bool S_add_keywords(std::string *why) {
  instancetest::Instance qel(kMaster, kMaster, instancetest::password_of(kMaster));
  if (qel.status() != 0) {
    *why = "QEL cannot open its instance: " + std::to_string(qel.status());
    return false;
  }
  // param points into this string, so it must live until the insert returns.
  std::u16string value = u"LONGRAW";
  SE_DBTUNE_PARAM param{};
  std::u16string name = u"ATTRIBUTE_BINARY";
  // The structures start zeroed, so the copied characters are followed by a terminator as long as
  // the name is shorter than the array.
  std::copy(name.begin(), name.end(), param.name);
  param.config_string = value.data();
  SE_DBTUNE_KEYWORD_INFO keyword{};
  std::u16string k = kLongRawKeyword;
  std::copy(k.begin(), k.end(), keyword.keyword);
  keyword.param_count = 1;
  keyword.params = &param;
  SE_DBTUNE_ERROR_INFO error{};
  int rc = DB_dbtune_insert(qel.get(), &keyword, 1, 1, &error);
  if (rc != 0) *why = "the LONG RAW keyword: " + std::to_string(rc) + " " + utf8(qel->xerr.message);
  return rc == 0;
}

// Once per binary: the users and the repository of QEL, installed by the
// setup driver as the administration command installs it, unless the
// binary's database is a clone of a base that has them.
bool S_install(std::string *why) {
  // The outcome is kept in statics, so each later Host gets the first one's result. A failed
  // installation is not repeated, because the lambda returns normally and call_once then counts it
  // as done.
  static std::once_flag once;
  static std::string reason = "not installed";
  static bool ready = false;
  std::call_once(once, [] {
    if (!dbtest::prepare_database(&reason)) return;
    // A database cloned from the suite's base has the installation.
    if (!qeltest::base_database().empty()) {
      dbtest::Conn sys(u"SYS", dbtest::sys_password());
      ready = sys.ok() && dbtest::query_int(sys.get(),
                                            u"SELECT COUNT(*) FROM dba_users WHERE "
                                            u"username = '" +
                                                std::u16string(kOwner) + u"'") == 1;
      if (!ready)
        reason = "the base database " + qeltest::base_database() + " holds no installation";
      return;
    }
    dbtest::create_user(kMaster, instancetest::password_of(kMaster), kMasterPrivileges);
    dbtest::create_user(kOwner, instancetest::password_of(kOwner), kOwnerPrivileges);
    // create_user's outcome is read from the running test's failure state, so an earlier failure
    // in the same test stops the installation here too.
    if (::testing::Test::HasFailure()) {
      reason = "the users could not be made";
      return;
    }
    std::string home = S_home();
    SE_ERRLOG log = nullptr;
    SES_errlog_open((home + "/setup.log").c_str(), &log);
    SE_WCHAR *error = nullptr;
    std::u16string pw = instancetest::password_of(kMaster), home16 = u16(home);
    int rc = DB_korvex_setup(u"", nullptr, "oracle", u"qel", kMaster, kMaster, pw.c_str(),
                             home16.c_str(), SETUP_INSTALL, log, &error);
    if (log) SES_errlog_close(log);
    if (rc != 0) {
      reason = "installation failed: " + std::to_string(rc) + " " + (error ? utf8(error) : "");
      free(error);
      return;
    }
    // The error text belongs to the caller, which frees it on both the failing and the succeeding
    // path.
    free(error);
    ready = S_add_keywords(&reason);
  });
  *why = reason;
  return ready;
}

}  // namespace

const Options &options() {
  // Parsed at the first call and fixed from then on, so the program's arguments must be in place
  // before it.
  static const Options o = S_parse_options();
  return o;
}

std::string utf8(const std::u16string &s) { return dbtest::utf8(s); }

// Widens byte by byte without decoding UTF-8, so it suits ASCII text such as numbers and paths.
std::u16string u16(const std::string &s) { return std::u16string(s.begin(), s.end()); }

std::u16string num(long long v) { return u16(std::to_string(v)); }

Host::Host() {
  if (!S_install(&why_)) return;
  DB_HostBlock host{};
  // The library passes this pointer back to the callbacks, so the Host must stay at its address
  // while the connection is open.
  host.host_context = this;
  host.host_registration_cb = &Host::S_registration;
  host.host_fid_range_cb = &Host::S_fid_range;
  host.host_xml_id_range_cb = &Host::S_doc_range;
  host.layer_change_time_cb = &Host::S_layer_time;
  host.raster_change_time_cb = &Host::S_raster_time;
  DB_ConnectionRecord *c = nullptr;
  std::u16string pw = instancetest::password_of(kOwner);
  // The server's error log: errors and notices only, in the private home;
  // QEL_LIFECYCLE_LOG names a file that keeps everything down to level 1.
  const char *keep = std::getenv("QEL_LIFECYCLE_LOG");
  SES_errlog_open(keep && *keep ? keep : (S_home() + "/server.log").c_str(), &log_);
  if (log_) SES_errlog_set_level(log_, keep && *keep ? 1 : 0);
  int rc = DB_instance_open(nullptr, kMaster, u"qel", kOwner, pw.c_str(), &host, 0, &c, log_);
  // Each step runs only if the one before returned 0, so rc holds the first failure.
  if (rc == 0) rc = DB_server_config_read(c, 0, &config_);
  if (rc == 0) rc = DB_instance_init(&c, &config_);
  if (rc == 0 && !c->layer_cache) rc = db_layers_cache_create(c, 10);
  if (rc == 0) rc = DB_log_init(c);
  if (rc != 0) {
    why_ = "open as " + utf8(kOwner) + ": " + std::to_string(rc) +
           (c ? " " + utf8(c->xerr.message) : std::string());
    // config_ is a member of this Host, so the connection must let go of it before it is closed.
    if (c) c->server_config = nullptr;
    DB_instance_close(c);
    if (log_) SES_errlog_close(log_);
    log_ = nullptr;
    return;
  }
  // Set only after the last step. Until then ok() is false and S_registration answers that no
  // registration exists.
  conn_ = c;
}

Host::~Host() {
  // A constructor that failed has already closed what it opened.
  if (!conn_) return;
  conn_->server_config = nullptr;  // the host's record
  DB_instance_close(conn_);
  if (log_) SES_errlog_close(log_);
}

std::string Host::xerr() const {
  if (!conn_) return "";
  return std::to_string(conn_->xerr.status) + " ORA-" + std::to_string(conn_->xerr.dbms_error) +
         " " + utf8(conn_->xerr.message) + " / " + utf8(conn_->xerr.detail);
}

std::string Host::xerr(const DB_StreamRecord *s) {
  if (!s) return "";
  return std::to_string(s->extended_error.status) + " ORA-" +
         std::to_string(s->extended_error.dbms_error) + " " + utf8(s->extended_error.message) +
         " / " + utf8(s->extended_error.detail);
}

std::string Host::list(const std::u16string &sql) { return repotest::query_list(conn_, sql); }

long long Host::count(const std::u16string &sql) {
  std::string v = repotest::query(conn_, sql);
  // No row gives -1, which keeps it apart from a real count of 0.
  return v.empty() ? -1 : std::atoll(v.c_str());
}

bool Host::exists(const std::u16string &name) {
  // The name goes into the SQL literal as it is, so it must be spelled as the dictionary stores it
  // and hold no quote.
  return count(u"SELECT COUNT(*) FROM user_objects WHERE object_name = '" + name + u"'") > 0;
}

int32_t Host::S_fid_range(void *host, int32_t layer_id, int32_t count) {
  int32_t &next = static_cast<Host *>(host)->next_fid_[layer_id];
  // A new map entry is 0, so ids start at 1. Two calls for 10 ids return 1 and then 11.
  if (next == 0) next = 1;
  int32_t first = next;
  next += count;
  return first;
}

int32_t Host::S_doc_range(void *host, int32_t registration_id, const SE_COLUMN_DEFW *column,
                          int32_t count) {
  // Each column of a registration has its own series; a null column counts under the empty name.
  auto key = std::make_pair(registration_id, std::u16string(column ? column->name : u""));
  int32_t &next = static_cast<Host *>(host)->next_doc_[key];
  if (next == 0) next = 1;
  int32_t first = next;
  next += count;
  return first;
}

int32_t Host::next_doc_id(int32_t registration_id, const std::u16string &column) {
  SE_COLUMN_DEFW def{};
  std::copy(column.begin(), column.end(), def.name);
  // Takes one id through the callback itself, so the suite and the library draw from the same
  // series and cannot get the same id twice.
  return S_doc_range(this, registration_id, &def, 1);
}

int Host::S_registration(void *host, const SE_WCHAR *table, SE_Registration *out) {
  Host *h = static_cast<Host *>(host);
  if (!h->conn_) return SE_REGISTRATION_NOEXIST;
  // Outside a HeldRegistrations scope the registry is read each time, so changes show at once.
  if (!h->hold_ || !table) return DBS_registration_get_by_name(h->conn_, table, out);
  auto it = h->held_.find(table);
  if (it != h->held_.end()) {
    *out = it->second;
    return SE_SUCCESS;
  }
  int rc = DBS_registration_get_by_name(h->conn_, table, out);
  // Only successes are held; a table that was not found is looked up again.
  if (rc == SE_SUCCESS) h->held_[table] = *out;
  return rc;
}

// One change time serves all layers and rasters, so touch() moves it for all of them together.
uint32_t Host::S_layer_time(void *host, int32_t) { return static_cast<Host *>(host)->epoch_; }

uint32_t Host::S_raster_time(void *host) { return static_cast<Host *>(host)->epoch_; }

}  // namespace lifecycle
