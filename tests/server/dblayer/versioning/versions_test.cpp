// Versions on a repository of their own: reads by name, id and scan, the
// direct insert and its search for a free name (committing nothing inside
// the caller's user transaction), the package calls that
// create, move, change, rename and delete versions, the mapping of a
// package's raised codes, and the clearing of modified-table marks.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "db_instance.h"
#include "hostile_text.h"
#include "oci_fault.h"
#include "qel_status.h"
#include "version_repo_fixture.h"

namespace {

using versiontest::utf8;
using versiontest::VersionRepoTest;

class Versions : public VersionRepoTest {
 protected:
  SE_VersionRecord record(const char16_t *name, int64_t state, uint32_t status = 1) {
    SE_VersionRecord r{};
    db_wcopy(r.name, SE_VERSION_NAME_UNITS, name);
    db_wcopy(r.owner, SE_VERSION_OWNER_UNITS, owner().c_str());
    r.state_id = state;
    r.status = status;
    return r;
  }
  // The version's row as "owner.name:status:state" or the read's status.
  std::string read(const char16_t *owner_text, const char16_t *name) {
    SE_VersionRecord r{};
    int rc = DB_version_get_by_name(conn(), owner_text, name, &r);
    if (rc != 0) return std::to_string(rc);
    return utf8(r.owner) + "." + utf8(r.name) + ":" + std::to_string(r.status) + ":" +
           std::to_string(r.state_id);
  }
  std::string me() { return utf8(owner()); }
};

TEST_F(Versions, ReadsFindTheRowByOwnerNameOrId) {
  std::u16string lower = owner();
  for (char16_t &c : lower) c = static_cast<char16_t>(std::tolower(c));
  EXPECT_EQ(read(owner().c_str(), u"DEFAULT"), me() + ".DEFAULT:1:0");
  EXPECT_EQ(read(lower.c_str(), u"DEFAULT"), me() + ".DEFAULT:1:0");  // upper-cased
  EXPECT_EQ(read(owner().c_str(), u"default"), "-126");               // the name is not
  repotest::exec(conn(),
                 u"INSERT INTO versions (name, owner, version_id, status, state_id, creation_time) "
                 u"VALUES ('q', '\"Mixed\"', 7, 0, 0, SYSDATE)");
  EXPECT_EQ(read(u"\"Mixed\"", u"q"), "\"Mixed\".q:0:0");  // quoted: as it stands
  SE_VersionRecord r{};
  ASSERT_EQ(DB_version_get_by_id(conn(), 1, &r), 0);
  EXPECT_STREQ(r.marker, "VeR");
  EXPECT_EQ(utf8(r.name), "DEFAULT");
  EXPECT_EQ(utf8(r.description), "Instance default version.");
  EXPECT_EQ(utf8(r.parent_name), "");  // NULL
  EXPECT_EQ(r.parent_version_id, 0);
  EXPECT_GT(r.creation_time, 0);
  EXPECT_EQ(DB_version_get_by_id(conn(), 7, &r), 0);
  EXPECT_EQ(utf8(r.description), "");
  EXPECT_EQ(DB_version_get_by_id(conn(), 99, &r), SE_VERSION_NOEXIST);
  EXPECT_EQ(DB_version_get_by_id(conn(), 0, &r), SE_INVALID_PARAM_VALUE);
  // Without a repository in use the record comes back cleared.
  conn()->repository_present = 0;
  EXPECT_EQ(DB_version_get_by_id(conn(), 1, &r), 0);
  EXPECT_EQ(r.marker[0], 0);
  EXPECT_EQ(r.name[0], 0);
  conn()->repository_present = 1;
  repotest::exec(conn(), u"DROP TABLE versions");
  EXPECT_EQ(DB_version_get_by_id(conn(), 1, &r), SE_TABLE_NOEXIST);
  EXPECT_EQ(read(owner().c_str(), u"DEFAULT"), "-37");
}

// A define or bind of a freshly prepared kept read that fails lets the
// statement go: the next read prepares, defines and binds again and finds
// the row, rather than running a statement left without them.
TEST_F(Versions, AFailedDefineOrBindOfTheKeptReadIsPreparedAgain) {
  struct Case {
    bool by_id;
    const char *bind;  // the placeholder whose bind fails; null: the define
  } const cases[] = {{true, nullptr}, {false, nullptr}, {true, ":version_id"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.by_id ? "by id " : "by name ") + (c.bind ? c.bind : "define"));
    DB_ConnectionCursor *slot =
        c.by_id ? &conn()->versions_by_id_slot : &conn()->versions_by_name_slot;
    db_cache_slot_forget(conn(), slot);
    const int32_t held = conn()->held_cursors;
    if (c.bind)
      QELOCIBindNameFault("VANU DAD_2", c.bind, 1036);
    else
      QELOCIDefineTextFault("VANU DAD_2", 1007);
    SE_VersionRecord r{};
    auto get = [&] {
      return c.by_id ? DB_version_get_by_id(conn(), 1, &r)
                     : DB_version_get_by_name(conn(), owner().c_str(), u"DEFAULT", &r);
    };
    EXPECT_EQ(get(), SE_DB_IO_ERROR);
    EXPECT_EQ(slot->prepared, 0);
    EXPECT_EQ(conn()->held_cursors, held);
    for (int round = 0; round < 2; round++) {
      r = SE_VersionRecord{};
      EXPECT_EQ(get(), 0) << round << " " << utf8(conn()->xerr.message);
      EXPECT_EQ(utf8(r.name), "DEFAULT") << round;
      EXPECT_EQ(r.version_id, 1) << round;
    }
    EXPECT_EQ(conn()->held_cursors, held + 1);
  }
}

