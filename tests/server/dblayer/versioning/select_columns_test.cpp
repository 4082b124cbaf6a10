// The log-file and keyset pieces of the state-select clause, executed on
// the server: base rows 1, 2, 3 of PARCELS; in state a row 2 is updated,
// row 3 deleted and row 4 inserted. A log file of row ids and a keyset
// limit what each one-state filter shows, from state a and from the base.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_logfile.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "db_versioning.h"
#include "qel_query.h"
#include "qel_status.h"
#include "qel_string.h"
#include "version_repo_fixture.h"

namespace versiontest {
namespace {

class ClauseLimits : public DeltaTableTest {
 protected:
  void SetUp() override {
    DeltaTableTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    r = reg();
    ASSERT_EQ(S_create_adds_table(conn(), &r, conn()->dbms_release), 0);
    ASSERT_EQ(S_create_deletes_table(conn(), &r), 0);
    for (int row = 1; row <= 3; row++)
      repotest::exec(
          conn(), db_wformat("INSERT INTO parcels (objectid, name) VALUES (%d, 'b%d')", row, row));
    a = make_state(0, false);
    ASSERT_GT(a, 0);
    repotest::exec(
        conn(), db_wformat("INSERT INTO a7 (objectid, name, qel_state_id) VALUES (2, 'a2', %lld)",
                           (long long)a));
    repotest::exec(
        conn(), db_wformat("INSERT INTO a7 (objectid, name, qel_state_id) VALUES (4, 'a4', %lld)",
                           (long long)a));
    for (int32_t row : {2, 3})
      ASSERT_EQ(DB_registered_table_insert_delete_row(conn(), &r, row, 0, a), 0);
    // A sibling state b of a: row 1 updated, row 2 deleted, row 5 inserted.
    b = make_state(0, false);
    ASSERT_GT(b, 0);
    repotest::exec(
        conn(), db_wformat("INSERT INTO a7 (objectid, name, qel_state_id) VALUES (1, 'c1', %lld)",
                           (long long)b));
    repotest::exec(
        conn(), db_wformat("INSERT INTO a7 (objectid, name, qel_state_id) VALUES (5, 'c5', %lld)",
                           (long long)b));
    for (int32_t row : {1, 2})
      ASSERT_EQ(DB_registered_table_insert_delete_row(conn(), &r, row, 0, b), 0);
    ASSERT_EQ(DB_log_init(conn()), 0);
    SE_WCHAR name[228] = {};
    ASSERT_EQ(DB_keysettable_create(conn(), name), 0) << utf8(conn()->xerr.message);
    ASSERT_EQ(DB_keysettable_get_keyset_id(conn(), &keyset.keyset_id), 0);
    repotest::exec(conn(), db_wformat("INSERT INTO %U (keyset_id, long_val) VALUES (%d, 2)", name,
                                      keyset.keyset_id));
    repotest::exec(conn(), db_wformat("INSERT INTO %U (keyset_id, long_val) VALUES (%d, 4)", name,
                                      keyset.keyset_id));
    repotest::exec(conn(), db_wformat("INSERT INTO %U (keyset_id, long_val) VALUES (%d, 3)", name,
                                      keyset.keyset_id + 1));
    SES_wstrcpy(keyset.key_column, u"PARCELS.OBJECTID");
    SES_wstrcpy(keyset.table_name, u"PARCELS");
    ASSERT_EQ(DB_stream_init(&stream, conn(), nullptr, nullptr), 0);
  }
  void TearDown() override {
    if (stream) {
      stream->query.keyset = nullptr;
      DB_stream_free(stream);
      std::free(stream);
    }
    for (const std::u16string &n : logs) DB_log_delete(conn(), n.c_str());
    DB_log_end(conn());
    DeltaTableTest::TearDown();
  }
  // A closed row-id log of PARCELS holding ids.
  SE_LogFile make_log(const std::vector<int32_t> &ids) {
    SE_LogFile log{};
    EXPECT_EQ(DB_log_make_name(conn(), log.name), 0);
    SES_wstrcpy(log.table_name, u"PARCELS");
    log.registration_id = 7;
    log.registration = r;
    log.flags = SE_LOG_ROWID_LOG;
    int32_t fd = 0;
    EXPECT_EQ(DB_log_open(conn(), &log, 1, &fd), 0) << utf8(conn()->xerr.message);
    if (!ids.empty()) {
      EXPECT_EQ(DB_log_add_id_list(conn(), fd, ids.data(), int32_t(ids.size())), 0);
    }
    EXPECT_EQ(DB_log_close(conn(), fd), 0);
    logs.emplace_back(log.name);
    return log;
  }
  // The data id the clause just written limits its log to (taken from the
  // connection as an executor takes it), -1 when none is pending.
  int64_t log_data_id() {
    int32_t id = 0;
    return db_state_select_take_lf_data_id(conn(), &id) ? id : -1;
  }
  // sql with the pending log data id written in for ":lf_data_id".
  std::u16string with_log_data_id(std::u16string sql) {
    std::string id = std::to_string(log_data_id());
    for (size_t at; (at = sql.find(u":lf_data_id")) != std::u16string::npos;)
      sql.replace(at, 11, std::u16string(id.begin(), id.end()));
    return sql;
  }
  // "id:name" of the rows the clause shows, by id; the status on failure.
  std::string rows(int type, int64_t state, const SE_LogFile *log, bool with_keyset) {
    SE_StateRecord rec{};
    EXPECT_EQ(DB_state_get_by_id(conn(), state, 1, &rec), 0);
    static const SE_WCHAR *const kColumns[] = {u"OBJECTID", u"NAME"};
    DB_StateSelectTable entry{u"PARCELS", 7, u"OBJECTID", kColumns, 2, 0, u" v"};
    DB_StateSelect sel{};
    sel.filter_type = type;
    sel.source_state_id = rec.state_id;
    sel.source_lineage_name = rec.lineage_name;
    sel.tables = &entry;
    sel.table_count = 1;
    sel.log_file = log;
    SE_WCHAR *lineage = nullptr;
    EXPECT_EQ(DB_state_lineage_string(conn(), &rec, nullptr, nullptr, &lineage, 0, 0, 6), 0);
    std::free(rec.lineage);
    sel.source_lineage_text = lineage;
    stream->query.keyset = with_keyset ? &keyset : nullptr;
    stream->query.keyset_table_position = with_keyset ? 0 : -1;
    SE_WCHAR *clause = nullptr;
    int rc = db_make_state_select_clause(conn(), stream, &sel, nullptr, u"PARCELS", owner().c_str(),
                                         0, 0, &clause, 0, nullptr);
    std::free(lineage);
    if (rc != 0) {
      std::free(clause);
      return "status " + std::to_string(rc);
    }
    std::u16string sql =
        u"SELECT objectid || ':' || name FROM " + std::u16string(clause) + u" ORDER BY objectid";
    std::free(clause);
    sql = with_log_data_id(sql);
    if (with_keyset) {
      std::string id = std::to_string(keyset.keyset_id);
      size_t at;
      while ((at = sql.find(u":keyset_id")) != std::u16string::npos)
        sql.replace(at, 10, std::u16string(id.begin(), id.end()));
    }
    return repotest::query_list(conn(), sql);
  }
  // "id:name" of the rows a two-state filter shows from source to
  // difference (the version values written in for their binds).
  // With update_selector the clause is written for the update selector;
  // shown and join replace the select list and add to the FROM part; the
  // entry lists only OBJECTID when ncolumns is 1.
  std::string rows2(int type, int64_t source, int64_t difference, const SE_LogFile *log,
                    bool with_keyset, int update_selector = 0,
                    const std::u16string &shown = u"objectid || ':' || name",
                    const std::u16string &join = u"", int16_t ncolumns = 2) {
    SE_StateRecord s{}, d{};
    EXPECT_EQ(DB_state_get_by_id(conn(), source, 1, &s), 0);
    EXPECT_EQ(DB_state_get_by_id(conn(), difference, 1, &d), 0);
    SE_WCHAR *src = nullptr, *dif = nullptr, *srcsub = nullptr, *difsub = nullptr, *past = nullptr;
    int64_t ancestor = 0, dif_ancestor = 0;
    EXPECT_EQ(DB_state_lineage_string(conn(), &s, nullptr, nullptr, &src, 0, 0, 4), 0);
    EXPECT_EQ(DB_state_lineage_string(conn(), &d, nullptr, nullptr, &dif, 0, 1, 5), 0);
    EXPECT_EQ(DB_state_sublineage_string(conn(), &s, &d, nullptr, nullptr, &ancestor, &srcsub,
                                         nullptr, 1),
              0);
    EXPECT_EQ(DB_state_sublineage_string(conn(), &d, &s, nullptr, nullptr, &dif_ancestor, &difsub,
                                         nullptr, 2),
              0);
    static const SE_WCHAR *const kColumns[] = {u"OBJECTID", u"NAME"};
    DB_StateSelectTable entry{u"PARCELS", 7, u"OBJECTID", kColumns, ncolumns, 0, u" v"};
    DB_StateSelect sel{};
    sel.filter_type = type;
    sel.source_state_id = source;
    sel.difference_state_id = difference;
    sel.source_lineage_name = s.lineage_name;
    sel.source_lineage_text = src;
    sel.difference_lineage_text = dif;
    sel.source_sublineage_text = srcsub;
    sel.difference_sublineage_text = difsub;
    sel.tables = &entry;
    sel.table_count = 1;
    sel.log_file = log;
    if (type == 14) {
      sel.restore_lineage_text = src;
      EXPECT_EQ(DB_state_past_sublineage_string(conn(), &s, &d, nullptr, nullptr, nullptr, &past),
                0);
    }
    stream->query.keyset = with_keyset ? &keyset : nullptr;
    stream->query.keyset_table_position = with_keyset ? 0 : -1;
    SE_WCHAR *clause = nullptr;
    int rc = db_make_state_select_clause(conn(), stream, &sel, nullptr, u"PARCELS", owner().c_str(),
                                         0, 0, &clause, update_selector, nullptr);
    std::u16string sql = u"SELECT " + shown + u" FROM " + std::u16string(clause ? clause : u"") +
                         join + u" ORDER BY 1";
    for (SE_WCHAR *t : {src, dif, srcsub, difsub, past, clause}) std::free(t);
    std::free(s.lineage);
    std::free(d.lineage);
    if (rc != 0) return "status " + std::to_string(rc);
    const std::pair<const char16_t *, int64_t> values[] = {
        {u":source_lineage_name", s.lineage_name}, {u":source_state_id", source},
        {u":source_common_ancestor", ancestor},    {u":diff_lineage_name", d.lineage_name},
        {u":diff_state_id", difference},           {u":diff_common_ancestor", dif_ancestor},
        {u":keyset_id", keyset.keyset_id},         {u":lf_data_id", log_data_id()}};
    for (const auto &v : values) {
      std::string n = std::to_string(v.second);
      std::u16string name(v.first), value(n.begin(), n.end());
      for (size_t at; (at = sql.find(name)) != std::u16string::npos;)
        sql.replace(at, name.size(), value);
    }
    return repotest::query_list(conn(), sql);
  }
  // The rows of the clause with the stream's id list bound as ":numtab".
  std::string id_rows(int type, int64_t state, std::vector<int32_t> ids) {
    SE_StateRecord rec{};
    EXPECT_EQ(DB_state_get_by_id(conn(), state, 1, &rec), 0);
    static const SE_WCHAR *const kColumns[] = {u"OBJECTID", u"NAME"};
    DB_StateSelectTable entry{u"PARCELS", 7, u"OBJECTID", kColumns, 2, 0, u" v"};
    DB_StateSelect sel{};
    sel.filter_type = type;
    sel.source_state_id = rec.state_id;
    sel.source_lineage_name = rec.lineage_name;
    sel.tables = &entry;
    sel.table_count = 1;
    SE_WCHAR *lineage = nullptr, *clause = nullptr;
    EXPECT_EQ(DB_state_lineage_string(conn(), &rec, nullptr, nullptr, &lineage, 0, 0, 6), 0);
    std::free(rec.lineage);
    sel.source_lineage_text = lineage;
    int rc = db_make_state_select_clause(conn(), stream, &sel, nullptr, u"PARCELS", owner().c_str(),
                                         0, 0, &clause, 0, nullptr);
    std::free(lineage);
    std::u16string sql = u"SELECT objectid, name FROM " + std::u16string(clause ? clause : u"") +
                         u" ORDER BY objectid";
    std::free(clause);
    if (rc != 0) return "status " + std::to_string(rc);
    DB_SDA_DEF sda;
    db_sda_init(conn(), &sda);
    sda.nbind_cols = 1;
    sda.ndfn_cols = 2;
    int32_t id = 0;
    SE_WCHAR name[16] = {};
    std::string shown;
    rc = db_sda_prepare_stmt(&sda, sql.c_str());
    if (rc == 0) rc = db_sda_array_bind_multiset(stream, &sda, int32_t(ids.size()), ids.data());
    if (rc == 0) rc = db_sda_define_by_pos(&sda, 1, &id, 4, SQLT_INT, nullptr, nullptr, nullptr);
    if (rc == 0)
      rc = db_sda_define_by_pos(&sda, 2, name, sizeof name, SQLT_STR, nullptr, nullptr, nullptr);
    if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
    while (rc == 0 && (rc = db_sda_fetch(&sda, 1)) == 0)
      shown += (shown.empty() ? "" : ",") + std::to_string(id) + ":" + utf8(name);
    db_sda_free(&sda);
    db_oci_free_multiset(stream);
    return rc == 0 || rc == DB_ORA_NO_DATA
               ? shown
               : "failed " + std::to_string(rc) + " " + utf8(sql.c_str());
  }
  SE_Registration r{};
  int64_t a = 0, b = 0;
  SE_KeysetRecord keyset{};
  DB_StreamRecord *stream = nullptr;
  std::vector<std::u16string> logs;
};

// A stream updating or deleting by an id list sees only the listed rows of
// the state, in the lineage-join form also for type 2.
TEST_F(ClauseLimits, IdListLimitsTheRowsToTheBoundIds) {
  ASSERT_EQ(DB_instance_system_multiset_create(conn()), 0);
  std::u16string type = owner() + u".QELNUMTAB";
  ASSERT_EQ(db_oci_get_tdo(conn(), type.c_str(), &conn()->numtab_tdo), 0);
  stream->update.id_list_flag = 1;
  struct Case {
    bool from_a;
    std::vector<int32_t> ids;
    const char *shown;
  };
  const Case cases[] = {{true, {2, 3, 4}, "2:a2,4:a4"},
                        {true, {1, 3}, "1:b1"},
                        {false, {2, 3, 4}, "2:b2,3:b3"},
                        {true, {}, ""}};
  for (int type : {2, 3}) {
    for (const Case &c : cases) {
      SCOPED_TRACE("type " + std::to_string(type) + ", " + std::to_string(c.ids.size()) + " ids");
      EXPECT_EQ(id_rows(type, c.from_a ? a : 0, c.ids), c.shown);
    }
  }
  stream->update.id_list_flag = 0;
}

TEST_F(ClauseLimits, LogFileAndKeysetRestrictTheRowsExactly) {
  SE_LogFile low = make_log({1, 2, 3}), added = make_log({4}), gone = make_log({3});
  struct Case {
    const char *what;
    bool from_a;
    const SE_LogFile *log;
    bool keyset;
    const char *shown;
  };
  const Case cases[] = {
      {"no limit", true, nullptr, false, "1:b1,2:a2,4:a4"},
      {"log of 1 2 3 in state a", true, &low, false, "1:b1,2:a2"},
      {"log of the added row", true, &added, false, "4:a4"},
      {"log of a deleted row", true, &gone, false, ""},
      {"log of 1 2 3 from the base", false, &low, false, "1:b1,2:b2,3:b3"},
      {"keyset 2 4 in state a", true, nullptr, true, "2:a2,4:a4"},
      {"keyset 2 4 from the base", false, nullptr, true, "2:b2"},
      {"log and keyset", true, &low, true, "2:a2"},
  };
  for (int type : {2, 3, 4, 5}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", filter type " + std::to_string(type));
      EXPECT_EQ(rows(type, c.from_a ? a : 0, c.log, c.keyset), c.shown);
    }
  }
}

