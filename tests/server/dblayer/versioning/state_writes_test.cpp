// State writes through the repository package on a repository of its own:
// the state tree and its lineages as states are made, opened, closed and
// deleted, the package's refusals as host statuses, two connections making
// states under one parent at once, and the modified-table reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "db_access.h"
#include "db_instance.h"
#include "hostile_text.h"
#include "oci_fault.h"
#include "qel_bitmap.h"
#include "qel_status.h"
#include "version_repo_fixture.h"

namespace {

using versiontest::lineage_of;
using versiontest::State;
using versiontest::utf8;
using versiontest::VersionRepoTest;

class StateWrites : public VersionRepoTest {
 protected:
  // The state without its lineage list, or with it (the caller frees it).
  SE_StateRecord get(int64_t id, int lineage_wanted = 0) {
    SE_StateRecord rec{};
    EXPECT_EQ(DB_state_get_by_id(conn(), id, lineage_wanted, &rec), 0) << id;
    return rec;
  }
  // The state's lineage name and lineage list as the library reads them.
  std::pair<int64_t, std::vector<int64_t>> lineage(int64_t id) {
    SE_StateRecord rec = get(id, 1);
    auto out = std::make_pair(rec.lineage_name, lineage_of(rec));
    std::free(rec.lineage);
    return out;
  }
  int update(int64_t id, int32_t closing, int *answer) {
    SE_StateRecord rec{};
    rec.state_id = id;
    rec.closing_time = closing;
    return DB_sp_states_def_update(conn(), &rec, answer);
  }
};

// 0 - a - b      a continues lineage a (started at 0), b continues it;
//      \- c      c branches off a: its lineage repeats 0, a.
//  \- d          d is a second child of 0: a lineage of its own.
TEST_F(StateWrites, NewStatesContinueOrBranchTheirParentsLineage) {
  int64_t a = make_state(0), b = make_state(a), c = make_state(a), d = make_state(0);
  ASSERT_TRUE(a > 0 && b > a && c > b && d > c);
  struct {
    int64_t id, lineage_name;
    std::vector<int64_t> before;
  } const cases[] = {
      {a, a, {0}},
      {b, a, {0, a}},
      {c, c, {0, a}},
      {d, d, {0}},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.id);
    auto [name, before] = lineage(k.id);
    EXPECT_EQ(name, k.lineage_name);
    EXPECT_EQ(before, k.before);
    std::vector<int64_t> rows = k.before;
    rows.push_back(k.id);
    EXPECT_EQ(lineage_rows(k.lineage_name, k.id), rows);
  }
  // A full scan (lineage cache) and a filtered scan (lineage statement)
  // read the same lineages as the single reads.
  for (const char16_t *where : {u"1 = 1 ORDER BY state_id", u"state_id > 0"}) {
    SE_StateRecord rec{};
    size_t seen = 0;
    for (int rc = DB_state_scan(conn(), 1, where, 1, &rec); rc == 0;
         rc = DB_state_scan(conn(), 2, where, 1, &rec)) {
      if (rec.state_id == 0) continue;
      EXPECT_EQ(lineage_of(rec), lineage(rec.state_id).second) << rec.state_id;
      seen++;
    }
    EXPECT_EQ(seen, 4u);
  }
}

