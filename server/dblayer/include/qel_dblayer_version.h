/* qel_dblayer_version.h -- the release of this library: the one version
 * the shared library's name, its package files, the administration command
 * and the repository it installs all carry. The build reads the numbers
 * from here.
 */
#ifndef QEL_DBLAYER_VERSION_H
#define QEL_DBLAYER_VERSION_H

#define QELDB_VERSION_MAJOR 10
#define QELDB_VERSION_MINOR 2
#define QELDB_VERSION_PATCH 0
#define QELDB_VERSION "10.2.0"
/* The repository release number this library installs and upgrades to. */
#define QELDB_REPOSITORY_RELEASE 102001

#ifdef __cplusplus
extern "C" {
#endif

/* "qeldb 10.2.0": the library's name and release, for the host's banner.
 * A static text; never null. */
const char *DB_layer_release_text(void);

#ifdef __cplusplus
}
#endif

#endif /* QEL_DBLAYER_VERSION_H */
