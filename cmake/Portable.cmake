# SETUP_PORTABLE: the launchers that products ship (scripts/build-launchers.sh
# builds them in an older Debian userland). Of the user's system they need
# only the C library, at the symbol versions of glibc 2.17: libstdc++, libgcc
# and zlib are linked in, and the few C library calls that the build's glibc
# would bind to newer versions go through cmake/glibc_compat.cc instead.
# Not fully static: the catalog is found through the program's dynamic
# symbols, and libXm and iconv's modules are loaded into it at run time.

# Before find_package(ZLIB), which takes a library already chosen.
find_library(ZLIB_LIBRARY NAMES libz.a)
if(NOT ZLIB_LIBRARY)
  message(FATAL_ERROR "zlib's static library is needed (Debian: zlib1g-dev)")
endif()
# The static libraries' symbols stay out of the dynamic symbol table, which
# the program exports for its catalog: a library loaded later must not bind
# to this copy of libstdc++. No debug information or symbol table ships.
add_link_options(-static-libstdc++ -static-libgcc LINKER:--exclude-libs,ALL -s)
set(SETUP_PORTABLE_SOURCES "${CMAKE_CURRENT_LIST_DIR}/glibc_compat.cc")
# On 64-bit POWER the linker would call TLS through __tls_get_addr_opt, a
# glibc 2.22 symbol, where the C library it links against has it.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(powerpc|ppc)64")
  add_link_options(LINKER:--no-tls-get-addr-optimize)
endif()
