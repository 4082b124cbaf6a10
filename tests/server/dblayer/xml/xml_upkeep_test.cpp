// Document upkeep against the server: a row's document ids read by its row
// id, and the purge of documents that no business row (and, when asked, no
// adds row) references.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "db_instance.h"
#include "db_ora_errors.h"
#include "log_capture.h"
#include "oci_fault.h"
#include "qel_status.h"
#include "qel_string.h"
#include "xml_fixture.h"
#include "xml_internal.h"

namespace xmltest {
namespace {

class XmlUpkeep : public XmlTest {
 protected:
  void SetUp() override {
    XmlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SE_XmlIndexInfo idx = index_record(u"K_IDX", {{u"/r/n", 2}});
    ASSERT_EQ(DB_xmlindex_create(conn(), &idx), 0);
    indexes_.push_back(idx);
    business_table(85);
    column_ = S16(xml_column(85, &indexes_.back()));
    insert_documents(85, {"<r><n>1</n></r>", "<r><n>2</n></r>", ""});
  }
  std::u16string column_;
};

// A row's document ids: its document, -1 for none, -51 for no row; and
// -51 when the select is refused at its prepare (a lost session).
TEST_F(XmlUpkeep, DocumentIdsOfOneRow) {
  const struct {
    int32_t row_id;
    int status, doc_id;
    bool refused;
  } cases[] = {{1, 0, 10, false},
               {3, 0, -1, false},
               {9, SE_DB_IO_ERROR, 0, false},
               {1, SE_DB_IO_ERROR, 0, true}};
  SE_Registration r = reg(85);
  for (const auto &c : cases) {
    DB_StreamRecord *s = plain_stream(1);
    if (c.refused) QELOCIPrepareFault(":row_id", DB_ORA_NOT_CONNECTED);
    int32_t *ids = nullptr;
    EXPECT_EQ(db_xml_fetch_ids(s, &r, u"ID", c.row_id, &ids), c.status) << c.row_id;
    EXPECT_EQ(ids ? ids[0] : 0, c.doc_id) << c.row_id;
    free(ids);
  }
}

// Row 2 lets its document go while state 4 of the adds table still holds
// it: the purge that reads the adds table keeps it, the one that does not
// removes it with its index rows; row 1's document stays throughout.
TEST_F(XmlUpkeep, OrphanDocumentsArePurged) {
  repotest::exec(conn(), u"UPDATE T85 SET doc = NULL WHERE id = 2");
  repotest::exec(conn(), u"CREATE TABLE A85 (id INTEGER, qel_state_id NUMBER, doc INTEGER)");
  repotest::exec(conn(), u"INSERT INTO A85 VALUES (2, 4, 20)");
  SE_Registration r = reg(85);
  const struct {
    int32_t with_adds;
    const char *documents, *index_rows;
  } cases[] = {{1, "10,20", "10,20"}, {0, "10", "10"}};
  for (const auto &c : cases) {
    ASSERT_EQ(db_xml_delete_orphan_docs(conn(), &r, c.with_adds), 0) << utf8(conn()->xerr.message);
    EXPECT_EQ(list(u"SELECT qel_xml_id FROM qel_xml_doc" + column_ + u" ORDER BY 1"), c.documents);
    EXPECT_EQ(list(u"SELECT qel_xml_id FROM qel_xml_idx" + column_ + u" ORDER BY 1"), c.index_rows);
  }
}

// Inside the caller's user transaction the purge commits nothing: the
// caller's rollback takes it back with the caller's own work.
TEST_F(XmlUpkeep, PurgeInsideAUserTransactionCommitsNothing) {
  SE_Registration r = reg(85);
  ASSERT_EQ(DB_trans_user_start(conn()), 0);
  dbtest::exec(conn(), u"UPDATE T85 SET doc = NULL WHERE id = 1");
  ASSERT_EQ(db_xml_delete_orphan_docs(conn(), &r, 0), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(list(u"SELECT qel_xml_id FROM qel_xml_doc" + column_ + u" ORDER BY 1"), "20");
  ASSERT_EQ(DB_trans_user_rollback(conn()), 0);
  EXPECT_EQ(list(u"SELECT qel_xml_id FROM qel_xml_doc" + column_ + u" ORDER BY 1"), "10,20");
  EXPECT_EQ(one(u"SELECT doc FROM T85 WHERE id = 1"), "10");
}

// Synchronising a column's text indexes now: its own, none of another
// owner's column, and a missing document text index is the failure Oracle
// Text reports.
TEST_F(XmlUpkeep, TextIndexesSynchronised) {
  SE_XmlColumnInfo info{};
  ASSERT_EQ(DB_xmlcolumn_get_info(conn(), u"T85", u"DOC", &info), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(DB_xmlindex_update_text_index(conn(), &info), 0) << utf8(conn()->xerr.detail);
  SE_XmlColumnInfo other = info;
  db_wcopy(other.table_name, 226, u"SOMEONE_ELSE.T85");
  EXPECT_EQ(DB_xmlindex_update_text_index(conn(), &other), 0);
  // A LOB that cannot be set to be cached fails the call; the message
  // names the column's document table whichever table was altered.
  for (const char *lob : {"LOB(xml_doc_val)", "LOB(text_tag)"}) {
    SCOPED_TRACE(lob);
    dbtest::LogCapture log;
    QELOCIExecuteFault(lob, 600);
    EXPECT_EQ(DB_xmlindex_update_text_index(conn(), &info), SE_DB_IO_ERROR);
    QELOCIExecuteFault(nullptr, 0);
    EXPECT_EQ(conn()->xerr.dbms_error, 600);
    std::string doc_table = "qel_xml_doc" + utf8(column_);
    bool named = false;
    for (const std::string &line : log.lines())
      if (line.find("S_update_text_index_by_column: Error alter table '") != std::string::npos) {
        std::string lower = line;
        for (char &ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        named = lower.find("'" + doc_table + "'") != std::string::npos;
      }
    EXPECT_TRUE(named);
  }
  repotest::exec(conn(), u"DROP INDEX xmldocix" + column_ + u"_tx");
  EXPECT_EQ(DB_xmlindex_update_text_index(conn(), &info), SE_DB_IO_ERROR);
  EXPECT_NE(utf8(conn()->xerr.detail).find("DRG-10502"), std::string::npos)
      << utf8(conn()->xerr.detail);
  if (info.index_info) free(DB_xmlindex_free_tags(info.index_info));
}

// At stream close only the columns whose keyword asks for BUFFERED text
// updates are synchronised: with its document text index gone, such a
// column's synchronisation fails as Oracle Text does, while an IMMEDIATE
// column's is not attempted.
TEST_F(XmlUpkeep, StreamCloseSynchronisesBufferedColumnsOnly) {
  for (const char16_t *row : {u"('XBUF', 'XML_IDX_TEXT_UPDATE_METHOD', 'BUFFERED')",
                              u"('XIMM', 'XML_IDX_TEXT_UPDATE_METHOD', 'IMMEDIATE')"})
    repotest::exec(
        conn(),
        std::u16string(u"INSERT INTO dbtune (keyword, parameter_name, config_string) VALUES ") +
            row);
  const struct {
    int32_t table;
    const char16_t *keyword;
    int status;
  } cases[] = {{86, u"XBUF", SE_DB_IO_ERROR}, {87, u"XIMM", SE_SUCCESS}};
  for (const auto &c : cases) {
    SCOPED_TRACE(utf8(c.keyword));
    SE_XmlIndexInfo idx = index_record(u"K" + S16(c.table), {{u"/r/n", 2}});
    ASSERT_EQ(DB_xmlindex_create(conn(), &idx), 0);
    indexes_.push_back(idx);
    business_table(c.table);
    std::u16string column = S16(xml_column(c.table, &indexes_.back(), c.keyword));
    DB_StreamRecord *s = plain_stream(1);
    SE_Registration r = reg(c.table);
    const SE_WCHAR *names[2] = {u"ID", u"DOC"};
    std::u16string table = u"T" + S16(c.table);
    ASSERT_EQ(DB_stream_init_insert_table(s, table.c_str(), &r, 0, 2, names, nullptr), 0);
    SE_COLUMN_DEFW defs[2] = {writetest::column(u"ID", DB_COLTYPE_INT32),
                              writetest::column(u"DOC", DB_COLTYPE_XML)};
    ASSERT_EQ(DB_stream_init_array_insert(s, 2, defs, 0), 0) << utf8(s->extended_error.message);
    ASSERT_NE(s->xml_handle, nullptr);
    repotest::exec(conn(), u"DROP INDEX xmldocix" + column + u"_tx");
    EXPECT_EQ(db_xml_update_all_text_indexes(conn(), s->xml_handle, 1), c.status);
  }
}

}  // namespace
}  // namespace xmltest
