// Shared set-up of the repository system-table tests: a schema of its own
// per test (so creators start from nothing), the repository packages loaded
// from the QELHOME tree of the source, the master user QEL, and an open
// connection to the schema as its instance.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db_conn.h"
#include "db_instance.h"
#include "db_instance_fixture.h"

namespace repotest {

using instancetest::utf8;

// Once per binary: the service map, SYS and the master user QEL (no
// repository of its own). False with the reason when SYS cannot log on.
bool prepare(std::string *why);

// Loads the repository packages (.sps file then .spb file, from qelhome/lib) into
// user's schema and grants them to PUBLIC; failures fail the test.
void load_packages(const std::u16string &user, const char *const *packages);
// The same on conn, an open connection of the schema's owner (nullptr:
// every package the repository set-up loads); each unit is committed.
void load_packages(DB_ConnectionRecord *conn, const char *const *packages);

// A release record of 10.major.minor form for the VERSION table.
SE_ReleaseRecord release_record(int32_t release, const char16_t *description);

// The hexadecimal text of a lineage list as the older STATES layout keeps
// it: its byte length, then the ids.
std::u16string stored_lineage(const std::vector<int64_t> &ids);

// A new user with the rights the repository's creators need.
void make_user(const std::u16string &user);

// A connection of the statement layer logged on as user, with that user as
// schema owner; no instance is opened (the table creators need no more).
class BareSchema {
 public:
  explicit BareSchema(const std::u16string &user);
  // Frees what the creators left on the connection (kept statements, the
  // XML column cache), which an instance's close would free.
  ~BareSchema();
  BareSchema(const BareSchema &) = delete;
  BareSchema &operator=(const BareSchema &) = delete;
  DB_ConnectionRecord *get() const { return conn_.get(); }

 private:
  dbtest::Conn conn_;
};

// A new user with the release table, SPATIAL_REFERENCES, LAYERS and
// METADATA made by their creators, and the packages, so that it opens as an
// instance with a repository of its own.
void make_instance_schema(const std::u16string &user);

// Once per binary: the master schema QEL with its catalogue, INSTANCES and
// the instances_util package, and a user instance R_INST with a registry
// (neither is registered as an instance yet).
void make_master_schema();

// Runs one statement on the connection and commits; the host status
// (failures fail the test).
int exec(DB_ConnectionRecord *conn, const std::u16string &sql);
// The first column of the first row of an Oracle query run on the
// connection, as text ("" for no row or NULL; failures fail the test).
std::string query(DB_ConnectionRecord *conn, const std::u16string &sql);
// Every row's first column, joined with ",".
std::string query_list(DB_ConnectionRecord *conn, const std::u16string &sql);

// A test whose schema is made afresh and opened as its own instance.
class RepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The schema (user) of the running test, made from the test's name.
  const std::u16string &owner() const { return owner_; }
  DB_ConnectionRecord *conn() const { return instance_->get(); }
  // Drops and reopens the connection (after DDL that a cache would hide).
  void reopen();

 private:
  std::u16string owner_;
  std::unique_ptr<instancetest::Instance> instance_;
};

// A test over the master schema (made once) and the user instance R_INST.
class MasterSchemaTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // An instance opened as user; the open must succeed.
  static std::unique_ptr<instancetest::Instance> open(const std::u16string &instance,
                                                      const std::u16string &user);
};

}  // namespace repotest
