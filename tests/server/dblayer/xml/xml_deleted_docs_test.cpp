// Documents of rows leaving a multiversioned table, against the server: the
// state-delete queue deletes only documents no other row references, the
// deleted-document logs hold the document ids of the rows chosen, and the
// purge by those logs removes exactly the listed documents nobody
// references any more.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db_instance.h"
#include "db_logfile.h"
#include "db_ora_errors.h"
#include "oci_fault.h"
#include "qel_status.h"
#include "qel_string.h"
#include "xml_fixture.h"

namespace xmltest {
namespace {

class XmlDeletedDocs : public XmlTest {
 protected:
  void SetUp() override {
    XmlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(DB_log_init(conn()), 0) << utf8(conn()->xerr.message) << utf8(conn()->xerr.detail);
    SE_XmlIndexInfo idx = index_record(u"D_IDX", {{u"/r/n", 2}});
    ASSERT_EQ(DB_xmlindex_create(conn(), &idx), 0);
    indexes_.push_back(idx);
    business_table(81);
    column_ = xml_column(81, &indexes_.back());
    // Rows 1..4 with documents 10..40; row 4 then lives only in state 5.
    insert_documents(81,
                     {"<r><n>1</n></r>", "<r><n>2</n></r>", "<r><n>3</n></r>", "<r><n>4</n></r>"});
    repotest::exec(conn(), u"CREATE TABLE A81 (id INTEGER, qel_state_id NUMBER, doc INTEGER)");
    repotest::exec(conn(),
                   u"CREATE TABLE D81 (qel_deletes_row_id INTEGER, deleted_at NUMBER, "
                   u"qel_state_id NUMBER)");
    for (const char16_t *row : {u"1, 5, 10", u"4, 5, 40", u"5, 5, NULL", u"3, 6, 30"})
      repotest::exec(conn(), u"INSERT INTO A81 VALUES (" + std::u16string(row) + u")");
    repotest::exec(conn(), u"DELETE FROM T81 WHERE id = 4");
    repotest::exec(conn(), u"INSERT INTO D81 VALUES (2, 7, 0)");
    reg_ = reg(81, DB_REG_MULTIVERSION | DB_REG_HAS_XML);
    adds_ = owner() + u".A81";
  }
  void TearDown() override {
    if (conn()) DB_log_end(conn());
    XmlTest::TearDown();
  }
  // The stored documents' ids, ascending.
  std::string documents() {
    return list(u"SELECT qel_xml_id FROM qel_xml_doc" + S16(column_) + u" ORDER BY 1");
  }
  // The ids of a log, ascending, joined with ","; the log is deleted.
  std::string ids_of(SE_LogFile *log) {
    int32_t fd = 0;
    EXPECT_EQ(DB_log_open(conn(), log, 0, &fd), 0)
        << utf8(conn()->xerr.message) << utf8(conn()->xerr.detail);
    std::vector<int32_t> ids(100);
    int32_t n = 0;
    DB_log_get_id_list(conn(), fd, 100, ids.data(), &n);
    DB_log_close(conn(), fd);
    ids.resize(size_t(n > 0 ? n : 0));
    std::sort(ids.begin(), ids.end());
    std::string out;
    for (int32_t id : ids) out += (out.empty() ? "" : ",") + std::to_string(id);
    return out;
  }
  int32_t column_ = 0;
  SE_Registration reg_{};
  std::u16string adds_;
};

// A batch of three deleted state rows: the document the base row shares
// stays, the one only the state row held goes, a NULL queues nothing; a
// second batch reuses the prepared statements. A statement refused at its
// prepare (a lost session) is not kept: the call fails and the next one
// prepares it again.
TEST_F(XmlDeletedDocs, StateDeleteQueueDeletesUnsharedDocuments) {
  DB_StreamRecord *s = plain_stream(1);
  int32_t *ids = nullptr;
  ASSERT_EQ(db_xml_fetch_ids(s, &reg_, u"ID", 1, &ids), 0) << utf8(s->extended_error.message);
  free(ids);
  struct Ctx : DB_XmlStateDelete {
    ~Ctx() { db_xml_state_delete_free(this); }
  } ctx{};
  ASSERT_EQ(db_xml_state_delete_init(s, &reg_, &ctx), 0);
  ASSERT_EQ(ctx.column_count, 1);
  const DB_XmlStateDeleteColumn &column = ctx.columns[0];
  ctx.columns[0].doc_indicators[0] = 0;
  ctx.columns[0].doc_ids[0] = 10;
  QELOCIPrepareFault(":base_xml_id", DB_ORA_NOT_CONNECTED);
  EXPECT_EQ(db_state_delete_xml(s, &reg_, &ctx, 0), SE_DB_IO_ERROR);
  EXPECT_EQ(column.shared_prepared, 0);
  EXPECT_EQ(column.shared_sda.stmthp, nullptr) << "the refused statement is released";
  const struct {
    int16_t indicator;
    int32_t doc;
  } rows[] = {{0, 10}, {0, 40}, {-1, 0}};
  for (int32_t r = 0; r < 3; r++) {
    ctx.columns[0].doc_indicators[r] = rows[r].indicator;
    ctx.columns[0].doc_ids[r] = rows[r].doc;
    ASSERT_EQ(db_state_delete_xml(s, &reg_, &ctx, r), 0) << utf8(s->extended_error.message);
  }
  // A bind refused on the kept statement releases it and its mark: the
  // next call prepares it again.
  QELOCIBindFault("base_xml_id", DB_ORA_BAD_BIND_NAME);
  EXPECT_EQ(db_state_delete_xml(s, &reg_, &ctx, 0), SE_DB_IO_ERROR);
  QELOCIBindFault(nullptr, 0);
  EXPECT_EQ(column.shared_prepared, 0);
  EXPECT_EQ(column.shared_sda.stmthp, nullptr);
  ASSERT_EQ(db_state_delete_xml(s, &reg_, &ctx, 0), 0) << utf8(s->extended_error.message);
  EXPECT_EQ(ctx.columns[0].delete_count, 1);
  repotest::exec(conn(), u"DELETE FROM A81 WHERE qel_state_id = 5");
  ctx.row_count = 3;
  QELOCIPrepareFault("DELETE FROM", DB_ORA_NOT_CONNECTED);
  EXPECT_EQ(db_state_delete_xmldocs(s, &ctx), SE_DB_IO_ERROR);
  EXPECT_EQ(column.delete_prepared, 0);
  EXPECT_EQ(column.delete_sda.stmthp, nullptr) << "the refused statement is released";
  ASSERT_EQ(db_state_delete_xmldocs(s, &ctx), 0) << utf8(s->extended_error.message);
  EXPECT_EQ(documents(), "10,20,30");
  EXPECT_EQ(ctx.columns[0].delete_count, 0);
  // The state-6 row is the last one holding document 30 besides the base
  // row; once the base row is gone too, a later batch deletes it.
  repotest::exec(conn(), u"DELETE FROM T81 WHERE id = 3");
  ctx.columns[0].doc_indicators[0] = 0;
  ctx.columns[0].doc_ids[0] = 30;
  ASSERT_EQ(db_state_delete_xml(s, &reg_, &ctx, 0), 0);
  repotest::exec(conn(), u"DELETE FROM A81 WHERE qel_state_id = 6");
  ctx.row_count = 1;
  ASSERT_EQ(db_state_delete_xmldocs(s, &ctx), 0) << utf8(s->extended_error.message);
  EXPECT_EQ(documents(), "10,20");
  // An empty batch does nothing.
  ctx.row_count = 0;
  EXPECT_EQ(db_state_delete_xmldocs(s, &ctx), 0);
}

// Each way of choosing rows logs its documents, one log per XML column.
TEST_F(XmlDeletedDocs, DeletedDocumentLogs) {
  int32_t count = 0;
  DB_XmlColumnEntry **columns = nullptr;
  SE_LogFile *logs = nullptr;
  auto done = [&]() {
    for (int32_t c = 0; c < count; c++) DB_log_delete(conn(), logs[c].name);
    free(columns);
    free(logs);
    columns = nullptr, logs = nullptr, count = 0;
  };
  ASSERT_EQ(db_xml_create_deleted_logfiles_by_state(conn(), &reg_, adds_.c_str(), u"5, 6", &count,
                                                    &columns, &logs),
            0)
      << utf8(conn()->xerr.message) << utf8(conn()->xerr.detail);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(utf8(columns[0]->column), "DOC");
  EXPECT_EQ(logs[0].flags & (SE_LOG_ROWID_LOG | SE_LOG_DELETE_ROWS),
            SE_LOG_ROWID_LOG | SE_LOG_DELETE_ROWS);
  EXPECT_EQ(ids_of(&logs[0]), "10,30,40");
  done();

  ASSERT_EQ(
      db_xml_create_deleted_logfiles_by_sql(
          conn(), &reg_, adds_.c_str(), u"id > 3 AND \x01 IS NOT NULL", &count, &columns, &logs),
      0)
      << utf8(conn()->xerr.message) << utf8(conn()->xerr.detail);
  EXPECT_EQ(ids_of(&logs[0]), "40");
  done();

  std::u16string deletes = owner() + u".D81";
  ASSERT_EQ(db_xml_create_deleted_logfiles_by_query(conn(), &reg_, adds_.c_str(), deletes.c_str(),
                                                    u"7", u"6", &count, &columns, &logs),
            0)
      << utf8(conn()->xerr.message) << utf8(conn()->xerr.detail);
  EXPECT_EQ(ids_of(&logs[0]), "20,30");
  done();

  // Rows of state 5 whose row ids a log holds.
  SE_LogFile source{};
  ASSERT_EQ(DB_log_make_name(conn(), source.name), 0);
  db_wcopy(source.table_name, DB_LOG_NAME_UNITS, adds_.c_str());
  source.registration_id = 81;
  source.registration = reg_;
  source.flags = SE_LOG_ROWID_LOG | SE_LOG_DELETE_ROWS;
  int32_t fd = 0;
  ASSERT_EQ(DB_log_open(conn(), &source, 1, &fd), 0)
      << utf8(conn()->xerr.message) << utf8(conn()->xerr.detail);
  int32_t rows[] = {4, 5, 3};
  ASSERT_EQ(DB_log_add_id_list(conn(), fd, rows, 3), 0);
  ASSERT_EQ(DB_log_close(conn(), fd), 0);
  ASSERT_EQ(DB_log_get_by_name(conn(), source.name, &source), 0);
  ASSERT_EQ(db_xml_create_deleted_logfiles(conn(), &reg_, adds_.c_str(), &source, 5, &count,
                                           &columns, &logs),
            0)
      << utf8(conn()->xerr.message) << utf8(conn()->xerr.detail);
  EXPECT_EQ(ids_of(&logs[0]), "40");
  done();
  EXPECT_EQ(DB_log_delete(conn(), source.name), 0);

  // A table without XML columns makes no logs.
  business_table(82);
  SE_Registration plain = reg(82, DB_REG_MULTIVERSION);
  ASSERT_EQ(db_xml_create_deleted_logfiles_by_state(conn(), &plain, adds_.c_str(), u"5", &count,
                                                    &columns, &logs),
            0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(logs, nullptr);
}

// Removing state 5 and purging by its log: document 40 (only that state
// held it) goes, document 10 (the base row holds it) stays, and documents
// not in the log stay whoever references them.
TEST_F(XmlDeletedDocs, PurgeByLogRemovesOnlyUnreferencedListedDocuments) {
  int32_t count = 0;
  DB_XmlColumnEntry **columns = nullptr;
  SE_LogFile *logs = nullptr;
  ASSERT_EQ(db_xml_create_deleted_logfiles_by_state(conn(), &reg_, adds_.c_str(), u"5", &count,
                                                    &columns, &logs),
            0)
      << utf8(conn()->xerr.message) << utf8(conn()->xerr.detail);
  repotest::exec(conn(), u"DELETE FROM A81 WHERE qel_state_id = 5");
  repotest::exec(conn(), u"DELETE FROM T81 WHERE id = 2");  // 20 unreferenced, not listed
  // Inside the caller's user transaction the purge, though asked to
  // commit, is taken back with the caller's rollback.
  ASSERT_EQ(DB_trans_user_start(conn()), 0);
  ASSERT_EQ(db_xml_delete_orphan_docs_by_log(conn(), &reg_, count, columns, logs, 1), 0)
      << utf8(conn()->xerr.message) << utf8(conn()->xerr.detail);
  EXPECT_EQ(documents(), "10,20,30");
  ASSERT_EQ(DB_trans_user_rollback(conn()), 0);
  EXPECT_EQ(documents(), "10,20,30,40");
  ASSERT_EQ(db_xml_delete_orphan_docs_by_log(conn(), &reg_, count, columns, logs, 1), 0)
      << utf8(conn()->xerr.message) << utf8(conn()->xerr.detail);
  EXPECT_EQ(documents(), "10,20,30");
  EXPECT_EQ(list(u"SELECT DISTINCT qel_xml_id FROM qel_xml_idx" + S16(column_) + u" ORDER BY 1"),
            "10,20,30");
  for (int32_t c = 0; c < count; c++) DB_log_delete(conn(), logs[c].name);
  free(columns);
  free(logs);
}

}  // namespace
}  // namespace xmltest
