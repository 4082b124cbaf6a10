// Registry index upgrades against the real server: the missing OWNER_MVV_IX
// of a repository schema is found and created on the repository owner's
// connection only, and the GlobalID pair indexes of a multiversioned table
// are built where its older index exists, the GlobalID columns read in
// batches of 100.
#include <gtest/gtest.h>

#include <cstdlib>

#include "db_instance.h"
#include "db_session_trace.h"
#include "instance_internal.h"
#include "oci_fault.h"
#include "repo_fixture.h"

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
  // The master schema's own registry lost its index (on the stand-in server
  // only a table's owner may index it, so the index of another schema is
  // left to that schema's owner).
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
