// The layers' services to the instance subsystem: the record
// instance/instance_layers_services.h describes, filled with this subsystem's
// operations when the library is loaded.
#include "db_instance.h"
#include "db_layers.h"

namespace {

const DB_LayersServices kServices = {
    db_sqltype_select_sdo_geom_metadata,
};
[[maybe_unused]] const int kServicesFilled = db_instance_set_layers_services(&kServices);

}  // namespace