// Two logs of the shared data table give one clause text: each log's
// data id is left to the executor, who takes it from the connection.
TEST_F(ClauseLimits, TheLogsDataIdIsBoundSoEveryLogSharesOneText) {
  SE_LogFile low = make_log({1, 2, 3}), added = make_log({4});
  ASSERT_NE(low.data_id, added.data_id);
  static const SE_WCHAR *const kColumns[] = {u"OBJECTID", u"NAME"};
  DB_StateSelectTable entry{u"PARCELS", 7, u"OBJECTID", kColumns, 2, 0, u" v"};
  for (int type : {2, 3, 4, 5, 6, 12}) {
    SCOPED_TRACE("filter type " + std::to_string(type));
    std::u16string texts[2];
    const SE_LogFile *logs[] = {&low, &added};
    for (int k = 0; k < 2; k++) {
      DB_StateSelect sel{};
      sel.filter_type = type;
      sel.source_state_id = a;
      sel.difference_state_id = b;
      sel.source_lineage_text = u"SELECT 1 FROM dual";
      sel.difference_lineage_text = u"SELECT 1 FROM dual";
      sel.source_sublineage_text = u"SELECT 1 FROM dual";
      sel.difference_sublineage_text = u"SELECT 1 FROM dual";
      sel.tables = &entry;
      sel.table_count = 1;
      sel.log_file = logs[k];
      SE_WCHAR *clause = nullptr;
      ASSERT_EQ(db_make_state_select_clause(conn(), stream, &sel, nullptr, u"PARCELS",
                                            owner().c_str(), 0, 0, &clause, 0, nullptr),
                0);
      texts[k] = clause;
      std::free(clause);
      EXPECT_EQ(log_data_id(), logs[k]->data_id);
      EXPECT_EQ(log_data_id(), -1) << "taken once";
    }
    EXPECT_NE(texts[0].find(u":lf_data_id"), std::u16string::npos);
    EXPECT_EQ(utf8(texts[0].c_str()), utf8(texts[1].c_str()));
  }
}

