// Registry index upgrades against the real server: the missing OWNER_MVV_IX
// of a repository schema is found and created on the repository owner's
// connection only, and the GlobalID pair indexes of a multiversioned table
// are built where its older index exists, the GlobalID columns read in
// batches of 100.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "db_instance.h"
#include "db_session_trace.h"
#include "instance_internal.h"
#include "oci_fault.h"
#include "repo_fixture.h"
#include "test_schema_drop.h"

namespace repotest {
namespace {

class RegistryIndexes : public MasterSchemaTest {};

TEST_F(RegistryIndexes, MissingOwnerIndexIsFoundAndCreated) {
  auto master = open(u"QEL", u"QEL");
  auto user = open(u"R_INST", u"R_INST");
  for (DB_ConnectionRecord *c : {master->get(), user->get()})
    if (DB_instance_instancename_exists(c) == 0) {
      ASSERT_EQ(DB_sp_instances_def_insert(c, nullptr), 0);
    }
  // The master schema's own registry lost its index.
  exec(master->get(), u"DROP INDEX owner_mvv_ix");

  int32_t flag = -1;
  ASSERT_EQ(db_registry_indexes_need_upgrade(user->get(), &flag), 0);
  EXPECT_EQ(flag, 0);  // not the repository owner's connection: nothing looked at
  ASSERT_EQ(db_registry_indexes_need_upgrade(master->get(), &flag), 0)
      << utf8((*master)->xerr.message);
  EXPECT_EQ(flag, 1);
  ASSERT_EQ(db_upgrade_registry_indexes(master->get()), 0);
  ASSERT_EQ(db_registry_indexes_need_upgrade(master->get(), &flag), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(
      query(master->get(), u"SELECT count(*) FROM user_indexes WHERE index_name = 'OWNER_MVV_IX'"),
      "1");
}

// A probe for OWNER_MVV_IX that the server refuses ends the question and
// the upgrade with its Oracle error as status, ORA-1 too (which is not
// "found").
TEST_F(RegistryIndexes, RefusedOwnerIndexProbeEndsWithItsOracleError) {
  auto master = open(u"QEL", u"QEL");
  DB_ConnectionRecord *c = master->get();
  if (DB_instance_instancename_exists(c) == 0) {
    ASSERT_EQ(DB_sp_instances_def_insert(c, nullptr), 0);
  }
  for (int ora : {1031, 1}) {
    SCOPED_TRACE(ora);
    int32_t flag = -1;
    QELOCIExecuteFault("'OWNER_MVV_IX'", ora);
    EXPECT_EQ(db_registry_indexes_need_upgrade(c, &flag), ora);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(c->xerr.status, ora);
    QELOCIExecuteFault("'OWNER_MVV_IX'", ora);
    EXPECT_EQ(db_upgrade_registry_indexes(c), ora);
    QELOCIExecuteFault(nullptr, 0);
  }
}

// Of three repository schemas the second lacks OWNER_MVV_IX: the test
// probes the schemas up to it and answers 1; the upgrade probes them all
// and makes the index there as the repository owner, who may index another
// schema's registry with CREATE ANY INDEX (as the set-up grants it), and
// without that privilege leaves it missing.
TEST_F(RegistryIndexes, OwnerIndexOfEverySchemaInTurn) {
  const std::u16string schemas[] = {u"R_MVV_ONE", u"R_MVV_TWO", u"R_MVV_THREE"};
  for (const std::u16string &u : schemas) {
    make_instance_schema(u);
    drop_after_test(u);
    BareSchema b(u);
    ASSERT_EQ(DB_instance_registry_table_create(b.get(), nullptr), 0);
    if (u == schemas[1]) exec(b.get(), u"DROP INDEX owner_mvv_ix");
    auto i = open(u, u);
    ASSERT_EQ(DB_sp_instances_def_insert(i->get(), nullptr), 0) << utf8((*i)->xerr.message);
  }
  auto master = open(u"QEL", u"QEL");
  DB_ConnectionRecord *c = master->get();
  // Where the second stands among every instance the master lists.
  int32_t count = 0, second = -1;
  SE_WCHAR **names = nullptr;
  ASSERT_EQ(db_instance_get_instance_name_list(c, &count, &names), 0);
  for (int32_t k = 0; k < count; k++) {
    if (std::u16string(names[k]) == schemas[1]) second = k;
    free(names[k]);
  }
  free(names);
  ASSERT_GE(second, 0);
  auto has_index = [&](const std::u16string &schema) {
    return query(c, u"SELECT count(*) FROM all_indexes WHERE owner = '" + schema +
                        u"' AND index_name = 'OWNER_MVV_IX'");
  };
  const char *kProbe = "index_name = 'OWNER_MVV_IX'";
  int32_t flag = -1;
  ub4 before = QELOCIStmtPrepares(kProbe);
  ASSERT_EQ(db_registry_indexes_need_upgrade(c, &flag), 0) << utf8(c->xerr.message);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(QELOCIStmtPrepares(kProbe) - before, ub4(second + 1)) << "stops at the second";

  // The test's repository owner holds no CREATE ANY INDEX until granted.
  ASSERT_EQ(db_upgrade_registry_indexes(c), 0);
  EXPECT_EQ(has_index(schemas[1]), "0") << "another schema's table needs CREATE ANY INDEX";
  instancetest::sys_exec(u"GRANT CREATE ANY INDEX TO QEL");
  before = QELOCIStmtPrepares(kProbe);
  ASSERT_EQ(db_upgrade_registry_indexes(c), 0);
  EXPECT_EQ(QELOCIStmtPrepares(kProbe) - before, ub4(count)) << "every schema probed";
  for (const std::u16string &u : schemas) EXPECT_EQ(has_index(u), "1") << utf8(u);
  EXPECT_EQ(query(c,
                  u"SELECT table_owner || ':' || column_name FROM all_ind_columns WHERE "
                  u"index_owner = 'R_MVV_TWO' AND index_name = 'OWNER_MVV_IX' ORDER BY "
                  u"column_position"),
            "R_MVV_TWO:OWNER");
  ASSERT_EQ(db_registry_indexes_need_upgrade(c, &flag), 0);
  EXPECT_EQ(flag, 0);
  instancetest::sys_exec(u"REVOKE CREATE ANY INDEX FROM QEL");
  for (const std::u16string &u : schemas)
    exec(c, u"DELETE FROM instances WHERE instance_name = '" + u + u"'");
}

// The GlobalID indexes, one table of cases over 250 GlobalID columns read
// in batches of 100, the multiversioned tables among them in the second and
// third batch: the unique pair index where the pairs are unique; the drop
// and plain pair index where the unique one fails (duplicate pairs, the
// name taken by an older index, the pair indexed already); nothing for a
// table without the old index, one not multiversioned, or one whose name
// is ROZ and more (the underscore of NOT LIKE 'ROZ_%' matches any
// character).
TEST_F(RegistryIndexes, GlobalIdIndexCasesAcrossBatches) {
  make_user(u"R_GIDCASES");
  drop_after_test(u"R_GIDCASES");
  BareSchema schema(u"R_GIDCASES");
  DB_ConnectionRecord *c = schema.get();
  ASSERT_EQ(DB_instance_registry_table_create(c, nullptr), 0);
  ASSERT_EQ(DB_instance_column_registry_table_create(c, nullptr), 0);
  struct Case {
    const char *what;
    int32_t id, flags;
    const char16_t *table;
    bool old_index;
    std::vector<std::u16string> setup;  // after the table and its adds table
    std::string indexes;                // its UUID% indexes afterwards, '+' unique
  } cases[] = {
      // the second batch
      {"unique pairs", 31, 8, u"G31", true, {}, "UUID_31,UUID_31_A,UUID_OID_31+,UUID_OID_31_A"},
      {"the name taken by an older index",
       33,
       8,
       u"G33",
       true,
       {u"CREATE INDEX uuid_oid_33 ON g33 (objectid)"},
       "UUID_33,UUID_33_A,UUID_OID_33,UUID_OID_33_A"},
      {"no old index", 35, 8, u"G35", false, {}, ""},
      {"ROZ_ table", 37, 8, u"ROZ_ITEMS", true, {}, "UUID_37"},
      // the third batch
      {"duplicate pairs",
       32,
       8,
       u"G32",
       true,
       {u"INSERT INTO g32 VALUES (1, '{A}')", u"INSERT INTO g32 VALUES (1, '{A}')"},
       "UUID_32,UUID_32_A,UUID_OID_32,UUID_OID_32_A"},
      {"the pair indexed already",
       34,
       8,
       u"G34",
       true,
       {u"CREATE INDEX g34_pair ON g34 (globalid, objectid)"},
       "UUID_34,UUID_34_A,UUID_OID_34_A"},
      {"not multiversioned", 36, 0, u"G36", true, {}, "UUID_36"},
      {"ROZ and a letter", 38, 8, u"ROZX", true, {}, "UUID_38"},
  };
  auto filler = [&](int from, int to) {
    exec(c, u"BEGIN FOR i IN " + db_wformat("%d..%d", from, to) +
                u" LOOP INSERT INTO table_registry (registration_id, table_name, owner, "
                u"rowid_column, object_flags, registration_date) VALUES (1000 + i, 'T' || i, "
                u"'R_GIDCASES', 'OBJECTID', 0, 0); INSERT INTO column_registry (table_name, "
                u"owner, column_name, qel_type, object_flags) VALUES ('T' || i, 'R_GIDCASES', "
                u"'GLOBALID', 12, 256); END LOOP; END;");
  };
  // Rows 1-100 filler, then the cases from row 101 on, filler to row 250
  // with the last cases in the third batch.
  filler(1, 100);
  int row = 100;
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    if (++row == 105) {
      filler(105, 205);
      row = 206;
    }
    const std::u16string t(k.table), id = db_wformat("%d", k.id);
    exec(c, u"CREATE TABLE " + t + u" (objectid INTEGER, globalid CHAR(38))");
    exec(c, u"CREATE TABLE a" + id +
                u" (objectid INTEGER, globalid CHAR(38), qel_state_id "
                u"INTEGER)");
    if (k.old_index) exec(c, u"CREATE INDEX uuid_" + id + u" ON " + t + u" (globalid)");
    for (const std::u16string &sql : k.setup) exec(c, sql);
    exec(c,
         u"INSERT INTO table_registry (registration_id, table_name, owner, rowid_column, "
         u"object_flags, registration_date) VALUES (" +
             id + u", '" + t + u"', 'R_GIDCASES', 'OBJECTID', " + db_wformat("%d", k.flags) +
             u", 0)");
    exec(c,
         u"INSERT INTO column_registry (table_name, owner, column_name, qel_type, object_flags) "
         u"VALUES ('" +
             t + u"', 'R_GIDCASES', 'GLOBALID', 12, 256)");
  }
  filler(row + 1, 250);
  ASSERT_EQ(query(c, u"SELECT count(*) FROM column_registry"), "250");
  ASSERT_EQ(db_upgrade_globalid_index(c), 0) << utf8(c->xerr.message);
  for (const Case &k : cases) {
    const std::u16string id = db_wformat("%d", k.id);
    EXPECT_EQ(query_list(c,
                         u"SELECT index_name || DECODE(uniqueness, 'UNIQUE', '+', '') FROM "
                         u"user_indexes WHERE index_name IN ('UUID_" +
                             id + u"', 'UUID_" + id + u"_A', 'UUID_OID_" + id + u"', 'UUID_OID_" +
                             id + u"_A') ORDER BY index_name"),
              k.indexes)
        << k.what;
  }
  EXPECT_EQ(query(c,
                  u"SELECT LISTAGG(column_name, ',') WITHIN GROUP (ORDER BY column_position) "
                  u"FROM user_ind_columns WHERE index_name = 'UUID_OID_33'"),
            "GLOBALID,OBJECTID")
      << "the older index of that name dropped";
}

TEST_F(RegistryIndexes, GlobalIdIndexesOfMultiversionedTables) {
  make_user(u"R_GLOBALID");
  BareSchema schema(u"R_GLOBALID");
  DB_ConnectionRecord *c = schema.get();
  ASSERT_EQ(DB_instance_registry_table_create(c, nullptr), 0);
  ASSERT_EQ(DB_instance_column_registry_table_create(c, nullptr), 0);
  exec(c, u"CREATE TABLE parcels (objectid INTEGER NOT NULL, globalid CHAR(38) NOT NULL)");
  exec(c,
       u"CREATE TABLE a12 (objectid INTEGER NOT NULL, globalid CHAR(38) NOT NULL, qel_state_id "
       u"INTEGER NOT NULL)");
  exec(c, u"CREATE INDEX uuid_12 ON parcels (globalid)");
  exec(c,
       u"INSERT INTO table_registry (registration_id, table_name, owner, rowid_column, "
       u"object_flags, registration_date) "
       u"VALUES (12, 'PARCELS', 'R_GLOBALID', 'OBJECTID', 8, 0)");
  exec(c,
       u"INSERT INTO column_registry (table_name, owner, column_name, qel_type, object_flags) "
       u"VALUES ('PARCELS', "
       u"'R_GLOBALID', 'GLOBALID', 12, 256)");
  // 249 more GlobalID columns, of tables that are not multiversioned: 250
  // rows, read in batches of 100 (the execute's, then two fetches).
  exec(c,
       u"BEGIN FOR i IN 1..249 LOOP "
       u"INSERT INTO table_registry (registration_id, table_name, owner, rowid_column, "
       u"object_flags, registration_date) VALUES (100 + i, 'T' || i, 'R_GLOBALID', 'OBJECTID', 0, "
       u"0); "
       u"INSERT INTO column_registry (table_name, owner, column_name, qel_type, object_flags) "
       u"VALUES ('T' || i, 'R_GLOBALID', 'GLOBALID', 12, 256); END LOOP; END;");
  auto *trace = static_cast<DB_SessionTrace *>(calloc(1, sizeof(DB_SessionTrace)));
  trace->level = 1;  // counters only, no SQL rows
  c->session_trace = trace;
  int rc = db_upgrade_globalid_index(c);
  c->session_trace = nullptr;
  const int32_t fetches = trace->current.fetch;
  free(trace);
  ASSERT_EQ(rc, 0);
  // The GlobalID query's execute and two fetches; the old-index probe's
  // execute and fetch.
  EXPECT_EQ(fetches, 5);
  EXPECT_EQ(
      query_list(
          c,
          u"SELECT index_name FROM user_indexes WHERE index_name LIKE 'UUID%' ORDER BY index_name"),
      "UUID_12,UUID_12_A,UUID_OID_12,UUID_OID_12_A");
  EXPECT_EQ(query(c, u"SELECT uniqueness FROM user_indexes WHERE index_name = 'UUID_OID_12'"),
            "UNIQUE");
}

// A refused prepare of the old-index probe ends the upgrade with the
// prepare's status, a refused bind of the probe's names or a refused
// define with its Oracle error (ORA-1 too, which is no index found); a
// probe the server refuses at execute is logged and counts as no old
// index, so the table gets no new index and the upgrade goes on to succeed.
TEST_F(RegistryIndexes, FailedOldIndexProbe) {
  make_user(u"R_GIDPROBE");
  BareSchema schema(u"R_GIDPROBE");
  DB_ConnectionRecord *c = schema.get();
  ASSERT_EQ(DB_instance_registry_table_create(c, nullptr), 0);
  ASSERT_EQ(DB_instance_column_registry_table_create(c, nullptr), 0);
  exec(c, u"CREATE TABLE parcels (objectid INTEGER NOT NULL, globalid CHAR(38) NOT NULL)");
  exec(c, u"CREATE INDEX uuid_12 ON parcels (globalid)");
  exec(c,
       u"INSERT INTO table_registry (registration_id, table_name, owner, rowid_column, "
       u"object_flags, registration_date) VALUES (12, 'PARCELS', 'R_GIDPROBE', 'OBJECTID', 8, 0)");
  exec(c,
       u"INSERT INTO column_registry (table_name, owner, column_name, qel_type, object_flags) "
       u"VALUES ('PARCELS', 'R_GIDPROBE', 'GLOBALID', 12, 256)");
  struct Case {
    const char *what;
    void (*arm)(const char *, sb4);
    int ora, status;
  } cases[] = {
      {"refused prepare", QELOCIPrepareFault, 3114, SE_DB_IO_ERROR},
      {"refused execute", QELOCIExecuteFault, 1031, 0},
      {"refused bind", QELOCIBindFault, 1008, 1008},
      {"refused define", QELOCIDefineTextFault, 1007, 1007},
      {"define refused with ORA-1", QELOCIDefineTextFault, 1, 1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    k.arm("all_ind_columns", k.ora);
    EXPECT_EQ(db_upgrade_globalid_index(c), k.status);
    k.arm(nullptr, 0);
    if (k.status > 0) {
      EXPECT_EQ(c->xerr.status, k.status);
    }
    EXPECT_EQ(query_list(c,
                         u"SELECT index_name FROM user_indexes WHERE index_name LIKE 'UUID%' "
                         u"ORDER BY index_name"),
              "UUID_12");
  }
}

}  // namespace
}  // namespace repotest
