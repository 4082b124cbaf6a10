/* qel_mutex.h -- the host's mutexes (threads of one process).
 *
 * Types: SES_MUTEX_DEFAULT (0) and SES_MUTEX_THREAD (2) are plain mutexes,
 * SES_MUTEX_RECURSIVE (1) may be locked again by its holder. Plain mutexes
 * may be locked in a pthread_atfork prepare handler and unlocked in both the
 * parent and child handlers.
 */
#ifndef QEL_MUTEX_H
#define QEL_MUTEX_H

#ifdef __cplusplus
extern "C" {
#endif

#define SES_MUTEX_DEFAULT 0
#define SES_MUTEX_RECURSIVE 1
#define SES_MUTEX_THREAD 2

typedef struct qel_mutex *SE_MUTEX;

/* Create a mutex of the type; flags must be 0. Returns 0,
 * SE_INVALID_POINTER, SE_INVALID_PARAM_VALUE (unknown type or flags) or
 * SE_OUT_OF_MEMORY. Destroy with SES_Mutex_Destroy. */
int SES_Mutex_Create(int type, int flags, SE_MUTEX *out);
/* 0 on success; SE_INVALID_POINTER for null; SE_FAILURE otherwise. */
int SES_Mutex_Lock(SE_MUTEX m);
int SES_Mutex_UnLock(SE_MUTEX m);
/* Destroys an unlocked mutex; null is accepted. Returns 0 or SE_FAILURE. */
int SES_Mutex_Destroy(SE_MUTEX m);

#ifdef __cplusplus
}
#endif

#endif /* QEL_MUTEX_H */