// One prepared statement over the clause serves every log: each
// execution binds the data id of its selection's log and reads exactly
// that log's rows.
TEST_F(ClauseLimits, OnePreparedClauseReadsEachLogsOwnRows) {
  SE_LogFile low = make_log({1, 2, 3}), added = make_log({4});
  SE_StateRecord rec{};
  ASSERT_EQ(DB_state_get_by_id(conn(), a, 1, &rec), 0);
  SE_WCHAR *lineage = nullptr;
  ASSERT_EQ(DB_state_lineage_string(conn(), &rec, nullptr, nullptr, &lineage, 0, 0, 6), 0);
  std::free(rec.lineage);
  static const SE_WCHAR *const kColumns[] = {u"OBJECTID", u"NAME"};
  DB_StateSelectTable entry{u"PARCELS", 7, u"OBJECTID", kColumns, 2, 0, u" v"};
  DB_StateSelect sel{};
  sel.filter_type = 2;
  sel.source_state_id = rec.state_id;
  sel.source_lineage_name = rec.lineage_name;
  sel.source_lineage_text = lineage;
  sel.tables = &entry;
  sel.table_count = 1;
  sel.log_file = &low;
  SE_WCHAR *clause = nullptr;
  ASSERT_EQ(db_make_state_select_clause(conn(), nullptr, &sel, nullptr, u"PARCELS", owner().c_str(),
                                        0, 0, &clause, 0, nullptr),
            0);
  const std::u16string sql = u"SELECT objectid FROM " + std::u16string(clause) + u" ORDER BY 1";
  std::free(clause);
  DB_SDA_DEF sda;
  db_sda_init(conn(), &sda);
  sda.nbind_cols = 4;
  sda.ndfn_cols = 1;
  ASSERT_EQ(db_sda_prepare_stmt(&sda, sql.c_str()), 0) << utf8(sql.c_str());
  int32_t id = 0;
  ASSERT_EQ(db_sda_define_by_pos(&sda, 1, &id, 4, SQLT_INT, nullptr, nullptr, nullptr), 0);
  const struct {
    const SE_LogFile *log;
    const char *ids;
  } cases[] = {{&low, "1,2"}, {&added, "4"}, {&low, "1,2"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.ids);
    sel.log_file = c.log;
    ASSERT_EQ(db_state_select_bind_values(&sda, &sel, nullptr), 0);
    ASSERT_EQ(db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN), 0) << utf8(conn()->xerr.message);
    std::string ids;
    int rc = 0;
    while ((rc = db_sda_fetch(&sda, 1)) == 0) ids += (ids.empty() ? "" : ",") + std::to_string(id);
    EXPECT_EQ(rc, DB_ORA_NO_DATA);
    EXPECT_EQ(ids, c.ids);
  }
  db_sda_free(&sda);
  std::free(lineage);
  log_data_id();  // the clause's pending data id, not needed here
}

