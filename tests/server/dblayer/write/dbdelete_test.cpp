// Deletes against the real server: by where clause and by ids on a layer's
// table, the rows going with their feature and grid rows; what a delete
// that matches nothing answers in each form; an unregistered table's ids in
// statements of 150; a prepared delete run again with new parameter values;
// a versioned table's three tables in schema edit mode; and one row by id.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

#include "db_access.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_query.h"
#include "hostile_text.h"
#include "kvr.h"
#include "oci_fault.h"
#include "qel_status.h"
#include "qel_string.h"
#include "write_fixture.h"
#include "write_internal.h"

namespace writetest {
namespace {

using repotest::utf8;

// The host's registration of T<n>: id n, a layer, row ids in ID; T9<n> is
// a versioned table without a layer, T95<n> one whose row ids are in a
// column needing quotes ("ROW ID").
int S_registration(void *, const SE_WCHAR *table, SE_Registration *out) {
  std::u16string name(reinterpret_cast<const char16_t *>(table));
  size_t dot = name.find(u'.');
  std::u16string owner = dot == std::u16string::npos ? u"" : name.substr(0, dot);
  std::u16string bare = dot == std::u16string::npos ? name : name.substr(dot + 1);
  size_t digits = bare.find_last_not_of(u"0123456789") + 1;
  if (digits >= bare.size() || (bare[0] != u'T' && bare[0] != u't')) return SE_TABLE_NOEXIST;
  int32_t id = std::stoi(std::string(bare.begin() + digits, bare.end()));
  *out = registration(id, owner, bare, id >= 900 ? DB_REG_MULTIVERSION : DB_REG_HAS_LAYER);
  if (id >= 950) SES_wstrcpy(out->rowid_column, u"ROW ID");
  return SE_SUCCESS;
}

class Delete : public WriteTest {
 protected:
  void SetUp() override {
    WriteTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    conn()->host_block.host_registration_cb = S_registration;
  }
  // "rows/features/grid rows left" of layer id.
  std::string left(int32_t id) {
    std::u16string n = S16(id);
    return std::to_string(count_of(u"FROM t" + n)) + "/" + std::to_string(count_of(u"FROM f" + n)) +
           "/" +
           std::to_string(
               count_of(u"FROM s" + n + u" WHERE sp_fid IN (SELECT fid FROM f" + n + u")")) +
           "/" + std::to_string(count_of(u"FROM s" + n));
  }
};

TEST_F(Delete, RowsGoWithTheirFeaturesAndGridRows) {
  layer_rows(11, 6);
  ASSERT_EQ(left(11), "6/6/" + std::to_string(count_of(u"FROM s11")) + "/" +
                          std::to_string(count_of(u"FROM s11")));
  const int32_t six = count_of(u"FROM s11 WHERE sp_fid = (SELECT shape FROM t11 WHERE id = 6)");
  ASSERT_GT(six, 0);
  SE_Registration reg = registration(11, owner(), u"T11", DB_REG_HAS_LAYER);
  const int32_t ids[] = {2, 3};
  const int32_t none[] = {98, 99};
  struct Case {
    const char *name;
    std::function<int(DB_StreamRecord *)> run;
    int status;
    const char *rows;
  } const cases[] = {
      {"by where clause",
       [&](DB_StreamRecord *s) {
         return DB_stream_delete_where(s, (owner() + u".T11").c_str(), u" where id >= 5");
       },
       0, "1,2,3,4"},
      {"by ids", [&](DB_StreamRecord *s) { return DB_stream_delete_by_ids(s, &reg, ids, 2); }, 0,
       "1,4"},
      {"a where clause that matches nothing",
       [&](DB_StreamRecord *s) {
         return DB_stream_delete_where(s, (owner() + u".T11").c_str(), u"id > 50");
       },
       SE_NO_ROW_DELETED, "1,4"},
      {"ids that match nothing",
       [&](DB_StreamRecord *s) { return DB_stream_delete_by_ids(s, &reg, none, 2); }, 0, "1,4"},
      {"one row by id", [&](DB_StreamRecord *s) { return DB_stream_delete_row(s, &reg, 4); }, 0,
       "1"},
      {"one row that does not exist",
       [&](DB_StreamRecord *s) { return DB_stream_delete_row(s, &reg, 4); }, SE_ROW_NOEXIST, "1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DB_StreamRecord *s = plain_stream();
    EXPECT_EQ(c.run(s), c.status) << utf8(s->extended_error.message);
    EXPECT_EQ(repotest::query_list(conn(), u"SELECT id FROM t11 ORDER BY id"), c.rows);
    int32_t rows = count_of(u"FROM t11");
    EXPECT_EQ(count_of(u"FROM f11"), rows) << "no feature without its row";
    EXPECT_EQ(count_of(u"FROM s11 WHERE sp_fid NOT IN (SELECT shape FROM t11)"), 0)
        << "no grid row without its feature";
  }
  EXPECT_EQ(count_of(u"FROM s11"), six) << "row 1's grid rows are those of any other square";
}

// A refused feature or grid delete takes back the rows a delete removed
// before it, in every form (one row by id did already), in a user
// transaction (its earlier work and open state staying) and outside one.
TEST_F(Delete, ARefusedFeatureDeleteTakesTheRowsBack) {
  layer_rows(12, 4);
  SE_Registration reg = registration(12, owner(), u"T12", DB_REG_HAS_LAYER);
  const std::u16string table = owner() + u".T12";
  const int32_t ids[] = {2, 3};
  struct Case {
    const char *name;
    std::function<int(DB_StreamRecord *)> run;
  } const cases[] = {
      {"by where clause",
       [&](DB_StreamRecord *s) {
         return DB_stream_delete_where(s, table.c_str(), u"id >= 3 AND id < 100");
       }},
      {"by ids", [&](DB_StreamRecord *s) { return DB_stream_delete_by_ids(s, &reg, ids, 2); }},
      {"a prepared delete",
       [&](DB_StreamRecord *s) {
         int rc = DB_stream_init_delete_table(s, table.c_str(), u"id >= 3 AND id < 100");
         return rc != 0 ? rc : DB_stream_execute_delete_table(s, &reg);
       }},
      {"one row by id", [&](DB_StreamRecord *s) { return DB_stream_delete_row(s, &reg, 4); }},
  };
  const std::string before = left(12);
  for (const char *refused : {"WHERE fid IN", "WHERE sp_fid IN"})
    for (bool user : {false, true})
      for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + refused +
                     (user ? ", in a user transaction" : ""));
        if (user) {
          ASSERT_EQ(DB_trans_user_start(conn()), 0);
          dbtest::exec(conn(), u"INSERT INTO t12 (id, shape) VALUES (100, NULL)");
        }
        DB_StreamRecord *s = plain_stream();
        QELOCIExecuteFault(refused, 1652);
        EXPECT_EQ(c.run(s), SE_DB_IO_ERROR);
        QELOCIExecuteFault(nullptr, 0);
        EXPECT_EQ(s->extended_error.dbms_error, 1652);
        if (user) {
          EXPECT_EQ(db_is_user_trans(conn()), 1);
          EXPECT_EQ(count_of(u"FROM t12 WHERE id = 100"), 1) << "the host's row";
          ASSERT_EQ(dbtest::exec(conn(), u"DELETE FROM t12 WHERE id = 100", DB_EXEC_PLAIN), 0);
        }
        EXPECT_EQ(left(12), before) << "rows/features/their grid rows/grid rows";
        if (user) {
          ASSERT_EQ(DB_trans_user_rollback(conn()), 0);
        }
      }
}

// A row-id column whose name needs quoting still names the deleted row.
TEST_F(Delete, ARowIdColumnThatNeedsQuotingNamesItsRow) {
  repotest::exec(conn(), u"CREATE TABLE d2 (\"Row Id\" INTEGER, name VARCHAR2(8))");
  for (int i = 1; i <= 2; i++)
    repotest::exec(conn(), u"INSERT INTO d2 VALUES (" + S16(i) + u", 'n')");
  SE_Registration reg = registration(31, owner(), u"D2", 0);
  SES_wstrcpy(reg.rowid_column, u"Row Id");
  DB_StreamRecord *s = plain_stream();
  EXPECT_EQ(DB_stream_delete_row(s, &reg, 1), 0) << utf8(s->extended_error.message);
  EXPECT_EQ(DB_stream_delete_row(s, &reg, 1), SE_ROW_NOEXIST) << utf8(s->extended_error.message);
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT \"Row Id\" FROM d2"), "2");
}