TEST_F(StateWrites, EditStateIsOpenAndItsParentMustBeClosed) {
  int64_t a = make_state(0);
  State under(a, a, {0, a});
  int64_t id = 0, name = 0;
  int when = 0;
  ASSERT_EQ(DB_sp_states_new_edit(conn(), &under.rec, &id, &name, &when), 0);
  EXPECT_GT(when, 0);
  EXPECT_EQ(get(id).closing_time, 0);
  EXPECT_EQ(name, a);  // it continues a's lineage
  // Its own child is refused while it is open: the package's code + 20000.
  State open_parent(id, name, {0, a, id});
  int64_t child = 0;
  EXPECT_EQ(DB_sp_states_new_edit(conn(), &open_parent.rec, &child, &name, &when), -175);
  EXPECT_EQ(child, 0);
  EXPECT_EQ(conn()->xerr.status, -175);
  EXPECT_EQ(conn()->xerr.dbms_error, 0);
  EXPECT_EQ(utf8(conn()->xerr.message),
            "Error executing stored procedure qel.version_util.new_edit");
  EXPECT_NE(utf8(conn()->xerr.detail).find("is open"), std::string::npos);
  State missing(999, 999, {0, 999});
  EXPECT_EQ(DB_sp_states_def_insert(conn(), &missing.rec, &child, &name, &when), SE_STATE_NOEXIST);
  // An empty list names the base state as the parent.
  State empty(0, 0, {});
  ASSERT_EQ(DB_sp_states_def_insert(conn(), &empty.rec, &child, &name, &when), 0);
  EXPECT_EQ(q(db_wformat("SELECT parent_state_id FROM states WHERE state_id = %lld",
                         static_cast<long long>(child))),
            "0");
}

TEST_F(StateWrites, OpenAndCloseFollowTheRecordsClosingTime) {
  int64_t a = make_state(0, false);
  int closing = -1;
  ASSERT_EQ(update(a, 1, &closing), 0);  // a closing time: close
  EXPECT_GT(closing, 0);
  EXPECT_EQ(get(a).closing_time, closing);
  ASSERT_EQ(update(a, 0, &closing), 0);  // none: open
  EXPECT_EQ(closing, 0);
  EXPECT_EQ(get(a).closing_time, 0);
  ASSERT_EQ(update(a, 1, &closing), 0);
  make_state(a);
  EXPECT_EQ(update(a, 0, &closing), -176);  // it has a child now
  EXPECT_EQ(update(0, 0, &closing), -179);  // the base state stays closed
}

TEST_F(StateWrites, DeleteRemovesStatesChildrenFirstWithTheirLineages) {
  int64_t a = make_state(0), b = make_state(a), c = make_state(a), keep = make_state(0);
  // The version keeps its state; a missing one is refused; nothing changes.
  repotest::exec(conn(), db_wformat("UPDATE versions SET state_id = %lld", (long long)keep));
  const int64_t with_version[] = {c, keep};
  EXPECT_EQ(DB_sp_states_def_delete(conn(), with_version, 2), -174);
  const int64_t missing[] = {12345};
  EXPECT_EQ(DB_sp_states_def_delete(conn(), missing, 1), SE_STATE_NOEXIST);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM states"), "5");
  // Parents before children in the list: deleted children first.
  const int64_t all[] = {a, c, b};
  ASSERT_EQ(DB_sp_states_def_delete(conn(), all, 3), 0) << utf8(conn()->xerr.detail);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM states"), "2");
  EXPECT_EQ(q(db_wformat("SELECT COUNT(*) FROM state_lineages WHERE lineage_name IN (%lld, %lld)",
                         (long long)a, (long long)c)),
            "0");
  EXPECT_EQ(lineage_rows(keep, keep), (std::vector<int64_t>{0, keep}));
  // More ids than before, then fewer: the kept cells grow and are bound again.
  int64_t x = make_state(0), y = make_state(x), z = make_state(y);
  const int64_t three[] = {z, y, x};
  EXPECT_EQ(DB_sp_states_def_delete(conn(), three, 3), 0);
  int64_t w = make_state(0);
  EXPECT_EQ(DB_sp_states_def_delete(conn(), &w, 1), 0);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM states"), "2");
}

