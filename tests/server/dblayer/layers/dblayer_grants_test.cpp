// Grants that follow a layer's business table, against the real server: a
// write privilege brings SELECT on the business table and UPDATE brings
// INSERT and DELETE on the feature and grid tables; revokes take back only
// what the grantee's remaining privileges no longer need.
#include <gtest/gtest.h>

#include <string>

#include "db_instance.h"
#include "db_layers.h"
#include "db_registry.h"
#include "layer_tables_fixture.h"
#include "qel_status.h"

namespace repotest {
namespace {

// Both tests work on one binary layer, id 1 on ROADS, whose creation also gives the feature table
// F1 and the grid table S1. The first walks one grantee through an ordered chain of grants and
// revokes, and after each compares the privileges the database lists on the three tables with the
// expected ones. The second calls the schema owner's grant and the annotation column functions,
// checking their statuses and the column itself.
constexpr int32_t kLinesAreas = 0x4 | 0x10;

class LayerGrants : public LayerTablesTest {
 protected:
  void SetUp() override {
    LayerTablesTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it must be
    // tested here before the connection is used.
    if (IsSkipped() || HasFatalFailure()) return;
    exec(conn(), u"CREATE TABLE ROADS (id INTEGER, shape INTEGER)");
    layer_ = std::make_unique<LayerRecord>(1, owner(), u"ROADS", u"SHAPE",
                                           DB_STORAGE_QELBINARY | kLinesAreas);
    ASSERT_EQ(insert(*layer_), 0);
    ASSERT_EQ(DB_layer_create_tables(conn(), 1, u"ROADS", 0, 0, 0, u""), 0)
        << dbtest::utf8(conn()->xerr.message);
  }
  // The reader's privileges on a table, sorted.
  std::string privileges(const std::u16string &table) {
    // This view lists grants on the connected user's own tables, so the connection must own them.
    // Sorting keeps the text comparable, and no grants give an empty string.
    return query_list(conn(), std::u16string(u"SELECT privilege FROM user_tab_privs_made WHERE "
                                             u"grantee = '") +
                                  kReader + u"' AND table_name = '" + table + u"' ORDER BY 1");
  }
  std::string all() {
    return privileges(u"ROADS") + "|" + privileges(u"F1") + "|" + privileges(u"S1");
  }
  // Stays null when SetUp returns early.
  std::unique_ptr<LayerRecord> layer_;
};

TEST_F(LayerGrants, GrantsAndRevokesFollowTheBusinessTable) {
  // Each step starts from the privileges the one before left, so the order matters. Revoking
  // UPDATE while INSERT is held takes UPDATE and DELETE off F1 and S1 but leaves INSERT and
  // SELECT.
  struct Step {
    const char *name;
    bool grant;
    int32_t mask;
    int status;
    std::string after;  // business | feature | grid
  } steps[] = {
      {"UPDATE brings SELECT, and INSERT and DELETE on the layer tables", true, DB_PRIV_UPDATE, 0,
       "SELECT,UPDATE|DELETE,INSERT,SELECT,UPDATE|DELETE,INSERT,SELECT,UPDATE"},
      {"INSERT on top", true, DB_PRIV_INSERT, 0,
       "INSERT,SELECT,UPDATE|DELETE,INSERT,SELECT,UPDATE|DELETE,INSERT,SELECT,UPDATE"},
      {"SELECT cannot go while writes stay", false, DB_PRIV_SELECT, SE_NOTHING_TO_REVOKE,
       "INSERT,SELECT,UPDATE|DELETE,INSERT,SELECT,UPDATE|DELETE,INSERT,SELECT,UPDATE"},
      {"UPDATE goes, INSERT stays on the layer tables", false, DB_PRIV_UPDATE, 0,
       "INSERT,SELECT|INSERT,SELECT|INSERT,SELECT"},
      {"the rest", false, DB_PRIV_INSERT | DB_PRIV_SELECT, 0, "||"},
  };
  for (const Step &s : steps) {
    int rc = s.grant ? DB_layer_grant_access(conn(), &layer_->r, s.mask, 0, kReader)
                     : DB_layer_revoke_access(conn(), &layer_->r, s.mask, kReader);
    EXPECT_EQ(rc, s.status) << s.name << ": " << dbtest::utf8(conn()->xerr.message);
    EXPECT_EQ(all(), s.after) << s.name;
  }
}

TEST_F(LayerGrants, TheSchemaOwnersSelectAndTheAnnotationColumn) {
  EXPECT_EQ(DB_layer_grant_qel_privileges(conn(), &layer_->r, 1), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(DB_layer_grant_qel_privileges(conn(), &layer_->r, 0), 0);
  EXPECT_EQ(DB_layer_add_anno_column(conn(), 1), 0) << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(DB_layer_add_anno_column(conn(), 1), 0) << "there already: still 0";
  // Unquoted names are stored in upper case, hence F1 and ANNO_TEXT.
  EXPECT_EQ(query(conn(),
                  u"SELECT count(*) FROM user_tab_columns WHERE table_name = 'F1' AND "
                  u"column_name = 'ANNO_TEXT'"),
            "1");
  EXPECT_EQ(DB_layer_delete_anno_column(), SE_NOT_SUPPORTED);
}

}  // namespace
}  // namespace repotest