// The registration's id-list statement is one held statement from its
// first delete by ids until the registration goes, however often it runs.
TEST_F(Delete, AnIdListStatementIsHeldOnceUntilItsRegistrationGoes) {
  layer_rows(14, 6);
  SE_Registration reg = registration(14, owner(), u"T14", DB_REG_HAS_LAYER);
  const int32_t held = conn()->held_cursors;
  const int32_t first[] = {2, 3}, second[] = {5};
  for (const auto &[ids, n] : {std::pair{first, 2}, std::pair{second, 1}}) {
    DB_StreamRecord *s = plain_stream();
    EXPECT_EQ(DB_stream_delete_by_ids(s, &reg, ids, n), 0) << utf8(s->extended_error.message);
    EXPECT_EQ(conn()->held_cursors, held + 1) << "one statement kept for the registration";
  }
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT id FROM t14 ORDER BY id"), "1,4,6");
  db_cache_generic_release_by_id(conn(), reg.registration_id);
  EXPECT_EQ(conn()->held_cursors, held) << "nothing held once the registration went";
}

// The host's registration 33 of the renamed table: named T33, then T34.
int S_renamed_registration(void *, const SE_WCHAR *table, SE_Registration *out) {
  std::u16string name(reinterpret_cast<const char16_t *>(table));
  std::u16string bare = name.substr(name.find(u'.') + 1);
  if (bare != u"T33" && bare != u"T34") return SE_TABLE_NOEXIST;
  *out = registration(33, name.substr(0, name.find(u'.')), bare, 0);
  return SE_SUCCESS;
}

