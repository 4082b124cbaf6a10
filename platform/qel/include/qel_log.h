/* qel_log.h -- the host error log and status texts.
 *
 * A log is an opaque handle the host opens on a file (or stderr) and closes.
 * Every line is written whole under the log's lock, prefixed with the local
 * time, the process id and the level. A null log is the default log: the file
 * named by env QEL_ERRLOG (opened for appending on first use), else stderr.
 * Levels: 0 errors and notices, 1 Oracle errors, statistics and trace; a log
 * writes the levels up to its limit (1, everything, unless changed; 0 for
 * the default log when it falls back to stderr).
 */
#ifndef QEL_LOG_H
#define QEL_LOG_H

#include <stdarg.h>

#include "qel_types.h"

#define SE_MAX_MESSAGE_LENGTH 512 /* bytes of an SE_error_get_string text */

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qel_errlog *SE_ERRLOG;

/* Open a log appending to path (NULL: stderr). Returns 0, SE_INVALID_POINTER
 * for a null out, SE_OUT_OF_MEMORY, or SE_FAILURE when the file cannot be
 * opened. The caller closes it with SES_errlog_close. */
int SES_errlog_open(const char *path, SE_ERRLOG *out);
void SES_errlog_close(SE_ERRLOG log);
/* Highest level written (0: errors only). */
void SES_errlog_set_level(SE_ERRLOG log, int max_level);

/* One line: the format of qel_printf.h ("%U" UTF-16, "%s" UTF-8), leading and
 * trailing line breaks dropped, one line break added. Returns 0, or
 * SE_INVALID_POINTER for a null format. Never fails the caller otherwise. */
int SES_print_qelerr(SE_ERRLOG log, int level, const char *fmt, ...);
int SES_vprint_qelerr(SE_ERRLOG log, int level, const char *fmt, va_list ap);

/* Debug output to stdout, same format, written as given. */
void SES_print_debug(const char *fmt, ...);

/* The text of a host status into buf (room: SE_MAX_MESSAGE_LENGTH bytes); an
 * unknown status gets a generic text naming the number. Returns 0, or
 * SE_INVALID_POINTER for a null buf. */
int SE_error_get_string(LONG status, char *buf);

/* Test hook: while set, every log line (UTF-8, prefix and line break
 * excluded) goes to hook instead of its file; the default log then keeps
 * the levels a QEL_ERRLOG file would. NULL restores output. */
typedef void (*SES_errlog_hook)(void *context, SE_ERRLOG log, int level, const char *line);
void SES_errlog_set_capture(SES_errlog_hook hook, void *context);

/* A log whose lines (UTF-8, without prefix and line break, up to the log's
 * limit) go to writer, for a host that shows or files them itself. The
 * caller closes it with SES_errlog_close. 0, SE_INVALID_POINTER for a null
 * writer or out, SE_OUT_OF_MEMORY. */
typedef void (*SES_errlog_writer)(void *context, int level, const char *line);
int SES_errlog_open_writer(SES_errlog_writer writer, void *context, SE_ERRLOG *out);

#ifdef __cplusplus
}
#endif

#endif /* QEL_LOG_H */
