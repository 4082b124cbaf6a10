# Third-party libraries, all from Debian packages (scripts/install-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(PostgreSQL REQUIRED)          # libpq
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(GEOS IMPORTED_TARGET geos)
pkg_check_modules(PROJ IMPORTED_TARGET proj)
pkg_check_modules(UUID IMPORTED_TARGET uuid)
find_package(XercesC)
find_package(ZLIB)
