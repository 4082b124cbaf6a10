// The connection's service slots: the table of services higher subsystems
// put in for the open's and the close's steps and for the few operations of
// this subsystem that need a service of theirs (db_instance.h names each
// slot). The table starts empty; each subsystem fills its slots when the
// library is loaded. The open and the close are instance_open.cpp and
// instance_close.cpp.
#include "db_guard.h"
#include "db_instance.h"
#include "instance_internal.h"

namespace {

DB_ConnectionService g_service[DB_CONNECTION_SLOTS] = {};

bool S_in_range(DB_ConnectionSlot slot) { return slot >= 0 && slot < DB_CONNECTION_SLOTS; }

}  // namespace

extern "C" int db_connection_set_service(DB_ConnectionSlot slot, DB_ConnectionService service) try {
  if (!S_in_range(slot)) return 0;
  g_service[slot] = service;
  return 1;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return 0;
}

extern "C" DB_ConnectionService db_connection_service_of(DB_ConnectionSlot slot) try {
  return S_in_range(slot) ? g_service[slot] : nullptr;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return nullptr;
}

int db_connection_serve(DB_ConnectionSlot slot, DB_ConnectionRecord *conn, int32_t value) {
  DB_ConnectionService service = db_connection_service_of(slot);
  return service ? service(conn, value) : SE_SUCCESS;
}
