// Shared set-up of the benchmarks that write features as a host does: a
// user of their own with a repository (release, spatial references,
// layers and metadata tables made by their creators), the host's
// feature-id range, an instance log-on of that user, and an insert stream
// that writes rows in buffered arrays.
// Not here: the layers and rows each benchmark makes (their own files).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_write.h"
#include "qel_status.h"

namespace bench {

// The host's feature-id range: ids from 1 again after each reset.
inline int32_t g_next_fid = 1;
inline int32_t S_fid_range(void *, int32_t, int32_t count) {
  int32_t first = g_next_fid;
  g_next_fid += count;
  return first;
}

// Runs one DDL statement and commits; false (the statement printed) on failure.
inline bool ddl(DB_ConnectionRecord *conn, const std::u16string &sql) {
  if (db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_COMMIT) == 0) return true;
  std::fprintf(stderr, "failed (ORA-%d): %s\n", conn->xerr.dbms_error,
               std::string(sql.begin(), sql.end()).c_str());
  return false;
}

inline void drop_user(DB_ConnectionRecord *sys, const std::u16string &owner) {
  db_execute_ddlsql(sys, (u"DROP USER " + owner + u" CASCADE").c_str(), 0, DB_EXEC_COMMIT);
}

// Runs work on a plain log-on of owner (its schema owner set); false (the
// log-on's status printed) when the log-on fails, else work's answer.
inline bool on_owner_logon(const std::u16string &owner, const std::u16string &password,
                           const std::function<bool(DB_ConnectionRecord *)> &work) {
  auto *c = static_cast<DB_ConnectionRecord *>(calloc(1, sizeof(DB_ConnectionRecord)));
  db_get_unicode_env(c);
  ErrorVector v = db_connect(c, owner.c_str(), password.c_str());
  bool ok = v.code == 0;
  if (ok) {
    std::memcpy(c->schema_owner, owner.c_str(), owner.size() * 2);
    ok = work(c);
  } else {
    std::fprintf(stderr, "log-on of the bench user failed: %d\n", v.code);
  }
  db_disconnect(c);
  free(c);
  return ok;
}

// The user owner (made anew) with a repository: release, spatial
// references, layers and metadata tables made by their creators.
inline bool make_repository_user(DB_ConnectionRecord *sys, const std::u16string &owner,
                                 const std::u16string &password) {
  drop_user(sys, owner);
  if (!ddl(sys, u"CREATE USER " + owner + u" IDENTIFIED BY " + password) ||
      !ddl(sys,
           u"GRANT CREATE SESSION, CREATE TABLE, CREATE PROCEDURE, CREATE SEQUENCE, CREATE VIEW, "
           u"CREATE TYPE, CREATE TRIGGER TO " +
               owner))
    return false;
  return on_owner_logon(owner, password, [](DB_ConnectionRecord *c) {
    SE_ReleaseRecord release{};
    release.major = 10, release.minor = 2, release.bugfix = 1, release.release = 102001;
    release.server_release_low = 93001;
    std::memcpy(release.description, u"10.2.1 repository", sizeof u"10.2.1 repository");
    bool ok = DB_instance_release_table_create(c, &release, nullptr) == 0 &&
              DB_instance_spatial_ref_table_create(c, nullptr) == 0 &&
              DB_instance_layers_table_create(c, nullptr) == 0 &&
              DB_instance_metadata_table_create(c, nullptr) == 0 &&
              ddl(c,
                  u"CREATE OR REPLACE PACKAGE qel_util AS SE_SUCCESS CONSTANT INTEGER := 0; END "
                  u"qel_util;") &&
              ddl(c, u"GRANT EXECUTE ON qel_util TO PUBLIC");
    if (!ok) std::fprintf(stderr, "repository tables: ORA-%d\n", c->xerr.dbms_error);
    return ok;
  });
}

// An instance log-on of the repository user; null (status printed) on failure.
inline DB_ConnectionRecord *open_instance(const std::u16string &owner,
                                          const std::u16string &password) {
  DB_ConnectionRecord *conn = nullptr;
  int rc = DB_instance_open(nullptr, owner.c_str(), u"qel", owner.c_str(), password.c_str(),
                            nullptr, 0, &conn, nullptr);
  if (rc == 0) return conn;
  std::fprintf(stderr, "could not open the bench instance: %d\n", rc);
  DB_instance_close(conn);
  return nullptr;
}

// One column of an insert stream: its name and host type (strings of size
// string_units).
struct InsertColumn {
  const char16_t *name;
  int32_t type;
  int32_t string_units = 0;
};

// An insert stream over a registered table of a layer, writing rows in
// buffered arrays of array_size (flushed by finish, which commits). The
// column definitions live as long as the stream: it reads them at each row.
struct InsertStream {
  DB_StreamRecord *s = nullptr;
  int16_t ncols = 0;
  std::vector<SE_COLUMN_DEFW> defs;

  bool open(DB_ConnectionRecord *conn, SE_LayerRecord *layer, const SE_Registration &reg,
            const std::vector<InsertColumn> &cols, int32_t array_size) {
    DB_StreamSettings settings{};
    settings.array_size = array_size;
    settings.attribute_buffer_size = 65536;
    settings.points_buffer_size = 1 << 20;
    if (DB_stream_init(&s, conn, nullptr, &settings) != 0) return false;
    s->layer = layer;
    ncols = int16_t(cols.size());
    std::vector<const SE_WCHAR *> names;
    defs.assign(cols.size(), SE_COLUMN_DEFW{});
    for (size_t i = 0; i < cols.size(); i++) {
      names.push_back(cols[i].name);
      std::memcpy(defs[i].name, cols[i].name,
                  (std::char_traits<char16_t>::length(cols[i].name) + 1) * 2);
      defs[i].qel_type = cols[i].type;
      defs[i].size = cols[i].string_units;
      defs[i].nullable = 1;
      defs[i].row_id_type = DB_ROWID_NONE;
    }
    SE_Registration r = reg;
    return DB_stream_init_insert_table(s, reg.table_name, &r, 0, ncols, names.data(), nullptr) ==
               0 &&
           DB_stream_init_array_insert(s, ncols, defs.data(), 1) == 0;
  }
  // One row, every column given (values as DB_stream_execute_insert_table takes them).
  bool insert(void *const *values) {
    std::vector<int16_t> ind(size_t(ncols), 2);
    return DB_stream_execute_insert_table(s, ind.data(), const_cast<void **>(values), 1, 0) == 0;
  }
  // Flushes the buffered rows; false (the stream's error printed) on any failure.
  bool finish(bool ok) {
    ok = ok && DB_stream_flush_buffered_inserts(s) == 0;
    if (!ok && s)
      std::fprintf(stderr, "stream: %d ORA-%d\n", s->extended_error.status,
                   s->extended_error.dbms_error);
    db_stream_discard(&s);
    return ok;
  }
};

// The registration of a layer's business table: registration_id, owner and
// table as given, no row-id column kept by the library.
inline SE_Registration layer_registration(int32_t id, const std::u16string &owner,
                                          const std::u16string &table,
                                          const std::u16string &rowid_column) {
  SE_Registration reg{};
  std::memcpy(reg.marker, "ReG", 4);
  reg.registration_id = id;
  std::memcpy(reg.owner, owner.c_str(), owner.size() * 2);
  std::memcpy(reg.table_name, table.c_str(), table.size() * 2);
  std::memcpy(reg.rowid_column, rowid_column.c_str(), rowid_column.size() * 2);
  reg.object_flags = DB_REG_HAS_LAYER;
  reg.permissions = -1;
  return reg;
}

}  // namespace bench
