/* db_guard.h -- the one entry guard of the library's C interface.
 *
 * Every exported operation is a function-try-block whose handler calls the
 * guard, so that no exception crosses into the host:
 *
 *   extern "C" int DB_thing(...) try {
 *     ...
 *   } catch (...) {
 *     return db_entry_failed(__func__, SE_FAILURE);
 *   }
 *
 * Operations that return nothing call it for the log line alone; those
 * that return a pointer return null after it.
 */
#ifndef DB_GUARD_H
#define DB_GUARD_H

#include "db_error.h"
#include "qel_status.h"

#ifdef __cplusplus
/* From inside a handler: SE_OUT_OF_MEMORY (-12) for std::bad_alloc, failure
 * for anything else; logs one line at level 0 naming the function and what
 * was caught. Never throws. */
int db_entry_failed(const char *function, int failure) noexcept;
/* The same for operations that return an ErrorVector: the status in code
 * and the log line's text in message. */
ErrorVector db_entry_failed_vector(const char *function) noexcept;
#endif

#endif /* DB_GUARD_H */
