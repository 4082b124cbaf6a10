/* qel_env.h -- process environment, paths, user lookup and the home's
 * settings of the host.
 *
 * Environment changes copy the text (the caller may free it at once). As
 * with setenv itself, changing the environment while other threads read it
 * is not safe: do it at start-up or connection open.
 */
#ifndef QEL_ENV_H
#define QEL_ENV_H

#include <sys/types.h>

#include "qel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The value of an environment variable, or NULL when it is not set. */
const char *SES_getenv(const char *name);

/* "NAME=value" sets NAME; "NAME" alone removes it. Returns 0,
 * SE_INVALID_POINTER, SE_INVALID_PARAM_VALUE (empty name) or SE_FAILURE. */
int SES_putenv(const char *text);
/* The same for UTF-16 text (stored as UTF-8); SE_CONVERSION_ERROR on a lone
 * surrogate. */
int SES_putenvW(const SE_WCHAR *text);

/* dst := dir "/" name (no doubled "/" when dir ends with one; dir empty gives
 * name). dst may be dir itself. Returns 0, SE_INVALID_POINTER, or
 * SE_INVALID_PARAM_VALUE when the path does not fit capacity (dst is then
 * an empty text). */
int SES_pathcat(char *dst, size_t capacity, const char *dir, const char *name);

/* The user id and group id of a user name. Returns 0 when the user exists,
 * SE_INVALID_USER when not, SE_INVALID_POINTER for a null argument. */
int SES_GetUserUIDnGID(const char *user, uid_t *uid, gid_t *gid);

/* 0 when path names an existing directory this process may write to and
 * search, else SE_FAILURE (SE_INVALID_POINTER for null, SE_CONVERSION_ERROR
 * for a lone surrogate). */
int validate_pathW(const SE_WCHAR *path);

/* The settings an installation home keeps for the host (its etc folder). */

/* The service name of the home: the first word of the first line of
 * home/etc/services.qel that is neither blank nor a "#" comment (lines read
 * "<service> <port>/tcp"), into service (capacity bytes; an empty text on
 * any failure). 0; SE_FAILURE when the home names none (no file, or no such
 * line, or home null or empty); SE_INVALID_PARAM_VALUE when the name does
 * not fit; SE_INVALID_POINTER. */
int Etc_service_get(const char *home, char *service, size_t capacity);

/* The database-initialisation settings of the home: each "set NAME=VALUE"
 * and "unset NAME" line of home/etc/dbinit.qel (either word in any case;
 * blank lines, "#" comments and other lines aside) applied to the process
 * environment in file order, as SES_putenv does. service and flags are
 * the caller's and choose nothing here. 0, also without the file. */
int Etc_dbinit_set(const char *home, const char *service, int32_t flags);

#ifdef __cplusplus
}
#endif

#endif /* QEL_ENV_H */