// The kept statement serves its registration's table as the host names
// it now: once the registration names another table (renamed), the ids
// are deleted there, not from the table the statement was made for.
TEST_F(Delete, AnIdListStatementFollowsItsRegistrationsTable) {
  conn()->host_block.host_registration_cb = S_renamed_registration;
  for (const char16_t *t : {u"t33", u"t34"}) {
    repotest::exec(conn(), u"CREATE TABLE " + std::u16string(t) + u" (id INTEGER)");
    for (int i = 1; i <= 3; i++)
      repotest::exec(conn(), u"INSERT INTO " + std::u16string(t) + u" VALUES (" + S16(i) + u")");
  }
  const int32_t two[] = {2}, three[] = {3};
  SE_Registration reg = registration(33, owner(), u"T33", 0);
  DB_StreamRecord *s = plain_stream();
  EXPECT_EQ(DB_stream_delete_by_ids(s, &reg, two, 1), 0) << utf8(s->extended_error.message);
  SES_wstrcpy(reg.table_name, u"T34");
  EXPECT_EQ(DB_stream_delete_by_ids(s, &reg, three, 1), 0) << utf8(s->extended_error.message);
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT id FROM t33 ORDER BY id"), "1,3");
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT id FROM t34 ORDER BY id"), "1,2");
}

// While the connection holds as many statements as its ceiling allows, the
// generic cache takes no new one: an id-list delete whose registration
// has no kept statement runs on a statement of its own and keeps nothing.
TEST_F(Delete, AnIdListDeleteAtTheCeilingRunsOnAStatementOfItsOwn) {
  layer_rows(15, 4);
  SE_Registration reg = registration(15, owner(), u"T15", DB_REG_HAS_LAYER);
  const int32_t held = conn()->held_cursors, ceiling = conn()->max_held_cursors;
  const int32_t nodes = conn()->generic_cache_nodes;
  conn()->max_held_cursors = held;
  const int32_t ids[] = {2, 3};
  DB_StreamRecord *s = plain_stream();
  EXPECT_EQ(DB_stream_delete_by_ids(s, &reg, ids, 2), 0) << utf8(s->extended_error.message);
  conn()->max_held_cursors = ceiling;
  EXPECT_EQ(conn()->held_cursors, held) << "nothing kept";
  EXPECT_EQ(conn()->generic_cache_nodes, nodes);
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT id FROM t15 ORDER BY id"), "1,4");
  EXPECT_EQ(count_of(u"FROM f15"), 2) << "the rows' features go with them";
}

