// OCIDescribeAny: the parameter tree of a described table, view or named
// type, and its attributes. The tree hangs off the describe handle and is
// freed with it (or with the next describe on the same handle).
// Not here: select-list describe of statements (describe.cpp).
#pragma once

#include "handles.h"

namespace oci_pg {

// Attributes of a describe handle (OCI_ATTR_PARAM); OCI_NO_DATA for others.
sword describe_get(OCIDescribe *d, void *a, ub4 *sz, ub4 attr);
// Attributes of a describe parameter that are not those of a column
// (p->ptype set by OCIDescribeAny); OCI_NO_DATA leaves them to the column
// attributes.
sword describe_param_get(OCIParam *p, void *a, ub4 *sz, ub4 attr);
// OCIParamGet on a list parameter: element pos (1-based).
sword describe_list_get(OCIParam *list, OCIError *err, void **out, ub4 pos);

}  // namespace oci_pg