// A log of another registration leaves the entry alone.
TEST_F(ClauseLimits, LimitsOfOtherTablesAreLeftOut) {
  SE_LogFile other = make_log({1});
  other.registration_id = 8;
  EXPECT_EQ(rows(2, a, &other, false), "1:b1,2:a2,4:a4");
}

// Every two-state filter, both ways between the sibling states, limited
// by a log file, a keyset or both shows exactly the rows it shows unlimited
// whose ids the log and the keyset hold.
TEST_F(ClauseLimits, LogFileAndKeysetLimitEveryTwoStateFilter) {
  SE_LogFile low = make_log({1, 2, 3});
  auto kept = [](const std::string &all, std::initializer_list<int> ids) {
    std::string out;
    for (size_t at = 0; at < all.size();) {
      size_t comma = all.find(',', at);
      std::string item =
          all.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
      int id = std::stoi(item.substr(0, item.find(':')));
      for (int want : ids)
        if (id == want) out += (out.empty() ? "" : ",") + item;
      at = comma == std::string::npos ? all.size() : comma + 1;
    }
    return out;
  };
  int shown = 0;
  for (int type : {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17}) {
    for (auto pair : {std::make_pair(a, b), std::make_pair(b, a)}) {
      SCOPED_TRACE("type " + std::to_string(type) + " from " + std::to_string(pair.first) + " to " +
                   std::to_string(pair.second));
      const std::string all = rows2(type, pair.first, pair.second, nullptr, false);
      ASSERT_EQ(all.find("status"), std::string::npos) << all;
      shown += all.empty() ? 0 : 1;
      EXPECT_EQ(rows2(type, pair.first, pair.second, &low, false), kept(all, {1, 2, 3}));
      EXPECT_EQ(rows2(type, pair.first, pair.second, nullptr, true), kept(all, {2, 4}));
      EXPECT_EQ(rows2(type, pair.first, pair.second, &low, true), kept(all, {2}));
    }
  }
  EXPECT_GT(shown, 6) << "the cases show rows to limit";
}