// A deleted state takes its rows in the adds and deletes tables of the
// multiversioned tables with it; other states' rows and the tables of a
// registration that is not multiversioned stay.
TEST_F(StateWrites, DeleteRemovesTheStatesTableRows) {
  int64_t s = make_state(0), t = make_state(0);
  for (int id : {7, 8}) {
    repotest::exec(conn(), db_wformat("INSERT INTO table_registry (registration_id, table_name, "
                                      "owner, object_flags, registration_date) VALUES (%d, "
                                      "'T%d', '%U', %d, 0)",
                                      id, id, owner().c_str(), id == 7 ? 8 : 0));
    repotest::exec(conn(),
                   db_wformat("CREATE TABLE a%d (objectid INTEGER, qel_state_id INTEGER)", id));
    repotest::exec(conn(), db_wformat("CREATE TABLE d%d (deleted_at INTEGER, qel_deletes_row_id "
                                      "INTEGER, qel_state_id INTEGER)",
                                      id));
    for (int64_t state : {s, t}) {
      repotest::exec(conn(), db_wformat("INSERT INTO a%d VALUES (1, %lld)", id, (long long)state));
      // a deletion made in the state, and one of the state's row by state 0
      repotest::exec(conn(),
                     db_wformat("INSERT INTO d%d VALUES (%lld, 2, 0)", id, (long long)state));
      repotest::exec(conn(),
                     db_wformat("INSERT INTO d%d VALUES (0, 1, %lld)", id, (long long)state));
    }
  }
  ASSERT_EQ(DB_sp_states_def_delete(conn(), &s, 1), 0) << utf8(conn()->xerr.detail);
  std::string kept = std::to_string(t);
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT qel_state_id FROM a7"), kept);
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT deleted_at + qel_state_id FROM d7"),
            kept + "," + kept);
  EXPECT_EQ(q(u"SELECT count(*) FROM a8"), "2");
  EXPECT_EQ(q(u"SELECT count(*) FROM d8"), "4");
}

// Trimming merges states of the high state's lineage into it: they go with
// their lineage rows, the high state hangs from the low one and takes their
// modified-table marks. Refusals change nothing.
TEST_F(StateWrites, TrimMergesARunOfTheLineageIntoItsHighState) {
  int64_t a = make_state(0), b = make_state(a), c = make_state(b), d = make_state(c);
  for (auto [state, reg] : {std::pair{b, 3}, {c, 4}, {d, 3}})
    repotest::exec(conn(), db_wformat("INSERT INTO mvtables_modified VALUES (%lld, %d)",
                                      (long long)state, reg));
  int64_t branch = make_state(c);
  struct Case {
    const char *name;
    int64_t high, low;
    std::vector<int64_t> trimmed;
    const char16_t *setup;
    int status;
  } const cases[] = {
      {"the high state is missing", 12345, a, {b}, nullptr, -172},
      {"the low state is not below it", d, 12345, {b}, nullptr, -66},
      {"a trimmed state outside the run", d, b, {b}, nullptr, -66},
      {"a version points at a trimmed state",
       d,
       a,
       {b, c},
       u"UPDATE versions SET state_id = ",
       -174},
      {"a trimmed state has a branch", d, a, {b, c}, nullptr, -176},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.setup) repotest::exec(conn(), c.setup + std::u16string(db_wformat("%lld", (long long)b)));
    EXPECT_EQ(DB_sp_states_def_trim_lineage(conn(), c.trimmed.data(),
                                            static_cast<int>(c.trimmed.size()), c.low, c.high),
              c.status);
    if (c.setup) repotest::exec(conn(), u"UPDATE versions SET state_id = 0");
    EXPECT_EQ(q(u"SELECT COUNT(*) FROM states"), "6");
  }
  const int64_t one[] = {branch};
  ASSERT_EQ(DB_sp_states_def_delete(conn(), one, 1), 0);
  const int64_t run[] = {b, c};
  ASSERT_EQ(DB_sp_states_def_trim_lineage(conn(), run, 2, a, d), 0) << utf8(conn()->xerr.detail);
  EXPECT_EQ(q(db_wformat("SELECT parent_state_id FROM states WHERE state_id = %lld", (long long)d)),
            std::to_string(a));
  EXPECT_EQ(lineage(d).second, (std::vector<int64_t>{0, a}));
  EXPECT_EQ(lineage_rows(lineage(d).first, d), (std::vector<int64_t>{0, a, d}));
  EXPECT_EQ(repotest::query_list(conn(), db_wformat("SELECT registration_id FROM "
                                                    "mvtables_modified WHERE state_id = %lld "
                                                    "ORDER BY 1",
                                                    (long long)d)),
            "3,4");
  EXPECT_EQ(q(db_wformat("SELECT COUNT(*) FROM mvtables_modified WHERE state_id IN (%lld, %lld)",
                         (long long)b, (long long)c)),
            "0");
}

