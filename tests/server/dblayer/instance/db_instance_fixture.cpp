// Set-up shared by the instance database tests (see db_instance_fixture.h).
#include "db_instance_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "db_access.h"
#include "db_instance.h"
#include "qel_test_db.h"

namespace instancetest {
namespace {

// The repository tables as the system-table layouts give them, with their
// built-in storage clauses.
const char16_t *const kRepositoryDdl[] = {
    u"CREATE TABLE SPATIAL_REFERENCES (srid INTEGER NOT NULL, description NVARCHAR2(64) NULL, "
    u"auth_name NVARCHAR2(256) NULL, auth_srid INTEGER NULL, falsex FLOAT(64) NOT NULL, "
    u"falsey FLOAT(64) NOT NULL, xyunits FLOAT(64) NOT NULL, falsez FLOAT(64) NOT NULL, "
    u"zunits FLOAT(64) NOT NULL, falsem FLOAT(64) NOT NULL, munits FLOAT(64) NOT NULL, "
    u"xycluster_tol FLOAT(64) NULL, zcluster_tol FLOAT(64) NULL, mcluster_tol FLOAT(64) NULL, "
    u"object_flags INTEGER NOT NULL, srtext VARCHAR2(1024) NOT NULL, "
    u"CONSTRAINT spatial_ref_ck1 CHECK (xyunits >= 1), CONSTRAINT spatial_ref_ck2 CHECK "
    u"(zunits >= 1), CONSTRAINT spatial_ref_ck3 CHECK (munits >= 1), "
    u"CONSTRAINT spatial_ref_pk PRIMARY KEY (srid) USING INDEX PCTFREE 5 INITRANS 2 STORAGE "
    u"(FREELISTS 4 INITIAL 40K NEXT 40K MINEXTENTS 1 MAXEXTENTS 200 PCTINCREASE 0)) "
    u"PCTFREE 5 PCTUSED 90 INITRANS 1 STORAGE (FREELISTS 4 INITIAL 40K NEXT 40K MINEXTENTS 1 "
    u"MAXEXTENTS 200 PCTINCREASE 0)",
    u"GRANT SELECT ON spatial_references TO PUBLIC",
    u"CREATE TABLE LAYERS (layer_id INTEGER NOT NULL, description NVARCHAR2(65) NULL, "
    u"database_name NVARCHAR2(32) NULL, owner NVARCHAR2(32) NOT NULL, "
    u"table_name NVARCHAR2(160) NOT NULL, spatial_column NVARCHAR2(32) NOT NULL, "
    u"eflags INTEGER NOT NULL, layer_mask INTEGER NOT NULL, gsize1 FLOAT(64) NOT NULL, "
    u"gsize2 FLOAT(64) NOT NULL, gsize3 FLOAT(64) NOT NULL, minx FLOAT(64) NOT NULL, "
    u"miny FLOAT(64) NOT NULL, maxx FLOAT(64) NOT NULL, maxy FLOAT(64) NOT NULL, "
    u"cdate INTEGER NOT NULL, layer_config NVARCHAR2(32) NULL, optimal_array_size INTEGER NULL, "
    u"stats_date INTEGER NULL, minimum_id INTEGER NULL, srid INTEGER NOT NULL, "
    u"base_layer_id INTEGER NOT NULL, minz FLOAT(64) DEFAULT NULL, minm FLOAT(64) DEFAULT NULL, "
    u"maxz FLOAT(64) DEFAULT NULL, maxm FLOAT(64) DEFAULT NULL, secondary_srid INTEGER NULL, "
    u"CONSTRAINT layers_fk FOREIGN KEY (srid) REFERENCES spatial_references (srid), "
    u"CONSTRAINT layers_sfk FOREIGN KEY (secondary_srid) REFERENCES spatial_references (srid), "
    u"CONSTRAINT layers_uk UNIQUE (layer_id) USING INDEX PCTFREE 5 INITRANS 2 STORAGE "
    u"(FREELISTS 4 INITIAL 40K NEXT 40K MINEXTENTS 1 MAXEXTENTS 200 PCTINCREASE 0), "
    u"CONSTRAINT layers_pk PRIMARY KEY (owner, table_name, spatial_column) USING INDEX "
    u"PCTFREE 5 INITRANS 2 STORAGE (FREELISTS 4 INITIAL 40K NEXT 40K MINEXTENTS 1 "
    u"MAXEXTENTS 200 PCTINCREASE 0)) PCTFREE 5 PCTUSED 90 INITRANS 1 STORAGE (FREELISTS 4 "
    u"INITIAL 40K NEXT 40K MINEXTENTS 1 MAXEXTENTS 200 PCTINCREASE 0)",
    u"grant select on layers to public",
    u"CREATE TABLE VERSION (MAJOR INTEGER NOT NULL, MINOR INTEGER NOT NULL, BUGFIX INTEGER NOT "
    u"NULL, DESCRIPTION NVARCHAR2(96) NOT NULL, RELEASE INTEGER NOT NULL, QELSVR_REL_LOW "
    u"INTEGER NOT NULL) PCTFREE 5 PCTUSED 90 INITRANS 1 STORAGE (FREELISTS 4 INITIAL 40K NEXT "
    u"40K MINEXTENTS 1 MAXEXTENTS 200 PCTINCREASE 0)",
    u"INSERT INTO VERSION (major, minor, bugfix, description, release, qelsvr_rel_low) VALUES "
    u"(10, 2, 1, '10.2.1 repository', 102001, 93001)",
    u"GRANT SELECT ON version TO PUBLIC",
    u"CREATE TABLE METADATA (record_id INTEGER NOT NULL, object_name NVARCHAR2(32) NOT NULL, "
    u"object_owner NVARCHAR2(32) NOT NULL, object_type INTEGER NOT NULL, class_name "
    u"NVARCHAR2(32) NULL, property NVARCHAR2(32) NULL, prop_value NVARCHAR2(255) NULL, "
    u"description NVARCHAR2(65) NULL, creation_date DATE NOT NULL, CONSTRAINT metadata_pk "
    u"PRIMARY KEY (record_id))",
    u"GRANT SELECT ON metadata TO PUBLIC",
    u"CREATE OR REPLACE PACKAGE qel_util AS SE_SUCCESS CONSTANT INTEGER := 0; END qel_util;",
    u"GRANT EXECUTE ON qel_util TO PUBLIC",
};

}  // namespace

// Each character from A to Z is moved up by 32 and everything else passes through unchanged, so
// u"INST_R" gives u"pw_inst_r". Accounts are created with this password and logged on to with it,
// so both sides have to get it from here.
std::u16string password_of(const std::u16string &user) {
  std::u16string pw = u"pw_" + user;
  for (auto &c : pw) c = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
  return pw;
}

namespace {

// The SYS connection kept from one test to the next: a log-on starts a
// server process and sets its session up, which costs more than most of
// what the tests run as SYS. It is closed before the binary's database goes
// away (when the environments are torn down), and opened again when the
// server ended it (a test that stops sessions).
std::unique_ptr<dbtest::Conn> g_sys;

// googletest raises this event after the last test and before the environments' own TearDown. Left
// to static destruction, g_sys would close only after the database had gone. With no connection
// open the reset does nothing.
class SysConnectionCloser : public ::testing::EmptyTestEventListener {
  void OnEnvironmentsTearDownStart(const ::testing::UnitTest &) override { g_sys.reset(); }
};

}  // namespace

DB_ConnectionRecord *sys_connection() {
  static bool closer_added = false;
  // The listener list takes ownership of the closer and deletes it. The flag keeps later calls
  // from appending another one.
  if (!closer_added) {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SysConnectionCloser);
    closer_added = true;
  }
  // One cheap query tests whether the kept session still answers. Anything but 1 drops the
  // connection, and the block below then logs on again within the same call.
  if (g_sys && dbtest::query_int(g_sys->get(), u"SELECT 1 FROM DUAL") != 1) g_sys.reset();
  if (!g_sys) {
    // The new connection stays local until its log-on has succeeded, so a failed one is never kept
    // in g_sys and the next call tries afresh.
    auto sys = std::make_unique<dbtest::Conn>(u"SYS", sys_password());
    if (!sys->ok()) {
      ADD_FAILURE() << "SYS " << sys->why();
      return nullptr;
    }
    g_sys = std::move(sys);
  }
  return g_sys->get();
}

