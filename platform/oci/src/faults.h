// What the statement calls take of the test-only faults of oci_fault.h
// (faults.cpp): each answers the Oracle error the call fails with now, the
// fault that gave it then spent, or 0.
#pragma once

#include <string>

#include "handles.h"

namespace oci_pg {

// The armed prepare fault, for the text just given to the statement.
int take_prepare_fault(const OCIStmt *s);
// The armed execute fault, for an execute that is not describe-only.
int take_execute_fault(const OCIStmt *s);

// The armed fetch fault of oci_fault.h taken by the statement when its
// text matches (at execution); at a fetch call, the Oracle error it fails
// with now, or 0.
void take_fetch_fault(OCIStmt *s);
int fetch_fault_due(OCIStmt *s);

// The Oracle error a bind call (resp. define call) on the statement fails
// with now, the fault of oci_fault.h that gave it then spent; or 0. name is
// the placeholder a bind by name binds (the translator's form: no ':',
// upper case), empty for a bind by position.
int take_bind_fault(const OCIStmt *s, const std::string &name);
int take_define_fault(OCIStmt *s);

}  // namespace oci_pg