// The update selector's rows of the updated-rows filter carry the rowid of
// the adds row each comes from, and its state.
TEST_F(ClauseLimits, TheUpdateSelectorsRowsNameTheirAddsRows) {
  const std::u16string through_adds =
      u", a7 x WHERE x.rowid = v.union_rowid AND x.qel_state_id = v.qel_state_id";
  EXPECT_EQ(rows2(12, a, b, nullptr, false, 1, u"v.objectid || ':' || x.name", through_adds),
            "2:a2");
  EXPECT_EQ(rows2(12, b, a, nullptr, false, 1, u"v.objectid || ':' || x.name", through_adds),
            "1:c1");
  SE_LogFile low = make_log({1, 2, 3});
  EXPECT_EQ(rows2(12, a, b, &low, false, 1, u"v.objectid || ':' || x.name", through_adds), "2:a2");
}

// A stream's column log of the table brings its column into rows that do
// not list it (a listed one is not selected twice); a column name that is
// no identifier is refused.
TEST_F(ClauseLimits, AColumnLogsColumnIsSelected) {
  stream->query.log_file_set = 1;
  SE_LogFile &log = stream->query.log_file;
  std::memcpy(log.marker, "LoG", 4);
  log.flags = SE_LOG_COLUMN_LOG;
  log.registration_id = 7;
  SES_wstrcpy(log.column_name, u"NAME");
  EXPECT_EQ(rows2(12, a, b, nullptr, false, 0, u"objectid || ':' || name", u"", 1), "2:a2");
  EXPECT_EQ(rows2(12, a, b, nullptr, false, 0, u"objectid || ':' || name", u"", 2), "2:a2");
  SES_wstrcpy(log.column_name, u"NAME FROM dual --");
  EXPECT_EQ(rows2(12, a, b, nullptr, false, 0, u"objectid", u"", 1), "status -66");
  stream->query.log_file_set = 0;
}

