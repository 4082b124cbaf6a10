# Third-party libraries, all from Debian packages (scripts/install-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(PostgreSQL REQUIRED)          # libpq
# The server's headers (postgresql-server-dev-15), for the server modules
# (platform/oci/server, platform/kvr/server); without them those are not built.
find_path(PG_SERVER_INCLUDE_DIR postgres.h
          PATHS /usr/include/postgresql/15/server NO_DEFAULT_PATH)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(GEOS IMPORTED_TARGET geos)
pkg_check_modules(PROJ IMPORTED_TARGET proj)
pkg_check_modules(UUID IMPORTED_TARGET uuid)
find_package(XercesC)
find_package(ZLIB)
