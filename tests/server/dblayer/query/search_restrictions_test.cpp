// The restrictions a stream's statement carries beside the host's where
// text (a log file, a keyset, the selection of rows by their locks, the
// current rows of an archiving table), on the real server: with an ORDER BY
// in the host's where text, on the plain query and on the spatial search
// over the same rows; a search that selects the shape alone keeps them; a
// bare asterisk over two tables names no column of theirs.
#include "search_fixture.h"

namespace writetest {
namespace {

constexpr int32_t kLayer = 63;
constexpr int32_t kLockable = 0x20 | 0x1 | 0x2;
constexpr int32_t kArchiving = 0x40000;

// The registration of T<n>: row ids in ID; T63 may lock its rows and, when
// g_archiving is set, keeps its history in its own date columns.
bool g_archiving = false;
int S_lockable_registration(void *, const SE_WCHAR *table, SE_Registration *out) {
  int rc = S_registration(nullptr, table, out);
  if (rc == SE_SUCCESS && out->registration_id == kLayer)
    out->object_flags |= kLockable | (g_archiving ? kArchiving : 0);
  return rc;
}

// One restriction of a case, put on the stream before its set-up.
struct Restriction {
  const char *name;
  SE_LogFile *log = nullptr;
  SE_KeysetRecord *keyset = nullptr;
  int32_t lock_mode = 0;
};

class Restricted : public Search {
 protected:
  void SetUp() override {
    Search::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    conn()->host_block.host_registration_cb = S_lockable_registration;
    g_archiving = false;
    create_layer(kLayer, DB_STORAGE_QELBINARY | 0x1e, 100);
    // Six small squares along y = 10..15, IDs 1..6.
    std::vector<Env> squares;
    for (int i = 1; i <= 6; i++) squares.push_back({i * 10.0, 10, i * 10.0 + 5, 15});
    all_ = insert(kLayer, squares);
    window_ = system_window(layer(kLayer), {0, 0, 1000, 1000});
    reg_ = registration(kLayer, owner(), u"T63", kLockable);
  }
  void TearDown() override {
    if (keyset_table_) conn()->keyset_table_name = nullptr;
    g_archiving = false;
    Search::TearDown();
  }

  // A keyset of the given ids of T63.ID under keyset id 7, in a table of
  // the keyset table's layout (the ids in LONG_VAL).
  SE_KeysetRecord *keyset(const std::vector<int32_t> &ids, const std::u16string &table = u"T63") {
    repotest::exec(conn(),
                   u"CREATE TABLE ks63 (keyset_id INTEGER NOT NULL, long_val INTEGER, "
                   u"str_val VARCHAR2(256), dbl_val FLOAT(64), date_val DATE)");
    for (int32_t id : ids)
      repotest::exec(conn(),
                     u"INSERT INTO ks63 (keyset_id, long_val) VALUES (7, " + S16(id) + u")");
    keyset_name_ = owner() + u".KS63";
    keyset_table_ = true;
    conn()->keyset_table_name = keyset_name_.data();
    keyset_.keyset_id = 7;
    db_wcopy(keyset_.key_column, SE_KEYSET_NAME_UNITS, (table + u".ID").c_str());
    db_wcopy(keyset_.table_name, SE_KEYSET_NAME_UNITS, table.c_str());
    return &keyset_;
  }

