// STATE_LINEAGES against the real server: the rows computed from a state
// tree equal the lineages worked out by hand, the probe repairs the base
// row and the index, a rebuild replaces the table, and an index-organized
// table is rebuilt as an ordinary one; a tree that cannot be followed is
// read from the lineages the states store in the older layout.
#include <gtest/gtest.h>

#include "db_instance.h"
#include "db_versioning.h"
#include "oci_fault.h"
#include "qel_status.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

class LineageTable : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!prepare(&why)) GTEST_SKIP() << why;
  }
  std::string lineages(DB_ConnectionRecord *c) {
    return query_list(c,
                      u"SELECT lineage_name || '-' || lineage_id FROM state_lineages ORDER BY "
                      u"lineage_name, lineage_id");
  }
  void add_state(DB_ConnectionRecord *c, int id, int parent) {
    auto num = [](int v) {
      std::string t = std::to_string(v);
      return std::u16string(t.begin(), t.end());
    };
    exec(c,
         u"INSERT INTO states (state_id, owner, creation_time, parent_state_id, lineage_name) "
         u"VALUES (" +
             num(id) + u", 'O', SYSDATE, " + num(parent) + u", " + num(id) + u")");
  }
};

TEST_F(LineageTable, RowsOfAStateTreeAndTheirRepair) {
  make_user(u"R_LINEAGES");
  BareSchema schema(u"R_LINEAGES");
  DB_ConnectionRecord *c = schema.get();
  ASSERT_EQ(DB_instance_states_table_create(c, nullptr), 0) << utf8(c->xerr.message);
  EXPECT_EQ(DB_instance_lineages_table_exists(c, nullptr), SE_TABLE_NOEXIST);
  ASSERT_EQ(DB_instance_lineages_table_create(c, nullptr, 0, 0, 0), 0) << utf8(c->xerr.message);
  EXPECT_EQ(lineages(c), "0-0");  // state 0 alone: one row
  EXPECT_EQ(DB_instance_lineages_table_exists(c, nullptr), 0);

  // Three branches from state 0: 0-1-2, 0-3 and 0-4-5, where 4 was trimmed
  // away and 5 now hangs from 0.
  add_state(c, 1, 0);
  add_state(c, 2, 1);
  add_state(c, 3, 0);
  add_state(c, 5, 0);
  ASSERT_EQ(DB_instance_lineages_table_create(c, nullptr, 1, 0, 0), 0) << utf8(c->xerr.message);
  EXPECT_EQ(lineages(c), "0-0,2-0,2-1,2-2,3-0,3-3,5-0,5-5");
  EXPECT_EQ(query(c, u"SELECT count(*) FROM user_tables WHERE table_name = 'STATE_LINEAGES_OLD'"),
            "0");
  EXPECT_EQ(query(c, u"SELECT count(*) FROM user_indexes WHERE index_name = 'LINEAGE_ID_IDX2'"),
            "1");
  EXPECT_EQ(query_list(c, u"SELECT state_id || ':' || lineage_name FROM states ORDER BY state_id"),
            "0:0,1:2,2:2,3:3,5:5");

  // The probe puts back a lost base row and index, and then changes nothing.
  exec(c, u"DELETE FROM state_lineages WHERE lineage_name = 0");
  exec(c, u"DROP INDEX lineage_id_idx2");
  ASSERT_EQ(DB_instance_lineages_table_exists(c, nullptr), 0) << utf8(c->xerr.message);
  EXPECT_EQ(lineages(c), "0-0,2-0,2-1,2-2,3-0,3-3,5-0,5-5");
  EXPECT_EQ(query(c, u"SELECT count(*) FROM user_ind_columns WHERE index_name = 'LINEAGE_ID_IDX2'"),
            "1");
  ASSERT_EQ(DB_instance_lineages_table_exists(c, nullptr), 0);
  EXPECT_EQ(lineages(c), "0-0,2-0,2-1,2-2,3-0,3-3,5-0,5-5");
}

