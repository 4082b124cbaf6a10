/* db_services.h -- small process-wide services the host calls directly:
 * temporary files, message catalogues and child programs. None of them is
 * used by the rest of the library; code pages are db_codepage.h.
 */
#ifndef DB_SERVICES_H
#define DB_SERVICES_H

#include <stdint.h>

#include "qel_log.h"
#include "qel_types.h"

#define DB_TEMP_FILE_ERROR (-59)
#define DB_MESSAGE_FILE_ERROR (-1011)
#define DB_TEMP_PATH_BYTES 1024 /* the directory, terminator included */

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Temporary files ----------------------------------------------------- */

/* Keeps dir (cut to 1023 bytes of UTF-8) as the directory of temporary files
 * and ecode as the place for the system error number of a failed temporary
 * file operation (may be null). Call once before the two below. */
void initialize_temporary_files(const SE_WCHAR *dir, int32_t *ecode);
/* Creates a new file "qel" + six random characters in the directory, readable
 * and writable by the owner only, and opens it; an existing file of that name
 * is never opened. *path := the allocated path, *fd := its descriptor (both
 * the caller's until cleanup_temporary_file). 0, or -59 with the system error
 * number stored (then *path is null). */
int open_temporary_file(char **path, int *fd);
/* Closes fd (when not negative), removes the file and frees path (either may
 * be absent: a null path only closes). */
void cleanup_temporary_file(char *path, int fd);

/* ---- Message catalogues -------------------------------------------------- */

typedef struct SE_MessageCatalog {
  char *file_text;       /* the whole file, terminated */
  char **message_lines;  /* start of each message, then one end pointer */
  char **warning_lines;  /* start of each warning, then one end pointer */
  int32_t message_count;
  int32_t warning_count;
} SE_MessageCatalog;

/* Loads <home>/locale/msg/<language>/<name>_error.msg into catalog and
 * splits it into message and warning entries. 0; -12 out of memory; -1011
 * when the file is missing, unreadable or its path longer than 511 bytes
 * (logged at level 0 in errlog). The caller frees with
 * free_message_catalog. */
int read_message(const char *home, const char *name, const char *language, SE_MessageCatalog *catalog,
                 SE_ERRLOG errlog);
/* Frees what read_message allocated and zeroes the record. */
void free_message_catalog(SE_MessageCatalog *catalog);

#ifdef __cplusplus
}
#endif

#endif /* DB_SERVICES_H */