  // A row-id log of T63 in the owner's shared data table holding ids.
  SE_LogFile *log_file(const std::vector<int32_t> &ids) {
    repotest::exec(conn(),
                   u"CREATE TABLE dbtune (keyword NVARCHAR2(32), parameter_name NVARCHAR2(32), "
                   u"config_string NVARCHAR2(2000))");
    user_name_ = conn()->user_name;
    db_wcopy(conn()->user_name, 66, owner().c_str());  // the log files' owner
    EXPECT_EQ(DB_log_init(conn()), SE_SUCCESS);
    SE_LogFile log{};
    db_wcopy(log.name, DB_LOG_NAME_UNITS, (owner() + u".restricting").c_str());
    db_wcopy(log.table_name, DB_LOG_NAME_UNITS, (owner() + u".T63").c_str());
    log.flags = SE_LOG_PERSISTENT | SE_LOG_ROWID_LOG;
    log.registration_id = kLayer;
    log.registration = reg_;
    int32_t fd = 0;
    EXPECT_EQ(DB_log_open(conn(), &log, 3, &fd), SE_SUCCESS) << utf8(conn()->xerr.message);
    EXPECT_EQ(DB_log_add_id_list(conn(), fd, ids.data(), int32_t(ids.size())), SE_SUCCESS);
    EXPECT_EQ(DB_log_close(conn(), fd), SE_SUCCESS);
    EXPECT_EQ(DB_log_get_by_name(conn(), log.name, &log_), SE_SUCCESS);
    // The host's record names the log's table and registration.
    db_wcopy(log_.table_name, DB_LOG_NAME_UNITS, log.table_name);
    log_.registration = reg_;
    EXPECT_EQ(log_.flags & SE_LOG_OWN_TABLE, 0) << "kept in the shared table, by its data id";
    return &log_;
  }
  void end_logs() {
    if (user_name_.empty()) return;
    DB_log_end(conn());
    db_wcopy(conn()->user_name, 66, user_name_.c_str());
  }

  // Row locks of the test's user on ids of T63.
  void lock_rows(const std::vector<int32_t> &ids) {
    ASSERT_EQ(DB_row_lock_table_create(conn(), &reg_), 0);
    DB_StreamRecord *s = plain_stream();
    ASSERT_EQ(DB_row_lock_init(s, &reg_, 0, 0, 0, DB_ROWLOCK_LOCK_FETCHED), 0)
        << utf8(s->extended_error.message);
    int32_t conflict = -1;
    ASSERT_EQ(DB_row_lock_add(s, int32_t(ids.size()), ids.data(), -1, nullptr, &conflict), 0)
        << utf8(s->extended_error.message);
  }

  // A stream over d with the restriction, set up and described, and with
  // the window over everything when search is set; null when a step fails
  // (recorded).
  DB_StreamRecord *stream(querytest::Description &d, const Restriction &r, bool search,
                          int32_t rows = 4) {
    DB_StreamRecord *s = open_stream(0, rows);
    if (r.lock_mode) {
      EXPECT_EQ(DB_row_lock_set_reginfo(s, &reg_), 0);
      EXPECT_EQ(DB_stream_set_rowlocking(s, r.lock_mode, nullptr), 0);
    }
    SE_QueryInfo *info = d.info();
    info->keyset = r.keyset;
    int rc = DB_stream_init_query_layer(s, info, nullptr, r.log, nullptr);
    EXPECT_EQ(rc, 0) << utf8(s->extended_error.message);
    int16_t count = 0;
    SE_COLUMN_DEFW *defs = nullptr;
    if (rc == 0) rc = DB_stream_describe_sql(s, nullptr, &count, &defs, nullptr, nullptr);
    EXPECT_EQ(rc, 0) << "described " << utf8(s->extended_error.message);
    if (rc == 0 && search) rc = DB_stream_set_spatial_constraints(s, 0, nullptr, window_.data(), 0);
    EXPECT_EQ(rc, 0) << "constrained";
    if (rc == 0) return s;
    end_search(s);
    return nullptr;
  }

  // The stream's first column of each row, in the order the rows come
  // (the search's feature id for a stream of the shape alone).
  static std::vector<int32_t> ids_in_order(DB_StreamRecord *s) {
    std::vector<int32_t> ids;
    int32_t id = 0;
    Feature shape;
    bool shapes = s->column_defs[0].qel_type == DB_COLTYPE_SHAPE;
    void *values[1] = {shapes ? static_cast<void *>(&shape) : &id};
    int16_t indicators[1] = {};
    int rc = DB_stream_execute_query(s, 0, 0, nullptr, nullptr);
    EXPECT_EQ(rc, 0) << utf8(s->extended_error.message) << " " << utf8(s->extended_error.detail);
    while (rc == 0 && (rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr)) == 0)
      ids.push_back(shapes ? shape.fid : id);
    EXPECT_EQ(rc, SE_FINISHED) << utf8(s->extended_error.message) << " "
                               << utf8(s->extended_error.detail);
    return ids;
  }