TEST_F(Versions, ScanDeliversEveryRowWithLongTextsCut) {
  std::u16string long_text(65, u'x');
  repotest::exec(conn(),
                 u"INSERT INTO versions (name, owner, version_id, status, state_id, "
                 u"description, creation_time) VALUES ('long', 'U', 2, 0, 0, '" +
                     long_text + u"', SYSDATE)");
  SE_VersionRecord r{};
  EXPECT_EQ(DB_version_scan(conn(), 2, nullptr, &r), SE_NO_SCAN_OPEN);
  std::string names;
  for (int rc = DB_version_scan(conn(), 1, u"version_id > 0 ORDER BY version_id", &r); rc == 0;
       rc = DB_version_scan(conn(), 2, nullptr, &r)) {
    names += utf8(r.name) + ",";
    if (utf8(r.name) == "long") {
      EXPECT_EQ(utf8(r.description), std::string(63, 'x'));
    }
  }
  EXPECT_EQ(names, "DEFAULT,long,");
  EXPECT_EQ(DB_version_get_by_id(conn(), 2, &r), 0);
  EXPECT_EQ(utf8(r.description), std::string(63, 'x'));
  ASSERT_EQ(DB_version_scan(conn(), 1, u"name = 'long'", &r), 0);
  EXPECT_EQ(DB_version_scan(conn(), 3, nullptr, &r), 0);
  EXPECT_EQ(DB_version_scan(conn(), 2, nullptr, &r), SE_NO_SCAN_OPEN);
  EXPECT_EQ(DB_version_scan(conn(), 1, u"1 = 1; DROP TABLE versions", &r), SE_INVALID_PARAM_VALUE);
  // A condition stays a condition: no other query or clause rides on it.
  for (const char16_t *where :
       {u"1=0 UNION ALL SELECT 'CANARY', 'X', 99, 0, 0, 'd', NULL, NULL, NULL, SYSDATE FROM dual",
        u"version_id > 0 FOR UPDATE", u"1 = 1) OR (1 = 1", u"1 = 1 GROUP BY name"}) {
    EXPECT_EQ(DB_version_scan(conn(), 1, where, &r), SE_INVALID_PARAM_VALUE) << utf8(where);
    EXPECT_EQ(DB_version_scan(conn(), 2, nullptr, &r), SE_NO_SCAN_OPEN) << utf8(where);
  }
  // Host text that would reach past its condition: refused, or read as the
  // one condition Oracle reads (which holds for no row); nothing else runs.
  hostiletest::CanaryWatch watch(conn());
  for (const auto &h : hostiletest::hostile_texts(u"version_id > 0")) {
    SCOPED_TRACE(h.name);
    int rc = DB_version_scan(conn(), 1, h.text.c_str(), &r), rows = 0;
    for (; rc == 0; rc = DB_version_scan(conn(), 2, nullptr, &r)) rows++;
    if (h.unknown_name) {
      EXPECT_NE(rc, SE_FINISHED);  // refused as Oracle refuses a name it does not know
    } else {
      EXPECT_EQ(rc, h.may_run ? SE_FINISHED : SE_INVALID_PARAM_VALUE);
    }
    EXPECT_EQ(rows, 0);
    watch.expect_untouched();
  }
}