// What a rebuild leaves under state_lineages_old is settled by the next
// one: after a rebuild whose last step, the old table's drop, was refused,
// the old table is dropped; after one that stopped with the table moved
// aside and no new one (planted), the old table takes its name back first.
// The next rebuild's move aside was once refused for good (the name in
// use).
TEST_F(LineageTable, ARebuildSettlesWhatTheLastOneLeftAside) {
  make_user(u"R_LINEAGES_OLD");
  BareSchema schema(u"R_LINEAGES_OLD");
  DB_ConnectionRecord *c = schema.get();
  ASSERT_EQ(DB_instance_states_table_create(c, nullptr), 0) << utf8(c->xerr.message);
  add_state(c, 1, 0);
  ASSERT_EQ(DB_instance_lineages_table_create(c, nullptr, 0, 0, 0), 0) << utf8(c->xerr.message);
  const std::u16string old_table =
      u"SELECT count(*) FROM user_tables WHERE table_name = 'STATE_LINEAGES_OLD'";

  QELOCIExecuteFault("DROP TABLE state_lineages_old", 54);
  EXPECT_EQ(DB_instance_lineages_table_create(c, nullptr, 1, 0, 0), 0) << utf8(c->xerr.message);
  QELOCIExecuteFault(nullptr, 0);
  ASSERT_EQ(query(c, old_table), "1");
  add_state(c, 2, 1);
  ASSERT_EQ(DB_instance_lineages_table_create(c, nullptr, 1, 0, 0), 0) << utf8(c->xerr.message);
  EXPECT_EQ(query(c, old_table), "0");
  EXPECT_EQ(lineages(c), "0-0,2-0,2-1,2-2");

  exec(c, u"RENAME state_lineages TO state_lineages_old");
  add_state(c, 3, 0);
  ASSERT_EQ(DB_instance_lineages_table_create(c, nullptr, 1, 0, 0), 0) << utf8(c->xerr.message);
  EXPECT_EQ(query(c, old_table), "0");
  EXPECT_EQ(lineages(c), "0-0,2-0,2-1,2-2,3-0,3-3");
  EXPECT_EQ(query(c, u"SELECT count(*) FROM user_indexes WHERE index_name = 'LINEAGE_ID_IDX2'"),
            "1");
}

TEST_F(LineageTable, StoredLineagesWhenTheTreeCannotBeFollowed) {
  make_user(u"R_LINEAGES_STORED");
  BareSchema schema(u"R_LINEAGES_STORED");
  DB_ConnectionRecord *c = schema.get();
  // STATES with the stored lineage lists of the older layout beside the
  // parents; state 6's parent 4 and state 7's parent 9 were trimmed away.
  exec(c,
       u"CREATE TABLE states (state_id INTEGER NOT NULL, owner NVARCHAR2(32) NOT NULL, "
       u"creation_time DATE NOT NULL, closing_time DATE, parent_state_id INTEGER NOT NULL, "
       u"lineage_name INTEGER NOT NULL, lineage_length INTEGER, lineage BLOB)");
  struct State {
    int id, parent;
    std::vector<int64_t> lineage;
  };
  const State states[] = {{0, 0, {}},        {1, 0, {0}},    {2, 1, {0, 1}},
                          {6, 4, {0, 1, 4}}, {7, 9, {8, 9}}, {10, 0, {0}}};
  for (const State &st : states)
    exec(c, db_wformat("INSERT INTO states VALUES (%d, 'O', SYSDATE, NULL, %d, %d, %d, "
                       "HEXTORAW('%U'))",
                       st.id, st.parent, st.id, static_cast<int>(st.lineage.size()),
                       stored_lineage(st.lineage).c_str()));
  ASSERT_EQ(DB_instance_lineages_table_create(c, nullptr, 0, 0, 0), 0) << utf8(c->xerr.message);
  // 6 hangs from 1 (the last of its list that exists), 7 from nothing: it
  // starts a lineage of its own.
  EXPECT_EQ(lineages(c), "0-0,2-0,2-1,2-2,6-0,6-1,6-6,7-7,10-0,10-10");
  db_versioning_connection_free(c);  // a bare connection: its scan state goes here
}

TEST_F(LineageTable, IndexOrganizedTableIsRebuiltAsAHeapTable) {
  make_user(u"R_IOT");
  BareSchema schema(u"R_IOT");
  DB_ConnectionRecord *c = schema.get();
  exec(c,
       u"CREATE TABLE state_lineages (lineage_name INTEGER NOT NULL, lineage_id INTEGER NOT NULL, "
       u"CONSTRAINT "
       u"lineages_pk PRIMARY KEY (lineage_name, lineage_id)) ORGANIZATION INDEX");
  exec(c, u"INSERT INTO state_lineages VALUES (0, 0)");
  exec(c, u"INSERT INTO state_lineages VALUES (4, 0)");
  exec(c, u"INSERT INTO state_lineages VALUES (4, 4)");
  EXPECT_EQ(query(c, u"SELECT iot_type FROM user_tables WHERE table_name = 'STATE_LINEAGES'"),
            "IOT");
  ASSERT_EQ(DB_instance_lineages_convert_iot_table(c, nullptr), 0) << utf8(c->xerr.message);
  EXPECT_EQ(
      query(c,
            u"SELECT NVL(iot_type, 'heap') FROM user_tables WHERE table_name = 'STATE_LINEAGES'"),
      "heap");
  EXPECT_EQ(lineages(c), "0-0,4-0,4-4");
  EXPECT_EQ(
      query(c,
            u"SELECT constraint_type FROM user_constraints WHERE constraint_name = 'LINEAGES_PK'"),
      "P");
  EXPECT_EQ(query(c, u"SELECT count(*) FROM user_indexes WHERE index_name = 'LINEAGE_ID_IDX2'"),
            "1");
  // A heap table is left as it is.
  ASSERT_EQ(DB_instance_lineages_convert_iot_table(c, nullptr), 0);
  EXPECT_EQ(lineages(c), "0-0,4-0,4-4");
}

}  // namespace
}  // namespace repotest