// What a view's triggers call, qualified by the repository owner: the next
// row id of a table from its row-id sequence.
TEST_F(StateWrites, TriggersTakeRowIdsFromTheTablesSequence) {
  static const char *const kPackages[] = {"version_user_ddl", nullptr};
  repotest::load_packages(owner(), kPackages);
  repotest::exec(conn(), u"CREATE SEQUENCE r7 START WITH 100");
  repotest::exec(conn(), u"CREATE TABLE answers (id INTEGER)");
  std::u16string next = db_wformat(
      "DECLARE n INTEGER; BEGIN n := %U.version_user_ddl.next_row_id "
      "('%U', 7); INSERT INTO answers VALUES (n); END;",
      owner().c_str(), owner().c_str());
  repotest::exec(conn(), next);
  repotest::exec(conn(), next);
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT id FROM answers ORDER BY 1"), "100,101");
}

// Integer binds of a package block run through the library.
struct IntValues {
  std::vector<std::pair<const char *, int64_t>> binds;
};
int bind_ints(DB_SDA_DEF *sda, void *context) {
  for (auto &b : static_cast<IntValues *>(context)->binds) {
    int rc =
        db_sda_bind_by_name(sda, b.first, &b.second, sizeof b.second, SQLT_INT, nullptr, nullptr);
    if (rc) return rc;
  }
  return 0;
}
// Runs "[BEGIN] <call> ..." (each %U the owner) with the integer binds; the
// library's status, the binds' values afterwards in values.
int run_block(DB_ConnectionRecord *c, const char *call, IntValues *values) {
  std::string body = call;
  if (body.rfind("DECLARE", 0) != 0) body = "BEGIN " + body;
  std::u16string block = db_package_block(body.c_str(), c->schema_owner);
  return db_package_run(c, block.c_str(), "version_util", bind_ints, values,
                        static_cast<int>(values->binds.size()) + 2);
}