// The rows of a state worked out from the delta tables alone: the base rows,
// then for each state of its lineage in order the versions it deleted gone
// and the rows it added in. Row id to (state of the version, "id:name").
using Materialised = std::map<int64_t, std::pair<int64_t, std::string>>;
struct History {
  Materialised rows;
  Materialised gone;                                   // the last version deleted of a row
  std::map<int64_t, std::vector<int64_t>> deleted_at;  // the states that deleted a version
};

History materialise(DB_ConnectionRecord *db, const std::vector<int64_t> &lineage) {
  History h;
  Materialised &rows = h.rows;
  auto each = [&](const std::u16string &sql, auto &&apply) {
    std::string list = repotest::query_list(db, sql);
    for (size_t at = 0; at < list.size();) {
      size_t comma = list.find(',', at);
      std::string item = list.substr(at, comma == std::string::npos ? comma : comma - at);
      size_t bar = item.find('|');
      apply(std::atoll(item.c_str()), std::atoll(item.c_str() + bar + 1),
            item.substr(item.find(':') + 1));
      at = comma == std::string::npos ? list.size() : comma + 1;
    }
  };
  each(u"SELECT objectid || '|0|:' || name FROM parcels",
       [&](int64_t id, int64_t, const std::string &name) {
         rows[id] = {0, std::to_string(id) + ":" + name};
       });
  for (int64_t step : lineage) {
    if (step == 0) continue;
    each(db_wformat("SELECT qel_deletes_row_id || '|' || qel_state_id || '|:' FROM d7 WHERE "
                    "deleted_at = %lld",
                    (long long)step),
         [&](int64_t id, int64_t version, const std::string &) {
           auto found = rows.find(id);
           h.deleted_at[id].push_back(step);
           if (found == rows.end() || found->second.first != version) return;
           h.gone[id] = found->second;
           rows.erase(found);
         });
    each(db_wformat("SELECT objectid || '|' || qel_state_id || '|:' || name FROM a7 WHERE "
                    "qel_state_id = %lld",
                    (long long)step),
         [&](int64_t id, int64_t version, const std::string &name) {
           rows[id] = {version, std::to_string(id) + ":" + name};
           h.gone.erase(id);
         });
  }
  return h;
}

// "id:name" of the rows of `from` whose ids pass, by id.
std::string listed(const Materialised &from, const std::function<bool(int64_t)> &pass) {
  std::string out;
  for (const auto &[id, row] : from)
    if (pass(id)) out += (out.empty() ? "" : ",") + row.second;
  return out;
}

