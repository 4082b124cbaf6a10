// Moving edits between states on the real server, over one fixture of two
// lineages: PARCELS (1 a, 2 b, 3 c) with
//   s1 (under 0): adds 4 d, updates 1 to a1, deletes 3;
//   s2 (under s1): updates 4 to d2, adds 5 e and 6 f, deletes 2;
//   s3 (under s2): updates 5 to e3, deletes 1, adds 7 g;
//   s4 (under s1, a lineage of its own): updates 4 to d4, deletes 2;
//   s5 (under s3): deletes 6, updates 7 to g5.
// Trimming and making a state the base must leave every surviving state
// seeing exactly the rows it saw (SELECT * FROM the state's clause, before
// and after); copying and restoring rows change only the rows they name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_conn.h"
#include "db_instance.h"
#include "db_logfile.h"
#include "db_session_trace.h"
#include "db_versioning.h"
#include "mv_fixture.h"
#include "oci_fault.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "qel_test_db.h"
#include "translate.h"
#include "versioning_fixture.h"

namespace versiontest {
namespace {

// The statements a traced connection runs, as its trace sees each.
std::vector<std::string> g_kept_sql;
int S_keep_sql(DB_ConnectionRecord *conn) {
  g_kept_sql.emplace_back(conn->session_trace->sql_text);
  return 0;
}

class StateMoves : public MvViewTest {
 protected:
  // Copies the rows' versions s4 shows into s2 (each by its lineage
  // string); the copy's status.
  int copy_rows_from_s4_to_s2(const int32_t *rows, int32_t count) {
    SE_StateRecord src{}, dst{};
    src.state_id = s4;
    src.lineage_name = lineage_name_of(s4);
    dst.state_id = s2;
    dst.lineage_name = lineage_name_of(s2);
    SE_WCHAR *sl = nullptr, *tl = nullptr;
    int rc = DB_state_lineage_string(conn(), &src, nullptr, nullptr, &sl, 1, 0, 6);
    if (rc == 0) rc = DB_state_lineage_string(conn(), &dst, nullptr, nullptr, &tl, 1, 0, 6);
    if (rc == 0)
      rc = DB_registered_table_copy_state_rows(conn(), &r_, s4, sl, src.lineage_name, s2, tl,
                                               dst.lineage_name, rows, count);
    std::free(sl);
    std::free(tl);
    return rc;
  }
  void SetUp() override {
    MvViewTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    r_ = make();
    ASSERT_EQ(DB_log_init(conn()), 0);
    s1 = make_state(0);
    s2 = make_state(s1);
    s3 = make_state(s2);
    s4 = make_state(s1);
    s5 = make_state(s3);
    add(4, "d", s1);
    replace(1, 0, "a1", s1);
    drop(3, 0, s1);
    replace(4, s1, "d2", s2);
    add(5, "e", s2);
    add(6, "f", s2);
    drop(2, 0, s2);
    replace(5, s2, "e3", s3);
    drop(1, s1, s3);
    add(7, "g", s3);
    replace(4, s1, "d4", s4);
    drop(2, 0, s4);
    drop(6, s2, s5);
    replace(7, s3, "g5", s5);
  }

  void add(int row, const char *name, int64_t state) {
    repotest::exec(conn(), db_wformat("INSERT INTO a7 (objectid, name, qel_state_id) VALUES "
                                      "(%d, '%s', %lld)",
                                      row, name, (long long)state));
  }
  void drop(int row, int64_t from, int64_t at) {
    repotest::exec(conn(), db_wformat("INSERT INTO d7 (deleted_at, qel_deletes_row_id, "
                                      "qel_state_id) VALUES (%lld, %d, %lld)",
                                      (long long)at, row, (long long)from));
  }
  void replace(int row, int64_t from, const char *name, int64_t at) {
    drop(row, from, at);
    add(row, name, at);
  }

  std::map<int64_t, std::string> seen_by(const std::vector<int64_t> &states) {
    std::map<int64_t, std::string> out;
    for (int64_t s : states) out[s] = seen(s);
    return out;
  }

  std::u16string id(int64_t state) { return db_wformat("%lld", (long long)state); }

