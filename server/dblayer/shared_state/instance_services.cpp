// The shared instance state's services to the instance subsystem: the record
// instance/shared_state_services.h describes, filled with this subsystem's
// operations when the library is loaded.
#include "db_instance.h"
#include "db_shared_state.h"

namespace {

int32_t S_shared_info(int32_t code) { return SM_shared_info(nullptr, code); }

const DB_SharedStateServices kServices = {
    S_shared_info,
    DBS_qel_id_get,
    DBS_pinfo_add_for_proxy,
    DBS_all_locks_delete_user,
    DBS_pinfo_delete,
    DBS_pinfo_delete_for_pid,
    DBS_instance_time_last_modified_set,
    DBS_instance_time_last_modified_refresh,
    DBS_sequence_create,
    DBS_state_is_marked,
};
[[maybe_unused]] const int kServicesFilled = db_instance_set_shared_state_services(&kServices);

}  // namespace