// Every one-state and two-state filter type, unlimited, limited by a log
// file, by a keyset and by both, shows the rows that the states worked out
// from the delta tables hold: the source's rows for the one-state types,
// for the two-state types the rows of their change class since the common
// ancestor (the source's version; for a delete the version deleted). A row
// the source inserted and then replaced counts as updated too.
// States: a and b under the base as in the set-up; c and e under a, where
// c updates rows 2 and 4, deletes 1 and inserts 6, and e updates 4, deletes
// 2 and inserts 7.
TEST_F(ClauseLimits, EveryTypeShowsTheMaterialisedStateRows) {
  SE_StateRecord closing{};
  closing.state_id = a;
  closing.closing_time = 1;
  int closed = 0;
  ASSERT_EQ(DB_sp_states_def_update(conn(), &closing, &closed), 0);
  int64_t c = make_state(a, false), e = make_state(a, false);
  ASSERT_GT(c, 0);
  ASSERT_GT(e, 0);
  auto add = [&](int64_t state, int id, const char *name) {
    repotest::exec(conn(),
                   db_wformat("INSERT INTO a7 (objectid, name, qel_state_id) VALUES (%d, '%s', "
                              "%lld)",
                              id, name, (long long)state));
  };
  add(c, 2, "x2");
  add(c, 4, "x4");
  add(c, 6, "x6");
  for (auto [row, version] : {std::pair<int32_t, int64_t>{2, a}, {4, a}, {1, 0}})
    ASSERT_EQ(DB_registered_table_insert_delete_row(conn(), &r, row, version, c), 0);
  add(e, 4, "y4");
  add(e, 7, "y7");
  for (int32_t row : {4, 2})
    ASSERT_EQ(DB_registered_table_insert_delete_row(conn(), &r, row, a, e), 0);
  SE_LogFile low = make_log({1, 2, 3});
  struct Limit {
    const char *what;
    const SE_LogFile *log;
    bool keyset;
    std::function<bool(int64_t)> pass;
  } const limits[] = {
      {"unlimited", nullptr, false, [](int64_t) { return true; }},
      {"log of 1 2 3", &low, false, [](int64_t id) { return id <= 3; }},
      {"keyset 2 4", nullptr, true, [](int64_t id) { return id == 2 || id == 4; }},
      {"log and keyset", &low, true, [](int64_t id) { return id == 2; }},
  };
  const int64_t states[] = {0, a, b, c, e};
  std::map<int64_t, History> history;
  std::map<int64_t, Materialised> held;
  std::map<int64_t, std::vector<int64_t>> lineage;
  for (int64_t s : states) {
    SE_StateRecord rec{};
    ASSERT_EQ(DB_state_get_by_id(conn(), s, 1, &rec), 0);
    std::free(rec.lineage);
    lineage[s] = lineage_rows(rec.lineage_name, s);
    history[s] = materialise(conn(), lineage[s]);
    held[s] = history[s].rows;
  }
  auto all = [](int64_t) { return true; };
  // the states the cases rest on, as worked out by hand
  EXPECT_EQ(listed(held[a], all), "1:b1,2:a2,4:a4");
  EXPECT_EQ(listed(held[b], all), "1:c1,3:b3,5:c5");
  EXPECT_EQ(listed(held[c], all), "2:x2,4:x4,6:x6");
  EXPECT_EQ(listed(held[e], all), "1:b1,4:y4,7:y7");
  // How a row changed from the ancestor's rows to a state's.
  enum Change { kNone, kSame, kUpdated, kDeleted, kInserted };
  auto change = [](const Materialised &from, const Materialised &to, int64_t id) {
    auto was = from.find(id), is = to.find(id);
    if (was == from.end()) return is == to.end() ? kNone : kInserted;
    if (is == to.end()) return kDeleted;
    return was->second.first == is->second.first ? kSame : kUpdated;
  };
  int shown = 0;
  for (const Limit &limit : limits) {
    for (int64_t s : states) {
      for (int type : {2, 3, 4, 5}) {
        SCOPED_TRACE(std::string(limit.what) + ", type " + std::to_string(type) + " in " +
                     std::to_string(s));
        EXPECT_EQ(rows(type, s, limit.log, limit.keyset), listed(held[s], limit.pass));
      }
    }
    for (int64_t s : states) {
      for (int64_t d : states) {
        if (s == 0 || s == d) continue;
        int64_t ancestor = 0;
        for (int64_t id : lineage[s])
          for (int64_t other : lineage[d])
            if (id == other) ancestor = std::max(ancestor, id);
        const Materialised &src = held[s], &dif = held[d], &base = held[ancestor];
        auto expected = [&](int type) {
          Materialised out;
          for (int64_t id = 1; id <= 7; id++) {
            Change cs = change(base, src, id), cd = change(base, dif, id);
            bool replaced = false;
            for (int64_t at : history[s].deleted_at[id]) replaced |= at > ancestor;
            const std::map<int, bool> classes = {
                {6, cs == kSame && cd == kUpdated},
                {7, cs == kSame && cd == kDeleted},
                {8, cs == kUpdated && cd == kSame},
                {9, cs == kUpdated && cd == kUpdated},
                {10, cs == kUpdated && cd == kDeleted},
                {11, cs == kInserted},
                {12, cs == kUpdated || (cs == kInserted && replaced)},
                {13, cs == kDeleted},
                {17, false}};
            if (classes.at(type) && limit.pass(id))
              out[id] = type == 13 ? history[s].gone.at(id) : src.at(id);
          }
          return listed(out, all);
        };
        for (int type : {6, 7, 8, 9, 10, 11, 12, 13, 17}) {
          SCOPED_TRACE(std::string(limit.what) + ", type " + std::to_string(type) + " from " +
                       std::to_string(s) + " to " + std::to_string(d));
          std::string want = expected(type);
          shown += want.empty() ? 0 : 1;
          EXPECT_EQ(rows2(type, s, d, limit.log, limit.keyset), want);
        }
      }
    }
  }
  EXPECT_GT(shown, 60) << "the cases show rows";
}

