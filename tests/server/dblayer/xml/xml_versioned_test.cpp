// Versioned XML edits against the server: a document another row of the
// base or adds table references, or that the base table's row references
// (every state that has not changed the row reads it there), is never
// written; the edited row gets a new document instead, while a document
// only the state's own adds row references is replaced or deleted in
// place under its id.
#include <gtest/gtest.h>

#include <string>

#include "qel_status.h"
#include "qel_string.h"
#include "xml_fixture.h"

namespace xmltest {
namespace {

class XmlVersioned : public XmlTest {
 protected:
  void SetUp() override {
    XmlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    doc_id_range(1000);
    SE_XmlIndexInfo idx = index_record(u"V_IDX", {{u"/r/n", 2}});
    ASSERT_EQ(DB_xmlindex_create(conn(), &idx), 0);
    indexes_.push_back(idx);
    business_table(80);
    column_ = xml_column(80, &indexes_.back());
    insert_documents(80, {"<r><n>1</n></r>", "<r><n>2</n></r>", "<r><n>3</n></r>"});
    // State 5 keeps row 1 with its document: document 10 is shared. Row 2
    // is the base table's alone (document 20); row 3 was added in state 5
    // (document 30 is only its adds row's).
    repotest::exec(conn(), u"CREATE TABLE A80 (id INTEGER, qel_state_id NUMBER, doc INTEGER)");
    repotest::exec(conn(), u"INSERT INTO A80 VALUES (1, 5, 10)");
    repotest::exec(conn(), u"INSERT INTO A80 VALUES (3, 5, 30)");
    repotest::exec(conn(), u"DELETE FROM T80 WHERE id = 3");
    edit_.column_count = 2;
    edit_.column_defs = defs_;
    stream_ = plain_stream(1);
    reg_ = reg(80);
  }
  void TearDown() override {
    db_xml_state_edit_free(&edit_);
    XmlTest::TearDown();
  }
  // Each document with its indexed number, "id=n".
  std::string documents() {
    return list(u"SELECT qel_xml_id || '=' || double_tag FROM qel_xml_idx" + S16(column_) +
                u" ORDER BY qel_xml_id");
  }
  // The values one row's edit of DOC reads, kept while the row is edited.
  struct RowEdit {
    SE_XmlValue current{}, value{};
    int16_t current_ind[2] = {2, 1}, ind[2] = {2, 1};
    void *current_values[2] = {nullptr, &current}, *values[2] = {nullptr, nullptr};
    std::string doc;
    int32_t in_place = -1;
  };
  // The versioned edit of one row whose DOC is current (with document
  // current_id) and is to become wanted (doc); its status.
  int edit_state(RowEdit &row, int16_t current, int32_t current_id, int16_t wanted,
                 const char *doc) {
    row.current = SE_XmlValue{current_id, 0, nullptr};
    row.current_ind[1] = current;
    row.doc = doc;
    row.value =
        SE_XmlValue{0, int32_t(row.doc.size()), reinterpret_cast<unsigned char *>(row.doc.data())};
    row.ind[1] = wanted;
    row.values[1] = wanted == 2 ? &row.value : nullptr;
    edit_.current_indicators = row.current_ind;
    edit_.current_values = row.current_values;
    return db_xml_update_state(stream_, &reg_, row.ind, row.values, &edit_, &row.in_place);
  }
  // What the caller runs once the row itself is written.
  int edit_finish(RowEdit &row) {
    return db_xml_update_state_finish(stream_, &edit_, row.ind, row.values);
  }
  std::string errors() const {
    return utf8(stream_->extended_error.message) + utf8(stream_->extended_error.detail);
  }
  int32_t column_ = 0;
  SE_COLUMN_DEFW defs_[2] = {writetest::column(u"ID", DB_COLTYPE_INT32),
                             writetest::column(u"DOC", DB_COLTYPE_XML)};
  DB_XmlStateEdit edit_{};
  DB_StreamRecord *stream_ = nullptr;
  SE_Registration reg_{};
};

TEST_F(XmlVersioned, SharedDocumentsStayUntouched) {
  const struct {
    const char *name;
    int16_t current;
    int32_t current_id;
    int16_t wanted;
    const char *doc;
    int32_t doc_id, in_place;
    const char *documents;
  } cases[] = {
      {"shared_gets_new", 2, 10, 2, "<r><n>7</n></r>", 1000, 0, "10=1,20=2,30=3,1000=7"},
      {"base_row_gets_new", 2, 20, 2, "<r><n>9</n></r>", 1001, 0, "10=1,20=2,30=3,1000=7,1001=9"},
      {"adds_row_in_place", 2, 30, 2, "<r><n>8</n></r>", 30, 1, "10=1,20=2,30=8,1000=7,1001=9"},
      {"shared_to_null", 2, 10, 1, "", 0, 0, "10=1,20=2,30=8,1000=7,1001=9"},
      {"base_row_to_null", 2, 20, 1, "", 0, 0, "10=1,20=2,30=8,1000=7,1001=9"},
      {"null_to_null", 1, 0, 1, "", 0, 0, "10=1,20=2,30=8,1000=7,1001=9"},
      {"adds_row_to_null", 2, 30, 1, "", 0, 1, "10=1,20=2,1000=7,1001=9"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    RowEdit row;
    ASSERT_EQ(edit_state(row, c.current, c.current_id, c.wanted, c.doc), 0) << errors();
    EXPECT_EQ(row.value.doc_id, c.doc_id);
    EXPECT_EQ(row.in_place, c.in_place);
    // The caller writes the row before the documents kept for in-place change.
    if (c.wanted == 1 && row.in_place)
      repotest::exec(conn(), u"UPDATE A80 SET doc = NULL WHERE doc = " + S16(c.current_id));
    ASSERT_EQ(edit_finish(row), 0) << errors();
    EXPECT_EQ(documents(), c.documents);
  }
}

// A row whose edit is left unfinished (its row write failed, so the caller
// never finishes it) leaves nothing for the next row's edit to write: the
// next row's finish does not put its value into the first row's document.
TEST_F(XmlVersioned, AnUnfinishedEditLeavesNothingForTheNext) {
  RowEdit unfinished, next;
  ASSERT_EQ(edit_state(unfinished, 2, 30, 2, "<r><n>8</n></r>"), 0) << errors();
  ASSERT_EQ(unfinished.in_place, 1);
  ASSERT_EQ(edit_state(next, 1, 0, 2, "<r><n>6</n></r>"), 0) << errors();
  ASSERT_EQ(edit_finish(next), 0) << errors();
  EXPECT_EQ(documents(), "10=1,20=2,30=3,1000=6");
}

}  // namespace
}  // namespace xmltest
