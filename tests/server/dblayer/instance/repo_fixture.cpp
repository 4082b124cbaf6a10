// Set-up shared by the repository system-table tests (see repo_fixture.h).
#include "repo_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "db_access.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "qel_status.h"
#include "qel_test_db.h"
#include "qel_varint.h"
#include "test_schema_drop.h"

namespace repotest {
namespace {

const char *const kAllPackages[] = {"qel_util", "dbtune_util", "svr_config_util", "sref_util",
                                    nullptr};

std::u16string S_widen(const std::string &s) {
  std::u16string out;
  for (unsigned char c : s) out.push_back(c);  // the package files are ASCII
  return out;
}

std::string S_read_file(const std::string &path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::u16string S_test_user() {
  const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("R_") + info->name();
  std::u16string out;
  for (char c : name) out.push_back(static_cast<char16_t>(toupper(static_cast<unsigned char>(c))));
  return out.substr(0, 30);
}

}  // namespace

bool prepare(std::string *why) {
  static std::once_flag once;
  static bool ready = false;
  static std::string reason;
  std::call_once(once, [] {
    if (!instancetest::prepare_database(&reason)) return;
    instancetest::create_user(u"QEL");
    ready = !::testing::Test::HasFailure();
    if (!ready) reason = "the master user could not be made";
  });
  *why = reason;
  return ready;
}

int exec(DB_ConnectionRecord *conn, const std::u16string &sql) {
  return dbtest::exec(conn, sql, DB_EXEC_COMMIT);
}

namespace {

// The first column of the rows of a query, at most `limit` of them (0: all).
std::vector<std::string> rows(DB_ConnectionRecord *conn, const std::u16string &sql, size_t limit) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  SE_WCHAR value[2048] = {};
  sb2 indicator = 0;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == 0)
    rc = db_sda_define_by_pos(&sda, 1, value, sizeof value, SQLT_STR, &indicator, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  std::vector<std::string> out;
  while (rc == 0 && (limit == 0 || out.size() < limit)) {
    rc = db_sda_fetch(&sda, 1);
    if (rc != 0) break;
    out.push_back(indicator != -1 ? utf8(value) : std::string());
  }
  db_sda_free(&sda);
  if (rc != DB_ORA_NO_DATA && !(rc == 0 && out.size() == limit))
    ADD_FAILURE() << utf8(sql) << " -> " << rc << " " << utf8(conn->xerr.message);
  return out;
}

}  // namespace

std::string query_list(DB_ConnectionRecord *conn, const std::u16string &sql) {
  std::vector<std::string> all = rows(conn, sql, 0);
  std::string out;
  for (size_t k = 0; k < all.size(); ++k) out += (k ? "," : "") + all[k];
  return out;
}

// The first row whole: a value may hold commas.
std::string query(DB_ConnectionRecord *conn, const std::u16string &sql) {
  std::vector<std::string> first = rows(conn, sql, 1);
  return first.empty() ? std::string() : first[0];
}

void load_packages(DB_ConnectionRecord *conn, const char *const *packages) {
  for (const char *const *p = packages ? packages : kAllPackages; *p; ++p) {
    for (const char *ending : {".sps", ".spb"}) {
      std::string path = std::string(QEL_HOME_DIR) + "/lib/" + *p + ending;
      std::string text = S_read_file(path);
      ASSERT_FALSE(text.empty()) << path;
      // The closing "/" of a script file is SQL*Plus's, not the unit's.
      size_t slash = text.rfind("\n/");
      if (slash != std::string::npos) text.resize(slash + 1);
      exec(conn, S_widen(text));
    }
    exec(conn, u"GRANT EXECUTE ON " + S_widen(*p) + u" TO PUBLIC");
  }
}

void load_packages(const std::u16string &user, const char *const *packages) {
  dbtest::Conn c(user, instancetest::password_of(user));
  ASSERT_TRUE(c.ok()) << c.why();
  load_packages(c.get(), packages);
}

std::u16string stored_lineage(const std::vector<int64_t> &ids) {
  unsigned char body[256], whole[266];
  unsigned char *end = body;
  for (int64_t id : ids) end = SES_encode_varINT64(end, id);
  unsigned char *at = SES_encode_varLONG(whole, static_cast<LONG>(end - body));
  std::copy(body, end, at);
  at += end - body;
  std::u16string hex;
  for (unsigned char *p = whole; p < at; p++) hex += db_wformat("%02X", *p);
  return hex;
}

SE_ReleaseRecord release_record(int32_t release, const char16_t *description) {
  SE_ReleaseRecord r{};
  r.major = 10;
  r.minor = release / 1000 % 100;
  r.bugfix = release % 1000;
  size_t n = std::min<size_t>(std::char_traits<char16_t>::length(description),
                              DB_RELEASE_DESCRIPTION_UNITS - 1);
  std::copy(description, description + n, r.description);
  r.release = release;
  r.server_release_low = 93001;
  return r;
}

namespace {

bool g_master_made = false;

// The users to drop, each with the test that made it: the next make_user
// of another test drops them (a test may make more users of its own while
// its schema is in use).
struct TestUser {
  std::u16string name;
  const ::testing::TestInfo *test;
};
std::vector<TestUser> g_users_to_drop;

// Drops user with everything it owns on sys, a connection as SYS; a user
// the test dropped itself (ORA-01918) is gone as well. A closed
// connection's server session leaves a little after its client has gone,
// and the drop of a connected user fails (ORA-01940): that answer is tried
// again for a short while. False, with why, when the user stays.
bool S_drop_user(DB_ConnectionRecord *sys, const std::u16string &user, std::string *why) {
  std::u16string sql = u"DROP USER " + user + u" CASCADE";
  for (int attempt = 0;; attempt++) {
    if (db_execute_ddlsql(sys, sql.c_str(), 1, DB_EXEC_COMMIT) == 0) return true;
    if (sys->xerr.dbms_error == 1918) return true;
    if (sys->xerr.dbms_error != 1940 || attempt == 100) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  *why =
      utf8(sql) + ": ORA-" + std::to_string(sys->xerr.dbms_error) + " " + utf8(sys->xerr.message);
  return false;
}

// Drops the users of the tests before, each with its row of the master
// schema's INSTANCES if it registered there (a registered instance without
// a schema would stop the shared state of later tests; a test that dropped
// the table has no row left). A user that stays is reported on stderr; no
// test fails for it.
void S_drop_users_of_tests_before(DB_ConnectionRecord *sys) {
  const ::testing::TestInfo *running = ::testing::UnitTest::GetInstance()->current_test_info();
  std::vector<std::u16string> users;
  std::vector<TestUser> kept;
  for (TestUser &u : g_users_to_drop) {
    if (u.test == running)
      kept.push_back(std::move(u));
    else
      users.push_back(std::move(u.name));
  }
  g_users_to_drop.swap(kept);
  for (const std::u16string &user : users) {
    if (g_master_made) {
      std::u16string sql = u"DELETE FROM QEL.INSTANCES WHERE instance_name = '" + user + u"'";
      db_execute_ddlsql(sys, sql.c_str(), 1, DB_EXEC_COMMIT);
    }
    std::string why;
    if (!S_drop_user(sys, user, &why))
      fprintf(stderr, "test schema %s left: %s\n", utf8(user).c_str(), why.c_str());
  }
}

}  // namespace

void drop_after_test(const std::u16string &user) {
  if (!std::getenv("QEL_TEST_KEEP_DB"))
    g_users_to_drop.push_back({user, ::testing::UnitTest::GetInstance()->current_test_info()});
}

void make_user(const std::u16string &user) {
  DB_ConnectionRecord *sys = instancetest::sys_connection();
  ASSERT_NE(sys, nullptr);
  S_drop_users_of_tests_before(sys);
  dbtest::exec(sys, u"CREATE USER " + user + u" IDENTIFIED BY " + instancetest::password_of(user));
  dbtest::exec(sys, u"GRANT CREATE SESSION, CREATE TABLE, CREATE PROCEDURE TO " + user);
  dbtest::exec(sys, u"GRANT CREATE SEQUENCE, CREATE VIEW, CREATE TYPE, CREATE TRIGGER TO " + user,
               DB_EXEC_COMMIT);
}

BareSchema::BareSchema(const std::u16string &user) : conn_(user, instancetest::password_of(user)) {
  EXPECT_TRUE(conn_.ok()) << conn_.why();
  size_t n = std::min<size_t>(user.size(), 33);
  std::copy(user.begin(), user.begin() + n, conn_->schema_owner);
  conn_->schema_owner[n] = 0;
}

BareSchema::~BareSchema() {
  db_cache_free(conn_.get());
  db_xml_cache_free(conn_.get());
}

void make_instance_schema(const std::u16string &user) {
  make_user(user);
  {
    BareSchema schema(user);
    SE_ReleaseRecord release = release_record(102001, u"10.2.1 repository");
    EXPECT_EQ(DB_instance_release_table_create(schema.get(), &release, nullptr), 0);
    EXPECT_EQ(DB_instance_spatial_ref_table_create(schema.get(), nullptr), 0);
    EXPECT_EQ(DB_instance_layers_table_create(schema.get(), nullptr), 0);
    EXPECT_EQ(DB_instance_metadata_table_create(schema.get(), nullptr), 0);
    load_packages(schema.get(), nullptr);
  }
}

void make_master_schema() {
  if (g_master_made) return;
  g_master_made = true;
  static const char *const kMasterPackages[] = {"qel_util", "instances_util", nullptr};
  instancetest::sys_exec(u"GRANT CREATE SEQUENCE, CREATE VIEW, CREATE TYPE TO QEL");
  {
    BareSchema qel(u"QEL");
    SE_ReleaseRecord release = release_record(102001, u"master");
    EXPECT_EQ(DB_instance_release_table_create(qel.get(), &release, nullptr), 0);
    EXPECT_EQ(DB_instance_spatial_ref_table_create(qel.get(), nullptr), 0);
    EXPECT_EQ(DB_instance_layers_table_create(qel.get(), nullptr), 0);
    EXPECT_EQ(DB_instance_registry_table_create(qel.get(), nullptr), 0);
    EXPECT_EQ(DB_instance_instances_table_exists(qel.get()), SE_TABLE_NOEXIST);
    EXPECT_EQ(DB_instance_instances_table_create(qel.get(), nullptr), 0)
        << utf8(qel.get()->xerr.message);
    EXPECT_EQ(DB_instance_instances_table_exists(qel.get()), 0);
  }
  load_packages(u"QEL", kMasterPackages);
  make_instance_schema(u"R_INST");
  BareSchema inst(u"R_INST");
  EXPECT_EQ(DB_instance_registry_table_create(inst.get(), nullptr), 0);
}

void MasterSchemaTest::SetUp() {
  std::string why;
  if (!prepare(&why)) GTEST_SKIP() << why;
  make_master_schema();
}

std::unique_ptr<instancetest::Instance> MasterSchemaTest::open(const std::u16string &instance,
                                                               const std::u16string &user) {
  auto i =
      std::make_unique<instancetest::Instance>(instance, user, instancetest::password_of(user));
  EXPECT_EQ(i->status(), 0) << utf8(i->get()->xerr.message);
  return i;
}

void RepositoryTest::SetUp() {
  std::string why;
  if (!prepare(&why)) GTEST_SKIP() << why;
  owner_ = S_test_user();
  make_instance_schema(owner_);
  drop_after_test(owner_);
  reopen();
}

void RepositoryTest::reopen() {
  instance_.reset();
  instance_ =
      std::make_unique<instancetest::Instance>(owner_, owner_, instancetest::password_of(owner_));
  ASSERT_EQ(instance_->status(), 0) << utf8(instance_->get()->xerr.message);
}

void RepositoryTest::TearDown() { instance_.reset(); }

}  // namespace repotest