// A stream's described select that lacks QEL_STATE_ID gets it once when an
// entry's select list asks for it: after the requested and earlier added
// columns, a 64-bit integer fetched as VARNUM; a list that does not ask
// leaves the described select alone.
TEST_F(ClauseLimits, ADescribedSelectGetsTheStateIdColumnOnce) {
  DB_DescribeListRecord described{};
  described.column_count = 2;
  described.def_count = 2;
  described.column_defs = static_cast<SE_COLUMN_DEFW *>(std::calloc(2, sizeof(SE_COLUMN_DEFW)));
  described.define_sizes = static_cast<int32_t *>(std::calloc(2, sizeof(int32_t)));
  described.define_types = static_cast<int32_t *>(std::calloc(2, sizeof(int32_t)));
  SES_wstrcpy(described.column_defs[0].name, u"OBJECTID");
  SES_wstrcpy(described.column_defs[1].name, u"NAME");
  stream->describe_entry = &described;
  auto clause = [&](const SE_WCHAR *const *columns, int16_t count) {
    DB_StateSelectTable entry{u"PARCELS", 7, u"OBJECTID", columns, count, 0, u" v"};
    DB_StateSelect sel{};
    sel.filter_type = DB_FILTER_STANDARD;
    sel.source_lineage_text = u"0";
    sel.tables = &entry;
    sel.table_count = 1;
    SE_WCHAR *text = nullptr;
    int rc = db_make_state_select_clause(conn(), stream, &sel, nullptr, u"PARCELS", owner().c_str(),
                                         0, 0, &text, 0, nullptr);
    std::free(text);
    return rc;
  };
  static const SE_WCHAR *const kPlain[] = {u"OBJECTID", u"NAME"};
  static const SE_WCHAR *const kWithState[] = {u"OBJECTID", u"NAME", u"qel_state_id"};
  ASSERT_EQ(clause(kPlain, 2), 0);
  EXPECT_EQ(described.def_count, 2);
  EXPECT_EQ(described.flags & DB_DESC_STATE_ID, 0);
  for (int round = 0; round < 2; round++) {
    ASSERT_EQ(clause(kWithState, 3), 0);
    // Readers count the defined columns and the added ones.
    EXPECT_EQ(described.def_count, 2) << round;
    EXPECT_EQ(described.added_columns, 1) << round;
    EXPECT_NE(described.flags & DB_DESC_STATE_ID, 0);
    EXPECT_EQ(utf8(described.column_defs[2].name), "qel_state_id");
    EXPECT_EQ(described.column_defs[2].qel_type, DB_COLTYPE_INT64);
    EXPECT_EQ(described.column_defs[2].row_id_type, DB_ROWID_NONE);
    EXPECT_EQ(described.define_sizes[2], 24);
    EXPECT_EQ(described.define_types[2], SQLT_VNU);
  }
  EXPECT_EQ(utf8(described.column_defs[1].name), "NAME");
  stream->describe_entry = nullptr;
  std::free(described.column_defs);
  std::free(described.define_sizes);
  std::free(described.define_types);
}

}  // namespace
}  // namespace versiontest
