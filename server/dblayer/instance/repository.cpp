// The repository release read from the VERSION table of the schema owner
// into the connection, the small getters of the administrator, the admin
// database and the current user, and the release of the layer bulk-fetch
// block. Creating and rewriting the release table belongs to the
// installation path.
#include <cstdlib>

#include "instance_internal.h"
#include "qel_string.h"

namespace {

constexpr ub4 kDescriptionBytes = DB_RELEASE_DESCRIPTION_UNITS * 2;

void S_no_repository(DB_ConnectionRecord *conn, SE_ReleaseRecord *release) {
  *release = SE_ReleaseRecord{};
  release->release = -1;
  conn->release_number = -1;
}

int S_define_release(DB_SDA_DEF *sda, SE_ReleaseRecord *r) {
  struct {
    void *value;
    sb4 size;
    ub2 type;
  } const columns[] = {{&r->major, 4, SQLT_INT},       {&r->minor, 4, SQLT_INT},
                       {&r->bugfix, 4, SQLT_INT},      {r->description, kDescriptionBytes, SQLT_STR},
                       {&r->release, 4, SQLT_INT},     {&r->server_release_low, 4, SQLT_INT}};
  ub4 pos = 1;
  for (const auto &c : columns) {
    int rc = db_sda_define_by_pos(sda, pos++, c.value, c.size, c.type, nullptr, nullptr, nullptr);
    if (rc != 0) return rc;
  }
  return 0;
}

void S_keep_release(DB_ConnectionRecord *conn, const SE_ReleaseRecord &r) {
  conn->release_major = r.major;
  conn->release_minor = r.minor;
  conn->release_bugfix = r.bugfix;
  S_wcopy(conn->release_description, DB_RELEASE_DESCRIPTION_UNITS, r.description);
  conn->release_number = r.release;
  conn->release_server_low = r.server_release_low;
}

// The outcome of the define, execute and fetch of the release row.
int S_release_status(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, int rc) {
  if (rc == 0) return SE_SUCCESS;
  if (rc == 942 || rc == SE_TABLE_NOEXIST) {
    DB_instance_clear_xerr(conn);  // no VERSION table is an answer, not a failure
    return SE_RELEASE_TOO_OLD;
  }
  if (rc == 1403) {
    SES_print_qelerr(S_log(conn), 0, "DB_instance_get_release() Error fetching Release record. (%d)\n",
                     1403);
    return 1403;
  }
  if (rc > 0) dberr(conn, db_sda_oci_error(sda));
  return SE_DB_IO_ERROR;
}

}  // namespace

extern "C" int DB_instance_get_release(DB_ConnectionRecord *conn, SE_ReleaseRecord *release) {
  if (!conn || !release) return SE_INVALID_POINTER;
  if (!conn->repository_present) {
    S_no_repository(conn, release);
    return SE_SUCCESS;
  }
  DB_instance_clear_xerr(conn);
  std::u16string sql = S_wformat(
      "SELECT major, minor, bugfix, description, release, qelsvr_rel_low FROM %U.version",
      conn->schema_owner);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 6;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(S_log(conn), 0, "DB_instance_get_release() OCI Parse Error(%d).\n", rc);
    db_sda_free(&sda);
    return SE_DB_IO_ERROR;
  }
  SE_ReleaseRecord r{};
  rc = S_define_release(&sda, &r);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  if (rc == 0) rc = db_sda_fetch(&sda, 1);
  int status = S_release_status(conn, &sda, rc);
  db_sda_free(&sda);
  if (status != SE_SUCCESS) return status;
  *release = r;
  S_keep_release(conn, r);
  return SE_SUCCESS;
}

extern "C" int DB_instance_get_current_user(DB_ConnectionRecord *conn, SE_WCHAR *name) {
  if (!conn || !name) return SE_INVALID_POINTER;
  S_wcopy(name, 66, conn->user_name);
  return SE_SUCCESS;
}

extern "C" int DB_instance_get_admin_user(DB_ConnectionRecord *conn, SE_WCHAR *name) {
  if (!conn || !name) return SE_INVALID_POINTER;
  S_wcopy(name, 34, conn->admin_user[0] ? conn->admin_user : conn->schema_owner);
  return SE_SUCCESS;
}

extern "C" int DB_instance_get_admin_database(DB_ConnectionRecord *, SE_WCHAR *name) {
  if (!name) return SE_INVALID_POINTER;
  SES_wstrcpy(name, u"QEL");
  return SE_SUCCESS;
}

extern "C" DB_LayersFetchBuffer *db_free_layers_buf(DB_LayersFetchBuffer *buf) {
  if (!buf) return nullptr;
  free(buf->rows);
  buf->rows = nullptr;
  for (int16_t *&ind : buf->indicators) {
    free(ind);
    ind = nullptr;
  }
  return buf;
}