TEST_F(Delete, EmptyWhereClauseDeletesEveryRowAndBadOnesMapTheirError) {
  repotest::exec(conn(), u"CREATE TABLE d1 (id INTEGER)");
  for (int i = 1; i <= 3; i++) repotest::exec(conn(), u"INSERT INTO d1 VALUES (" + S16(i) + u")");
  struct Case {
    const char *name;
    const char16_t *table, *where;
    int status;
    int32_t ora;
  } const cases[] = {
      {"a column that does not exist", u"D1", u"nosuch = 1", SE_ATTR_NOEXIST,
       DB_ORA_INVALID_IDENTIFIER},
      {"a table that does not exist", u"NO_SUCH", u"id = 1", SE_TABLE_NOEXIST, DB_ORA_NO_TABLE},
      {"an empty where clause", u"D1", u"   ", 0, 0},
      {"nothing left", u"D1", nullptr, SE_NO_ROW_DELETED, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DB_StreamRecord *s = plain_stream();
    EXPECT_EQ(DB_stream_delete_where(s, c.table, c.where), c.status);
    EXPECT_EQ(s->extended_error.dbms_error, c.ora);
  }
  EXPECT_EQ(count_of(u"FROM d1"), 0);
}

// Host text of the writes stands in their statements only as what it
// claims to be: a where clause one condition, a column or key column a
// name. Anything else is refused before it runs; the canary and the
// statement log see nothing of it.
TEST_F(Delete, HostTextOfTheWritesIsWhatItClaims) {
  layer_rows(13, 3);
  SE_Registration reg = registration(13, owner(), u"T13", DB_REG_HAS_LAYER);
  hostiletest::CanaryWatch watch(conn());
  using Call = std::function<int(DB_StreamRecord *, const std::u16string &)>;
  const struct {
    const char *call;
    std::u16string lead;
    int status;
    Call run;
  } calls[] = {
      {"delete stream's where clause", u"ID = 1", SE_INVALID_SQL,
       [&](DB_StreamRecord *s, const std::u16string &t) {
         int rc = DB_stream_init_delete_table(s, u"T13", t.c_str());
         return rc ? rc : DB_stream_execute_delete_table(s, &reg);
       }},
      {"delete by where clause", u"ID = 1", SE_INVALID_SQL,
       [&](DB_StreamRecord *s, const std::u16string &t) {
         return DB_stream_delete_where(s, u"T13", t.c_str());
       }},
      {"update stream's where clause", u"ID = 1", SE_INVALID_SQL,
       [&](DB_StreamRecord *s, const std::u16string &t) {
         const SE_WCHAR *names[] = {u"NAME"};
         return DB_stream_init_update_table(s, &reg, u"T13", 1, names, SES_wstrdup(t.c_str()));
       }},
      {"insert stream's column", u"NAME", SE_INVALID_PARAM_VALUE,
       [&](DB_StreamRecord *s, const std::u16string &t) {
         const SE_WCHAR *names[] = {u"ID", t.c_str()};
         return DB_stream_init_insert_table(s, u"T13", &reg, 0, 2, names, nullptr);
       }},
      {"update stream's column", u"NAME", SE_INVALID_PARAM_VALUE,
       [&](DB_StreamRecord *s, const std::u16string &t) {
         const SE_WCHAR *names[] = {t.c_str()};
         return DB_stream_init_update_table(s, &reg, u"T13", 1, names, SES_wstrdup(u"ID = 1"));
       }},
      {"update buffer's column", u"NAME", SE_INVALID_PARAM_VALUE,
       [&](DB_StreamRecord *s, const std::u16string &t) {
         static SE_COLUMN_DEFW defs[1];
         defs[0] = column(t, DB_COLTYPE_STRING, 20);  // cut to the field's units
         return DB_stream_init_update_buffer(s, 1, defs);
       }},
      {"unregistered key column", u"K", SE_INVALID_PARAM_VALUE,
       [&](DB_StreamRecord *s, const std::u16string &t) {
         return DB_stream_set_noreg_dml_mode(s, u"T13", t.c_str(), 1);
       }},
  };
  for (const auto &c : calls)
    for (const auto &h : hostiletest::hostile_texts(c.lead)) {
      SCOPED_TRACE(std::string(c.call) + ": " + h.name);
      int rc = c.run(plain_stream(), h.text);
      if (!h.may_run || c.status == SE_INVALID_PARAM_VALUE) {
        EXPECT_EQ(rc, c.status);
      }
      // The update stream's set-up checks its text; its statement is made
      // when a row is written.
      if (h.unknown_name && std::string(c.call) != "update stream's where clause") {
        EXPECT_NE(rc, 0);
      }
      watch.expect_untouched();
    }
  EXPECT_EQ(count_of(u"FROM t13"), 3);
}

TEST_F(Delete, UnregisteredIdsGoInStatementsOf150) {
  repotest::exec(conn(), u"CREATE TABLE n1 (k INTEGER)");
  for (int k = 1; k <= 310; k++) repotest::exec(conn(), u"INSERT INTO n1 VALUES (" + S16(k) + u")");
  DB_StreamRecord *s = plain_stream();
  ASSERT_EQ(DB_stream_set_noreg_dml_mode(s, u"N1", u"K", 1), 0);
  std::vector<int32_t> ids;
  for (int32_t k = 1; k <= 301; k++) ids.push_back(k);
  EXPECT_EQ(DB_stream_delete_by_ids(s, nullptr, ids.data(), 301), 0);
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT k FROM n1 ORDER BY k"),
            "302,303,304,305,306,307,308,309,310");
  EXPECT_EQ(DB_stream_delete_by_ids(s, nullptr, ids.data(), 301), SE_NO_ROW_DELETED);
  EXPECT_EQ(DB_stream_delete_by_ids(s, nullptr, ids.data(), 0), SE_NO_ROW_DELETED);
}