// The -1 means there was no connection to run on, and sys_connection has already recorded that
// failure.
int sys_exec(const std::u16string &sql) {
  DB_ConnectionRecord *sys = sys_connection();
  return sys ? dbtest::exec(sys, sql, DB_EXEC_COMMIT) : -1;
}

// The name goes into the SQL unquoted, so it has to be a plain identifier. ASSERT_NE returns from
// this function only: the caller carries on and has to look at the test's failure state to notice.
// The commit that comes with the grant is on the same connection as the CREATE USER before it.
void create_user(const std::u16string &name) {
  DB_ConnectionRecord *sys = sys_connection();
  ASSERT_NE(sys, nullptr);
  dbtest::exec(sys, u"CREATE USER " + name + u" IDENTIFIED BY " + password_of(name));
  dbtest::exec(sys, u"GRANT CREATE SESSION, CREATE TABLE, CREATE PROCEDURE TO " + name,
               DB_EXEC_COMMIT);
}

// The log-on is as the user itself, because the unqualified table names in kRepositoryDdl have to
// land in that user's schema. The statements run in array order: LAYERS has foreign keys to
// SPATIAL_REFERENCES, and each grant needs its object to exist. Each statement commits by itself,
// so a failure halfway leaves the earlier objects in place.
void create_repository(const std::u16string &user) {
  dbtest::Conn owner(user, password_of(user));
  EXPECT_TRUE(owner.ok()) << utf8(user) << " " << owner.why();
  if (owner.ok())
    for (const char16_t *sql : kRepositoryDdl) dbtest::exec(owner.get(), sql, DB_EXEC_COMMIT);
}

