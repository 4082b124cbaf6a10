// SERVER_CONFIG against the real server: the table made by its creator, read
// into the record with its defaults and rules, written through the
// svr_config_util package, refused values, the environment overrides and
// the upgrade that adds the newest parameter.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <memory>

#include "db_access.h"
#include "qel_status.h"
#include "qel_test_db.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

// Follows server parameters between record and table: a test reads a DB_ServerConfigRecord,
// changes fields, writes it with DB_instance_load_svr_config_table and reads it again, or inserts
// rows directly to see how the reader treats them. SetUp leaves the table empty, so defaults show
// until rows are added. QELTRIMLOCKING and QELTMP are cleared before and after each test, because
// they override stored values and would outlast the test in the process. The last test does
// without the fixture and reads through a connection that has no repository.
class ServerConfig : public RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that call, so it is checked
    // before conn() is used.
    if (IsSkipped() || HasFatalFailure()) return;
    unsetenv("QELTRIMLOCKING");
    unsetenv("QELTMP");
    ASSERT_EQ(DB_instance_svr_config_table_exists(conn()), SE_TABLE_NOEXIST);
    ASSERT_EQ(DB_instance_svr_config_tables_create(conn(), nullptr), 0)
        << utf8(conn()->xerr.message);
  }
  void TearDown() override {
    unsetenv("QELTRIMLOCKING");
    unsetenv("QELTMP");
    RepositoryTest::TearDown();
  }
  // The number and text go into the SQL as they stand, so a text brings its own quotes, as in
  // "'/stored/tmp'", and the default is the SQL word NULL. The number comes before the text here
  // but after it in the table.
  void insert_row(const char *name, const char *number, const char *text = "NULL") {
    exec(conn(), u"INSERT INTO server_config VALUES ('" +
                     std::u16string(name, name + strlen(name)) + u"', " +
                     std::u16string(text, text + strlen(text)) + u", " +
                     std::u16string(number, number + strlen(number)) + u")");
  }
  DB_ServerConfigRecord read(int validate_temp = 0) {
    DB_ServerConfigRecord r;
    memset(&r, 0x5a, sizeof r);  // the reader clears what it does not set
    // A fatal ASSERT needs a function returning void, so a failed read is reported and the caller
    // still gets the record.
    EXPECT_EQ(DB_server_config_read(conn(), validate_temp, &r), 0) << utf8(conn()->xerr.message);
    return r;
  }
  int rows() { return std::stoi(query(conn(), u"SELECT count(*) FROM server_config")); }
  std::string stored(const char16_t *name, const char16_t *column = u"num_prop_value") {
    return query(conn(), u"SELECT " + std::u16string(column) +
                             u" FROM server_config WHERE prop_name = '" + name + u"'");
  }
};

// Holds what a read must give both from an empty table and without a repository. TRIMLOCKINGTYPE
// and layer_cache_size are left to the callers because they differ: 3 and 10 in the first case, 0
// and 0 in the second.
void expect_defaults(const DB_ServerConfigRecord &r) {
  EXPECT_EQ(r.CONNECTIONS, 64);
  EXPECT_EQ(r.MINBUFSIZE, 16384);
  EXPECT_EQ(r.MAXBUFSIZE, 65536);
  EXPECT_EQ(r.MINBUFOBJECTS, 512);
  EXPECT_EQ(r.MAXBLOBSIZE, -1);
  EXPECT_EQ(r.AUTOCOMMIT, 1000);
  EXPECT_EQ(r.SHAPEPTSBUFSIZE, 400000);
  EXPECT_EQ(r.ATTRBUFSIZE, 50000);
  EXPECT_EQ(r.MAXARRAYSIZE, 100);
  EXPECT_EQ(r.STATECACHING, 1);
  EXPECT_EQ(r.DEFAULTPRECISION, 64);
  EXPECT_EQ(r.HOLDLOGPOOLTABLES, 1);
  EXPECT_EQ(r.PROCSTATS, -1);
  EXPECT_EQ(r.skip_layer_discovery, 1);
  EXPECT_EQ(r.MAXGRIDSPERFEAT, 8000);
  EXPECT_EQ(r.value_without_row, 10);
  EXPECT_EQ(r.host_words_1[0], 0);
  EXPECT_EQ(r.LOGS[0], 0);
}