TEST_F(Delete, PreparedDeleteRunsAgainWithNewParameters) {
  layer_rows(12, 5);
  SE_Registration reg = registration(12, owner(), u"T12", DB_REG_HAS_LAYER);
  DB_StreamRecord *s = open_stream(12);
  ASSERT_EQ(DB_stream_init_delete_table(s, u"T12", u"WHERE id = ?"), 0);
  IntParameter param(s);
  int32_t &id = param.id;
  for (int32_t next : {2, 4}) {
    id = next;
    EXPECT_EQ(DB_stream_execute_delete_table(s, &reg), 0) << id << utf8(s->extended_error.message);
  }
  EXPECT_EQ(s->update.delete_uses, 2);
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT id FROM t12 ORDER BY id"), "1,3,5");
  EXPECT_EQ(count_of(u"FROM f12"), 3);
  EXPECT_EQ(DB_stream_execute_delete_table(s, &reg), SE_NO_ROW_DELETED) << "row 4 is gone";
}

TEST_F(Delete, SchemaEditModeDeletesFromTheThreeTablesOfAVersionedTable) {
  // T901 names its rows by ID; T951 by "ROW ID", which every text quotes.
  for (const std::u16string id : {u"901", u"951"}) {
    const std::u16string column = id == u"901" ? u"id" : u"\"ROW ID\"";
    SCOPED_TRACE(utf8(column));
    repotest::exec(conn(), u"CREATE TABLE t" + id + u" (" + column + u" INTEGER)");
    repotest::exec(conn(),
                   u"CREATE TABLE a" + id + u" (" + column + u" INTEGER, qel_state_id INTEGER)");
    repotest::exec(conn(), u"CREATE TABLE d" + id +
                               u" (sde_state_id INTEGER, qel_deletes_row_id INTEGER, "
                               u"deleted_at INTEGER)");
    repotest::exec(conn(), u"INSERT INTO t" + id + u" VALUES (1)");
    repotest::exec(conn(), u"INSERT INTO a" + id + u" VALUES (2, 5)");
    repotest::exec(conn(), u"INSERT INTO d" + id + u" VALUES (5, 1, 5)");
    struct Case {
      const char *name;
      const char16_t *where;
      int status;
      const char *left;  // base, adds, deletes
    } const cases[] = {
        {"a row only in the adds table", u" = 2", 0, "1/0/1"},
        {"a row nowhere", u" = 7", SE_NO_ROW_DELETED, "1/0/1"},
        {"the base row and its deletes row", u" = 1", 0, "0/0/0"},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      DB_StreamRecord *s = plain_stream();
      ASSERT_EQ(DB_stream_set_schema_edit_mode(s, 1), 0);
      EXPECT_EQ(
          DB_stream_delete_where(s, (owner() + u".T" + id).c_str(), (column + c.where).c_str()),
          c.status)
          << utf8(s->extended_error.message);
      EXPECT_EQ(std::to_string(count_of(u"FROM t" + id)) + "/" +
                    std::to_string(count_of(u"FROM a" + id)) + "/" +
                    std::to_string(count_of(u"FROM d" + id)),
                c.left);
    }
  }
}

}  // namespace
}  // namespace writetest
