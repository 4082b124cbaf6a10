// The shared-state part of the demonstration: as QEL it opens the
// instance's master record (which makes the instance semaphore), then two
// server connections of DEMO_USER, each with its connection id and
// process-information row; one takes an update lock on a layer, the other
// is refused, the locks in use are listed, and everything is closed again.
#include <cstdio>

#include "db_instance.h"
#include "db_shared_state.h"
#include "instance_demo.h"

namespace {

DB_ConnectionRecord *S_open(const char16_t *user, const std::u16string &pw, SE_ERRLOG log) {
  DB_ConnectionRecord *conn = nullptr;
  if (DB_instance_open(nullptr, u"QEL", u"qel", user, pw.c_str(), nullptr, 0, &conn, log) == 0)
    return conn;
  DB_instance_close(conn);
  return nullptr;
}

SM_ServerRecord *S_server(DB_ConnectionRecord *conn, SE_ERRLOG log, const char *label) {
  SM_ServerRecord *rec = nullptr;
  int rc = SM_server_open(conn, "qel", 0, 0, 0, 60, 0, &rec, &log);
  if (rc == 0) rc = SM_pinfo_add(rec, rec->qel_id, "Linux", "demo-host", 0, 1);
  std::printf("  server connection %s: status %d, connection id %d\n", label, rc,
              rec ? rec->qel_id : 0);
  return rec;
}

}  // namespace

bool run_shared_state_demo(const std::u16string &owner_pw, const std::u16string &user_pw,
                           SE_ERRLOG log) {
  std::printf("Opening the instance's master record as QEL...\n");
  DB_ConnectionRecord *owner = S_open(u"QEL", owner_pw, log);
  SM_ServerRecord *master = nullptr;
  int rc = owner ? SM_master_create(owner, "qel", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, &master, &log) : -1;
  std::printf("  master record: status %d, semaphore %s\n", rc,
              master && master->semaphore ? "made" : "none");
  DB_ConnectionRecord *first = rc == 0 ? S_open(u"DEMO_USER", user_pw, log) : nullptr;
  DB_ConnectionRecord *second = first ? S_open(u"DEMO_USER", user_pw, log) : nullptr;
  SM_ServerRecord *a = first ? S_server(first, log, "A") : nullptr;
  SM_ServerRecord *b = second ? S_server(second, log, "B") : nullptr;
  bool ok = a && b;
  if (ok) {
    std::printf("  processes registered: %d\n", SM_shared_info(a, 1));
    int took = SM_lock_add(a, 1, 1, nullptr);
    std::printf("  A takes an update lock on layer 1: status %d\n", took);
    int refused = SM_lock_add(b, 1, 1, nullptr);
    std::printf("  B asks for the same lock: status %d (%s)\n", refused,
                refused == -49 ? "lock conflict" : "unexpected");
    std::printf("  layer locks in use: %d\n", SM_locks_display_used(a, [](layer_lock_t *l) {
                  std::printf("    connection %d holds layer %d, code %d\n", l->qel_id, l->layer_id,
                              l->lock_type);
                }));
    ok = took == 0 && refused == -49;
  }
  SM_server_close(a);
  SM_server_close(b);
  std::printf("  server connections closed; processes registered: %d, layer locks: %d\n",
              master ? SM_shared_info(master, 1) : 0, master ? SM_shared_info(master, 3) : 0);
  SM_master_destroy(master);
  DB_instance_close(first);
  DB_instance_close(second);
  DB_instance_close(owner);
  std::printf("  master record closed.\n");
  return ok;
}