  std::vector<Inserted> all_;
  std::vector<int64_t> window_;
  SE_Registration reg_{};
  SE_KeysetRecord keyset_{};
  SE_LogFile log_{};
  std::u16string keyset_name_, user_name_;
  bool keyset_table_ = false;
};

// The host's ORDER BY closes the statement, behind the conditions of each
// restriction, on the plain query and on the search alike.
TEST_F(Restricted, AnOrderByOfTheWhereTextStaysLastBehindEachRestriction) {
  lock_rows({3, 4, 5});
  const Restriction cases[] = {{"log file", log_file({1, 3, 4, 6})},
                               {"keyset", nullptr, keyset({2, 3, 5})},
                               {"rows the user locked", nullptr, nullptr, 0x20}};
  const std::vector<int32_t> expected[] = {{6, 4, 3}, {5, 3}, {5, 4, 3}};
  for (size_t k = 0; k < std::size(cases); k++) {
    for (bool search : {false, true}) {
      SCOPED_TRACE(std::string(cases[k].name) + (search ? ", searched" : ""));
      // Qualified: the keyset's item shows a column of the key column's name.
      querytest::Description d{
          .columns = {u"T63.ID"}, .tables = {u"T63"}, .where = u"T63.ID > 2 ORDER BY T63.ID DESC"};
      DB_StreamRecord *s = stream(d, cases[k], search);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(ids_in_order(s), expected[k]);
      end_search(s);
    }
  }
  end_logs();
}

// A search of the shape alone over everything keeps the keyset, the rows
// selected by their locks and the kinds of shape the description asks for.
TEST_F(Restricted, AShapeOnlySearchKeepsTheStreamsRestrictions) {
  lock_rows({2, 6});
  const Restriction cases[] = {{"keyset of one id", nullptr, keyset({4})},
                               {"rows the user locked", nullptr, nullptr, 0x20},
                               {"rows nobody locked", nullptr, nullptr, 0x80}};
  const std::vector<int32_t> expected[] = {{4}, {2, 6}, {1, 3, 4, 5}};
  for (size_t k = 0; k < std::size(cases); k++) {
    SCOPED_TRACE(cases[k].name);
    querytest::Description d{.columns = {u"SHAPE"}, .tables = {u"T63"}};
    DB_StreamRecord *s = stream(d, cases[k], true);
    ASSERT_NE(s, nullptr);
    std::vector<int32_t> fids = ids_in_order(s);
    EXPECT_EQ(s->query.plan, DB_PLAN_SEARCH);
    std::sort(fids.begin(), fids.end());
    EXPECT_EQ(fids, expected[k]) << "the feature ids are the IDs";
    end_search(s);
  }
  // The squares are areas (mask 0x10), no points (0x2).
  for (int32_t mask : {0x10, 0x2}) {
    SCOPED_TRACE("entity mask " + std::to_string(mask));
    querytest::Description d{.columns = {u"SHAPE"}, .tables = {u"T63"}, .entity_mask = mask};
    DB_StreamRecord *s = stream(d, {"shape kinds"}, true);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ids_in_order(s).size(), mask == 0x10 ? 6u : 0u);
    end_search(s);
  }
}

// A layer of points searched for its shapes alone reads its grid rows
// alone only while nothing restricts the rows.
TEST_F(Restricted, APointLayersShapeOnlySearchKeepsTheKeyset) {
  create_layer(67, DB_STORAGE_QELBINARY | 0x2, 100);
  std::vector<Env> points;
  for (int i = 1; i <= 5; i++) points.push_back({i * 10.0, 10, i * 10.0, 10});
  insert(67, points);
  querytest::Description d{.columns = {u"SHAPE"}, .tables = {u"T67"}};
  DB_StreamRecord *s = stream(d, {"keyset", nullptr, keyset({2, 5}, u"T67")}, true);
  ASSERT_NE(s, nullptr);
  std::vector<int32_t> fids = ids_in_order(s);
  EXPECT_EQ(s->query.plan, DB_PLAN_POINTS_SEARCH);
  std::sort(fids.begin(), fids.end());
  const int32_t first = dbtest::query_int(conn(), u"SELECT MIN(shape) - 1 FROM t67");
  EXPECT_EQ(fids, (std::vector<int32_t>{first + 2, first + 5}));
  end_search(s);
}