// The session's view of the versions lasts from call to call of one
// connection and is its own: a version set on one connection moves that
// connection's lineage (read from plain SQL too), while another still
// looks from DEFAULT; editing a version makes an edit state it moves to.
TEST_F(StateWrites, SessionViewOfVersionsIsKeptPerConnection) {
  int64_t a = make_state(0), b = make_state(a), side = make_state(0);
  repotest::exec(conn(), db_wformat("UPDATE versions SET state_id = %lld", (long long)b));
  repotest::exec(conn(), db_wformat("INSERT INTO versions (name, owner, version_id, status, "
                                    "state_id, description, creation_time) VALUES ('SIDE', "
                                    "'%U', 2, 1, %lld, 'x', SYSDATE)",
                                    owner().c_str(), (long long)side));
  auto other = open_another();
  const char *read =
      "DECLARE s INTEGER; BEGIN s := %U.version_util.current_state; :state := NVL (s, -1); "
      ":edit := %U.version_util.G_edit_state; :in_a := %U.version_util.in_current_lineage "
      "(:a); :n := %U.version_util.get_lineage_list;";  // the block's tail follows
  auto view = [&](DB_ConnectionRecord *c) {
    IntValues v{{{":state", 0}, {":edit", 0}, {":in_a", 0}, {":n", 0}, {":a", a}}};
    EXPECT_EQ(run_block(c, read, &v), 0) << utf8(c->xerr.detail);
    return std::vector<int64_t>{v.binds[0].second, v.binds[1].second, v.binds[2].second,
                                v.binds[3].second};
  };
  // Unset: DEFAULT's lineage 0, a, b.
  EXPECT_EQ(view(conn()), (std::vector<int64_t>{-1, -2, 1, 3}));
  IntValues none;
  ASSERT_EQ(run_block(conn(), "%U.version_util.set_current_version ('SIDE');", &none), 0)
      << utf8(conn()->xerr.detail);
  EXPECT_EQ(view(conn()), (std::vector<int64_t>{side, -2, 0, 2}));
  EXPECT_EQ(view(other->get()), (std::vector<int64_t>{-1, -2, 1, 3}));
  // The lineage test from plain SQL, as the multiversion view asks it.
  EXPECT_EQ(repotest::query(conn(), db_wformat("SELECT %U.version_util.in_current_lineage (%lld) "
                                               "FROM DUAL",
                                               owner().c_str(), (long long)side)),
            "1");
  // Editing the closed state of SIDE: a new open state under it, SIDE moved.
  ASSERT_EQ(run_block(conn(), "%U.version_util.edit_version ('SIDE', 1);", &none), 0)
      << utf8(conn()->xerr.detail);
  std::vector<int64_t> editing = view(conn());
  EXPECT_NE(editing[0], side);
  EXPECT_EQ(editing[1], -1);
  EXPECT_EQ(q(u"SELECT state_id FROM versions WHERE name = 'SIDE'"), std::to_string(editing[0]));
  EXPECT_EQ(q(db_wformat("SELECT parent_state_id FROM states WHERE state_id = %lld",
                         (long long)editing[0])),
            std::to_string(side));
  EXPECT_EQ(view(other->get()), (std::vector<int64_t>{-1, -2, 1, 3}));
  // A version the session did not set cannot be edited; set_default ends it.
  EXPECT_EQ(run_block(conn(), "%U.version_util.edit_version ('DEFAULT', 1);", &none),
            SE_VERSION_NOEXIST);
  ASSERT_EQ(run_block(conn(), "%U.version_util.set_default;", &none), 0);
  EXPECT_EQ(view(conn()), (std::vector<int64_t>{-1, -2, 1, 3}));
}

// What a direct edit of DEFAULT through a view's trigger asks for: a new
// branch state under DEFAULT's state that DEFAULT moves to, through the
// package function's OUT argument; once DEFAULT has moved, the same call
// answers "version has moved" and changes nothing. Row ids come from the
// table's sequence through a package function in plain SQL.
TEST_F(StateWrites, TriggerPackageMembersThroughTheLibrary) {
  static const char *const kPackages[] = {"version_user_ddl", nullptr};
  repotest::load_packages(owner(), kPackages);
  int64_t a = make_state(0);
  repotest::exec(conn(), db_wformat("UPDATE versions SET state_id = %lld", (long long)a));
  const char *branch =
      ":ret := %U.version_user_ddl.new_branch_state (:current_state, :current_lineage, "
      ":new_state);";
  IntValues v{{{":ret", -1}, {":current_state", a}, {":current_lineage", a}, {":new_state", 0}}};
  ASSERT_EQ(run_block(conn(), branch, &v), 0) << utf8(conn()->xerr.detail);
  const int64_t made = v.binds[3].second;
  EXPECT_EQ(v.binds[0].second, 0);
  EXPECT_GT(made, a);
  repotest::exec(conn(), u"COMMIT");
  EXPECT_EQ(q(u"SELECT state_id FROM versions WHERE name = 'DEFAULT'"), std::to_string(made));
  EXPECT_EQ(q(db_wformat("SELECT parent_state_id || '/' || NVL (TO_CHAR (closing_time), 'open') "
                         "FROM states WHERE state_id = %lld",
                         (long long)made)),
            std::to_string(a) + "/open");
  IntValues again{
      {{":ret", -1}, {":current_state", a}, {":current_lineage", a}, {":new_state", 0}}};
  ASSERT_EQ(run_block(conn(), branch, &again), 0);
  EXPECT_EQ(again.binds[0].second, -20178);
  EXPECT_EQ(q(u"SELECT state_id FROM versions WHERE name = 'DEFAULT'"), std::to_string(made));

  repotest::exec(conn(), u"CREATE SEQUENCE r7 START WITH 100");
  std::u16string next = db_wformat("SELECT %U.version_user_ddl.next_row_id ('%U', 7) FROM DUAL",
                                   owner().c_str(), owner().c_str());
  EXPECT_EQ(q(next), "100");
  EXPECT_EQ(q(next), "101");
}