  // Trims low into high: the run low..high of the lineage by subqueries 1
  // and 2; the trimmed states by subqueries 3 and 4 or by the literal
  // list; then the states themselves (parent: low's parent). The trim's
  // status.
  int trim(int64_t low, int64_t high_id, int64_t parent, bool by_subqueries,
           const std::u16string &list) {
    SE_StateRecord high{};
    EXPECT_EQ(DB_state_get_by_id(conn(), high_id, 1, &high), 0);
    DB_ListSubquery sq[4] = {};
    for (int i = 0; i < 4; i++) sq[i].suffix = static_cast<char>('1' + i);
    EXPECT_EQ(DB_state_partial_lineage_subquery(conn(), &high, low, &sq[0]), 0);
    EXPECT_EQ(DB_state_partial_lineage_subquery(conn(), &high, low, &sq[1]), 0);
    if (by_subqueries) {
      EXPECT_EQ(DB_state_list_subquery(conn(), &low, 1, high.lineage_name, &sq[2]), 0);
      EXPECT_EQ(DB_state_list_subquery(conn(), &low, 1, high.lineage_name, &sq[3]), 0);
    }
    for (int i = 0; i < 4; i++) sq[i].bind = i < 2 || by_subqueries;
    int rc = DB_registered_table_trim_states(conn(), &r_, high_id, low, 0, list.c_str(), &sq[0],
                                             &sq[1], &sq[2], &sq[3], 0);
    if (rc == 0) {
      EXPECT_EQ(DB_sp_states_def_trim_lineage(conn(), &low, 1, parent, high_id), 0)
          << utf8(conn()->xerr.message) << " " << utf8(conn()->xerr.detail);
    }
    for (DB_ListSubquery &q : sq) std::free(q.text);
    std::free(high.lineage);
    return rc;
  }
  // Trims s2 into s3.
  int trim_s2(bool by_subqueries, const std::u16string &list) {
    return trim(s2, s3, s1, by_subqueries, list);
  }

  // The statements an operation runs, as the connection's trace sees them;
  // *rc the operation's status.
  std::vector<std::string> traced(const std::function<int()> &operation, int *rc) {
    auto *trace = static_cast<DB_SessionTrace *>(calloc(1, sizeof(DB_SessionTrace)));
    trace->level = 2;
    trace->write_sql_row = S_keep_sql;
    g_kept_sql.clear();
    conn()->session_trace = trace;
    *rc = operation();
    conn()->session_trace = nullptr;
    free(trace);
    return g_kept_sql;
  }

  // The server's plan of a statement of the library, with the server's
  // hash memory at its floor.
  std::string plan_at_the_floor(const std::string &statement) {
    std::shared_ptr<const oci_pg::Translation> t = oci_pg::translate(statement);
    EXPECT_EQ(t->ora_error, 0) << t->ora_message << "\n" << statement;
    return qeltest::server_plan(t->sql, "SET LOCAL work_mem = '64kB'; SET LOCAL search_path = \"" +
                                            utf8(owner()) + "\", public");
  }

  // The state-select clause of a filter type from source to difference
  // over PARCELS as the fixture's entry names it.
  std::string clause(int type, int64_t source, int64_t difference) {
    SE_StateRecord a{}, b{};
    EXPECT_EQ(DB_state_get_by_id(conn(), source, 1, &a), 0);
    EXPECT_EQ(DB_state_get_by_id(conn(), difference, 1, &b), 0);
    const std::u16string text =
        filter_clause(conn(), type, &a, &b, parcels_entry(), owner().c_str());
    std::free(a.lineage);
    std::free(b.lineage);
    return utf8(text);
  }

