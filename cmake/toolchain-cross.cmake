# Debian's cross compiler for another Linux target, with the target's other
# libraries unpacked from its Debian packages into a sysroot.
# scripts/test-cross.sh makes the sysroot and sets, from its table of targets:
#   SETUP_CROSS_TRIPLET    the compiler's triplet (i686-linux-gnu, s390x-linux-gnu, ...)
#   SETUP_CROSS_MULTIARCH  the target's library directory name (i386-linux-gnu, ...)
#   SETUP_CROSS_QEMU       qemu-user's name for the processor; empty when the
#                          host runs the target's programs itself
#   SETUP_SYSROOT          the unpacked packages
# The C library, its headers and its start files come from the cross
# compiler's own packages only. The sysroot holds no C library headers: its
# include directory reaches the compiler through -isystem, ahead of the
# compiler's own, so a libc6-dev of another point release there would mix
# two releases' headers in one build.
set(SETUP_CROSS_TRIPLET "" CACHE STRING "The cross compiler's triplet")
set(SETUP_CROSS_MULTIARCH "" CACHE STRING "The target's library directory name")
set(SETUP_CROSS_QEMU "" CACHE STRING "qemu-user's name for the target, empty when the host runs its programs")
set(SETUP_SYSROOT "" CACHE PATH "The target's libraries, unpacked from its packages")
if(NOT SETUP_CROSS_TRIPLET OR NOT SETUP_CROSS_MULTIARCH OR NOT IS_DIRECTORY "${SETUP_SYSROOT}")
  message(FATAL_ERROR "SETUP_CROSS_TRIPLET (${SETUP_CROSS_TRIPLET}), SETUP_CROSS_MULTIARCH "
                      "(${SETUP_CROSS_MULTIARCH}) and SETUP_SYSROOT (${SETUP_SYSROOT}) are needed: "
                      "scripts/test-cross.sh sets them")
endif()
# try_compile projects see the same target.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES
    SETUP_CROSS_TRIPLET SETUP_CROSS_MULTIARCH SETUP_CROSS_QEMU SETUP_SYSROOT)

set(CMAKE_SYSTEM_NAME Linux)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${SETUP_CROSS_TRIPLET}")
set(CMAKE_C_COMPILER ${SETUP_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${SETUP_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${SETUP_CROSS_MULTIARCH})

set(CMAKE_FIND_ROOT_PATH "${SETUP_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The sysroot's libraries need one another at link time.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-Wl,-rpath-link,${SETUP_SYSROOT}/lib/${SETUP_CROSS_MULTIARCH}:${SETUP_SYSROOT}/usr/lib/${SETUP_CROSS_MULTIARCH}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${CMAKE_EXE_LINKER_FLAGS_INIT}")
if(SETUP_CROSS_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/qemu-run" ${SETUP_CROSS_QEMU} "${SETUP_SYSROOT}")
endif()
