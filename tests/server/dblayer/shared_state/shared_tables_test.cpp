// The shared tables, generators and privilege checks against the real
// server: made from nothing, checked, and repaired where older releases
// left them short.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "oci_fault.h"
#include "qel_status.h"
#include "shared_fixture.h"

namespace {

using repotest::exec;
using sharedtest::utf8;

class SharedTablesTest : public sharedtest::SharedStateTest {};

TEST_F(SharedTablesTest, CreateMakesEverythingAndExistsFindsIt) {
  EXPECT_EQ(DB_instance_shared_memory_exists(conn()), 0);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM qel_tables_modified"), "7");
  // The connection generator cycles from 1; PUBLIC reads it.
  EXPECT_EQ(q(u"SELECT cycle_flag || min_value || '/' || last_number FROM user_sequences WHERE "
              u"sequence_name = 'CONNECTION_ID_GENERATOR'"),
            "Y1/1");
  // A schema other than QEL gets no instance generator.
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM user_sequences WHERE sequence_name = 'INSTANCE_ID_GENERATOR'"),
            "0");
  // A second run changes nothing, whatever the tables hold now.
  exec(conn(), u"INSERT INTO table_registry (registration_id) VALUES (41)");
  EXPECT_EQ(DB_instance_shared_memory_create(conn(), nullptr), 0);
  EXPECT_EQ(q(u"SELECT last_number FROM user_sequences WHERE sequence_name = 'TABLE_ID_GENERATOR'"),
            "1");
  // A generator made again starts after the largest id of its table.
  exec(conn(), u"DROP SEQUENCE table_id_generator");
  EXPECT_EQ(DB_instance_shared_memory_exists(conn()), SE_TABLE_NOEXIST);
  EXPECT_EQ(DB_instance_shared_memory_create(conn(), nullptr), 0);
  EXPECT_EQ(q(u"SELECT last_number FROM user_sequences WHERE sequence_name = 'TABLE_ID_GENERATOR'"),
            "42");
}

TEST_F(SharedTablesTest, OlderTablesAreBroughtUpToDate) {
  struct Case {
    const char *name;
    const char16_t *damage[2];
    int exists;  // what the check answers before the repair
    const char16_t *proof;
    const char *expected;
  };
  const Case cases[] = {
      {"lock table without lock_time",
       {u"ALTER TABLE state_locks DROP COLUMN lock_time"},
       -38,
       u"SELECT COUNT(*) FROM user_tab_columns WHERE table_name = 'STATE_LOCKS' AND column_name = "
       u"'LOCK_TIME'",
       "1"},
      {"change times short of rows",
       {u"DELETE FROM qel_tables_modified WHERE table_name = 'STATES'"},
       0,
       u"SELECT COUNT(*) FROM qel_tables_modified WHERE table_name = 'STATES'",
       "1"},
      {"missing table",
       {u"DROP TABLE object_locks"},
       -37,
       u"SELECT COUNT(*) FROM user_tables WHERE table_name = 'OBJECT_LOCKS'",
       "1"},
      {"process_information without proxy columns",
       {u"ALTER TABLE process_information DROP COLUMN proxy_yn",
        u"ALTER TABLE process_information DROP COLUMN parent_qel_id"},
       0,
       u"SELECT COUNT(*) FROM user_tab_columns WHERE table_name = 'PROCESS_INFORMATION' AND "
       u"column_name = 'PROXY_YN'",
       "1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (const char16_t *d : c.damage)
      if (d) exec(conn(), d);
    EXPECT_EQ(DB_instance_shared_memory_exists(conn()), c.exists);
    EXPECT_EQ(DB_instance_shared_memory_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
    EXPECT_EQ(q(c.proof), c.expected);
    EXPECT_EQ(DB_instance_shared_memory_exists(conn()), 0);
  }
}

// The table clause a missing lineages_modified is made with, seen in the
// statement sent: the fixed lock-table clause without a configuration, the
// configured one, and the plain-table clause when the configuration leaves
// the table clause empty.
TEST_F(SharedTablesTest, LineagesTableClauseFollowsTheConfiguration) {
  const char kLockClause[] = "PCTFREE 5 INITRANS 4";
  const char kPlainClause[] = "PCTUSED 90 INITRANS 1";
  const char kConfigured[] = "PCTFREE 7 INITRANS 3";
  struct Case {
    const char *name;
    bool configured;
    int16_t format;
    const char16_t *table, *index;
    const char *expected;
  };
  const Case cases[] = {
      {"no configuration", false, 0, u"", u"", kLockClause},
      {"configuration not read", true, 99, u"PCTFREE 7 INITRANS 3", u"INITRANS 3", kLockClause},
      {"configured table clause", true, 100, u"PCTFREE 7 INITRANS 3", u"INITRANS 3", kConfigured},
      {"empty table clause", true, 100, u"", u"INITRANS 3", kPlainClause},
      {"nothing configured", true, 100, u"", u"", kPlainClause},
  };
  auto config = std::make_unique<SYS_TAB_CONFIG>();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    *config = {};
    config->format = c.format;
    std::u16string table(c.table), index(c.index);
    std::copy(table.begin(), table.end(), config->clause[SYS_TAB_B_STORAGE]);
    std::copy(index.begin(), index.end(), config->clause[SYS_TAB_B_INDEX_USER]);
    exec(conn(), u"DROP TABLE lineages_modified");
    const char *clauses[] = {kLockClause, kPlainClause, kConfigured};
    ub4 before[3];
    for (int i = 0; i < 3; i++) before[i] = QELOCIStmtPrepares(clauses[i]);
    const ub4 creates = QELOCIStmtPrepares("CREATE TABLE lineages_modified");
    EXPECT_EQ(DB_instance_shared_memory_create(conn(), c.configured ? config.get() : nullptr), 0)
        << utf8(conn()->xerr.message);
    EXPECT_EQ(QELOCIStmtPrepares("CREATE TABLE lineages_modified") - creates, 1u);
    for (int i = 0; i < 3; i++)
      EXPECT_EQ(QELOCIStmtPrepares(clauses[i]) - before[i], clauses[i] == c.expected ? 1u : 0u)
          << clauses[i];
    EXPECT_EQ(DB_instance_shared_memory_exists(conn()), 0);
  }
}

TEST_F(SharedTablesTest, PrivilegeChecks) {
  char package[16] = "untouched";
  EXPECT_EQ(DBS_system_privileges_check(conn(), package), 0) << utf8(conn()->xerr.message);
  EXPECT_STREQ(package, "untouched");
}

}  // namespace
