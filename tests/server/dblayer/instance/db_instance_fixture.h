// Set-up of the instance tests that talk to the database, over the shared
// fixture (db_conn.h): users made as SYS, repository tables made through the
// statement layer in a user's schema, and a connection opened by the
// instance open that closes itself.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db_conn.h"
#include "db_instance.h"
#include "db_stream.h"

namespace instancetest {

using dbtest::long_service_name;
using dbtest::sys_password;
using dbtest::utf8;

// Once per binary: the shared fixture's database and the users below. False
// (with the reason) when SYS cannot log on.
bool prepare_database(std::string *why);

// Users made by prepare_database (password "pw_" + name in lower case):
// INST_R holds a repository in its own schema; INST_U holds none.
constexpr const char16_t *kRepoUser = u"INST_R";
constexpr const char16_t *kPlainUser = u"INST_U";
std::u16string password_of(const std::u16string &user);

// A user with CREATE SESSION, CREATE TABLE and CREATE PROCEDURE; made as
// SYS, failures fail the test.
void create_user(const std::u16string &name);
// The repository tables (SPATIAL_REFERENCES, LAYERS, VERSION with one row)
// and the qel_util package in user's schema, granted to PUBLIC.
void create_repository(const std::u16string &user);
// The administrative (SYS) connection, logged on at its first use and kept
// until the binary's tests are over; nullptr (the test failed) when SYS
// cannot log on.
DB_ConnectionRecord *sys_connection();
// Runs one statement as SYS, on that connection, and commits; the host
// status (failures fail the test).
int sys_exec(const std::u16string &sql);

// Sessions of this database's Oracle users now open on the server, once
// the closed ones have left (polls pg_stat_activity briefly).
int server_sessions(int expected);

// A connection opened by DB_instance_open and closed on destruction.
class Instance {
 public:
  Instance(const std::u16string &instance, const std::u16string &user,
           const std::u16string &password, const std::u16string &database = u"qel");
  ~Instance();
  Instance(const Instance &) = delete;
  Instance &operator=(const Instance &) = delete;

  int status() const { return status_; }
  DB_ConnectionRecord *get() const { return conn_; }
  DB_ConnectionRecord *operator->() const { return conn_; }

 private:
  DB_ConnectionRecord *conn_ = nullptr;
  int status_ = 0;
};

// Tests on the repository owner's open connection (conn_), the database
// prepared first; skipped when the administrative log-on fails.
class OwnerConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Closes the connection and opens it again (after schema changes).
  void reopen();
  std::unique_ptr<Instance> inst_;
  DB_ConnectionRecord *conn_ = nullptr;
};

// A stream on conn with the given array size, attribute and shape buffer
// sizes and a layer record of its own (id 3 unless changed through layer());
// on destruction it gives its feature, spatial and spatial-index buffers
// back and is freed.
class LayerStream {
 public:
  LayerStream(DB_ConnectionRecord *conn, int32_t rows, int32_t attr_bytes, int32_t shape_bytes,
              int32_t storage = DB_STORAGE_QELBINARY);
  ~LayerStream();
  LayerStream(const LayerStream &) = delete;
  LayerStream &operator=(const LayerStream &) = delete;
  DB_StreamRecord *get() const { return s_; }
  DB_StreamRecord *operator->() const { return s_; }
  SE_LayerRecord &layer() { return layer_; }

 private:
  DB_StreamRecord *s_ = nullptr;
  SE_LayerRecord layer_{};
};

}  // namespace instancetest
