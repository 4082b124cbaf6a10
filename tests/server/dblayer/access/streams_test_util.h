// Helpers of the stream and column tests that need no server.
#pragma once

#include <cstdlib>

#include "access_internal.h"
#include "db_access.h"
#include "db_connection.h"

namespace streamstest {

// A zeroed connection record that never logged on: enough for the mapping
// and for streams whose descriptors are never prepared. Frees what the
// stream operations may leave in it.
class ZeroConnection {
 public:
  ZeroConnection()
      : rec_(static_cast<DB_ConnectionRecord *>(calloc(1, sizeof(DB_ConnectionRecord)))) {}
  ~ZeroConnection() {
    db_stream_sql_buffers_reset(rec_);
    db_free_SQLstring_pool(rec_);
    free(rec_);
  }
  ZeroConnection(const ZeroConnection &) = delete;
  ZeroConnection &operator=(const ZeroConnection &) = delete;
  DB_ConnectionRecord *get() const { return rec_; }
  DB_ConnectionRecord *operator->() const { return rec_; }

 private:
  DB_ConnectionRecord *rec_;
};

}  // namespace streamstest