// The free-name search tries the two-character suffixes in their order:
// decimal ones first, then the other hexadecimal ones, "00" last.
TEST_F(Versions, DirectInsertFindsAFreeName) {
  SE_VersionRecord rec = record(u"V", 0);
  std::vector<std::string> stored;
  SE_WCHAR name[SE_VERSION_NAME_UNITS];
  int rc = 0;
  for (int i = 0; i < 258 && rc == 0; i++) {
    rec.version_id = 10 + i;
    rc = DB_versions_def_insert(conn(), &rec, 1, name);
    if (rc == 0) stored.push_back(utf8(name));
  }
  EXPECT_EQ(rc, -177);
  ASSERT_EQ(stored.size(), 257u);
  const std::pair<size_t, const char *> cases[] = {
      {0, "V"},     {1, "V01"},   {2, "V02"},   {99, "V99"},  {100, "V0a"}, {105, "V0f"},
      {106, "V1a"}, {159, "V9f"}, {160, "Va0"}, {255, "Vff"}, {256, "V00"}};
  for (const auto &c : cases) EXPECT_EQ(stored[c.first], c.second) << c.first;
  // Without the flag a taken name is a failure.
  rec.version_id = 999;
  EXPECT_EQ(DB_versions_def_insert(conn(), &rec, 0, name), SE_DB_IO_ERROR);
  EXPECT_EQ(conn()->xerr.dbms_error, 1);
}

// Inside the caller's user transaction the direct inserts of a state and
// of a version commit nothing: the caller's rollback undoes the row and the
// caller's own row written before it.
TEST_F(Versions, DirectInsertsInsideAUserTransactionAreTheCallers) {
  ASSERT_EQ(repotest::exec(conn(), u"CREATE TABLE caller_work (n INTEGER)"), 0);
  SE_StateRecord state{};
  state.state_id = 9000;
  state.lineage_name = 9000;
  db_wcopy(state.owner, 32, owner().c_str());
  SE_VersionRecord version = record(u"CALLERS", 0);
  version.version_id = 9000;
  SE_WCHAR name[SE_VERSION_NAME_UNITS];
  const struct {
    const char *what;
    std::function<int()> insert;
    const char16_t *rows;
  } cases[] = {
      {"state", [&] { return DB_states_def_insert(conn(), &state); },
       u"SELECT COUNT(*) FROM states WHERE state_id = 9000"},
      {"version", [&] { return DB_versions_def_insert(conn(), &version, 0, name); },
       u"SELECT COUNT(*) FROM versions WHERE name = 'CALLERS'"},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(DB_trans_user_start(conn()), 0) << c.what;
    ASSERT_EQ(dbtest::exec(conn(), u"INSERT INTO caller_work VALUES (1)"), 0) << c.what;
    ASSERT_EQ(c.insert(), 0) << c.what << " " << utf8(conn()->xerr.message);
    EXPECT_EQ(q(c.rows), "1") << c.what;
    ASSERT_EQ(DB_trans_user_rollback(conn()), 0) << c.what;
    EXPECT_EQ(q(c.rows), "0") << c.what << ": the insert was committed";
    EXPECT_EQ(q(u"SELECT COUNT(*) FROM caller_work"), "0") << c.what;
  }
}

