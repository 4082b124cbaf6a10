// Defines: where fetched select-list values go (OCIDefineByPos and its array
// and dynamic variants). The copying itself is fetch_rows (query.cpp); object
// defines: objvalue.cpp.
#include "faults.h"
#include "stmt.h"

using namespace oci_pg;

extern "C" {

// Keeps one define handle per select-list position in the statement's defines, creating it on the
// first call for that position and reusing it later, so a repeated define hands back the same
// handle with its settings overwritten. OCIDefineByPos has to come first, since the other two
// calls take its handle and change just the strides or the callback. Defining the position again
// resets both, so those calls must then be repeated.
sword OCIDefineByPos(OCIStmt *stmtp, OCIDefine **defnp, OCIError *errhp, ub4 position, void *valuep,
                     sb4 value_sz, ub2 dty, void *indp, ub2 *rlenp, ub2 *rcodep, ub4 mode) {
  OCIStmt *s = live<OCIStmt>(stmtp, OCI_HTYPE_STMT);
  OCIError *err = error_of(errhp);
  if (!s || !err) return OCI_INVALID_HANDLE;
  return guarded(err, [&]() -> sword {
    clear_error(err);
    if (int code = take_define_fault(s)) return fail(err, code);
    if (position == 0 || position > 1000) return fail(err, ORA_NOT_IN_SELECT_LIST);
    if (value_sz < 0) return fail(err, ORA_UNREASONABLE_CONVERSION);
    // Positions passed over stay null: defining 3 first leaves slots 0 and 1 null, so code walking
    // defines must expect empty entries.
    if (s->defines.size() < position) s->defines.resize(position, nullptr);
    // Bound after the resize, which may move the elements; being a reference, it stores a new
    // handle straight into its slot.
    OCIDefine *&d = s->defines[position - 1];
    if (!d) {
      d = new OCIDefine;
      d->type = OCI_HTYPE_DEFINE;
      d->env = s->env;
      d->stmt = s;
      registry_add(d);
    }
    d->pos = position;
    d->valuep = valuep;
    d->value_sz = value_sz;
    d->dty = dty;
    d->indp = indp;
    d->rlenp = rlenp;
    d->rcodep = rcodep;
    d->mode = mode;
    d->skip_value = 0;
    // Strides of tightly packed sb2 indicators and ub2 lengths and codes, until
    // OCIDefineArrayOfStruct replaces them.
    d->skip_ind = sizeof(sb2);
    d->skip_len = d->skip_rc = sizeof(ub2);
    d->cb = nullptr;
    d->cb_ctx = nullptr;
    d->csform = SQLCS_IMPLICIT;
    d->csid = 0;
    if (defnp) *defnp = d;
    return OCI_SUCCESS;
  });
}

sword OCIDefineArrayOfStruct(OCIDefine *defnp, OCIError *errhp, ub4 pvskip, ub4 indskip, ub4 rlskip,
                             ub4 rcskip) {
  OCIDefine *d = live<OCIDefine>(defnp, OCI_HTYPE_DEFINE);
  OCIError *err = error_of(errhp);
  if (!d || !err) return OCI_INVALID_HANDLE;
  clear_error(err);
  d->skip_value = pvskip;
  d->skip_ind = indskip;
  d->skip_len = rlskip;
  d->skip_rc = rcskip;
  return OCI_SUCCESS;
}

sword OCIDefineDynamic(OCIDefine *defnp, OCIError *errhp, void *octxp, OCICallbackDefine ocbfp) {
  OCIDefine *d = live<OCIDefine>(defnp, OCI_HTYPE_DEFINE);
  OCIError *err = error_of(errhp);
  if (!d || !err) return OCI_INVALID_HANDLE;
  clear_error(err);
  if (!(d->mode & OCI_DYNAMIC_FETCH)) return fail(err, ORA_INVALID_OCI_DATE);
  d->cb = ocbfp;
  d->cb_ctx = octxp;
  return OCI_SUCCESS;
}

}  // extern "C"