TEST_F(ServerConfig, EmptyTableReadsTheDefaults) {
  DB_ServerConfigRecord r = read();
  expect_defaults(r);
  EXPECT_EQ(utf8(r.TEMP), "/tmp");
  EXPECT_EQ(r.TRIMLOCKINGTYPE, 3);    // a stored 0 (or none) turns into 3
  EXPECT_EQ(r.layer_cache_size, 10);  // no layers
  // A second read runs the statement kept prepared in the connection's slot.
  DB_ServerConfigRecord again = read();
  EXPECT_EQ(memcmp(&r, &again, sizeof r), 0);
  EXPECT_GE(conn()->svr_config_cursor.hits, 1);
}

TEST_F(ServerConfig, WrittenThroughThePackageAndReadBack) {
  // The write stores far more than the fields changed here, so it starts from a record just read;
  // one filled with zeros would be refused, for instance for its MAXARRAYSIZE.
  DB_ServerConfigRecord w = read();
  w.CONNECTIONS = 12;
  // Zero is a valid value and must come back as 0, not as the default 1000.
  w.AUTOCOMMIT = 0;
  w.DEFAULTPRECISION = 0;  // stored as 64, and 64 left in the record
  w.TRIMLOCKINGTYPE = 1;
  w.INT64TYPES = 1;
  memcpy(w.TEMP, u"/var/tmp", sizeof u"/var/tmp");
  DB_ServerConfigErrorRecord error;
  // Filled with ones so that the empty prop_name afterwards proves that a successful write clears
  // it.
  memset(&error, 1, sizeof error);
  ASSERT_EQ(DB_instance_load_svr_config_table(conn(), &w, &error), 0)
      << utf8(conn()->xerr.message) << " " << utf8(conn()->xerr.detail);
  EXPECT_EQ(error.prop_name[0], 0);
  EXPECT_EQ(w.DEFAULTPRECISION, 64);
  EXPECT_EQ(conn()->trim_locking_type, 1);
  EXPECT_EQ(rows(), 39);
  EXPECT_EQ(stored(u"TEMP", u"char_prop_value"), "/var/tmp");
  DB_ServerConfigRecord r = read();
  EXPECT_EQ(r.CONNECTIONS, 12);
  EXPECT_EQ(r.AUTOCOMMIT, 0);
  EXPECT_EQ(r.DEFAULTPRECISION, 64);
  EXPECT_EQ(r.TRIMLOCKINGTYPE, 1);
  EXPECT_EQ(r.INT64TYPES, 1);
  EXPECT_EQ(utf8(r.TEMP), "/var/tmp");
  // Writing again updates the rows in place.
  w.CONNECTIONS = 13;
  ASSERT_EQ(DB_instance_load_svr_config_table(conn(), &w, &error), 0);
  EXPECT_EQ(rows(), 39);
  EXPECT_EQ(read().CONNECTIONS, 13);
}

TEST_F(ServerConfig, OutOfRangeValueIsRefusedNamingTheParameter) {
  struct Case {
    const char *name;
    // Spoils one field of a record that is otherwise as read, so the refusal can only be due to
    // that field.
    void (*spoil)(DB_ServerConfigRecord *);
    const char *parameter;
    int32_t value;
  } const cases[] = {
      {"negative_autocommit", [](DB_ServerConfigRecord *r) { r->AUTOCOMMIT = -5; }, "AUTOCOMMIT",
       -5},
      {"zero_array_size", [](DB_ServerConfigRecord *r) { r->MAXARRAYSIZE = 0; }, "MAXARRAYSIZE", 0},
      {"trim_locking_type_9", [](DB_ServerConfigRecord *r) { r->TRIMLOCKINGTYPE = 9; },
       "TRIMLOCKINGTYPE", 9},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DB_ServerConfigRecord w = read();
    c.spoil(&w);
    DB_ServerConfigErrorRecord error{};
    // The return value is the general code; the precise reason is in the connection's extended
    // error, and the parameter with its value is in the error record.
    EXPECT_EQ(DB_instance_load_svr_config_table(conn(), &w, &error), SE_DB_IO_ERROR);
    DB_ExtendedErrorRecord x = DB_instance_get_xerr(conn());
    EXPECT_EQ(x.status, SE_INVALID_PARAM_VALUE);  // the package's refusal, -20066
    EXPECT_EQ(x.dbms_error, 0);
    EXPECT_NE(utf8(x.message).find("svr_config_util.update_server_config"), std::string::npos);
    EXPECT_NE(utf8(x.detail).find(c.parameter), std::string::npos) << utf8(x.detail);
    EXPECT_EQ(utf8(error.prop_name), c.parameter);
    EXPECT_EQ(error.num_prop_value, c.value);
    std::u16string parameter(c.parameter, c.parameter + strlen(c.parameter));
    EXPECT_NE(stored(parameter.c_str()), std::to_string(c.value));  // nothing stored for it
  }
}

