# Install rules: libqeldb.so with its versioned name, the headers a host
# needs in one folder (include/qeldb), qeldb.pc, the CMake package
# (find_package(qeldb) gives qeldb::qeldb), qeladmin and the installation
# home it installs from (share/qeldb/qelhome). Tests, benchmarks, the
# demonstration and the static subsystem archives are not installed.
include(CMakePackageConfigHelpers)

# The host's headers: the shared records, each subsystem's one header of its
# operations, and the platform stand-ins' public headers (the host's core,
# shape and projection libraries, OCI). Internal headers stay behind.
file(GLOB QELDB_PUBLIC_HEADERS CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/server/dblayer/include/*.h
     ${PROJECT_SOURCE_DIR}/platform/qel/include/*.h
     ${PROJECT_SOURCE_DIR}/platform/kvr/include/*.h
     ${PROJECT_SOURCE_DIR}/platform/kro/include/*.h)
list(FILTER QELDB_PUBLIC_HEADERS EXCLUDE REGEX "/db_guard\\.h$")
list(APPEND QELDB_PUBLIC_HEADERS ${PROJECT_SOURCE_DIR}/platform/oci/include/oci.h)
file(GLOB QELDB_PARTS LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/server/dblayer/*)
foreach(dir ${QELDB_PARTS})
  get_filename_component(sub ${dir} NAME)
  if(EXISTS ${dir}/db_${sub}.h)
    list(APPEND QELDB_PUBLIC_HEADERS ${dir}/db_${sub}.h)
  endif()
endforeach()
# The records of upward calls each in a header of its own, which
# db_instance.h and db_registry.h include.
list(APPEND QELDB_PUBLIC_HEADERS
     ${PROJECT_SOURCE_DIR}/server/dblayer/instance/connection_slots.h
     ${PROJECT_SOURCE_DIR}/server/dblayer/instance/shared_state_services.h
     ${PROJECT_SOURCE_DIR}/server/dblayer/instance/instance_layers_services.h
     ${PROJECT_SOURCE_DIR}/server/dblayer/registry/registry_layers_services.h
     ${PROJECT_SOURCE_DIR}/server/dblayer/registry/registry_versioning_services.h)

install(TARGETS qeldb EXPORT qeldbTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qeldb)
install(FILES ${QELDB_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qeldb)

install(EXPORT qeldbTargets NAMESPACE qeldb:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/qeldb)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/qeldbConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/qeldbConfig.cmake
                              INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/qeldb
                              PATH_VARS CMAKE_INSTALL_DATADIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/qeldbConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/qeldbConfig.cmake ${PROJECT_BINARY_DIR}/qeldbConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/qeldb)

# qeldb.pc names the prefix it is installed under (cmake --install --prefix
# decides it), so that prefix is filled in at install time.
set(QELDB_PC_PREFIX "@QELDB_PC_PREFIX@")
configure_file(${PROJECT_SOURCE_DIR}/cmake/qeldb.pc.in ${PROJECT_BINARY_DIR}/qeldb.pc.in @ONLY)
install(CODE "
  set(QELDB_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/qeldb.pc.in\" \"${PROJECT_BINARY_DIR}/qeldb.pc\" @ONLY)
")
install(FILES ${PROJECT_BINARY_DIR}/qeldb.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(TARGET qeladmin)
  install(TARGETS qeladmin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/qelhome/ DESTINATION ${CMAKE_INSTALL_DATADIR}/qeldb/qelhome)
