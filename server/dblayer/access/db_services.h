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
  char *file_text;      /* the whole file, terminated */
  char **message_lines; /* start of each message, then one end pointer */
  char **warning_lines; /* start of each warning, then one end pointer */
  int32_t message_count;
  int32_t warning_count;
} SE_MessageCatalog;

/* Loads <home>/locale/msg/<language>/<name>_error.msg into catalog and
 * splits it into message and warning entries. 0; -12 out of memory; -1011
 * when the file is missing, unreadable or its path longer than 511 bytes
 * (logged at level 0 in errlog). The caller frees with
 * free_message_catalog. */
int read_message(const char *home, const char *name, const char *language,
                 SE_MessageCatalog *catalog, SE_ERRLOG errlog);
/* Frees what read_message allocated and zeroes the record. */
void free_message_catalog(SE_MessageCatalog *catalog);

/* ---- Child programs ------------------------------------------------------ */

#define DB_SUBPROGRAM_NO_SIGNAL (-3)  /* the signal could not be sent */
#define DB_SUBPROGRAM_NO_SWITCH (-25) /* this process may not run as that user */

typedef void (*SubPrograms_DeathHandlerFn)(int32_t pid, int32_t wait_status);
typedef void (*SubPrograms_StopHandlerFn)(void);

/* Starts the service: the four FIFOs <dir>/qel_client_to_server_FIFO_<name>_<n>
 * and <dir>/qel_server_to_client_FIFO_<name>_<n> (n = 0, 1; mode 0666; an old
 * file of that name is replaced) and the thread that reaps ended children and
 * calls handler(pid, status) once for each. Blocks SIGUSR1 and SIGCHLD in the
 * calling thread; they must stay blocked in every other thread of the
 * process (SubPrograms_SaveDeathHandling), as delivering either ends the
 * process. 0, or -1 when the thread or a FIFO cannot be made. */
int32_t SubPrograms_Initialize(const char *dir, const char *name,
                               SubPrograms_DeathHandlerFn handler);
/* Forks and executes program (searched in PATH) with the arguments: program,
 * the n given strings, this process's id, the pair's client-to-server and
 * server-to-client FIFO paths. *read_fd and *write_fd := the two FIFOs of the
 * pair, opened here, the caller's to close. The child's id; -1 for a bad
 * pair, a FIFO that cannot be opened or a failed fork; -12 without memory. */
int32_t SubPrograms_StartProgram(void *reserved, int32_t pair, const char *program, int *read_fd,
                                 int *write_fd, void *reserved2, int32_t n, ...);
/* As above for <home>/bin/wokad, run under the user's group and user id with
 * LD_LIBRARY_PATH=<home>/lib:/usr/lib. -25 (nothing opened or started) when
 * this process may not switch to that user. A user that does not exist ends
 * the child with status 1. */
int32_t SubPrograms_StartProgramAsUser(void *reserved, int32_t pair, const char *home, int *read_fd,
                                       int *write_fd, const SE_WCHAR *user, void *reserved2,
                                       void *reserved3, int32_t n, ...);
/* SIGTERM or SIGKILL to the process: 0, or -3 when it cannot be sent. */
int32_t SubPrograms_StopProgram(int32_t pid);
int32_t SubPrograms_TerminateProgram(int32_t pid);
/* 1 when the process exists, else 0. */
int32_t SubPrograms_ProgramAlive(int32_t pid);
/* 0 leaves ended children unreaped; non-zero reaps those at once (in the
 * calling thread) and turns reaping on again. Not from the death handler. */
void SubPrograms_DeathHandling(int32_t on);
/* Blocks SIGUSR1 and SIGCHLD in the calling thread and wakes the service. */
void SubPrograms_SaveDeathHandling(void);
/* Removes the FIFOs, reaps the children that have ended (calling the
 * handler) and ends the service thread; returns once it has ended (at once
 * when called from the death handler). Nothing without a started service. */
void SubPrograms_End(void);
/* SIGTERM and SIGINT call handler and end the process with status 0 (an
 * ignored SIGINT stays ignored). */
void SubPrograms_OnStop(SubPrograms_StopHandlerFn handler);
/* Non-zero unblocks SIGTERM in the calling thread, 0 blocks it. */
void SubPrograms_StopHandling(int32_t on);
/* Ends the calling thread with that status. */
void SubPrograms_ThreadExit(int32_t status);

#ifdef __cplusplus
}
#endif

#endif /* DB_SERVICES_H */
