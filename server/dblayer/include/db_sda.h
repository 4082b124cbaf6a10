/* db_sda.h -- the statement descriptor DB_SDA_DEF.
 *
 * One per statement, kept by its user (stack, stream, statement cache). The
 * environment and service context are the connection's and are never freed
 * through the descriptor; the statement, error, bind and define handles are
 * its own. The descriptor never owns the buffers bound or defined into it.
 * Its operations are in access/db_access.h.
 *
 * Invariants:
 *   1. bind_slots >= nbind_cols after a successful prepare; bind_names holds
 *      bind_slots zero-filled 32-byte buffers (8-bit names, at most 31 chars).
 *   2. define_slots >= ndfn_cols after a successful prepare.
 *   3. marker holds "SdA" from db_sda_init until db_sda_free_stmt.
 */
#ifndef DB_SDA_H
#define DB_SDA_H

#include <stdint.h>

#include "oci.h"
#include "qel_types.h"

#define DB_SDA_MARKER "SdA"
#define DB_SDA_BIND_NAME_BYTES 32 /* 31 characters and the terminator */

struct DB_ConnectionRecord;

typedef struct DB_SDA_DEF {
  char marker[4];
  OCIEnv *envhp;    /* the connection's; copied at initialisation */
  OCISvcCtx *svchp; /* the connection's; its session decides the user */
  OCIStmt *stmthp;
  OCIBind **bind_handles;  /* one per bind slot */
  int32_t nbind_cols;      /* bind slots requested by the caller */
  int32_t bind_slots;      /* bind slots allocated */
  int32_t bind_names_used; /* names recorded since the last execute or reset */
  OCIDefine **define_handles;
  int32_t ndfn_cols;    /* define positions requested by the caller */
  int32_t define_slots; /* define positions allocated */
  OCIError *errhp;
  int32_t ora_status;     /* last Oracle error number or OCI status */
  int32_t rows_processed; /* row count after the last execute or fetch */
  int32_t rows_traced;    /* part of rows_processed already in the session trace */
  char **bind_names;      /* placeholder name of each bind slot */
  int32_t executed;       /* 1 after an execute other than describe-only */
  struct DB_ConnectionRecord *connection;
  /* Row buffers that dynamic-bind callbacks fill for a RETURNING clause. */
  sb2 **ret_indicators;
  ub2 **ret_rcodes;
  ub4 **ret_lengths;
  void **ret_values;
  int32_t ret_capacity;
  int32_t ret_count;
  void *callback_context;
  int32_t use_callback_context;
  SE_WCHAR *sql_text;                 /* copy of the prepared text */
  void *piece_handle;                 /* bind or define handle OCI asked a piece for last */
  struct DB_AttrArrays *fetch_arrays; /* attribute fetch layout (instance/db_instance.h); owned */
} DB_SDA_DEF;

#ifdef __cplusplus
extern "C" {
#endif

/* The text "SdA" that initialisation copies into `marker`. */
extern const char *_ActiveSdaString;

#ifdef __cplusplus
}
#endif

#endif /* DB_SDA_H */
