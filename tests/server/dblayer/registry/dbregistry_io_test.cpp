// TABLE_REGISTRY writers against the real server: the registry_util blocks
// write NULL where the flags or empty texts say so, unknown ids and second
// registrations are refused by the package, a package raise becomes the
// host status with the procedure named, and a conflict with another
// instance is reported.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "db_instance.h"
#include "db_registry.h"
#include "qel_status.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

// The list ends in nullptr, and load_packages gets no count beside it, so a package added here
// goes before that entry.
const char *const kRegistryPackages[] = {"registry_util", nullptr};

// Copies text and its terminating zero into a fixed field of units code units. The length must
// stay below units: a 32-unit field takes at most 31 units of text. A longer text fails the
// assertion and leaves dst as it was, but that returns from this helper alone, so the calling test
// runs on with the failure recorded.
void S_set(SE_WCHAR *dst, size_t units, const char16_t *text) {
  size_t n = std::char_traits<char16_t>::length(text);
  ASSERT_LT(n, units);
  std::copy(text, text + n + 1, dst);
}

class RegistryWriters : public RepositoryTest {
 protected:
  // A skip in the base SetUp returns from that function alone, so it is asked about again here
  // before the connection is used. The registry table is made before the package that writes to it
  // is loaded.
  void SetUp() override {
    RepositoryTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(DB_instance_registry_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
    load_packages(owner(), kRegistryPackages);
  }
  // A record with every field set.
  SE_Registration full(int32_t id, const char16_t *table, int32_t flags) {
    // Starts from zeros, so fields not set below hold no stray values. The optional fields are
    // filled whatever the flags say; a NULL found in the stored row is then the writer's doing and
    // not an empty record's.
    SE_Registration r{};
    r.registration_id = id;
    S_set(r.owner, DB_OWNER_NAME_UNITS, owner().c_str());
    S_set(r.table_name, DB_TABLE_NAME_UNITS, table);
    S_set(r.rowid_column, DB_COLUMN_NAME_UNITS, u"OBJECTID");
    S_set(r.description, 64, u"roads of the town");
    S_set(r.config_keyword, 32, u"DEFAULTS");
    S_set(r.imv_view_name, DB_TABLE_NAME_UNITS, u"ROADS_MV");
    r.object_flags = flags;
    // A value no real clock would give, so a test can tell whether the record's date reached the
    // table.
    r.registration_date = 12;
    r.minimum_id = 500;
    return r;
  }
  // Joins seven columns with '|' and shows NULL as '-', so one string comparison covers the row.
  // The id is turned into a single character, so it must be 0 to 9: 4 gives '4', but 10 would give
  // ':'.
  std::string row(int32_t id) {
    return query(conn(),
                 u"SELECT table_name || '|' || NVL(rowid_column,'-') || '|' || "
                 u"NVL(description,'-') || '|' || object_flags || '|' || "
                 u"NVL(config_keyword,'-') || '|' || NVL(TO_CHAR(minimum_id),'-') || "
                 u"'|' || NVL(imv_view_name,'-') FROM table_registry WHERE "
                 u"registration_id = " +
                     std::u16string(1, u'0' + id));
  }
};

TEST_F(RegistryWriters, WritesNullWhereTheFlagsSay) {
  struct Case {
    const char *what;
    int32_t id;
    int32_t flags;
    bool empty_texts;
    // The row as row() prints it. With flags 4 both the row-id column and the minimum id are NULL
    // although the record holds OBJECTID and 500; with flags 1 or 3 both are stored.
    const char *stored;
  } const cases[] = {
      {"no row-id column", 1, DB_REG_HAS_LAYER, false,
       "ROADS|-|roads of the town|4|DEFAULTS|-|ROADS_MV"},
      {"user row ids", 2, DB_REG_HAS_ROWID, false,
       "ROADS2|OBJECTID|roads of the town|1|DEFAULTS|500|ROADS_MV"},
      {"empty texts", 3, DB_REG_HAS_ROWID | DB_REG_ROWID_BY_SYSTEM, true,
       "ROADS3|OBJECTID|-|3|-|500|-"},
  };
  // The rows stay in the table from case to case, and the steps after the loop build on them: row
  // 2 is updated, renamed and deleted.
  for (const Case &c : cases) {
    std::u16string table = c.id == 1 ? u"ROADS" : u"ROADS" + std::u16string(1, u'0' + c.id);
    SE_Registration r = full(c.id, table.c_str(), c.flags);
    // Ending a text at its first unit is enough to make it empty. The row-id column keeps its
    // name, so it is still expected in the row.
    if (c.empty_texts) r.description[0] = r.config_keyword[0] = r.imv_view_name[0] = 0;
    ASSERT_EQ(DB_sp_registry_def_insert(conn(), &r), 0) << c.what << utf8(conn()->xerr.message);
    EXPECT_EQ(row(c.id), c.stored) << c.what;
  }
  // The registration date is the database's time, not the record's.
  EXPECT_NE(query(conn(),
                  u"SELECT registration_date FROM table_registry WHERE "
                  u"registration_id = 1"),
            "12");

  // An update with a row-id column kept by the user writes no minimum id,
  // and never touches the table name.
  SE_Registration u = full(2, u"OTHER", DB_REG_HAS_ROWID | DB_REG_ROW_LOCKS);
  S_set(u.description, 64, u"");
  ASSERT_EQ(DB_sp_registry_def_update(conn(), &u), 0) << utf8(conn()->xerr.message);
  // The flags are 1 + 32 = 33. The 500 that the insert stored for this row is now NULL, though the
  // record passed in still holds 500, and the emptied description has become NULL too.
  EXPECT_EQ(row(2), "ROADS2|OBJECTID|-|33|DEFAULTS|-|ROADS_MV");

  ASSERT_EQ(DB_sp_registry_def_change_table_name(conn(), 2, u"STREETS"), 0);
  EXPECT_EQ(query(conn(), u"SELECT table_name FROM table_registry WHERE registration_id = 2"),
            "STREETS");
  ASSERT_EQ(DB_sp_registry_def_delete(conn(), 2), 0);
  // Three rows were inserted and one deleted, so ids 1 and 3 remain.
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM table_registry"), "2");
}

// The migration flag 0x200000 set and cleared, each step on the
// registration as it stands: a clear leaves a flag that is not set
// unset (it once flipped it on), and the other flags are kept.
TEST_F(RegistryWriters, TheMigrationFlagIsSetAndCleared) {
  SE_Registration r = full(4, u"ROADS4", DB_REG_HAS_ROWID | DB_REG_ROWID_BY_SYSTEM);
  ASSERT_EQ(DB_sp_registry_def_insert(conn(), &r), 0) << utf8(conn()->xerr.message);
  struct Step {
    const char *what;
    int32_t clear;
    // Compared as text, as query() returns it: 0x200000 is 2097152, and with the starting flags 3
    // that makes 2097155.
    const char *flags;
  } const steps[] = {
      {"set", 0, "2097155"},
      {"set again", 0, "2097155"},
      {"cleared", 1, "3"},
      {"cleared again", 1, "3"},
  };
  // The order matters, since nothing resets the row between steps. The repeated steps tell setting
  // and clearing from toggling: a toggle would pass "set" and "cleared" but fail both repeats.
  for (const Step &s : steps) {
    EXPECT_EQ(db_table_flag_migration_status(conn(), u"ROADS4", s.clear), 0) << s.what;
    EXPECT_EQ(query(conn(), u"SELECT object_flags FROM table_registry WHERE registration_id = 4"),
              s.flags)
        << s.what;
  }
}

TEST_F(RegistryWriters, RefusalsOfThePackage) {
  // The one row that the refused calls below run up against.
  SE_Registration r = full(1, u"ROADS", DB_REG_HAS_LAYER);
  ASSERT_EQ(DB_sp_registry_def_insert(conn(), &r), 0);
  // Each of these three records breaks one rule: missing has an id not in the table, twice a new
  // id on a registered table, same_id a used id on a new table. A status can therefore be traced
  // to its cause.
  SE_Registration missing = full(9, u"RIVERS", 0);
  SE_Registration twice = full(2, u"ROADS", 0);
  SE_Registration same_id = full(1, u"RIVERS", 0);
  DB_ConnectionRecord *db = conn();
  struct Case {
    const char *what;
    std::function<int()> call;
    int status;
    // 0 where the package raises a code of its own. The reused id shows -1 instead, Oracle's code
    // for a violated unique constraint, under the general status -51.
    int dbms_error;
    const char *procedure;
  } const cases[] = {
      {"update of an unknown id", [&] { return DB_sp_registry_def_update(db, &missing); }, -220, 0,
       "update_registration"},
      {"delete of an unknown id", [&] { return DB_sp_registry_def_delete(db, 9); }, -220, 0,
       "delete_registration"},
      {"rename of an unknown id", [&] { return DB_sp_registry_def_change_table_name(db, 9, u"X"); },
       -220, 0, "change_registration_table_name"},
      {"a table registered twice", [&] { return DB_sp_registry_def_insert(db, &twice); }, -62, 0,
       "insert_registration"},
      {"a registration id used twice", [&] { return DB_sp_registry_def_insert(db, &same_id); }, -51,
       -1, "insert_registration"},
  };
  for (const Case &c : cases) {
    // The call comes first because the checks after it read the error it left on the connection.
    int rc = c.call();
    EXPECT_EQ(rc, c.status) << c.what;
    EXPECT_EQ(conn()->xerr.dbms_error, c.dbms_error) << c.what;
    EXPECT_EQ(utf8(conn()->xerr.message),
              std::string("Error executing stored procedure qel.registry_util.") + c.procedure)
        << c.what;
    EXPECT_NE(utf8(conn()->xerr.detail), "") << c.what;
  }
  // Still the first row alone: no refused insert added one and no refused delete removed it.
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM table_registry"), "1");
}

// An application code in the host's range maps by adding 20000, so -20015 becomes -15 with no
// database error. By that sum -20999 would be -999, but it becomes -51 and the Oracle code is kept
// in dbms_error.
TEST_F(RegistryWriters, RaisedCodesBecomeHostStatuses) {
  struct Case {
    const char *what;
    const char16_t *raise;
    int status;
    int dbms_error;
    const char *detail;
  } const cases[] = {
      {"application code", u"raise_application_error(-20015, 'refused here')", -15, 0,
       "refused here"},
      {"other error", u"raise_application_error(-20999, 'out of range')", -51, -20999,
       "out of range"},
  };
  for (const Case &c : cases) {
    // Replaces the body alone, so each subprogram the package specification declares needs a stub
    // here or the body would not compile. Just the delete raises, with the case's statement
    // spliced in.
    exec(conn(),
         u"CREATE OR REPLACE PACKAGE BODY registry_util AS "
         u"FUNCTION package_release RETURN NUMBER IS BEGIN RETURN 0; END; "
         u"PROCEDURE insert_registration (registration IN "
         u"registry_util.registration_record_t) IS BEGIN NULL; END; "
         u"PROCEDURE update_registration (registration IN "
         u"registry_util.registration_record_t) IS BEGIN NULL; END; "
         u"PROCEDURE delete_registration (registration_id_in IN INTEGER) IS BEGIN " +
             std::u16string(c.raise) +
             u"; END; PROCEDURE change_registration_table_name (new_table_name IN "
             u"NVARCHAR2, registration_id_in IN INTEGER) IS BEGIN NULL; END; "
             u"END registry_util;");
    // No registration 1 exists, and none is needed: the stub raises before looking at the id.
    EXPECT_EQ(DB_sp_registry_def_delete(conn(), 1), c.status) << c.what;
    EXPECT_EQ(conn()->xerr.status, c.status) << c.what;
    EXPECT_EQ(conn()->xerr.dbms_error, c.dbms_error) << c.what;
    EXPECT_EQ(utf8(conn()->xerr.message),
              "Error executing stored procedure qel.registry_util.delete_registration")
        << c.what;
    // Searched for rather than compared, as the detail may carry more than the raised text.
    EXPECT_NE(utf8(conn()->xerr.detail).find(c.detail), std::string::npos)
        << c.what << ": " << utf8(conn()->xerr.detail);
  }
}

TEST_F(RegistryWriters, NamesAreBoundValues) {
  // A name holding a quote or a comment is stored as it is, never run.
  SE_Registration r = full(1, u"ROADS'); DELETE FROM table_registry; --", 0);
  ASSERT_EQ(DB_sp_registry_def_insert(conn(), &r), 0) << utf8(conn()->xerr.message);
  // An unknown id is refused, so this succeeding also shows that the row inserted above is still
  // there.
  ASSERT_EQ(DB_sp_registry_def_change_table_name(conn(), 1, u"A' OR 'x'='x"), 0);
  // Has no WHERE clause, so it counts on the table holding this single row.
  EXPECT_EQ(query(conn(), u"SELECT table_name FROM table_registry"), "A' OR 'x'='x");
}

// Needs two schemas, the master's and an instance's, so it does not share the set-up of
// RegistryWriters.
class RegistryConflicts : public MasterSchemaTest {};

TEST_F(RegistryConflicts, AnotherInstanceHoldsTheTable) {
  make_master_schema();
  auto qel = open(u"QEL", u"QEL");
  auto inst = open(u"R_INST", u"R_INST");
  // One instance: the QEL schema owner never asks the package.
  exec(qel->get(), u"DELETE FROM instances");
  exec(qel->get(),
       u"INSERT INTO instances (instance_id, instance_name, creation_date, status, "
       u"time_last_modified) VALUES (1, 'QEL', SYSDATE, 0, SYSDATE)");
  // ROADS is registered in the R_INST schema from the start. What changes the answers below is the
  // number of instances and the connection asking.
  exec(inst->get(), u"DELETE FROM table_registry");
  exec(inst->get(),
       u"INSERT INTO table_registry (registration_id, table_name, owner, "
       u"object_flags, registration_date) VALUES (1, 'ROADS', 'R_INST', 0, 1)");
  EXPECT_EQ(DB_sp_check_table_registry_conflicts(qel->get(), u"R_INST", u"ROADS"), 0);
  // The state remembered on this connection after finding a single instance; the next check on it
  // relies on this.
  EXPECT_EQ(qel->get()->registry_instances_state, 1);

  exec(qel->get(),
       u"INSERT INTO instances (instance_id, instance_name, creation_date, status, "
       u"time_last_modified) VALUES (2, 'R_INST', SYSDATE, 0, SYSDATE)");
  // The answer is kept for the connection.
  EXPECT_EQ(DB_sp_check_table_registry_conflicts(qel->get(), u"R_INST", u"ROADS"), 0);
  // A new connection has no remembered state, so it sees both instances and asks the package.
  auto fresh = open(u"QEL", u"QEL");
  EXPECT_EQ(DB_sp_check_table_registry_conflicts(fresh->get(), u"R_INST", u"ROADS"),
            SE_REGISTRY_CONFLICT_OTHER)
      << utf8(fresh->get()->xerr.message);
  EXPECT_EQ(utf8(fresh->get()->xerr.message),
            "Error executing stored procedure qel.instances_util.check_instance_table_conflicts");
  // A table R_INST has not registered is no conflict, even with two instances.
  EXPECT_EQ(DB_sp_check_table_registry_conflicts(fresh->get(), u"R_INST", u"RIVERS"), 0);
  // The instance itself is not a conflict with its own registry.
  EXPECT_EQ(DB_sp_check_table_registry_conflicts(inst->get(), u"R_INST", u"ROADS"), 0)
      << utf8(inst->get()->xerr.message);
  // Empties the list again so that the two instances do not outlast the test.
  exec(qel->get(), u"DELETE FROM instances");
}

}  // namespace
}  // namespace repotest
