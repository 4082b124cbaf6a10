// The query tests' description builder and stream fixture: ten rows in
// Q_ROWS, their notes in Q_NOTES, and Q_PARCEL, a layer's business table
// whose spatial column SHAPE holds the feature id of its feature table F7.
#include "query_fixture.h"

#include <cstdlib>

#include "db_access.h"

namespace querytest {

SE_QueryInfo *Description::info() {
  column_ptrs_.clear();
  table_ptrs_.clear();
  for (auto &c : columns) column_ptrs_.push_back(c.data());
  for (auto &t : tables) table_ptrs_.push_back(t.data());
  construct_ = {int32_t(tables.size()), table_ptrs_.data(), where.empty() ? nullptr : where.data()};
  SES_initialize_queryinfo(&info_);
  info_.num_columns = int32_t(columns.size());
  info_.columns = column_ptrs_.data();
  info_.sql_construct = &construct_;
  info_.by_clause = by_clause.empty() ? nullptr : by_clause.data();
  info_.hint = hint.empty() ? nullptr : hint.data();
  info_.raw_columns = raw_columns;
  info_.query_type = query_type;
  info_.num_joins = int32_t(joins.size());
  info_.joins = joins.empty() ? nullptr : joins.data();
  return &info_;
}

JoinItem::JoinItem(int32_t kind, std::u16string t, const std::u16string &alias) : text(std::move(t)) {
  item.kind = kind;
  item.text = text.data();
  std::copy(alias.begin(), alias.end(), item.alias);
}

namespace {

void S_create_tables(DB_ConnectionRecord *conn) {
  static bool done = false;
  if (done) return;
  done = true;
  dbtest::exec(conn,
               u"CREATE TABLE Q_ROWS (ID NUMBER(10), NAME VARCHAR2(20), AREA NUMBER(10), "
               u"BIG NUMBER(19), R NUMBER, D DATE)");
  for (int i = 1; i <= 10; i++) {
    std::string row = "INSERT INTO Q_ROWS VALUES (" + std::to_string(i) + ", 'n" + std::to_string(i) +
                      "', " + std::to_string(i * 100) + ", " + std::to_string(5000000000LL + i) + ", " +
                      std::to_string(i) + ".5, TO_DATE('2020-01-" + (i < 10 ? "0" : "") +
                      std::to_string(i) + "', 'YYYY-MM-DD'))";
    dbtest::exec(conn, std::u16string(row.begin(), row.end()));
  }
  dbtest::exec(conn, u"CREATE TABLE Q_NOTES (ID NUMBER(10), NOTE VARCHAR2(20))");
  dbtest::exec(conn, u"INSERT INTO Q_NOTES VALUES (2, 'two')");
  dbtest::exec(conn, u"INSERT INTO Q_NOTES VALUES (3, 'three')");
  dbtest::exec(conn, u"CREATE TABLE Q_PARCEL (NAME VARCHAR2(20), SHAPE NUMBER(10))");
  dbtest::exec(conn, u"INSERT INTO Q_PARCEL VALUES ('p1', 1)");
  dbtest::exec(conn, u"INSERT INTO Q_PARCEL VALUES ('p2', 2)");
  dbtest::exec(conn, u"INSERT INTO Q_PARCEL VALUES ('p3', NULL)");
  dbtest::exec(conn,
               u"CREATE TABLE F7 (FID NUMBER(38), NUMOFPTS NUMBER(38), ENTITY NUMBER(38), POINTS BLOB)");
  dbtest::exec(conn, u"INSERT INTO F7 VALUES (1, 1, 1, NULL)");
  dbtest::exec(conn, u"INSERT INTO F7 VALUES (2, 1, 1, NULL)");
}

}  // namespace

void QueryTest::SetUp() {
  std::string why;
  if (!dbtest::prepare_database(&why)) GTEST_SKIP() << why;
  conn_ = std::make_unique<dbtest::Conn>();
  ASSERT_TRUE(conn_->ok()) << conn_->why();
  S_create_tables(conn());
  ASSERT_EQ(DB_stream_init(&stream_, conn(), nullptr, nullptr), 0);
}

void QueryTest::TearDown() {
  if (stream_) {
    DB_stream_free(stream_);
    free(stream_);
  }
}

int QueryTest::build(Description &d, std::u16string *sql) {
  int rc = db_set_queryinfo(stream_, d.info());
  if (rc != 0) return rc;
  SE_WCHAR *text = nullptr;
  rc = db_stream_make_statement(stream_, &text);
  if (rc == 0) *sql = text;
  free(text);
  return rc;
}

int QueryTest::run(const std::u16string &sql, int *rows) {
  *rows = 0;
  DB_SDA_DEF *sda = &stream_->main_sda;
  int rc = DB_stream_prepare_sql(stream_, sql.c_str(), 1);
  if (rc == 0) rc = db_stream_set_parameter_values(stream_, sda);
  if (rc == 0) rc = db_sda_execute_stmt(sda, 0, DB_EXEC_PLAIN);
  while (rc == 0 && (rc = db_sda_fetch(sda, 1)) == 0) ++*rows;
  if (rc == 1403) rc = 0;
  db_sda_free(sda);
  return rc;
}

}  // namespace querytest
