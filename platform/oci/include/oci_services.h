/*
 * The service map of the stand-in client library (the file QEL_OCI_SERVICES
 * names, lines "NAME = connection parameters"), through which it resolves
 * connect strings. Not part of OCI: a program built against the real client
 * has no such call.
 */
#ifndef QEL_PLATFORM_OCI_SERVICES_H
#define QEL_PLATFORM_OCI_SERVICES_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The value of name's entry (names compared without case) in the service
 * map at path, read as the client reads it to connect: a map with a line
 * over 4096 bytes or larger than 1 MiB is refused, not read on. 1 with the
 * value (cut to value_cap bytes with its terminator); 0 when the map has
 * no such entry; -1 when the map cannot be opened or is refused, with the
 * reason in why (cut to why_cap). */
int OCIQelServiceMapEntry(const char *path, const char *name, char *value, size_t value_cap,
                          char *why, size_t why_cap);

#ifdef __cplusplus
}
#endif

#endif /* QEL_PLATFORM_OCI_SERVICES_H */