  SE_Registration r_{};
  int64_t s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0;
};

// A statement with each anti-join against the delete records or the adds
// rows written back as the NOT IN of the row ids (or of the pairs) that it
// stands for: "NOT EXISTS (SELECT <hint> 1 FROM <t> WHERE <inner> = x.<c>
// [AND <inner2> = x.<c2>] AND|)" becomes "(x.<c>[,x.<c2>]) NOT IN (SELECT
// <hint> <inner>[,<inner2>] FROM <t> WHERE |)".
std::string as_not_in(std::string sql) {
  static const std::regex head(
      "NOT EXISTS \\(SELECT\\s*(/\\*\\+[^*]*\\*/)?\\s*1\\s+FROM\\s+([^()]*?)\\s+WHERE\\s+"
      "([\\w.]+) = ((?:a|b|u|asec)\\.\\w+)(?: AND ((?:d\\.)?QEL_STATE_ID) = "
      "((?:a|b|u|asec)\\.QEL_STATE_ID))?( AND |\\))",
      std::regex::icase);
  std::string out;
  std::smatch m;
  while (std::regex_search(sql, m, head)) {
    std::string inner = m[3].str(), outer = m[4].str();
    if (m[5].matched) {
      inner += "," + m[5].str();
      outer = "(" + outer + "," + m[6].str() + ")";
    }
    out += m.prefix().str() + outer + " NOT IN (SELECT " + m[1].str() + " " + inner + " FROM " +
           m[2].str() + (m[7].str() == ")" ? ")" : " WHERE ");
    sql = m.suffix().str();
  }
  return out + sql;
}

// "id:name" of the rows of a query whose select list names OBJECTID and
// NAME, ordered.
std::string rows_of_select(DB_ConnectionRecord *conn, const std::string &select) {
  const bool parenthesized = select.rfind("(", 0) == 0;
  return repotest::query_list(
      conn, db_wformat("SELECT OBJECTID || ':' || NAME FROM %s%s%s q "
                       "ORDER BY 1",
                       parenthesized ? "" : "(", select.c_str(), parenthesized ? "" : ")"));
}

TEST_F(StateMoves, FixtureStatesSeeTheirRows) {
  const std::map<int64_t, std::string> expected = {
      {0, "1:a,2:b,3:c"},        {s1, "1:a1,2:b,4:d"}, {s2, "1:a1,4:d2,5:e,6:f"},
      {s3, "4:d2,5:e3,6:f,7:g"}, {s4, "1:a1,4:d4"},    {s5, "4:d2,5:e3,7:g5"}};
  EXPECT_EQ(seen_by({0, s1, s2, s3, s4, s5}), expected);
}

TEST_F(StateMoves, TrimmingKeepsWhatEverySurvivingStateSees) {
  const std::vector<int64_t> survivors = {0, s1, s3, s4, s5};
  const std::map<int64_t, std::string> before = seen_by(survivors);
  conn()->trim_locking_type = 2;
  EXPECT_EQ(trim_s2(true, id(s2)), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(seen_by(survivors), before);
  // Nothing of s2 is left in the delta tables; s5's deletion of row 6 now
  // names the state the row lives in.
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM a7 WHERE qel_state_id = " + id(s2)), "0");
  EXPECT_EQ(
      q(u"SELECT COUNT(*) FROM d7 WHERE qel_state_id = " + id(s2) + u" OR deleted_at = " + id(s2)),
      "0");
  EXPECT_EQ(q(u"SELECT qel_state_id FROM d7 WHERE qel_deletes_row_id = 6"), std::to_string(s3));
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM states WHERE state_id = " + id(s2)), "0");
}

TEST_F(StateMoves, TrimmingByTheLiteralListMatchesTheSubqueries) {
  const std::vector<int64_t> survivors = {0, s1, s3, s4, s5};
  const std::map<int64_t, std::string> before = seen_by(survivors);
  conn()->trim_locking_type = 1;
  EXPECT_EQ(trim_s2(false, u"1); DELETE FROM a7 --"), SE_INVALID_PARAM_VALUE);
  EXPECT_EQ(seen_by(survivors), before);
  EXPECT_EQ(trim_s2(false, id(s2)), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(seen_by(survivors), before);
}

// A literal list is bound as one collection (without the repository's
// collection type, as above, it is written in): the trims of one state and
// of a 10,000-state list run the same four statement texts, kept prepared
// in the connection's statement cache from the first trim on.
TEST_F(StateMoves, TrimmingBindsItsListAndReusesItsCachedStatements) {
  // The repository's collection type, as the installation makes it.
  ASSERT_EQ(DB_instance_system_multiset_create(conn()), 0) << utf8(conn()->xerr.message);
  const std::u16string type = owner() + u".QELNUMTAB";
  ASSERT_EQ(db_oci_get_tdo(conn(), type.c_str(), &conn()->numtab_tdo), 0);
  conn()->trim_locking_type = 1;
  ASSERT_EQ(trim_s2(false, id(s2)), 0) << utf8(conn()->xerr.message);
  struct Cached {
    std::u16string text;
    OCIStmt *handle;
  };
  auto cached = [&] {
    std::vector<Cached> out;
    for (int32_t kind = 11; kind <= 14; kind++) {
      DB_GenericCursorNode *node = nullptr;
      EXPECT_EQ(db_cache_generic_scan_by_id(conn(), r_.registration_id, kind, &node), 0) << kind;
      out.push_back(node && node->sda.sql_text ? Cached{node->sda.sql_text, node->sda.stmthp}
                                               : Cached{u"", nullptr});
    }
    return out;
  };
  const std::vector<Cached> first = cached();
  EXPECT_NE(first[3].text.find(u":numtab"), std::u16string::npos) << utf8(first[3].text);
  EXPECT_EQ(first[3].text.find(id(s2)), std::u16string::npos) << "no literal state list";
  // s3 into s5 over s3 and 9,999 states that do not exist.
  const std::vector<int64_t> survivors = {0, s1, s4, s5};
  const std::map<int64_t, std::string> before = seen_by(survivors);
  std::u16string list = id(s3);
  for (int i = 0; i < 9999; i++) list += u"," + id(1000000 + i);
  ASSERT_EQ(trim(s3, s5, s1, false, list), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(seen_by(survivors), before);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM a7 WHERE qel_state_id = " + id(s3)), "0");
  EXPECT_EQ(
      q(u"SELECT COUNT(*) FROM d7 WHERE qel_state_id = " + id(s3) + u" OR deleted_at = " + id(s3)),
      "0");
  const std::vector<Cached> second = cached();
  for (size_t k = 0; k < first.size(); k++) {
    EXPECT_FALSE(first[k].text.empty()) << "kind " << 11 + k;
    EXPECT_EQ(utf8(second[k].text), utf8(first[k].text)) << "kind " << 11 + k;
    EXPECT_EQ(second[k].handle, first[k].handle) << "kind " << 11 + k << " prepared once";
  }
}

// Past the connection's ceiling a trim's cached statements may go after a
// use, but the registration's entries stay in the statement cache, each
// counted once in the held statements from its add until the
// registration's entries are released; the next trim prepares again what
// went, and every surviving state sees what it saw. The first trim holds
// one statement more than its four entries: the lineage trim's package
// call (version_util), which the connection keeps prepared in a slot of
// its own until its statements are freed at log-off.
TEST_F(StateMoves, AtTheCeilingTheTrimsEntriesCountOnceUntilTheirRelease) {
  ASSERT_EQ(DB_instance_system_multiset_create(conn()), 0) << utf8(conn()->xerr.message);
  const std::u16string type = owner() + u".QELNUMTAB";
  ASSERT_EQ(db_oci_get_tdo(conn(), type.c_str(), &conn()->numtab_tdo), 0);
  conn()->trim_locking_type = 1;
  // Two more states under s5, for a third trim.
  const int64_t s6 = make_state(s5);
  add(8, "h", s6);
  const int64_t s7 = make_state(s6);
  replace(8, s6, "h7", s7);
  // The trim's entries of the registration, read without counting a hit;
  // with `prepared`, those that hold a statement.
  auto entries = [&](bool prepared) {
    int n = 0;
    for (int32_t i = 0; i < conn()->generic_cache_slots_used; i++) {
      const DB_CursorCacheSlot &slot = conn()->generic_cache[i];
      if (slot.key != r_.registration_id) continue;
      for (auto *e = static_cast<const DB_GenericCursorNode *>(slot.head); e; e = e->next)
        if (e->in_use && e->query_type >= 11 && e->query_type <= 14 && (!prepared || e->sda.stmthp))
          n++;
    }
    return n;
  };
  const int32_t ceiling = conn()->max_held_cursors;
  const int32_t before = conn()->held_cursors;
  ASSERT_EQ(trim_s2(true, id(s2)), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(entries(false), 4);
  EXPECT_EQ(entries(true), 4);
  const int32_t held = conn()->held_cursors;
  // The four entries, and the lineage trim's kept package call.
  EXPECT_EQ(conn()->trim_state_slot.prepared, 1);
  EXPECT_EQ(held, before + 4 + 1);
  conn()->max_held_cursors = held - 1;
  const struct {
    const char *name;
    int64_t low, high, parent;
    std::vector<int64_t> survivors;
  } trims[] = {
      {"s3_into_s5_runs_the_kept_statements", s3, s5, s1, {0, s1, s4, s5, s6, s7}},
      {"s6_into_s7_prepares_them_again", s6, s7, s5, {0, s1, s4, s5, s7}},
  };
  for (const auto &t : trims) {
    SCOPED_TRACE(t.name);
    const std::map<int64_t, std::string> seen = seen_by(t.survivors);
    ASSERT_EQ(trim(t.low, t.high, t.parent, true, id(t.low)), 0) << utf8(conn()->xerr.message);
    EXPECT_EQ(seen_by(t.survivors), seen);
    EXPECT_EQ(entries(false), 4) << "the entries stay the registration's";
    EXPECT_EQ(entries(true), 0) << "their statements go after the use";
    EXPECT_EQ(conn()->held_cursors, held);
  }
  conn()->max_held_cursors = ceiling;
  db_cache_generic_release_by_id(conn(), r_.registration_id);
  EXPECT_EQ(entries(false), 0);
  EXPECT_EQ(conn()->held_cursors, held - 4) << "the release uncounts each entry once";
  EXPECT_EQ(conn()->held_cursors, before + conn()->trim_state_slot.prepared)
      << "what stays is the connection's kept package call";
}

TEST_F(StateMoves, MakingAStateTheBaseKeepsWhatItsDescendantsSee) {
  const std::vector<int64_t> descendants = {s1, s2, s3, s4, s5};
  const std::map<int64_t, std::string> before = seen_by(descendants);
  conn()->trim_locking_type = 2;
  ASSERT_EQ(DB_registered_table_make_state_base(conn(), &r_, s1, 0, id(s1).c_str(), id(s1).c_str()),
            0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(seen_by(descendants), before);
  // The base holds what s1 showed; no delta row belongs to s1 any more.
  EXPECT_EQ(base_rows(), "1:a1,2:b,4:d");
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM a7 WHERE qel_state_id = " + id(s1)), "0");
  EXPECT_EQ(
      q(u"SELECT COUNT(*) FROM d7 WHERE qel_state_id = " + id(s1) + u" OR deleted_at = " + id(s1)),
      "0");
  EXPECT_EQ(DB_registered_table_make_state_base(conn(), &r_, s1, 0, u"1) OR (1=1", u"1"),
            SE_INVALID_PARAM_VALUE);
  // A step the server refuses (s2's row 5 "e" may not enter the base): the
  // move is undone and the failure's line names that step.
  repotest::exec(conn(), u"ALTER TABLE parcels ADD CONSTRAINT no_e CHECK (name <> 'e')");
  std::string lines;
  SES_errlog_set_capture(
      [](void *to, SE_ERRLOG, int, const char *line) {
        *static_cast<std::string *>(to) += std::string(line) + "\n";
      },
      &lines);
  EXPECT_EQ(DB_registered_table_make_state_base(conn(), &r_, s2, 0, id(s2).c_str(), id(s2).c_str()),
            SE_DB_IO_ERROR);
  SES_errlog_set_capture(nullptr, nullptr);
  EXPECT_NE(lines.find("DB_registered_table_make_state_base ("), std::string::npos) << lines;
  EXPECT_NE(lines.find("Error when copying rows between states."), std::string::npos) << lines;
  EXPECT_EQ(base_rows(), "1:a1,2:b,4:d") << "the base rows s2 replaced are back";
  repotest::exec(conn(), u"ALTER TABLE parcels DROP CONSTRAINT no_e");
  repotest::exec(conn(), u"ALTER TABLE d7 RENAME TO d7_gone");
  conn()->trim_locking_type = 1;
  EXPECT_EQ(DB_registered_table_make_state_base(conn(), &r_, s2, 0, id(s2).c_str(), id(s2).c_str()),
            -37);
  EXPECT_EQ(base_rows(), "1:a1,2:b,4:d") << "a failed move changes nothing";
}

// Folding a run of states keeps the adds rows no folded state replaced:
// the statement that inserts them into the base is planned by the server
// as an anti-join against the run's delete records, even with its hash
// memory at the floor (a NOT IN of pairs is never made a join: past that
// memory its subquery is compared row by row for every adds row), and it
// keeps exactly the rows the highest folded state saw.
TEST_F(StateMoves, FoldingARunInsertsItsSurvivingRowsByAnAntiJoin) {
  const std::vector<int64_t> descendants = {s2, s3, s5};
  const std::map<int64_t, std::string> before = seen_by(descendants);
  const std::u16string run = id(s1) + u"," + id(s2);
  int rc = 0;
  const std::vector<std::string> sql = traced(
      [&] {
        return DB_registered_table_make_state_base(conn(), &r_, s2, 0, run.c_str(), run.c_str());
      },
      &rc);
  ASSERT_EQ(rc, 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(seen_by(descendants), before);
  EXPECT_EQ(base_rows(), "1:a1,4:d2,5:e,6:f") << "s1's row 4 was replaced in s2";
  std::string insert;
  for (const std::string &statement : sql)
    if (statement.rfind("INSERT INTO", 0) == 0) insert = statement;
  ASSERT_FALSE(insert.empty());
  const std::string plan = plan_at_the_floor(insert);
  EXPECT_NE(plan.find("Anti Join"), std::string::npos) << plan;
  EXPECT_EQ(plan.find("SubPlan"), std::string::npos) << plan;
}

// Every statement kind that keeps rows no delete record (or no adds row of
// another sublineage) names does so by an anti-join the server plans as a
// join even with its hash memory at the floor (an "Anti Join" for each
// NOT EXISTS, no NOT of a subplan: a NOT IN list is never made a join, and
// past the hash memory it is compared row by row for every outer row), and the
// statement shows the rows the NOT IN form of it shows. The one-state and
// two-state filters are made here; saving to base and making a lineage the
// single version are run (and rolled back) for the statements they write.
TEST_F(StateMoves, EveryDeletesAntiJoinIsPlannedAsAJoinAndKeepsTheNotInRows) {
  struct Case {
    const char *what;
    std::function<std::vector<std::string>()> statements;
  };
  auto filter = [this](int type, const int64_t &source, const int64_t &difference) {
    return [this, type, &source, &difference] {
      return std::vector<std::string>{"SELECT * FROM " + clause(type, source, difference)};
    };
  };
  auto operation = [this](std::function<int()> run) {
    return [this, run] {
      int rc = 0;
      std::vector<std::string> sql = traced(run, &rc);
      EXPECT_EQ(rc, 0) << utf8(conn()->xerr.message) << " " << utf8(conn()->xerr.detail);
      repotest::exec(conn(), u"ROLLBACK");
      return sql;
    };
  };
  DB_ListSubquery lineage{};
  lineage.suffix = '1';
  lineage.bind = 1;
  const Case cases[] = {
      {"standard", filter(DB_FILTER_STANDARD, s5, s5)},
      {"standard, lineage join", filter(DB_FILTER_STANDARD_SL_JOIN, s5, s5)},
      {"insert", filter(DB_FILTER_INSERT, s5, s5)},
      {"insert, lineage join", filter(DB_FILTER_INSERT_SL_JOIN, s5, s5)},
      {"unchanged/updated", filter(DB_FILTER_NOCHANGE_UPDATE, s4, s5)},
      {"unchanged/deleted", filter(DB_FILTER_NOCHANGE_DELETE, s4, s5)},
      {"updated/unchanged", filter(DB_FILTER_UPDATE_NOCHANGE, s5, s4)},
      {"updated/updated", filter(DB_FILTER_UPDATE_UPDATE, s5, s4)},
      {"updated/deleted", filter(DB_FILTER_UPDATE_DELETE, s5, s4)},
      {"inserted", filter(DB_FILTER_VERSION_INSERT, s5, s4)},
      {"updated", filter(DB_FILTER_DIFF_UPDATE, s5, s4)},
      {"inserted or restored", filter(DB_FILTER_DIFF_INSERT_RESTORE, s5, s4)},
      {"single version", operation([&] {
         return DB_registered_table_make_single_version(conn(), &r_, s5, lineage_name_of(s5));
       })},
      {"save to base", operation([&] {
         SE_StateRecord rec{};
         EXPECT_EQ(DB_state_get_by_id(conn(), s5, 1, &rec), 0);
         EXPECT_EQ(DB_state_lineage_subquery(conn(), &rec, &lineage), 0);
         std::free(rec.lineage);
         return DB_registered_table_save_to_base(conn(), &r_, s5, 0, &lineage, nullptr, nullptr);
       })},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int anti_joins = 0;
    for (std::string sql : c.statements()) {
      sql = utf8(with_value(
          with_value(db_wformat("%s", sql.c_str()), u":lineage_name1", lineage.lineage_name),
          u":state_id1", lineage.state_id));
      static const std::regex not_exists("NOT EXISTS", std::regex::icase);
      const size_t n = static_cast<size_t>(std::distance(
          std::sregex_iterator(sql.begin(), sql.end(), not_exists), std::sregex_iterator()));
      if (n == 0) continue;
      anti_joins += static_cast<int>(n);
      const std::string plan = plan_at_the_floor(sql);
      size_t joins = 0;
      for (size_t at = 0; (at = plan.find("Anti Join", at)) != std::string::npos; at++) joins++;
      EXPECT_GE(joins, n) << sql << "\n" << plan;
      static const std::regex not_in_subplan("NOT \\((hashed )?SubPlan");
      EXPECT_FALSE(std::regex_search(plan, not_in_subplan)) << sql << "\n" << plan;
      // What the NOT IN form gets instead.
      const std::string old_plan = plan_at_the_floor(as_not_in(sql));
      EXPECT_TRUE(std::regex_search(old_plan, not_in_subplan)) << as_not_in(sql) << "\n"
                                                               << old_plan;
      // The rows: of the filter, or of the select an INSERT writes.
      const std::regex select_at("^\\s*INSERT\\s+INTO\\s+\\S+\\s+", std::regex::icase);
      std::smatch m;
      std::string select = sql;
      if (std::regex_search(sql, m, select_at))
        select = m.suffix().str();
      else if (sql.rfind("SELECT", 0) != 0)
        continue;
      const std::string old_form = as_not_in(select);
      EXPECT_EQ(old_form.find("NOT EXISTS"), std::string::npos) << old_form;
      EXPECT_EQ(rows_of_select(conn(), select), rows_of_select(conn(), old_form)) << select << "\n"
                                                                                  << old_form;
    }
    EXPECT_GT(anti_joins, 0);
  }
  std::free(lineage.text);
}

TEST_F(StateMoves, RestoringRowsUndoesOneStatesEdits) {
  const int32_t rows[] = {4, 5, 9};
  ASSERT_EQ(DB_registered_table_restore_rows(conn(), &r_, s2, rows, 3), 0)
      << utf8(conn()->xerr.message);
  repotest::exec(conn(), u"COMMIT");
  // s2 sees s1's row 4 again and no longer its own row 5; row 2 stays
  // deleted, 6 added.
  EXPECT_EQ(seen(s2), "1:a1,4:d,6:f");
  EXPECT_EQ(seen(s1), "1:a1,2:b,4:d");
  EXPECT_EQ(seen(s4), "1:a1,4:d4");
  // A state that never edited the rows: nothing changes.
  const std::string a = q(u"SELECT COUNT(*) FROM a7"), d = q(u"SELECT COUNT(*) FROM d7");
  ASSERT_EQ(DB_registered_table_restore_rows(conn(), &r_, s1, rows + 1, 2), 0);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM a7") + "/" + q(u"SELECT COUNT(*) FROM d7"), a + "/" + d);
}

TEST_F(StateMoves, RestoringFromALineageUndoesEachRowsLatestEdit) {
  const int32_t rows[] = {1, 5, 7, 3};
  ASSERT_EQ(DB_registered_table_restore_rows_from_lineage_by_rowid(conn(), &r_, s3,
                                                                   lineage_name_of(s3), rows, 4),
            0)
      << utf8(conn()->xerr.message);
  // Row 1's deletion in s3 is undone, row 5's update loses both entries
  // (s2's version shows), row 7's insert goes, row 3's deletion in s1 is
  // its latest edit along the lineage and is undone as well.
  EXPECT_EQ(seen(s3), "1:a1,3:c,4:d2,5:e,6:f");
  EXPECT_EQ(seen(s4), "1:a1,3:c,4:d4");
  // The temporary table is gone, so a second restore makes it again.
  ASSERT_EQ(DB_registered_table_restore_rows_from_lineage_by_rowid(conn(), &r_, s3,
                                                                   lineage_name_of(s3), rows, 1),
            0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(seen(s3), "1:a,3:c,4:d2,5:e,6:f");
}

TEST_F(StateMoves, CopyingStateRowsTakesTheSourcesVersions) {
  // Row 2 is deleted in s4: it is left alone in s2.
  const int32_t rows[] = {4, 2, 1};
  EXPECT_EQ(copy_rows_from_s4_to_s2(rows, 3), 0)
      << utf8(conn()->xerr.message) << " " << utf8(conn()->xerr.detail);
  repotest::exec(conn(), u"COMMIT");
  EXPECT_EQ(seen(s2), "1:a1,4:d4,5:e,6:f");
  EXPECT_EQ(seen(s4), "1:a1,4:d4");
  EXPECT_EQ(seen(s1), "1:a1,2:b,4:d");
  // One adds row of s2 per copied row.
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT objectid || ':' || name FROM a7 WHERE "
                                 u"qel_state_id = " +
                                     id(s2) + u" ORDER BY objectid"),
            "1:a1,4:d4,5:e,6:f");
}

// Each row move inside the caller's user transaction commits nothing and
// runs no DDL: the caller's rollback takes back the caller's own row and
// the move alike. A move refused halfway undoes only its own changes; the
// caller's row and its open transaction stay.
TEST_F(StateMoves, RowMovesStayInTheCallersTransaction) {
  const int32_t copied[] = {4, 2, 1}, restored[] = {4, 5, 9}, latest[] = {1, 5, 7, 3};
  const int64_t lineage3 = lineage_name_of(s3);
  const struct {
    const char *name;
    std::function<int()> move;
    int64_t state;
    const char *seen;     // what the state sees of the fixture's rows after the move
    const char *refused;  // a statement after the move's first change, refused
    ub4 after;            // after this many runs of it
    int status;           // the move's status then
  } cases[] = {
      {"copy", [&] { return copy_rows_from_s4_to_s2(copied, 3); }, s2, "1:a1,4:d4,5:e,6:f",
       "(DELETED_AT,QEL_DELETES_ROW_ID,QEL_STATE_ID)", 0, SE_DB_IO_ERROR},
      {"restore", [&] { return DB_registered_table_restore_rows(conn(), &r_, s2, restored, 3); },
       s2, "1:a1,4:d,6:f", "WHERE  DELETED_AT", 0, SE_NO_PERMISSIONS},
      {"lineage restore",
       [&] {
         return DB_registered_table_restore_rows_from_lineage_by_rowid(conn(), &r_, s3, lineage3,
                                                                       latest, 4);
       },
       s3, "1:a1,3:c,4:d2,5:e,6:f", "WHERE DELETED_AT", 1, SE_NO_PERMISSIONS},
  };
  const auto deltas = [&] {
    return q(u"SELECT COUNT(*) FROM a7") + "/" + q(u"SELECT COUNT(*) FROM d7") + " " +
           repotest::query_list(conn(),
                                u"SELECT objectid || ':' || name || ':' || qel_state_id FROM a7 "
                                u"ORDER BY 1") +
           " " +
           repotest::query_list(conn(),
                                u"SELECT deleted_at || ':' || qel_deletes_row_id || ':' || "
                                u"qel_state_id FROM d7 ORDER BY 1");
  };
  // The logs' tables are made outside a transaction, which cannot make
  // them (a move inside one is refused -288 before any change while they
  // are missing): a restore of a row s1 never edited makes them.
  const int32_t unedited[] = {9};
  ASSERT_EQ(DB_registered_table_restore_rows(conn(), &r_, s1, unedited, 1), 0);
  repotest::exec(conn(), u"COMMIT");
  const std::string before = deltas(), table = base_rows();
  for (const auto &c : cases) {
    for (bool refused : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (refused ? ", refused" : ""));
      ASSERT_EQ(DB_trans_user_start(conn()), 0);
      dbtest::exec(conn(), u"INSERT INTO parcels (objectid, name) VALUES (50, 'host')");
      if (refused) QELOCIExecuteFaultAfter(c.refused, c.after, 1031);
      const int rc = c.move();
      QELOCIExecuteFault(nullptr, 0);
      EXPECT_EQ(rc, refused ? c.status : 0) << utf8(conn()->xerr.message);
      EXPECT_EQ(db_is_user_trans(conn()), 1);
      EXPECT_EQ(base_rows(), table + ",50:host") << "the caller's row, in its transaction";
      if (refused)
        EXPECT_EQ(deltas(), before) << "the move's own changes undone";
      else
        EXPECT_EQ(seen(c.state), std::string(c.seen) + ",50:host");
      ASSERT_EQ(DB_trans_user_rollback(conn()), 0);
      EXPECT_EQ(base_rows(), table);
      EXPECT_EQ(deltas(), before);
    }
  }
}

// A copy whose logs share a data table leaves no data id pending on the
// connection: a later copy whose logs have tables of their own binds none.
TEST_F(StateMoves, ACopyLeavesNoLogDataIdForTheNextStatement) {
  const int32_t rows[] = {4, 1};
  const int32_t standalone = conn()->max_standalone_logs, session = conn()->allow_session_logfile;
  for (bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "logs in the shared data table" : "logs with tables of their own");
    conn()->max_standalone_logs = shared ? conn()->log_own_table_count : 10;
    conn()->allow_session_logfile = 0;
    EXPECT_EQ(copy_rows_from_s4_to_s2(rows, 2), 0)
        << utf8(conn()->xerr.message) << " " << utf8(conn()->xerr.detail);
    EXPECT_EQ(conn()->lf_data_id_pending, 0);
  }
  conn()->max_standalone_logs = standalone;
  conn()->allow_session_logfile = session;
  repotest::exec(conn(), u"COMMIT");
  EXPECT_EQ(seen(s2), "1:a1,4:d4,5:e,6:f");
  // The logs' own tables and entries go with the connection's logs.
  EXPECT_EQ(DB_log_end(conn()), SE_SUCCESS);
  EXPECT_EQ(DB_log_init(conn()), SE_SUCCESS);
}

}  // namespace
}  // namespace versiontest