TEST_F(Versions, PackageCallsCreateMoveChangeRenameAndDelete) {
  int64_t a = make_state(0), b = make_state(a);
  SE_WCHAR made[SE_VERSION_NAME_UNITS];
  // Status 5 names the owner in the record and passes status 1; status 1
  // takes the connection's user.
  SE_VersionRecord given = record(u"edit", a, 5);
  db_wcopy(given.owner, SE_VERSION_OWNER_UNITS, u"SOMEONE");
  ASSERT_EQ(DB_sp_versions_def_insert(conn(), &given, 0, made, 0), 0) << utf8(conn()->xerr.detail);
  EXPECT_EQ(read(u"someone", u"edit"), "SOMEONE.edit:1:" + std::to_string(a));
  SE_VersionRecord mine = record(u"edit", a, 1);
  db_wcopy(mine.owner, SE_VERSION_OWNER_UNITS, u"NOBODY");
  ASSERT_EQ(DB_sp_versions_def_insert(conn(), &mine, 0, made, 0), 0);
  EXPECT_EQ(utf8(made), "edit");
  EXPECT_EQ(read(owner().c_str(), u"edit"), me() + ".edit:1:" + std::to_string(a));
  ASSERT_EQ(DB_sp_versions_def_insert(conn(), &mine, 1, made, 1), 0);  // unique, in transaction
  EXPECT_EQ(utf8(made), "edit01");
  EXPECT_EQ(DB_sp_versions_def_insert(conn(), &mine, 0, made, 0), -177);  // taken
  SE_VersionRecord nowhere = record(u"lost", 777, 1);
  EXPECT_EQ(DB_sp_versions_def_insert(conn(), &nowhere, 0, made, 0), SE_STATE_NOEXIST);

  // Moves: from the state it points at only.
  SE_VersionRecord at_a = record(u"edit", a);
  ASSERT_EQ(DB_sp_versions_def_change_state(conn(), &at_a, b, 0), 0);
  EXPECT_EQ(read(owner().c_str(), u"edit"), me() + ".edit:1:" + std::to_string(b));
  EXPECT_EQ(DB_sp_versions_def_change_state(conn(), &at_a, b, 0), -178);  // it has moved
  EXPECT_EQ(utf8(conn()->xerr.message),
            "Error executing stored procedure " + me() + ".version_util.change_version ");
  SE_VersionRecord at_b = record(u"edit", b);
  EXPECT_EQ(DB_sp_versions_def_change_state(conn(), &at_b, 4242, 1), SE_STATE_NOEXIST);
  ASSERT_EQ(DB_sp_versions_def_change_state(conn(), &at_b, a, 1), 0);
  EXPECT_EQ(read(owner().c_str(), u"edit"), me() + ".edit:1:" + std::to_string(a));

  // Status and description, names, deletion.
  SE_VersionRecord changed = record(u"edit", a, 2);
  db_wcopy(changed.description, SE_VERSION_NAME_UNITS, u"protected now");
  ASSERT_EQ(DB_sp_versions_def_update(conn(), &changed), 0);
  EXPECT_EQ(read(owner().c_str(), u"edit"), me() + ".edit:2:" + std::to_string(a));
  EXPECT_EQ(DB_sp_versions_def_rename(conn(), owner().c_str(), u"edit", u"edit01"), -177);
  ASSERT_EQ(DB_sp_versions_def_rename(conn(), owner().c_str(), u"edit", u"work"), 0);
  EXPECT_EQ(read(owner().c_str(), u"work"), me() + ".work:2:" + std::to_string(a));
  EXPECT_EQ(DB_sp_versions_def_delete(conn(), owner().c_str(), u"DEFAULT"), -171);
  ASSERT_EQ(DB_sp_versions_def_delete(conn(), owner().c_str(), u"work"), 0);
  EXPECT_EQ(read(owner().c_str(), u"work"), "-126");
  EXPECT_EQ(DB_sp_versions_def_delete(conn(), owner().c_str(), u"work"), SE_VERSION_NOEXIST);
}

// Another user may move a public version only, and change none.
TEST_F(Versions, OnlyTheOwnerChangesAVersionOthersMoveAPublicOne) {
  int64_t a = make_state(0);
  repotest::make_user(u"R_VERSION_PEER");
  instancetest::sys_exec(u"GRANT SELECT, UPDATE ON " + owner() + u".versions TO R_VERSION_PEER");
  instancetest::Instance peer(owner(), u"R_VERSION_PEER",
                              instancetest::password_of(u"R_VERSION_PEER"));
  ASSERT_EQ(peer.status(), 0) << utf8(peer->xerr.message);
  for (auto [name, status] : {std::pair<const char *, int>{"pub", 1}, {"prot", 2}})
    repotest::exec(conn(), db_wformat("INSERT INTO versions (name, owner, version_id, status, "
                                      "state_id, creation_time) VALUES ('%s', '%U', %d, %d, 0, "
                                      "SYSDATE)",
                                      name, owner().c_str(), 20 + status, status));
  SE_VersionRecord pub = record(u"pub", 0), prot = record(u"prot", 0);
  EXPECT_EQ(DB_sp_versions_def_change_state(peer.get(), &prot, a, 0), SE_NO_PERMISSIONS);
  EXPECT_EQ(DB_sp_versions_def_change_state(peer.get(), &pub, a, 0), 0);
  EXPECT_EQ(DB_sp_versions_def_update(peer.get(), &pub), SE_NO_PERMISSIONS);
  EXPECT_EQ(DB_sp_versions_def_delete(peer.get(), owner().c_str(), u"pub"), SE_NO_PERMISSIONS);
}

