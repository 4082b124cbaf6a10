/* registry_internal.h -- helpers shared by the modules of the table
 * registry and not called from outside it (C++ only). The repository
 * package calls they make run through db_package_run (db_access.h).
 */
#ifndef REGISTRY_INTERNAL_H
#define REGISTRY_INTERNAL_H

#include "db_access.h"

#endif /* REGISTRY_INTERNAL_H */