// The work runs in the first call, and the outcome stays in the statics, so every later caller
// gets the same answer and reason without touching the server. On success the reason is empty.
bool prepare_database(std::string *why) {
  static std::once_flag once;
  static bool ready = false;
  static std::string reason;
  std::call_once(once, [] {
    if (!dbtest::prepare_database(&reason)) return;
    create_user(kRepoUser);
    create_user(kPlainUser);
    create_repository(kRepoUser);
    // The helpers above return nothing, so their failures are picked up from the running test's
    // state. That test carries the failures itself, while later tests see ready as false and skip
    // with the reason.
    ready = !::testing::Test::HasFailure();
    if (!ready) reason = "the test users or repository could not be made";
  });
  *why = reason;
  return ready;
}

int server_sessions(int expected) {
  // Roles are matched by the database name followed by a dot, so sessions under other role names
  // are left out of the count.
  std::string sql =
      "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
      "AND starts_with(usename::text, current_database() || '.')";
  int n = -1;
  // Up to 100 rounds with 50 ms between them give about five seconds. When the count never
  // matches, the last one read is returned, so the caller has to compare it. Passing a number that
  // cannot be reached costs the full wait.
  for (int i = 0; i < 100; i++) {
    n = std::stoi(qeltest::super_exec(sql));
    if (n == expected) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // backends leave asynchronously
  }
  return n;
}

// The status is stored and not asserted, because some tests open with wrong credentials on
// purpose. After a failed open conn_ can still hold a record, from which those tests read the
// extended error. Note that the open call takes the database before the user, unlike this
// constructor.
Instance::Instance(const std::u16string &instance, const std::u16string &user,
                   const std::u16string &password, const std::u16string &database) {
  status_ = DB_instance_open(nullptr, instance.c_str(), database.c_str(), user.c_str(),
                             password.c_str(), nullptr, 0, &conn_, nullptr);
}

// Closes whatever the status was, since a failed log-on leaves a record too.
Instance::~Instance() { DB_instance_close(conn_); }

// GTEST_SKIP returns from SetUp and the test body does not run. A failed assertion inside reopen
// returns from reopen alone, but as a fatal failure during SetUp it also keeps the body from
// running.
void OwnerConnectionTest::SetUp() {
  std::string why;
  if (!prepare_database(&why)) GTEST_SKIP() << why;
  reopen();
}

void OwnerConnectionTest::reopen() {
  // The old connection is closed first. Assigning the new Instance directly would construct it
  // while the old one was still open, giving two sessions at once. Copies of the earlier conn_
  // must not be used after this.
  inst_.reset();
  inst_ = std::make_unique<Instance>(kRepoUser, kRepoUser, password_of(kRepoUser));
  ASSERT_EQ(inst_->status(), 0);
  conn_ = inst_->get();
}

LayerStream::LayerStream(DB_ConnectionRecord *conn, int32_t rows, int32_t attr_bytes,
                         int32_t shape_bytes, int32_t storage) {
  // Value-initialised, so every setting not assigned below is zero.
  DB_StreamSettings settings{};
  settings.array_size = rows;
  settings.attribute_buffer_size = attr_bytes;
  settings.points_buffer_size = shape_bytes;
  EXPECT_EQ(DB_stream_init(&s_, conn, nullptr, &settings), 0);
  layer_.layer_id = 3;
  layer_.eflags = storage;
  // The stream only borrows layer_, a member of this object. Its address must stay valid while the
  // stream lives, which is why the class cannot be copied.
  s_->layer = &layer_;
}

// The order matters. The buffers are given back while the layer is still attached; then the layer
// is detached, because it is part of this object and not the stream's to release; then the
// stream's contents go, and the record itself last. The connection has to outlive this object, so
// declare it first.
LayerStream::~LayerStream() {
  db_buffer_deactivate(s_);
  s_->layer = nullptr;
  DB_stream_free(s_);
  free(s_);
}

}  // namespace instancetest