// Codes from -20998 to -20001 become the code + 20000 with Oracle number 0;
// any other code is -51 with the code as the Oracle number; both keep the
// call's message and the package's text.
TEST_F(Versions, RaisedCodesMapToHostStatuses) {
  repotest::make_user(u"R_FAKE_VU");
  static const char *const kQelUtil[] = {"qel_util", nullptr};
  repotest::load_packages(u"R_FAKE_VU", kQelUtil);
  {
    repotest::BareSchema fake(u"R_FAKE_VU");
    repotest::exec(fake.get(),
                   u"CREATE OR REPLACE PACKAGE version_util AS PROCEDURE "
                   u"delete_version (name_in IN NVARCHAR2); END version_util;");
    repotest::exec(fake.get(),
                   u"CREATE OR REPLACE PACKAGE BODY version_util AS PROCEDURE delete_version "
                   u"(name_in IN NVARCHAR2) IS BEGIN raise_application_error (TO_NUMBER (SUBSTR "
                   u"(name_in, 3)), 'raised ' || name_in); END delete_version; END version_util;");
    repotest::exec(fake.get(), u"GRANT EXECUTE ON version_util TO PUBLIC");
  }
  db_wcopy(conn()->schema_owner, 34, u"R_FAKE_VU");
  const struct {
    const char16_t *code;
    int status, oracle;
  } cases[] = {{u"-20005", -5, 0},
               {u"-20001", -1, 0},
               {u"-20998", -998, 0},
               {u"-20999", -51, -20999},
               {u"-20000", -51, -20000}};
  for (const auto &c : cases) {
    SCOPED_TRACE(utf8(c.code));
    EXPECT_EQ(DB_sp_versions_def_delete(conn(), u"X", c.code), c.status);
    EXPECT_EQ(conn()->xerr.status, c.status);
    EXPECT_EQ(conn()->xerr.dbms_error, c.oracle);
    EXPECT_EQ(utf8(conn()->xerr.message),
              "Error executing stored procedure qel.version_util.delete_version");
    EXPECT_NE(utf8(conn()->xerr.detail).find("raised X." + utf8(c.code)), std::string::npos)
        << utf8(conn()->xerr.detail);
  }
  db_wcopy(conn()->schema_owner, 34, owner().c_str());
}

TEST_F(Versions, BaseSaveClearsTheMarksOfTheListedTablesInTheLineage) {
  int64_t a = make_state(0), b = make_state(a), other = make_state(0);
  for (int64_t s : {a, b, other})
    for (int reg : {3, 4})
      repotest::exec(conn(), db_wformat("INSERT INTO mvtables_modified VALUES (%lld, %d)",
                                        static_cast<long long>(s), reg));
  const int32_t regs[] = {3};
  ASSERT_EQ(DB_sp_del_mvtables_mod_base_save(conn(), regs, 1, a, a), 0);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM mvtables_modified WHERE registration_id = 3"), "2");
  const int32_t both[] = {3, 4};
  ASSERT_EQ(DB_sp_del_mvtables_mod_base_save(conn(), both, 2, b, a), 0);
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT state_id || ':' || registration_id FROM "
                                 u"mvtables_modified ORDER BY 1"),
            std::to_string(other) + ":3," + std::to_string(other) + ":4");
}

TEST_F(Versions, RetiredEntryPointsAnswerMinusOne) {
  for (auto *retired : {DB_versions_def_change_state, DB_versions_def_delete,
                        DB_versions_def_rename, DB_versions_def_update, DB_states_def_delete,
                        DB_states_def_trim_lineage, DB_states_def_update})
    EXPECT_EQ(retired(conn()), -1);
}

}  // namespace