TEST_F(ServerConfig, RowRulesWhenReading) {
  insert_row("DEFAULTPRECISION", "0");
  insert_row("STATECACHING", "5");
  // No CONNECTIONS row exists, yet the read gives CONNECTIONS 7, because the start of the row's
  // name is enough to match. Keep this in mind when naming a new parameter.
  insert_row("CONNECTIONS_EXTRA", "7");  // a longer name that begins with a parameter's
  // This row and MAXBUFCOUNT both set MINBUFOBJECTS, and no order of fetching is fixed, so 100 and
  // 200 are both accepted.
  insert_row("MINBUFOBJECTS", "100");
  insert_row("MAXBUFCOUNT", "200");
  insert_row("LOGS", "1", "'ignored'");
  insert_row("UNKNOWN_PARAMETER", "3");
  insert_row("TEMP", "0", "'/stored/tmp'");
  insert_row("TRIMLOCKINGTYPE", "1");
  DB_ServerConfigRecord r = read();
  EXPECT_EQ(r.DEFAULTPRECISION, 64);
  EXPECT_EQ(r.STATECACHING, 1);
  EXPECT_EQ(r.CONNECTIONS, 7);
  EXPECT_TRUE(r.MINBUFOBJECTS == 100 || r.MINBUFOBJECTS == 200);  // the row fetched last wins
  EXPECT_EQ(utf8(r.LOGS), "UNUSED");
  EXPECT_EQ(utf8(r.TEMP), "/stored/tmp");
  EXPECT_EQ(r.TRIMLOCKINGTYPE, 1);

  const struct {
    const char *env;
    int32_t type;
  } trim[] = {{"ALL", 2}, {"none", 1}, {"Compress", 3}, {"xyz", 1}};
  for (const auto &t : trim) {
    SCOPED_TRACE(t.env);
    // The last argument lets each turn replace the value before it. With 1 stored, ALL giving 2
    // and Compress giving 3 show that the environment wins over the row, and that it is looked up
    // again at each read.
    setenv("QELTRIMLOCKING", t.env, 1);
    EXPECT_EQ(read().TRIMLOCKINGTYPE, t.type);
  }
  unsetenv("QELTRIMLOCKING");

  // With the validate-temp flag a usable QELTMP wins over the stored row;
  // without it, or with a directory that does not exist, the row wins.
  setenv("QELTMP", "/tmp", 1);
  // The default is /tmp too, but with /stored/tmp in the table this value can come only from
  // QELTMP.
  EXPECT_EQ(utf8(read(1).TEMP), "/tmp");
  EXPECT_EQ(utf8(read(0).TEMP), "/stored/tmp");
  setenv("QELTMP", "/no/such/directory", 1);
  EXPECT_EQ(utf8(read(1).TEMP), "/stored/tmp");
}

TEST_F(ServerConfig, LayerCacheSizeFollowsTheLayerCount) {
  exec(conn(),
       u"INSERT INTO spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, falsem, "
       u"munits, object_flags, srtext) VALUES (1, 0, 0, 1, 0, 1, 0, 1, 0, 'x')");
  // The size is read before the turn's layer is added, so entry n belongs to n layers: 10 up to
  // four layers, 15 with five and six.
  const int expected[] = {10, 10, 10, 10, 10, 15, 15};  // after 0..6 layers
  for (int n = 0; n < 7; n++) {
    SCOPED_TRACE(n);
    EXPECT_EQ(read().layer_cache_size, expected[n]);
    // u'1' + n makes one digit, giving layers 1 to 7 on tables T1 to T7; past nine layers it would
    // no longer be a digit.
    exec(conn(),
         u"INSERT INTO layers (layer_id, owner, table_name, spatial_column, eflags, layer_mask, "
         u"gsize1, gsize2, gsize3, minx, miny, maxx, maxy, cdate, srid, base_layer_id) VALUES (" +
             std::u16string(1, u'1' + n) + u", 'O', 'T" + std::u16string(1, u'1' + n) +
             u"', 'S', 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1, 0)");
  }
}

