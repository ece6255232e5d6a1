# 64-bit big-endian s390x with Debian's cross compiler. The target's
# libraries are unpacked from its Debian packages into SETUP_SYSROOT (the C
# library itself comes with the cross compiler), and its programs run under
# qemu-user with that sysroot as their root for libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE s390x-linux-gnu)

set(SETUP_SYSROOT "$ENV{SETUP_SYSROOT}" CACHE PATH "The target's libraries, unpacked from its packages")
if(NOT IS_DIRECTORY "${SETUP_SYSROOT}")
  message(FATAL_ERROR "SETUP_SYSROOT (${SETUP_SYSROOT}) is not a directory: scripts/test-cross.sh makes it")
endif()
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SETUP_SYSROOT)
set(CMAKE_FIND_ROOT_PATH "${SETUP_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The sysroot's libraries need one another at link time.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-Wl,-rpath-link,${SETUP_SYSROOT}/lib/s390x-linux-gnu:${SETUP_SYSROOT}/usr/lib/s390x-linux-gnu")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${CMAKE_EXE_LINKER_FLAGS_INIT}")
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/qemu-run" s390x "${SETUP_SYSROOT}")
# pkg-config looks at the sysroot's libraries, not the host's.
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${SETUP_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR} "${SETUP_SYSROOT}/usr/lib/s390x-linux-gnu/pkgconfig:${SETUP_SYSROOT}/usr/share/pkgconfig")
