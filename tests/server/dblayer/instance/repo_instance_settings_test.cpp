// What a connection takes from the server configuration, the instance
// status row and the highest ids, against the real server.
#include <gtest/gtest.h>

#include <cstring>

#include "qel_status.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

// Checks three things a connection takes from its repository: the settings copied from a
// configuration record, the instance status, and the highest ids in use. Each test gets a schema
// made afresh, which has METADATA but no SERVER_CONFIG until the test creates it, so the
// missing-table results must be checked before that step.
class InstanceSettings : public RepositoryTest {};

TEST_F(InstanceSettings, InitCopiesTheServerConfiguration) {
  DB_ServerConfigRecord config;
  ASSERT_EQ(DB_instance_svr_config_tables_create(conn(), nullptr), 0);
  ASSERT_EQ(DB_server_config_read(conn(), 0, &config), 0);
  // The 77 must arrive in two places, the host block's threshold and the connection's own
  // interval.
  config.AUTOCOMMIT = 77;
  config.STATECACHING = 0;
  config.PRECISION10 = 1;
  config.DISABLEDC = 1;
  config.MAXSTANDALONELOGS = 5;
  config.LOGFILEPOOLSIZE = 3;
  config.TRIMLOCKINGTYPE = 2;
  config.MAXGRIDSPERFEAT = 1234;
  config.CONNECTIONS = 9;
  DB_ConnectionRecord *c = conn();
  // A nonzero start value, so that the 0 expected below proves the init resets it.
  c->last_tlm_refresh = 55;
  ASSERT_EQ(DB_instance_init(&c, &config), 0);
  EXPECT_EQ(c->server_config, &config);
  EXPECT_EQ(c->host_block.autocommit_threshold, 77);
  EXPECT_EQ(c->autocommit_interval, 77);
  EXPECT_EQ(c->host_block.state_caching, 0);
  EXPECT_EQ(c->precision10, 1);
  EXPECT_EQ(c->layers_only_count, 1);
  EXPECT_EQ(c->disable_dc, 1);
  EXPECT_EQ(c->max_standalone_logs, 5);
  EXPECT_EQ(c->logfile_pool_size, 3);
  EXPECT_EQ(c->hold_log_pool_tables, 1);
  EXPECT_EQ(c->last_tlm_refresh, 0);
  EXPECT_EQ(c->trim_locking_type, 2);
  EXPECT_EQ(c->max_grids_per_feature, 1234);
  EXPECT_EQ(c->max_connections, 9);
  // The init keeps the pointer, not a copy, and the connection outlives this local record until
  // TearDown.
  c->server_config = nullptr;  // the record is this test's
}

TEST_F(InstanceSettings, StatusRowOfServerConfig) {
  int32_t status = -5;
  EXPECT_EQ(DB_instance_get_status(conn(), &status), SE_TABLE_NOEXIST);
  // With the table missing, setting fails with a different status than reading does.
  EXPECT_EQ(DB_instance_set_status(conn(), 2), SE_RELEASE_TOO_OLD);
  ASSERT_EQ(DB_instance_svr_config_tables_create(conn(), nullptr), 0);
  ASSERT_EQ(DB_instance_get_status(conn(), &status), 0);
  EXPECT_EQ(status, 1);  // no STATUS row
  exec(conn(), u"INSERT INTO server_config VALUES ('STATUS', NULL, 1)");
  // 2 differs from both the default and the inserted row's 1, so reading it back proves the
  // update.
  ASSERT_EQ(DB_instance_set_status(conn(), 2), 0);
  ASSERT_EQ(DB_instance_get_status(conn(), &status), 0);
  EXPECT_EQ(status, 2);
}

TEST_F(InstanceSettings, HighestIds) {
  int32_t id = -1;
  EXPECT_EQ(DB_instance_get_max_metadata_id(conn(), &id), 0);
  EXPECT_EQ(id, 0);  // an empty table
  exec(conn(),
       u"INSERT INTO metadata (record_id, object_name, object_owner, object_type, creation_date) "
       u"VALUES (41, 'T', 'O', 1, SYSDATE)");
  EXPECT_EQ(DB_instance_get_max_metadata_id(conn(), &id), 0);
  EXPECT_EQ(id, 41);
  EXPECT_EQ(DB_instance_get_max_locator_id(conn(), &id), SE_TABLE_NOEXIST);  // no LOCATORS table
  // The failed call overwrote the 41 left by the previous one.
  EXPECT_EQ(id, 0);
}

}  // namespace
}  // namespace repotest