TEST_F(StateWrites, RangeDeleteIsRefusedWhereAVersionOrABranchNeedsAState) {
  int64_t a = make_state(0), b = make_state(a), c = make_state(b), d = make_state(c);
  EXPECT_EQ(DB_state_range_delete_ok(conn(), a, d), 0);
  EXPECT_EQ(DB_state_range_delete_ok(conn(), 12345, d),
            SE_INVALID_PARAM_VALUE);  // not in d's lineage
  int64_t branch = make_state(b);
  EXPECT_EQ(DB_state_range_delete_ok(conn(), a, d), -176);
  EXPECT_EQ(DB_state_range_delete_ok(conn(), b, d), 0);
  repotest::exec(conn(), db_wformat("UPDATE versions SET state_id = %lld", (long long)c));
  EXPECT_EQ(DB_state_range_delete_ok(conn(), b, d), -174);
  (void)branch;
}

TEST_F(StateWrites, TwoConnectionsMakingStatesUnderOneParentStayConsistent) {
  auto other = open_another();
  for (int round = 0; round < 4; round++) {
    SCOPED_TRACE(round);
    int64_t parent = make_state(0);
    SE_StateRecord rec = get(parent, 1);
    std::vector<int64_t> ids = lineage_of(rec);
    ids.push_back(parent);
    std::free(rec.lineage);
    State under(parent, parent, ids);
    under.rec.closing_time = 1;
    struct Made {
      int64_t id = 0, lineage = 0;
      int when = 0, rc = -1;
    } made[2];
    DB_ConnectionRecord *conns[2] = {conn(), other->get()};
    std::thread second([&] {
      made[1].rc = DB_sp_states_def_insert(conns[1], &under.rec, &made[1].id, &made[1].lineage,
                                           &made[1].when);
    });
    made[0].rc =
        DB_sp_states_def_insert(conns[0], &under.rec, &made[0].id, &made[0].lineage, &made[0].when);
    second.join();
    ASSERT_EQ(made[0].rc, 0) << utf8(conns[0]->xerr.detail);
    ASSERT_EQ(made[1].rc, 0) << utf8(conns[1]->xerr.detail);
    EXPECT_NE(made[0].id, made[1].id);
    // One continues the parent's lineage, the other starts its own; each
    // lineage runs from 0 through the parent to the new state.
    EXPECT_NE(made[0].lineage, made[1].lineage);
    EXPECT_TRUE(made[0].lineage == parent || made[1].lineage == parent);
    for (const Made &m : made) {
      std::vector<int64_t> expected = ids;
      expected.push_back(m.id);
      EXPECT_EQ(lineage_rows(m.lineage, m.id), expected);
      EXPECT_EQ(lineage(m.id).second, ids);
    }
  }
}

