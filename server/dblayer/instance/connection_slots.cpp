// The connection's service slots: the table of services higher subsystems put
// in for the open's and the close's steps and for the few operations of this
// subsystem that need a service of theirs (connection_slots.h names each slot
// and the module that fills it). The table starts empty; each subsystem fills
// its slots when the library is loaded. The open and the close are
// instance_open.cpp and instance_close.cpp. Beside it, the records of the
// shared instance state's and the layers' services, whose entries answer a
// failure until that subsystem fills them.
#include "db_guard.h"
#include "db_instance.h"
#include "instance_internal.h"

namespace {

DB_ConnectionService g_service[DB_CONNECTION_SLOTS] = {};

bool S_in_range(DB_ConnectionSlot slot) { return slot >= 0 && slot < DB_CONNECTION_SLOTS; }

// The entries of the shared instance state's record before it is filled.
int32_t S_no_shared_info(int32_t) { return 0; }
int32_t S_no_connection_id(DB_ConnectionRecord *) { return SE_FAILURE; }
int S_no_proxy_process(DB_ConnectionRecord *, int32_t, int32_t, int32_t, const SE_WCHAR *,
                       const SE_WCHAR *, int32_t, int32_t, int32_t) {
  return SE_FAILURE;
}
int S_no_rows_of(DB_ConnectionRecord *, int32_t, int32_t) { return SE_FAILURE; }
int S_no_row_of(DB_ConnectionRecord *, int32_t) { return SE_FAILURE; }
int S_no_stamp(DB_ConnectionRecord *, const SE_WCHAR *, int64_t) { return SE_FAILURE; }
int S_no_refresh(DB_ConnectionRecord *) { return SE_FAILURE; }
int S_no_sequence(DB_ConnectionRecord *, const SE_WCHAR *, uint32_t, int32_t, uint32_t, int32_t,
                  int32_t) {
  return SE_FAILURE;
}
int S_no_mark(DB_ConnectionRecord *, int64_t, int32_t *) { return SE_FAILURE; }

const DB_SharedStateServices kUnfilled = {
    S_no_shared_info, S_no_connection_id, S_no_proxy_process, S_no_rows_of,  S_no_row_of,
    S_no_row_of,      S_no_stamp,         S_no_refresh,       S_no_sequence, S_no_mark};
const DB_SharedStateServices *g_shared_state = &kUnfilled;

// The entries of the layers' record before it is filled.
int S_no_sdo_metadata(DB_ConnectionRecord *, const SE_WCHAR *, const SE_WCHAR *, const SE_WCHAR *,
                      int32_t, DB_SdoGeomMetadataRecord *) {
  return SE_FAILURE;
}

const DB_LayersServices kLayersUnfilled = {S_no_sdo_metadata};
const DB_LayersServices *g_layers = &kLayersUnfilled;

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

extern "C" int db_instance_set_shared_state_services(const DB_SharedStateServices *services) try {
  g_shared_state = services ? services : &kUnfilled;
  return services ? 1 : 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" const DB_SharedStateServices *db_instance_shared_state_services(void) {
  return g_shared_state;
}

extern "C" int db_instance_set_layers_services(const DB_LayersServices *services) try {
  g_layers = services ? services : &kLayersUnfilled;
  return services ? 1 : 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" const DB_LayersServices *db_instance_layers_services(void) { return g_layers; }
