/* db_error.h -- the two error records of the database layer.
 *
 * ErrorVector is what reading an OCI error handle yields: an Oracle error
 * number and its message, passed by value. DB_ExtendedErrorRecord is the
 * extended error slot of each connection (`xerr`) and each stream
 * (`extended_error`) that the host reads back after a failed call.
 * The routines that fill and copy them live in access/ (db_access.h).
 */
#ifndef DB_ERROR_H
#define DB_ERROR_H

#include <stdint.h>

#include "qel_types.h"

#define DB_ERROR_MESSAGE_UNITS 512 /* terminator included */
#define DB_ERROR_DETAIL_UNITS 4096 /* terminator included */

typedef struct ErrorVector {
  /* Oracle error number; 0 none, 1403 no data, -51 unreadable, -2 bad handle */
  int32_t code;
  SE_WCHAR message[DB_ERROR_MESSAGE_UNITS]; /* terminated, at most 511 characters */
} ErrorVector;

typedef struct DB_ExtendedErrorRecord {
  int32_t status;     /* host status of the failure */
  int32_t dbms_error; /* Oracle error number */
  SE_WCHAR message[DB_ERROR_MESSAGE_UNITS];
  SE_WCHAR detail[DB_ERROR_DETAIL_UNITS]; /* SQL text or a stored procedure's error text */
} DB_ExtendedErrorRecord;

#endif /* DB_ERROR_H */
