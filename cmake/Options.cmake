# Build options shared by every target.
option(QEL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(QEL_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
option(QEL_WERROR "Treat warnings in the project's own code as errors (third-party headers are system headers)" ON)
# Build trees configured while the default was off are switched on once.
if(NOT DEFINED CACHE{QEL_WERROR_DEFAULT_ON})
  set(QEL_WERROR ON CACHE BOOL "Treat warnings in the project's own code as errors" FORCE)
  set(QEL_WERROR_DEFAULT_ON 1 CACHE INTERNAL "")
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

add_compile_options(-Wall -Wextra)
if(QEL_WERROR)
  add_compile_options(-Werror)
endif()

# lld, where it is installed, links the many test binaries in half the time
# of the default linker.
find_program(QEL_LLD ld.lld)
if(QEL_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# The optimised tree keeps line tables and names for profiles and stack
# traces; full debug information took a fifth of its compile time.
add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)

if(QEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Line tables are all a sanitizer's stack trace needs; full debug
  # information made the tree several times larger.
  add_compile_options(-g1)
endif()