// The search statement takes over the stream's FROM and WHERE texts and
// with them their values: the shared log's data id, the keyset id and the
// archive moment of a query of current rows.
TEST_F(Restricted, ASearchBindsTheValuesOfItsRestrictions) {
  SE_LogFile *log = log_file({1, 2, 5, 6});
  SE_KeysetRecord *ks = keyset({2, 3, 5});
  querytest::Description d{.columns = {u"T63.ID"}, .tables = {u"T63"}, .where = u"T63.ID > 0"};
  DB_StreamRecord *s = stream(d, {"log file and keyset", log, ks}, true);
  ASSERT_NE(s, nullptr);
  std::vector<int32_t> ids = ids_in_order(s);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int32_t>{2, 5}));
  end_search(s);
  end_logs();
  // The current rows of an archiving table (query type 6): rows 1..3 were
  // closed in 2019, 4..6 are current.
  repotest::exec(conn(), u"ALTER TABLE t63 ADD (roz_from_date TIMESTAMP, roz_to_date TIMESTAMP)");
  repotest::exec(conn(),
                 u"UPDATE t63 SET roz_from_date = TIMESTAMP '2010-01-01 00:00:00', roz_to_date = "
                 u"TIMESTAMP '2019-06-01 00:00:00' WHERE id <= 3");
  repotest::exec(conn(),
                 u"UPDATE t63 SET roz_from_date = TIMESTAMP '2019-06-01 00:00:00', roz_to_date = "
                 u"TIMESTAMP '9999-12-31 23:59:59' WHERE id > 3");
  g_archiving = true;
  querytest::Description current{
      .columns = {u"ID"}, .tables = {u"T63"}, .where = u"ID > 0", .query_type = 6};
  for (bool search : {false, true}) {
    SCOPED_TRACE(search ? "searched" : "plain");
    s = stream(current, {"current rows"}, search);
    ASSERT_NE(s, nullptr);
    ids = ids_in_order(s);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int32_t>{4, 5, 6}));
    end_search(s);
  }
}

// A bare asterisk over two tables with a log file or a keyset in FROM
// gives the host the columns of the two tables, no more.
TEST_F(Restricted, ABareAsteriskOverTwoTablesNamesTheirColumnsOnly) {
  repotest::exec(conn(), u"CREATE TABLE n63 (nid INTEGER, note NVARCHAR2(10))");
  repotest::exec(conn(), u"INSERT INTO n63 VALUES (3, 'three')");
  const Restriction cases[] = {{"log file", log_file({3, 4})}, {"keyset", nullptr, keyset({3, 5})}};
  for (const Restriction &r : cases) {
    SCOPED_TRACE(r.name);
    querytest::Description d{
        .columns = {u"*"}, .tables = {u"T63", u"N63"}, .where = u"T63.ID = N63.NID"};
    DB_StreamRecord *s = open_stream(0, 4);
    SE_QueryInfo *info = d.info();
    info->keyset = r.keyset;
    ASSERT_EQ(DB_stream_init_query_layer(s, info, nullptr, r.log, nullptr), 0)
        << utf8(s->extended_error.message);
    int16_t count = 0;
    SE_COLUMN_DEFW *defs = nullptr;
    ASSERT_EQ(DB_stream_describe_sql(s, nullptr, &count, &defs, nullptr, nullptr), 0)
        << utf8(s->extended_error.message);
    std::string names;
    for (int16_t i = 0; i < count; i++) names += (i ? "," : "") + utf8(defs[i].name);
    EXPECT_EQ(names, "ID,SHAPE,NID,NOTE");
    end_search(s);
  }
  end_logs();
}

}  // namespace
}  // namespace writetest