TEST_F(ServerConfig, MigrationAddsTheNewestParameterAndKeepsRows) {
  DB_ServerConfigRecord w = read();
  w.CONNECTIONS = 21;
  DB_ServerConfigErrorRecord error{};
  ASSERT_EQ(DB_instance_load_svr_config_table(conn(), &w, &error), 0);
  // Leaves 38 of the 39 rows, like a table from before this parameter. The migration must add just
  // this row, with the default 8000, and keep CONNECTIONS at 21.
  exec(conn(), u"DELETE FROM server_config WHERE prop_name = 'MAXGRIDSPERFEAT'");
  ASSERT_EQ(DB_svr_config_table_migrate(conn(), &error), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(rows(), 39);
  EXPECT_EQ(stored(u"MAXGRIDSPERFEAT"), "8000");
  EXPECT_EQ(read().CONNECTIONS, 21);
  // A current table is left alone.
  exec(conn(), u"UPDATE server_config SET num_prop_value = 9 WHERE prop_name = 'STREAMPOOLSIZE'");
  // The 9 just stored is the witness that a run on a complete table does not reset that row.
  ASSERT_EQ(DB_svr_config_table_migrate(conn(), &error), 0);
  EXPECT_EQ(read().STREAMPOOLSIZE, 9);
}

// A schema without SERVER_CONFIG is never taken for a current one: the
// migration answers the failure, in an instance's schema (whose grant to
// QEL fails first) and in the master schema QEL (which grants nothing).
TEST_F(ServerConfig, MigrationOfASchemaWithoutTheTableFails) {
  exec(conn(), u"DROP TABLE server_config");
  BareSchema master(u"QEL");
  const struct {
    const char *name;
    DB_ConnectionRecord *conn;
  } cases[] = {{"the instance's schema", conn()}, {"the master schema", master.get()}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_EQ(DB_instance_svr_config_table_exists(k.conn), SE_TABLE_NOEXIST);
    DB_ServerConfigErrorRecord error{};
    EXPECT_NE(DB_svr_config_table_migrate(k.conn, &error), 0);
    // 942 is Oracle's "table or view does not exist", and both schemas end with it although
    // different statements fail.
    EXPECT_EQ(k.conn->xerr.dbms_error, 942) << utf8(k.conn->xerr.message);
  }
}

TEST_F(ServerConfig, CreatingTwiceKeepsTheRows) {
  DB_ServerConfigRecord w = read();
  DB_ServerConfigErrorRecord error{};
  ASSERT_EQ(DB_instance_load_svr_config_table(conn(), &w, &error), 0);
  // The failed creation must not clean up by dropping the table it found: the 39 rows stay.
  EXPECT_NE(DB_instance_svr_config_tables_create(conn(), nullptr), 0);
  EXPECT_EQ(rows(), 39);
  EXPECT_EQ(DB_instance_svr_config_table_exists(conn()), 0);
}

TEST(ServerConfigWithoutRepository, DefaultsOnlyAndNoQuery) {
  std::string why;
  if (!prepare(&why)) GTEST_SKIP() << why;
  unsetenv("QELTMP");
  // The session user's own schema, which holds no repository.
  DB_HostBlock host{};
  host.own_schema_requested = 1;
  DB_ConnectionRecord *plain = nullptr;
  ASSERT_EQ(DB_instance_open(nullptr, u"QEL", u"qel", instancetest::kPlainUser,
                             instancetest::password_of(instancetest::kPlainUser).c_str(), &host, 0,
                             &plain, nullptr),
            0);
  // Closes the connection on every way out, also when an ASSERT leaves the test early.
  std::unique_ptr<DB_ConnectionRecord, int (*)(DB_ConnectionRecord *)> closer(plain,
                                                                              DB_instance_close);
  ASSERT_EQ(plain->repository_present, 0);
  DB_ServerConfigRecord r;
  memset(&r, 0x5a, sizeof r);
  ASSERT_EQ(DB_server_config_read(plain, 1, &r), 0);
  expect_defaults(r);
  // Not 3 and 10 as with a repository: here 0 is not turned into 3, and no size is worked out from
  // layers.
  EXPECT_EQ(r.TRIMLOCKINGTYPE, 0);
  EXPECT_EQ(r.layer_cache_size, 0);
  EXPECT_EQ(utf8(r.TEMP), "/tmp");
  // Nothing was prepared in the connection's slot, so the defaults came without the statement that
  // reads server_config.
  EXPECT_EQ(plain->svr_config_cursor.prepared, 0);
}

}  // namespace
}  // namespace repotest