TEST_F(StateWrites, ModifiedTablesAreReadFromIdsSelectsAndSubqueries) {
  int64_t a = make_state(0), b = make_state(a);
  for (auto [state, reg] : {std::pair<int64_t, int>{a, 3}, {b, 5}, {b, 0}, {0, 9}})
    repotest::exec(conn(), db_wformat("INSERT INTO mvtables_modified VALUES (%lld, %d)",
                                      (long long)state, reg));
  auto bits = [&](auto &&call) {
    SE_BITMAP bm = SES_Bitmap_Create(16, 0);
    int rc = call(bm);
    std::string set;
    for (int i = 0; i < 16; i++)
      if (SES_Bitmap_Test(bm, i)) set += std::to_string(i + 1) + " ";
    SES_Bitmap_Destroy(bm);
    return std::to_string(rc) + ":" + set;
  };
  SE_StateRecord rec = get(b);
  // The repository's number collection type carries the id lists.
  ASSERT_EQ(DB_instance_system_multiset_create(conn()), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(db_oci_get_tdo(conn(), (owner() + u".QELNUMTAB").c_str(), &conn()->numtab_tdo), 0);
  const char *const by_ids = "mvtables_modified WHERE state_id IN (select";
  const ub4 prepares = QELOCIStmtPrepares(by_ids);
  EXPECT_EQ(bits([&](SE_BITMAP bm) { return DB_state_get_modified_mvtables(conn(), &rec, bm); }),
            "0:5 ");
  std::u16string list = db_wformat("%lld,%lld", (long long)a, (long long)b);
  EXPECT_EQ(bits([&](SE_BITMAP bm) {
              return DB_state_list_get_modified_mvtables(conn(), nullptr, list.c_str(), nullptr,
                                                         bm);
            }),
            "0:3 5 ");
  // One statement for lists of one and of two ids, kept on the connection.
  EXPECT_EQ(QELOCIStmtPrepares(by_ids) - prepares, 1u);
  EXPECT_EQ(conn()->mod_mvtables_slot.prepared, 1);
  std::u16string select = u"SELECT lineage_id FROM state_lineages WHERE lineage_name = " +
                          db_wformat("%lld", (long long)a);
  EXPECT_EQ(bits([&](SE_BITMAP bm) {
              return DB_state_list_get_modified_mvtables(conn(), nullptr, select.c_str(), nullptr,
                                                         bm);
            }),
            "0:3 5 9 ");
  // A list text that is no one query runs nothing.
  hostiletest::CanaryWatch watch(conn());
  for (const auto &h : hostiletest::hostile_texts(select)) {
    if (std::string(h.name) == "a set operator") continue;  // a query may hold one
    SCOPED_TRACE(h.name);
    std::string got = bits([&](SE_BITMAP bm) {
      return DB_state_list_get_modified_mvtables(conn(), nullptr, h.text.c_str(), nullptr, bm);
    });
    if (!h.may_run) {
      EXPECT_EQ(got, "-66:");
    }
    watch.expect_untouched();
  }
  // A subquery's statement is kept for its text: run again, it is not
  // prepared again; another text (another suffix) is, and so is the first
  // text after it.
  State at_b(b, a, {0, a});
  DB_ListSubquery sq7{}, sq8{};
  sq7.suffix = '7';
  sq8.suffix = '8';
  ASSERT_EQ(DB_state_lineage_subquery(conn(), &at_b.rec, &sq7), 0);
  ASSERT_EQ(DB_state_lineage_subquery(conn(), &at_b.rec, &sq8), 0);
  const char *const by_subquery = "mvtables_modified WHERE state_id IN (";
  const struct {
    const DB_ListSubquery *sq;
    ub4 prepares;  // of the modified-tables statement, so far
  } subqueries[] = {{&sq7, 1}, {&sq7, 1}, {&sq8, 2}, {&sq7, 3}};
  const ub4 before = QELOCIStmtPrepares(by_subquery);
  for (const auto &c : subqueries) {
    SCOPED_TRACE(c.sq->suffix);
    EXPECT_EQ(bits([&](SE_BITMAP bm) {
                return DB_state_list_get_modified_mvtables(conn(), nullptr, nullptr, c.sq, bm);
              }),
              "0:3 5 9 ");
    EXPECT_EQ(QELOCIStmtPrepares(by_subquery) - before, c.prepares);
    EXPECT_EQ(conn()->mod_mvtables_by_logfile_slot.prepared, 1);
  }
  std::free(sq7.text);
  std::free(sq8.text);
  // Unflagging is left to the package's save; nothing changes here.
  EXPECT_EQ(DB_state_unflag_modified_mvtables(conn(), &rec), 0);
  EXPECT_EQ(DB_state_list_unflag_modified_mvtables(conn(), nullptr, list.c_str()), 0);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM mvtables_modified"), "4");
  EXPECT_EQ(bits([&](SE_BITMAP bm) {
              return DB_state_list_get_modified_mvtables(conn(), nullptr, nullptr, nullptr, bm);
            }),
            "-1:");
}

}  // namespace
